/*
 * Records how the strings and integers of an archive are stored, as a short text, and puts the
 * string kinds back from it. collectKinds() settles the usual kind of filled and of empty strings
 * and lists each string that departs from it; render() and parse() carry the result through text;
 * applyKinds() sets the usual kinds again and then the exceptions. An exception names its string
 * by indexes, so the files given to applyKinds() must stand in the order that collectKinds() saw.
 * forEachString() and stringAt() share that numbering.
 */
#include "archive/layoutmarker.h"

#include <QByteArrayList>

#include <limits>

namespace LayoutMarker {

namespace {

// Compares UTF-16 units, so "é" (0xE9) fits and "Ł" (0x141) does not; an empty text fits.
bool fitsNarrow(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

// Calls visit(string, position) for every string of files in archive order.
template<typename Files, typename Visit>
void forEachString(Files &files, Visit visit)
{
    for (int f = 0; f < files.size(); ++f) {
        auto &file = files[f];
        // Indexes that a part does not need are 0, and Wide is a placeholder here: collectKinds()
        // writes the real kind over it.
        visit(file.name, KindException{f, 0, 0, StringPart::Name, StringKind::Wide});
        for (int s = 0; s < file.sections.size(); ++s) {
            auto &section = file.sections[s];
            visit(section.name, KindException{f, s, 0, StringPart::Section, StringKind::Wide});
            for (int p = 0; p < section.pairs.size(); ++p) {
                auto &pair = section.pairs[p];
                visit(pair.key, KindException{f, s, p, StringPart::Key, StringKind::Wide});
                visit(pair.value, KindException{f, s, p, StringPart::Value, StringKind::Wide});
            }
        }
    }
}

SectionedString *stringAt(QList<SectionedFile> *files, const KindException &at)
{
    // Indexes may come from parsed text, so each level is checked before the next is entered;
    // those a part does not need are not looked at. nullptr means there is no such string.
    if (at.file < 0 || at.file >= files->size())
        return nullptr;
    SectionedFile &file = (*files)[at.file];
    if (at.part == StringPart::Name)
        return &file.name;
    if (at.section < 0 || at.section >= file.sections.size())
        return nullptr;
    SectionedSection &section = file.sections[at.section];
    if (at.part == StringPart::Section)
        return &section.name;
    if (at.pair < 0 || at.pair >= section.pairs.size())
        return nullptr;
    SectionedPair &pair = section.pairs[at.pair];
    return at.part == StringPart::Key ? &pair.key : &pair.value;
}

const char *kindToken(StringKind kind)
{
    switch (kind) {
    case StringKind::Empty:
        return "none";
    case StringKind::Narrow:
        return "8bit";
    case StringKind::Wide:
        break;
    }
    return "utf16";
}

bool kindFromToken(const QByteArray &token, StringKind *kind)
{
    if (token == "none")
        *kind = StringKind::Empty;
    else if (token == "8bit")
        *kind = StringKind::Narrow;
    else if (token == "utf16")
        *kind = StringKind::Wide;
    else
        return false;
    return true;
}

const char *partToken(StringPart part)
{
    switch (part) {
    case StringPart::Name:
        return "name";
    case StringPart::Section:
        return "section";
    case StringPart::Key:
        return "key";
    case StringPart::Value:
        break;
    }
    return "value";
}

// How many indexes the exception line of a part holds, or 0 for a word that is no part.
int indexCount(const QByteArray &word, StringPart *part)
{
    static const StringPart parts[] = {StringPart::Name, StringPart::Section, StringPart::Key, StringPart::Value};
    for (StringPart candidate : parts) {
        if (word == partToken(candidate)) {
            *part = candidate;
            // A file name is found by its file, a section by file and section, a key or value by
            // pair as well; render() writes the same counts.
            return candidate == StringPart::Name ? 1 : candidate == StringPart::Section ? 2 : 3;
        }
    }
    return 0;
}

bool parseIndex(const QByteArray &word, int *index)
{
    // The largest int, 2147483647, has ten digits, and ten digits cannot overflow qint64.
    // "2147483648" gets past this and fails the range test below.
    if (word.isEmpty() || word.size() > 10)
        return false;
    qint64 value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<int>::max())
        return false;
    *index = int(value);
    return true;
}

bool parseException(const QByteArray &line, KindException *exception)
{
    const QByteArrayList words = line.split(' ');
    const int indexes = indexCount(words.first(), &exception->part);
    // The part word and the kind stand around the indexes, hence the 2: "key 0 2 5 none" has 3 + 2
    // words. A doubled space yields an empty word and fails the count.
    if (indexes == 0 || words.size() != indexes + 2 || !kindFromToken(words.last(), &exception->kind))
        return false;
    int *targets[] = {&exception->file, &exception->section, &exception->pair};
    for (int i = 0; i < indexes; ++i) {
        if (!parseIndex(words[i + 1], targets[i]))
            return false;
    }
    return true;
}

QString lineError(int line, const char *reason, const QByteArray &text)
{
    // Reason and text are filled in by one call, so a "%1" inside the text is not taken for a
    // placeholder.
    return QStringLiteral("line %1: %2: %3").arg(line).arg(QLatin1StringView(reason), QString::fromUtf8(text));
}

} // namespace

bool canHold(StringKind kind, const QString &text)
{
    switch (kind) {
    case StringKind::Empty:
        return text.isEmpty();
    case StringKind::Narrow:
        return fitsNarrow(text);
    case StringKind::Wide:
        return true;
    }
    return false;
}

StringKind usualKindFor(const StringKinds &kinds, const QString &text)
{
    if (text.isEmpty())
        return kinds.usualEmpty;
    // Even where Narrow is usual, a text with a character above 0xff is expected as Wide, so it
    // needs no exception.
    return kinds.usual == StringKind::Narrow && fitsNarrow(text) ? StringKind::Narrow : StringKind::Wide;
}

StringKinds collectKinds(const QList<SectionedFile> &files)
{
    qint64 narrow = 0, wide = 0;
    // Indexed by the numeric value of StringKind, which must stay within 0 to 2.
    qint64 emptyCounts[3] = {0, 0, 0};
    forEachString(files, [&](const SectionedString &string, const KindException &) {
        if (string.text.isEmpty())
            ++emptyCounts[int(string.kind)];
        else if (string.kind == StringKind::Narrow)
            ++narrow;
        else
            ++wide;
    });
    StringKinds kinds;
    kinds.usual = narrow > wide ? StringKind::Narrow : StringKind::Wide;
    const qint64 empty = emptyCounts[int(StringKind::Empty)];
    const qint64 emptyNarrow = emptyCounts[int(StringKind::Narrow)];
    const qint64 emptyWide = emptyCounts[int(StringKind::Wide)];
    // Wide or Narrow must beat Empty outright, and Wide wins a tie with Narrow: counts of 2 empty,
    // 5 narrow and 5 wide give Wide. If neither test holds, usualEmpty keeps its initial value.
    if (emptyWide > empty && emptyWide >= emptyNarrow)
        kinds.usualEmpty = StringKind::Wide;
    else if (emptyNarrow > empty && emptyNarrow > emptyWide)
        kinds.usualEmpty = StringKind::Narrow;
    // A second pass, since an exception can be told only once the usual kinds are settled. With 10
    // narrow and 3 wide strings, 2 of the wide ones holding characters above 0xff, only 1
    // exception is listed.
    forEachString(files, [&](const SectionedString &string, KindException at) {
        if (string.kind != usualKindFor(kinds, string.text)) {
            at.kind = string.kind;
            kinds.exceptions.append(at);
        }
    });
    return kinds;
}

void applyKinds(const StringKinds &kinds, QList<SectionedFile> *files)
{
    // Usual kinds go first, because this pass overwrites the kind of every string and would undo
    // the exceptions.
    forEachString(*files, [&](SectionedString &string, const KindException &) {
        string.kind = usualKindFor(kinds, string.text);
    });
    for (const KindException &exception : kinds.exceptions) {
        SectionedString *string = stringAt(files, exception);
        // If the files changed since the kinds were collected, an exception may point at nothing
        // or at a text its kind cannot hold; it is then skipped and the usual kind stays.
        if (string && canHold(exception.kind, string->text))
            string->kind = exception.kind;
    }
}

QByteArray render(const Marker &marker)
{
    if (marker.layout == Layout::Obfuscated)
        return "layout=obfuscated\nkey=" + marker.key + '\n';
    QByteArray text = "layout=sectioned\n";
    text += marker.byteOrder == ByteOrder::BigEndian ? "integers=big-endian\n" : "integers=little-endian\n";
    text += marker.kinds.usual == StringKind::Narrow ? "strings=8bit\n" : "strings=utf16\n";
    text += QByteArray("empty=") + kindToken(marker.kinds.usualEmpty) + '\n';
    for (const KindException &e : marker.kinds.exceptions) {
        text += partToken(e.part);
        text += ' ' + QByteArray::number(e.file);
        if (e.part != StringPart::Name)
            text += ' ' + QByteArray::number(e.section);
        if (e.part == StringPart::Key || e.part == StringPart::Value)
            text += ' ' + QByteArray::number(e.pair);
        text += ' ';
        text += kindToken(e.kind);
        text += '\n';
    }
    return text;
}

bool parse(const QByteArray &text, Marker *marker, QString *errorText)
{
    *marker = Marker();
    // Filled apart and moved to *marker only at the end, so a failure leaves *marker at its
    // defaults.
    Marker result;
    QByteArrayList lines = (text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text).split('\n');
    bool haveLayout = false, haveOrder = false, haveStrings = false, haveEmpty = false, haveKey = false;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray &line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const int number = i + 1;
        if (!haveLayout) {
            if (line == "layout=sectioned") {
                result.layout = Layout::Sectioned;
            } else if (line == "layout=obfuscated") {
                result.layout = Layout::Obfuscated;
                result.byteOrder = ByteOrder::LittleEndian;
            } else if (line.startsWith("layout=")) {
                *errorText = QStringLiteral("unknown layout: %1").arg(QString::fromUtf8(line.mid(7)));
                return false;
            } else {
                break;
            }
            haveLayout = true;
            continue;
        }
        // Splits at the first "=" only, so "key=a=b" gives the value "a=b". A line without one
        // gets an empty name, which matches no setting.
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = equals < 0 ? QByteArray() : line.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1);
        bool *seen = nullptr;
        bool valid = true;
        if (result.layout == Layout::Obfuscated) {
            if (name != "key")
                return (*errorText = lineError(number, "unknown setting", line), false);
            seen = &haveKey;
            result.key = value;
            valid = !value.isEmpty();
        } else if (name == "integers") {
            seen = &haveOrder;
            valid = value == "big-endian" || value == "little-endian";
            result.byteOrder = value == "little-endian" ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
        } else if (name == "strings") {
            seen = &haveStrings;
            valid = kindFromToken(value, &result.kinds.usual) && result.kinds.usual != StringKind::Empty;
        } else if (name == "empty") {
            seen = &haveEmpty;
            valid = kindFromToken(value, &result.kinds.usualEmpty);
        } else if (equals < 0) {
            KindException exception;
            StringPart part;
            if (!parseException(line, &exception)) {
                // Tells a known part word with wrong indexes or kind ("key 0 x none", a bad value)
                // from a line that begins with no such word (an unknown setting).
                const bool kindLine = indexCount(line.left(line.indexOf(' ')), &part) > 0;
                return (*errorText = lineError(number, kindLine ? "bad value" : "unknown setting", line), false);
            }
            result.kinds.exceptions.append(exception);
            // Exceptions have no seen flag: several may name the same string, and applyKinds()
            // lets the last one that fits win.
            continue;
        } else {
            return (*errorText = lineError(number, "unknown setting", line), false);
        }
        if (!valid)
            return (*errorText = lineError(number, "bad value", line), false);
        if (*seen)
            return (*errorText = lineError(number, "repeated setting", line), false);
        *seen = true;
    }
    if (!haveLayout) {
        *errorText = QStringLiteral("not a layout marker");
        return false;
    }
    // Only the first missing setting is named, in the order render() writes them.
    const char *missing = nullptr;
    if (result.layout == Layout::Obfuscated)
        missing = haveKey ? nullptr : "key";
    else
        missing = !haveOrder ? "integers" : !haveStrings ? "strings" : !haveEmpty ? "empty" : nullptr;
    if (missing) {
        *errorText = QStringLiteral("missing setting: %1").arg(QLatin1StringView(missing));
        return false;
    }
    *marker = std::move(result);
    return true;
}

} // namespace LayoutMarker
