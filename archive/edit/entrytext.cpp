/*
 * Turns an entry's text into a list of lines and back again. Reading splits flat bytes at line
 * feeds, or lays a sectioned file out as text, and gives each line a role and an origin, its index
 * in the text as read. Writing flat text encodes each line again unless it kept its own bytes;
 * writing a sectioned file copies the strings an origin points to and parses only lines without
 * one. New text must therefore pass canStore() before it becomes a line. The index of section
 * lines is built on first request, after which appendLines() extends it and setLines() drops it.
 */
#include "archive/edit/entrytext.h"

#include "archive/format/initext.h"
#include "archive/format/stringkinds.h"
#include "archive/format/utf16le.h"

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves unassigned read as Latin-1.
const char16_t windows1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
};

// One byte gives exactly one UTF-16 unit, so the size is known beforehand. Byte 0x80 reads entry 0
// of the table, U+20AC; byte 0xE9 lies outside the table's range and becomes U+00E9.
QString fromWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes[i]);
        out[i] = byte >= 0x80 && byte < 0xa0 ? QChar(windows1252High[byte - 0x80]) : QChar(char16_t(byte));
    }
    return text;
}

// The Windows-1252 byte of c, or -1 when it has none.
int windows1252Byte(QChar c)
{
    const char16_t unit = c.unicode();
    // Units 0x80 to 0x9F must go through the table: U+0080 has no byte, as 0x80 means U+20AC,
    // while U+0081 stands at index 1 and gives 0x81.
    if (unit < 0x80 || (unit >= 0xa0 && unit <= 0xff))
        return unit;
    for (int i = 0; i < 32; ++i) {
        if (windows1252High[i] == unit)
            return 0x80 + i;
    }
    return -1;
}

// Needs text that canStore() accepted: the -1 of a character without a byte would be cast to 0xFF,
// which reads back as U+00FF.
QByteArray toWindows1252(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(windows1252Byte(text[i]));
    return bytes;
}

QByteArray encoded(QStringView text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Windows1252:
        return toWindows1252(text);
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf16LittleEndian:
        break;
    }
    return Utf16Le::encode(text);
}

QString decoded(QByteArrayView bytes, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Windows1252:
        return fromWindows1252(bytes);
    case TextEncoding::Utf8:
        // This decoding can lose bytes: an invalid sequence becomes U+FFFD, and a byte-order mark
        // at the start of a line is dropped. fromFlat() checks for both by encoding the result
        // again.
        return QString::fromUtf8(bytes);
    case TextEncoding::Utf16LittleEndian:
        break;
    }
    return Utf16Le::decode(bytes);
}

// Mirrors the prefix test in fromFlat(): no mark is what makes a text read as Windows-1252, so
// that encoding must write none.
QByteArray byteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Windows1252:
        return QByteArray();
    case TextEncoding::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case TextEncoding::Utf16LittleEndian:
        break;
    }
    return QByteArrayLiteral("\xFF\xFE");
}

QByteArray endingBytes(LineEnding ending, TextEncoding encoding)
{
    const bool wide = encoding == TextEncoding::Utf16LittleEndian;
    switch (ending) {
    case LineEnding::None:
        return QByteArray();
    case LineEnding::Lf:
        // The explicit length is needed, because a QByteArray made from a bare literal would stop
        // at the zero byte and lose half of the code unit.
        return wide ? QByteArray("\n\0", 2) : QByteArray("\n");
    case LineEnding::CrLf:
        break;
    }
    return wide ? QByteArray("\r\0\n\0", 4) : QByteArray("\r\n");
}

bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

// Folds A to Z alone, whatever the locale: U+00C4 and U+00E4 stay different names.
char16_t asciiLower(char16_t c)
{
    return isAsciiUpper(c) ? char16_t(c + (u'a' - u'A')) : c;
}

} // namespace

// The result is a view into the caller's string, which must outlive it. Only spaces and tabs go; a
// carriage return at the end stays.
QStringView withoutTrailingBlanks(QStringView text)
{
    qsizetype size = text.size();
    while (size > 0 && (text[size - 1] == u' ' || text[size - 1] == u'\t'))
        --size;
    return text.first(size);
}

bool isBlankText(QStringView text)
{
    return withoutTrailingBlanks(text).isEmpty();
}

// Blanks at the front count: "Core \t" and "core" are the same name, " Core" is another.
bool sameIniName(QStringView a, QStringView b)
{
    a = withoutTrailingBlanks(a);
    b = withoutTrailingBlanks(b);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

namespace {

// What sameIniName() compares of a name: two names are the same exactly when their keys are.
QString sectionKey(QStringView name)
{
    // Must trim and fold exactly as sameIniName() does, or the index would miss section lines that
    // the comparison accepts.
    name = withoutTrailingBlanks(name);
    QString key(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i)
        key[i] = QChar(asciiLower(name[i].unicode()));
    return key;
}

} // namespace

void EntryText::appendLines(const QList<TextLine> &lines)
{
    // Adding nothing must leave a last line without an ending as it is, so the entry's bytes do
    // not change.
    if (lines.isEmpty())
        return;
    // Without this the old last line and the first added one would run together in toFlat().
    if (!m_lines.isEmpty() && m_lines.last().ending == LineEnding::None)
        m_lines.last().ending = m_usualEnding;
    for (const TextLine &line : lines) {
        // The size before the append is the position the line is about to take. Positions only
        // grow, so each name's list stays in text order. Without an index nothing is noted: the
        // first sectionLines() call will pass over these lines too.
        if (m_sectionsIndexed && line.role == LineRole::Section)
            m_sectionLines[sectionKey(sectionName(line.text))].append(m_lines.size());
        m_lines.append(line);
    }
}

// Gives positions in m_lines; a section that occurs twice has both in its list. The method is
// const but fills the mutable index, which is why two threads must not share it.
QList<qsizetype> EntryText::sectionLines(QStringView name) const
{
    if (!m_sectionsIndexed) {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            if (m_lines.at(i).role == LineRole::Section)
                m_sectionLines[sectionKey(sectionName(m_lines.at(i).text))].append(i);
        }
        m_sectionsIndexed = true;
    }
    // An unknown name gives an empty list and adds nothing to the index.
    return m_sectionLines.value(sectionKey(name));
}

EntryText EntryText::fromFlat(const QByteArray &bytes)
{
    EntryText text;
    const QByteArrayView data(bytes);
    qsizetype start = 0;
    // The encoding must be settled before any line is added, since addLine decodes with it.
    // Without a mark the member's default, Windows-1252, stands.
    if (data.startsWith("\xFF\xFE")) {
        text.m_encoding = TextEncoding::Utf16LittleEndian;
        start = 2;
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text.m_encoding = TextEncoding::Utf8;
        start = 3;
    }
    const bool wide = text.m_encoding == TextEncoding::Utf16LittleEndian;
    const qsizetype unit = wide ? 2 : 1;
    qsizetype end = data.size();
    // With five bytes after the mark, two code units remain and the fifth byte is set aside, so
    // that the last line holds whole units only.
    if (wide && (end - start) % 2 != 0) {
        text.m_oddByte = bytes.right(1);
        --end;
    }
    bool endingSeen = false;
    auto addLine = [&](qsizetype from, qsizetype to, LineEnding ending) {
        TextLine line;
        const QByteArrayView stored = data.sliced(from, to - from);
        line.text = decoded(stored, text.m_encoding);
        // A byte FF in such a line decodes to U+FFFD, which would be written as EF BF BD; the
        // comparison notices this and keeps the original bytes.
        if (text.m_encoding == TextEncoding::Utf8 && line.text.toUtf8() != stored)
            line.stored = stored.toByteArray();
        line.ending = ending;
        line.role = text.roleOf(line.text);
        line.origin = text.m_lines.size();
        // The first line that has an ending decides the usual one, also in a text that mixes both
        // kinds.
        if (!endingSeen && ending != LineEnding::None) {
            text.m_usualEnding = ending;
            endingSeen = true;
        }
        text.m_lines.append(std::move(line));
    };
    qsizetype lineStart = start;
    // Stepping by whole units keeps a 0A byte in the upper half of a UTF-16LE unit from being
    // taken for a line feed; the zero test rules out units such as U+010A.
    for (qsizetype i = start; i + unit <= end; i += unit) {
        const bool lineFeed = data[i] == '\n' && (!wide || data[i + 1] == '\0');
        if (!lineFeed)
            continue;
        const qsizetype cr = i - unit;
        // The bound keeps the look back inside the current line: for a line feed at the very
        // start, cr would point into the mark or before the data. In the 8-bit text "a\r\n" the
        // feed is at 2 and cr at 1, so the line is "a" and the next starts at 3.
        const bool crlf = cr >= lineStart && data[cr] == '\r' && (!wide || data[cr + 1] == '\0');
        addLine(lineStart, crlf ? cr : i, crlf ? LineEnding::CrLf : LineEnding::Lf);
        lineStart = i + unit;
    }
    // A text that ends in a line feed gets no further empty line, and an empty entry has no lines
    // at all.
    if (lineStart < end)
        addLine(lineStart, end, LineEnding::None);
    return text;
}

QString EntryText::decode(QByteArrayView bytes, TextEncoding encoding)
{
    return decoded(bytes, encoding);
}

EntryText EntryText::emptyFlat(TextEncoding encoding, LineEnding ending)
{
    EntryText text;
    text.m_encoding = encoding;
    // appendLines() gives this ending to a last line that has none, so None here would let lines
    // run together.
    text.m_usualEnding = ending == LineEnding::None ? LineEnding::CrLf : ending;
    return text;
}

EntryText EntryText::fromSectioned(const SectionedFile &file)
{
    EntryText text;
    // Set before any line is added, because roleOf() looks for the separator by the sectioned rule
    // only when this is true.
    text.m_sectioned = true;
    text.m_encoding = TextEncoding::Utf16LittleEndian;
    text.m_usualEnding = LineEnding::CrLf;
    // The origins are indices into this very file, so it must stay unchanged for as long as the
    // lines are used.
    text.m_file = file;
    auto addLine = [&text](QString lineText, Origin origin) {
        TextLine line;
        line.text = std::move(lineText);
        line.ending = LineEnding::CrLf;
        line.role = text.roleOf(line.text);
        // Lines and origins are appended in step, so this one number finds the line's entry in
        // m_origins as well. Blank lines add an empty Origin for that reason.
        line.origin = text.m_lines.size();
        text.m_lines.append(std::move(line));
        text.m_origins.append(std::move(origin));
    };
    // A line for each section and pair and a blank one between sections, held from the start
    // rather than grown.
    qsizetype lineCount = 0;
    // Two sections of three pairs reserve ten places for nine lines; the spare one does no harm.
    for (const SectionedSection &section : file.sections)
        lineCount += 2 + section.pairs.size();
    text.m_lines.reserve(lineCount);
    text.m_origins.reserve(lineCount);
    IniText::forEachLine(file, [&addLine](IniText::LineKind kind, qsizetype s, qsizetype p, QString line) {
        if (kind == IniText::LineKind::Blank)
            addLine(std::move(line), Origin());
        else
            addLine(std::move(line), Origin{kind == IniText::LineKind::Section ? Origin::Section : Origin::Pair, qint32(s), qint32(p)});
    });
    return text;
}

Failure EntryText::fromContent(const QByteArray &content, Layout layout, EntryText *text)
{
    if (layout != Layout::Sectioned) {
        *text = fromFlat(content);
        return Failure();
    }
    // Only the sections are filled from the text, so the file's name stays empty.
    SectionedFile file;
    if (const Failure failure = IniText::parse(content, &file.sections))
        return failure;
    *text = fromSectioned(file);
    return Failure();
}

// An empty line also has empty stored bytes and correctly encodes to nothing.
QByteArray EntryText::storedBytes(const TextLine &line) const
{
    return line.stored.isEmpty() ? encoded(line.text, m_encoding) : line.stored;
}

QByteArray EntryText::toFlat() const
{
    QByteArray bytes = byteOrderMark(m_encoding);
    const QByteArray lf = endingBytes(LineEnding::Lf, m_encoding);
    const QByteArray crlf = endingBytes(LineEnding::CrLf, m_encoding);
    qsizetype size = bytes.size();
    const qsizetype unit = m_encoding == TextEncoding::Utf16LittleEndian ? 2 : 1;
    // Only an estimate: UTF-8 can need more than one byte for a unit, and LF less than CRLF. The
    // array still grows if this falls short.
    for (const TextLine &line : m_lines)
        size += unit * line.text.size() + crlf.size();
    bytes.reserve(size);
    for (const TextLine &line : m_lines) {
        bytes += storedBytes(line);
        // An ending of None writes nothing, so only the last line may have it.
        if (line.ending == LineEnding::Lf)
            bytes += lf;
        else if (line.ending == LineEnding::CrLf)
            bytes += crlf;
    }
    return bytes + m_oddByte;
}

SectionedFile EntryText::toSectioned(const StringKinds &kinds) const
{
    auto usualString = [&kinds](QString text) {
        SectionedString string;
        // The kind is chosen first, because the next statement moves the text away.
        string.kind = SectionedFormat::usualKindFor(kinds, text);
        string.text = std::move(text);
        return string;
    };
    // A replaced string keeps its kind where that kind can hold the new text.
    auto keptString = [&usualString](const SectionedString &old, QString text) {
        if (SectionedFormat::canHold(old.kind, text))
            return SectionedString{std::move(text), old.kind};
        return usualString(std::move(text));
    };
    SectionedFile file;
    file.name = m_file.name;
    for (const TextLine &line : m_lines) {
        if (line.role == LineRole::Section) {
            // A section that was read keeps its original string with its kind; only a new one is
            // unescaped from its line.
            SectionedSection section;
            if (line.origin >= 0)
                section.name = sectionNameAt(m_origins.at(line.origin));
            else
                section.name = usualString(IniText::unescape(sectionName(line.text)));
            file.sections.append(std::move(section));
            continue;
        }
        // Blank lines, comments and pairs ahead of the first section have no place in the
        // structure and are left out.
        if (line.role != LineRole::Pair || file.sections.isEmpty())
            continue;
        if (line.origin >= 0) {
            file.sections.last().pairs.append(pairAt(m_origins.at(line.origin)));
            continue;
        }
        // The line is split while still escaped: unescaping first could produce an "=" that would
        // then be taken for the separator.
        QString key = IniText::unescape(pairKey(line.text));
        QString value = IniText::unescape(pairValue(line.text));
        const Origin replaced = line.replacedOrigin >= 0 ? m_origins.at(line.replacedOrigin) : Origin();
        SectionedPair pair;
        // If the replaced line was no pair, it has no key and value whose kinds could be kept, and
        // the usual ones apply.
        if (replaced.kind == Origin::Pair) {
            const SectionedPair &old = pairAt(replaced);
            pair.key = keptString(old.key, std::move(key));
            pair.value = keptString(old.value, std::move(value));
        } else {
            pair.key = usualString(std::move(key));
            pair.value = usualString(std::move(value));
        }
        file.sections.last().pairs.append(std::move(pair));
    }
    return file;
}

LineRole EntryText::roleOf(QStringView text) const
{
    // A bracket alone does not make a section: "[a=b" and "[a]=b" fall through and become pairs,
    // while "[]" is a section with an empty name.
    if (text.startsWith(u'[')) {
        const QStringView trimmed = withoutTrailingBlanks(text);
        if (trimmed.size() >= 2 && trimmed.endsWith(u']'))
            return LineRole::Section;
    }
    // Tested before the separator, so ";a=b" is no pair. A blank before the semicolon defeats
    // this: " ;a=b" is a pair with the key " ;a".
    if (isBlankText(text) || text.startsWith(u';'))
        return LineRole::Other;
    const qsizetype separator = m_sectioned ? IniText::indexOfSeparator(text) : text.indexOf(u'=');
    return separator >= 0 ? LineRole::Pair : LineRole::Other;
}

// Needs a line whose role is Section; a text shorter than its two brackets would make the slice
// invalid. "[Core] " gives "Core", as a view into text.
QStringView EntryText::sectionName(QStringView text)
{
    const QStringView trimmed = withoutTrailingBlanks(text);
    return trimmed.sliced(1, trimmed.size() - 2);
}

// Must find the separator as roleOf() and pairValue() do. "A=B=C" has the key "A" and the value
// "B=C"; blanks around the "=" are kept in both.
QStringView EntryText::pairKey(QStringView text) const
{
    const qsizetype separator = m_sectioned ? IniText::indexOfSeparator(text) : text.indexOf(u'=');
    return separator < 0 ? QStringView() : text.first(separator);
}

QStringView EntryText::pairValue(QStringView text) const
{
    const qsizetype separator = m_sectioned ? IniText::indexOfSeparator(text) : text.indexOf(u'=');
    return separator < 0 ? QStringView() : text.sliced(separator + 1);
}

Failure EntryText::canStore(const QString &text) const
{
    if (text.contains(u'\n')) {
        return Failure(m_sectioned ? QStringLiteral("a line break is written \\n in this entry")
                                   : QStringLiteral("a line of this entry cannot hold a line break"));
    }
    if (m_sectioned) {
        // The text writes these characters only as escapes (\uXXXX), so a line that holds one
        // as it is could never be found in the file's text again.
        const qsizetype escaped = IniText::indexOfFirstEscaped(text);
        if (escaped >= 0) {
            return Failure(QStringLiteral("U+%1 is written as an escape in this entry")
                               .arg(QString::number(text.at(escaped).unicode(), 16).toUpper().rightJustified(4, u'0')));
        }
        return Failure();
    }
    // Past the line feed test, only the 8-bit encoding refuses characters.
    if (m_encoding != TextEncoding::Windows1252)
        return Failure();
    for (QChar c : text) {
        // U+0416 has no Windows-1252 byte: its hexadecimal "416" is padded to four digits for the
        // message.
        if (windows1252Byte(c) < 0) {
            return Failure(QStringLiteral("U+%1 cannot be stored in this 8-bit entry")
                               .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0')));
        }
    }
    return Failure();
}

// The origin stays -1 and the stored bytes empty, which makes toFlat() encode the text and
// toSectioned() parse it. A caller replacing a line sets replacedOrigin itself.
TextLine EntryText::makeLine(const QString &text, LineEnding ending) const
{
    TextLine line;
    line.text = text;
    line.ending = ending;
    line.role = roleOf(text);
    return line;
}
