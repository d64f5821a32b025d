/*
 * Gives localization entries contexts that read the same in every language, and writes
 * translations back into single lines. Names are split into folders and extension to find, compare
 * or change their language. Both values() overloads then feed an entry's sections and keys in
 * order to a ContextNamer, so that flat texts and sectioned files number repeated keys alike. A
 * Value carries its line index, so translatedLine() needs the text it was read from, or one with
 * the same lines, as asUtf16() gives. Nothing is kept between calls: the counters live in a
 * ContextNamer made for one entry.
 */
#include "archive/translation/localization.h"

#include "archive/format/initext.h"
#include "archive/format/utf16le.h"
#include "archive/io/windowspath.h"

#include <QHash>

namespace {

// Only ASCII letters pass: "INT" and "jpn" do, "mp3" and an extension with an accented letter do
// not.
bool isThreeLetters(QStringView text)
{
    if (text.size() != 3)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    }
    return true;
}

// The components of an entry name, either separator.
QStringList components(const QString &name)
{
    // split() gives at least one part even for an empty name, so callers take last() without a
    // check.
    return WindowsPath::toSlashes(name).split(u'/');
}

// The languages whose PO names are not their code in lower case, as gettext names them.
struct LanguageName
{
    const char *code;
    const char *po;
};
// Searched from the top in both directions, so order matters where a PO name stands twice: PTB and
// BRA both give "pt_BR", and "pt_BR" gives back PTB, the earlier row.
const LanguageName languageNames[] = {
    {"INT", "en"}, {"DEU", "de"}, {"FRA", "fr"}, {"ESN", "es"}, {"ESM", "es_MX"}, {"ITA", "it"},
    {"JPN", "ja"}, {"KOR", "ko"}, {"CHN", "zh_CN"}, {"CHT", "zh_TW"}, {"POL", "pl"}, {"RUS", "ru"},
    {"CZE", "cs"}, {"HUN", "hu"}, {"PTB", "pt_BR"}, {"POR", "pt"}, {"NLD", "nl"}, {"SWE", "sv"},
    {"DAN", "da"}, {"FIN", "fi"}, {"NOR", "nb"}, {"TUR", "tr"}, {"GRE", "el"}, {"ARA", "ar"},
    {"THA", "th"}, {"BRA", "pt_BR"},
};

// Letters outside A to Z stay as they are, so names that differ only in the case of such a letter
// ("É" and "é") remain different keys.
char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

QString asciiLowered(QStringView text)
{
    QString lowered(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        lowered[i] = QChar(asciiLower(text[i].unicode()));
    return lowered;
}

// The value a pair line gives the game, and whether it stood in quotes.
QString valueText(const EntryText &text, QStringView value, bool *quoted)
{
    // A sectioned text has escapes instead of enclosing quotes, so quotes in it belong to the
    // string and stay.
    if (text.isSectioned()) {
        *quoted = false;
        return IniText::unescape(value);
    }
    *quoted = value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
    // The size test above keeps a value of one quote character whole, while two quotes alone give
    // an empty text.
    return (*quoted ? value.sliced(1, value.size() - 2) : value).toString();
}

// A PO file is UTF-8 text of C strings: a NUL or a lone surrogate has no place in it.
bool poCanHold(const QString &text)
{
    return !text.contains(QChar(u'\0')) && QStringView(text).isValidUtf16();
}

} // namespace

QString Localization::languageOf(const QString &entryName)
{
    const QString suffix = WindowsPath::suffix(entryName);
    // "ini" has three letters too and would otherwise pass for a language.
    if (!isThreeLetters(suffix) || suffix.compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0)
        return QString();
    return suffix.toUpper();
}

bool Localization::isOfLanguage(const QString &entryName, const QString &code)
{
    // An entry without a language gives an empty string, which equals an empty code; that must not
    // count as a match.
    if (languageOf(entryName).compare(code, Qt::CaseInsensitive) == 0)
        return !code.isEmpty();
    // Turned away before the folders are looked at: "INT\Game.ini" is not an entry of INT.
    if (WindowsPath::suffix(entryName).compare(QLatin1String("ini"), Qt::CaseInsensitive) == 0)
        return false;
    const QStringList parts = components(entryName);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts.at(i).compare(code, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList Localization::languages(const CoalescedFile &archive)
{
    QStringList found;
    for (int i = 0; i < archive.entryCount(); ++i) {
        const QString language = languageOf(archive.entryAt(i)->name);
        if (!language.isEmpty() && !found.contains(language))
            found.append(language);
    }
    return found;
}

QString Localization::renamed(const QString &entryName, const QString &from, const QString &to)
{
    // One backslash anywhere makes every separator a backslash, so a name that mixes both comes
    // out with one kind.
    const QChar separator = entryName.contains(u'\\') ? u'\\' : u'/';
    QStringList parts = components(entryName);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts.at(i).compare(from, Qt::CaseInsensitive) == 0)
            parts[i] = to.toUpper();
    }
    QString &last = parts.last();
    // The suffix is as long as from here, so the cut leaves the dot: "aw_01.int" from INT to JPN
    // becomes "aw_01." and then "aw_01.jpn".
    if (WindowsPath::suffix(last).compare(from, Qt::CaseInsensitive) == 0)
        last = last.left(last.size() - from.size()) + to.toLower();
    return parts.join(separator);
}

QString Localization::poLanguage(const QString &code)
{
    for (const LanguageName &name : languageNames) {
        if (code.compare(QLatin1String(name.code), Qt::CaseInsensitive) == 0)
            return QLatin1String(name.po);
    }
    return code.toLower();
}

QString Localization::codeOfPoLanguage(const QString &language)
{
    for (const LanguageName &name : languageNames) {
        if (language.compare(QLatin1String(name.po), Qt::CaseInsensitive) == 0)
            return QLatin1String(name.code);
    }
    // "ja_JP" is Japanese as "ja" is.
    const qsizetype underscore = language.indexOf(u'_');
    // Tried once the full name has no row: "es_MX" is ESM by its own row, while "es_AR" falls back
    // to "es" and gives ESN. The shortened name has no underscore left, so the recursion ends
    // after one step.
    if (underscore == 2) {
        const QString code = codeOfPoLanguage(language.left(2));
        if (!code.isEmpty())
            return code;
    }
    // "zh_HK" gets here because "zh" has no row of its own, and gives an empty code; "xyz" gives
    // "XYZ", which poLanguage() turns back into "xyz".
    return isThreeLetters(language) ? language.toUpper() : QString();
}

// For INT, "..\..\BCGame\Localization\INT\aw_01.int" loses the two leading steps, the folder INT
// and the extension, which leaves "BCGame\Localization\aw_01". The parts are joined by backslashes
// whichever separator the name uses, so archives that differ in it still give equal contexts.
QString Localization::contextName(const QString &entryName, const QString &language)
{
    QStringList parts = components(entryName);
    while (parts.size() > 1 && parts.first() == QLatin1String(".."))
        parts.removeFirst();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts.at(i).compare(language, Qt::CaseInsensitive) != 0)
            kept.append(parts.at(i));
    }
    kept.append(WindowsPath::completeBaseName(parts.last()));
    return kept.join(u'\\');
}

QString Localization::contextKey(const QString &context)
{
    // Most names are ASCII, where ignoring letter case is lowering ASCII letters, far cheaper
    // than case folding.
    bool ascii = true;
    for (const QChar c : context)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return asciiLowered(context);
    // The first " [" ends the entry part. Section and key get the ASCII lowering that ContextNamer
    // counts by: folding them would merge keys that differ in the case of a non-ASCII letter, and
    // a lookup by key would then find just one of them.
    const qsizetype section = context.indexOf(QLatin1String(" ["));
    if (section < 0)
        return context.toCaseFolded();
    return context.left(section).toCaseFolded() + asciiLowered(QStringView(context).sliced(section));
}

namespace {

// Names the values of one entry as po does, fed its sections and keys in order: the n-th value of
// a key in one occurrence of a section adds " #<n>", the n-th occurrence of a section " @<n>";
// names compare as get compares them.
class ContextNamer
{
public:
    explicit ContextNamer(const QString &name) : m_name(name) {}

    void section(QStringView name)
    {
        const QStringView section = withoutTrailingBlanks(name);
        // Counted by the lowered name, so [MsgId] after [msgId] is a second occurrence, though the
        // prefix keeps the spelling of its own header.
        m_occurrence = ++m_sectionCounts[asciiLowered(section)];
        m_prefix = m_name + QLatin1String(" [");
        m_prefix.append(section).append(QLatin1String("] "));
        // Key numbers start anew under each header; " @<n>" tells the keys of a repeated section
        // apart.
        m_keyCounts.clear();
        m_inSection = true;
    }
    bool inSection() const { return m_inSection; }
    /// Counts the next value of key in the current section occurrence: the how-manieth it is.
    int countValue(QStringView key) { return ++m_keyCounts[asciiLowered(withoutTrailingBlanks(key))]; }
    // A first value and a first occurrence add nothing. The third "a" under the second [msgId] of
    // entry E is "E [msgId] a #3 @2".
    QString context(QStringView key, int nth) const
    {
        QString context = m_prefix;
        context.append(withoutTrailingBlanks(key));
        if (nth > 1)
            context += QStringLiteral(" #%1").arg(nth);
        if (m_occurrence > 1)
            context += QStringLiteral(" @%1").arg(m_occurrence);
        return context;
    }

private:
    QString m_name;
    QString m_prefix;
    QHash<QString, int> m_sectionCounts;
    QHash<QString, int> m_keyCounts;
    int m_occurrence = 0;
    bool m_inSection = false;
};

} // namespace

QList<Localization::Value> Localization::values(const EntryText &text, const QString &name)
{
    QList<Value> found;
    ContextNamer namer(name);
    const bool sectioned = text.isSectioned();
    for (qsizetype index = 0; index < text.lineCount(); ++index) {
        const TextLine &line = text.line(index);
        if (line.role == LineRole::Section) {
            const QStringView section = EntryText::sectionName(line.text);
            namer.section(sectioned ? IniText::unescape(section) : section.toString());
            continue;
        }
        if (line.role != LineRole::Pair || !namer.inSection())
            continue;
        const QString key = sectioned ? IniText::unescape(text.pairKey(line.text)) : text.pairKey(line.text).toString();
        // Counted before the value is tested, so that a value left out still uses up a number: of
        // "a=" and "a=x" the second is " #2". A context thus does not depend on which of the
        // earlier values a language leaves empty.
        const int nth = namer.countValue(key);
        Value value;
        value.line = index;
        value.text = valueText(text, text.pairValue(line.text), &value.quoted);
        if (value.text.isEmpty() || !poCanHold(value.text))
            continue;
        value.context = namer.context(key, nth);
        found.append(std::move(value));
    }
    return found;
}

QList<Localization::Value> Localization::values(const SectionedFile &file, const QString &name)
{
    QList<Value> found;
    ContextNamer namer(name);
    // The lines of the text unpack writes: a blank line before every section but the first.
    qsizetype line = -2;
    for (const SectionedSection &section : file.sections) {
        line += 2;
        namer.section(section.name.text);
        for (const SectionedPair &pair : section.pairs) {
            ++line;
            const int nth = namer.countValue(pair.key.text);
            if (pair.value.text.isEmpty() || !poCanHold(pair.value.text))
                continue;
            found.append(Value{namer.context(pair.key.text, nth), pair.value.text, line, false});
        }
    }
    return found;
}

Failure Localization::translatedLine(const EntryText &text, const Value &value, const QString &translation, TextLine *line)
{
    const TextLine &old = text.line(value.line);
    // The key as the line spells it, escapes included, so it goes back unchanged; only what
    // follows it is built anew.
    const QString key = text.pairKey(old.text).toString();
    QString replacement;
    if (text.isSectioned()) {
        replacement = key + IniText::pairLine(QString(), translation);
    } else {
        if (translation.contains(u'\n') || translation.contains(u'\r'))
            return Failure(QStringLiteral("a value of this entry cannot hold a line break"));
        // A text in quotes of its own is read without them, so it takes a pair around them.
        const bool quoted = value.quoted || (translation.size() >= 2 && translation.startsWith(u'"') && translation.endsWith(u'"'));
        // The translation "Hi" with its own quotes is written as key=""Hi"", from which
        // valueText() takes one pair and gives back "Hi" in quotes.
        replacement = quoted ? key + QLatin1String("=\"") + translation + u'"' : key + u'=' + translation;
    }
    // The whole line is tested before *line is written, so a failure leaves the caller's line as
    // it was.
    if (const Failure cannotStore = text.canStore(replacement))
        return cannotStore;
    *line = text.makeLine(replacement, old.ending);
    line->replacedOrigin = old.origin;
    return Failure();
}

EntryText Localization::asUtf16(const EntryText &text)
{
    // The length is given because these are raw bytes: FF FE, the mark of little-endian UTF-16.
    // Each line is then written with its own ending, so line indexes taken from the old text, in
    // Value::line and in Translator's changes, fit the new one.
    QByteArray bytes("\xFF\xFE", 2);
    for (const TextLine &line : text.lines()) {
        bytes.append(Utf16Le::encode(line.text));
        if (line.ending != LineEnding::None)
            bytes.append(Utf16Le::encode(line.ending == LineEnding::CrLf ? u"\r\n" : u"\n"));
    }
    return EntryText::fromFlat(bytes);
}

namespace {

// The length of the format code or markup that begins at text[at], or 0 when none does.
qsizetype codeLength(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    const qsizetype rest = text.size() - at;
    // The escape and the character after it stay together. At the very end of the text there is no
    // such character, and the sign counts as plain text.
    if ((c == u'\\' || c == u'`') && rest >= 2)
        return 2;
    if (c == u'%' && rest >= 2) {
        qsizetype end = at + 1;
        // Flags, width, precision and size letters are passed over, so "%ld" ends at the d and
        // "%1$s" is 4 long. If no letter follows them, it is no code.
        while (end < text.size() && (text.at(end).isDigit() || QStringView(u"-+ #.*lh$").contains(text.at(end))))
            ++end;
        return end < text.size() && text.at(end).isLetter() ? end + 1 - at : 0;
    }
    const QChar close = c == u'{' ? u'}' : c == u'<' ? u'>' : QChar();
    if (close.isNull())
        return 0;
    // Runs to the nearest closing sign: "{0}" is 3 long. Without one the opening sign is copied
    // alone and the letters after it are replaced.
    const qsizetype end = text.indexOf(close, at + 1);
    return end < 0 ? 0 : end + 1 - at;
}

} // namespace

QString Localization::pseudoTranslation(const QString &text)
{
    QString pseudo;
    pseudo.reserve(text.size());
    // Each round moves on by a whole code or by one character, and writes as many as it reads:
    // "Hello, {0}!" becomes "Xxxxx, {0}!" at the same length.
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype code = codeLength(text, at);
        if (code > 0) {
            pseudo.append(QStringView(text).sliced(at, code));
            at += code;
            continue;
        }
        const QChar c = text.at(at++);
        // A letter without case, such as a kana, becomes "x".
        pseudo.append(!c.isLetter() ? c : c.isUpper() ? QChar(u'X') : QChar(u'x'));
    }
    return pseudo;
}
