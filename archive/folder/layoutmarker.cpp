/*
 * Turns an ArchiveLayout into marker text and back, with the same word functions serving both
 * directions. parse() gives the first non-empty line to readLayoutLine() and each later one to
 * readSettingLine(), which looks it up in the settings table or reads it as an exception. The
 * layout line has to come first because it decides which settings are accepted. Everything is
 * gathered in a local result that reaches the caller only after the last check, so a failed parse
 * leaves a default layout.
 */
#include "archive/folder/layoutmarker.h"

#include <QByteArrayList>

#include <iterator>
#include <limits>

namespace LayoutMarker {

namespace {

// Wide leaves the switch for the final return, so every path yields a word.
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

// Matches exactly, letter case included; *kind is left as it was when the token is unknown.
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
    // Going through partToken() keeps the words read here the same as those render() writes.
    static const StringPart parts[] = {StringPart::Name, StringPart::Section, StringPart::Key, StringPart::Value};
    for (StringPart candidate : parts) {
        if (word == partToken(candidate)) {
            *part = candidate;
            return candidate == StringPart::Name ? 1 : candidate == StringPart::Section ? 2 : 3;
        }
    }
    return 0;
}

bool parseIndex(const QByteArray &word, int *index)
{
    // Ten digits are as many as the largest int has, so value stays below 10^10 and cannot
    // overflow qint64; leading zeros count towards the ten.
    if (word.isEmpty() || word.size() > 10)
        return false;
    qint64 value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    // 2147483648 has ten digits and passes the loop, but is one too many for an int.
    if (value > std::numeric_limits<int>::max())
        return false;
    *index = int(value);
    return true;
}

const char notAMarker[] = "not a layout marker";
// Its cause is the name, which may be empty and is still said.
const char unknownLayout[] = "unknown layout";

bool parseException(const QByteArray &line, KindException *exception)
{
    // Splitting keeps empty words, so a doubled or trailing space makes the word count wrong and
    // the line is refused.
    const QByteArrayList words = line.split(' ');
    const int indexes = indexCount(words.first(), &exception->part);
    // The two extra words are the part and the kind: "section 0 3 none" has two indexes and four
    // words.
    if (indexes == 0 || words.size() != indexes + 2 || !kindFromToken(words.last(), &exception->kind))
        return false;
    // Filled in the order the indexes are written; a "name" line sets only file and leaves the
    // other two untouched.
    int *targets[] = {&exception->file, &exception->section, &exception->pair};
    for (int i = 0; i < indexes; ++i) {
        if (!parseIndex(words[i + 1], targets[i]))
            return false;
    }
    return true;
}

Failure lineError(int line, const char *reason, const QByteArray &text)
{
    return Failure(QLatin1String(reason), QString(), QString::fromUtf8(text), line);
}

bool readIntegers(const QByteArray &value, ArchiveLayout *layout)
{
    // Any word but the little-endian one gives BigEndian here, and the comparison below then
    // refuses it unless it is the big-endian name.
    layout->byteOrder = value == byteOrderName(ByteOrder::LittleEndian) ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    return value == byteOrderName(layout->byteOrder);
}

bool readStrings(const QByteArray &value, ArchiveLayout *layout)
{
    // "none" is a valid kind but is refused here, as this setting describes strings that have
    // content.
    return kindFromToken(value, &layout->kinds.usual) && layout->kinds.usual != StringKind::Empty;
}

bool readEmpty(const QByteArray &value, ArchiveLayout *layout)
{
    return kindFromToken(value, &layout->kinds.usualEmpty);
}

bool readKey(const QByteArray &value, ArchiveLayout *layout)
{
    layout->key = value;
    return !value.isEmpty();
}

// The "name=value" settings, each required once by the layout that takes it, in the order a
// missing one is reported.
struct Setting
{
    Layout layout;
    const char *name;
    bool (*read)(const QByteArray &value, ArchiveLayout *layout);
};

// An entry's position here is also its position in the seen array of parse().
const Setting settings[] = {
    {Layout::Sectioned, "integers", readIntegers},
    {Layout::Sectioned, "strings", readStrings},
    {Layout::Sectioned, "empty", readEmpty},
    {Layout::Obfuscated, "key", readKey},
};
constexpr int settingCount = int(std::size(settings));

bool readLayoutLine(const QByteArray &line, ArchiveLayout *layout)
{
    if (line == "layout=" + QByteArray(layoutName(Layout::Sectioned))) {
        layout->type = Layout::Sectioned;
    } else if (line == "layout=" + QByteArray(layoutName(Layout::Obfuscated))) {
        layout->type = Layout::Obfuscated;
        // This layout takes no "integers" setting, so its byte order is fixed here.
        layout->byteOrder = ByteOrder::LittleEndian;
    } else {
        return false;
    }
    return true;
}

// Takes one line after the layout line into layout; returns why the line is refused, or nullptr.
const char *readSettingLine(const QByteArray &line, ArchiveLayout *layout, bool (&seen)[settingCount])
{
    const qsizetype equals = line.indexOf('=');
    // In a sectioned marker a line without '=' can only be an exception.
    if (equals < 0 && layout->type == Layout::Sectioned) {
        KindException exception;
        StringPart part;
        if (!parseException(line, &exception))
            return indexCount(line.left(line.indexOf(' ')), &part) > 0 ? "bad value" : "unknown setting";
        layout->kinds.exceptions.append(exception);
        return nullptr;
    }
    // Only the first '=' separates, so a key may itself contain one. With no '=' at all the loop
    // passes over each entry and the line ends as unknown, as does a setting that belongs to the
    // other layout.
    const QByteArray name = line.left(equals);
    for (int i = 0; i < settingCount; ++i) {
        if (equals < 0 || settings[i].layout != layout->type || name != settings[i].name)
            continue;
        // The value is judged before repetition: a second "strings=x" is a bad value, a second
        // "strings=8bit" a repeated setting.
        if (!settings[i].read(line.mid(equals + 1), layout))
            return "bad value";
        if (seen[i])
            return "repeated setting";
        seen[i] = true;
        return nullptr;
    }
    return "unknown setting";
}

} // namespace

QByteArray render(const ArchiveLayout &marker)
{
    const QByteArray layoutLine = "layout=" + QByteArray(layoutName(marker.type)) + '\n';
    if (marker.type == Layout::Obfuscated)
        return layoutLine + "key=" + marker.key + '\n';
    QByteArray text = layoutLine;
    text += "integers=" + QByteArray(byteOrderName(marker.byteOrder)) + '\n';
    // Never writes "none", which readStrings() would refuse.
    text += marker.kinds.usual == StringKind::Narrow ? "strings=8bit\n" : "strings=utf16\n";
    text += QByteArray("empty=") + kindToken(marker.kinds.usualEmpty) + '\n';
    for (const KindException &e : marker.kinds.exceptions) {
        text += partToken(e.part);
        text += ' ' + QByteArray::number(e.file);
        // The number of indexes written must agree with indexCount(): one for a name, two for a
        // section, three for a key or value, as in "value 0 2 5 8bit".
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

Failure parse(const QByteArray &text, ArchiveLayout *layout)
{
    *layout = ArchiveLayout();
    ArchiveLayout result;
    bool haveLayout = false;
    bool seen[settingCount] = {};
    QByteArrayList lines = (text.startsWith("\xEF\xBB\xBF") ? text.mid(3) : text).split('\n');
    // Empty lines are skipped but still counted, so i + 1 is the line's number in the file.
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray &line = lines[i];
        // Done before the test for an empty line, so that a blank line ending in CRLF is skipped
        // too.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (haveLayout) {
            if (const char *reason = readSettingLine(line, &result, seen))
                return lineError(i + 1, reason, line);
            continue;
        }
        if (!readLayoutLine(line, &result)) {
            // The name may be empty, and is said so: "unknown layout: " (see errorText()).
            return line.startsWith("layout=") ? Failure(QLatin1String(unknownLayout), QString(), QString::fromUtf8(line.mid(7)))
                                              : Failure(QLatin1String(notAMarker));
        }
        haveLayout = true;
    }
    // Reached without a layout when the text is empty or holds only blank lines.
    if (!haveLayout)
        return Failure(QLatin1String(notAMarker));
    // Only the first missing setting is reported: "layout=sectioned" alone names "integers".
    for (int i = 0; i < settingCount; ++i) {
        if (settings[i].layout == result.type && !seen[i])
            return Failure(QStringLiteral("missing setting"), QString(), QLatin1String(settings[i].name));
    }
    *layout = std::move(result);
    return Failure();
}

QString errorText(const Failure &failure)
{
    QString text = failure.what();
    if (failure.line() > 0)
        text = QStringLiteral("line %1: %2").arg(QString::number(failure.line()), text);
    if (!failure.cause().isEmpty() || failure.what() == QLatin1String(unknownLayout))
        text += QLatin1String(": ") + failure.cause();
    return text;
}

} // namespace LayoutMarker
