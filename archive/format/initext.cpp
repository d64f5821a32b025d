#include "archive/format/initext.h"

#include "archive/format/bytewriter.h"
#include "archive/format/utf16le.h"

#include <QStringDecoder>

#include <QtAlgorithms>

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace IniText {

namespace {

enum class Role { SectionName, Key, Value };

const QChar backslash = u'\\';

// The escapes of a backslash and one letter, read and written from this one table; any other
// character that must be escaped is written as \uXXXX.
struct ShortEscape {
    char16_t letter;
    char16_t character;
};

constexpr ShortEscape shortEscapes[] = {
    {u'\\', u'\\'}, {u'n', u'\n'}, {u'r', u'\r'}, {u'=', u'='}, {u';', u';'}, {u'[', u'['},
};

// The escape that "\" followed by letter begins, or null.
const ShortEscape *escapeWithLetter(QChar letter)
{
    for (const ShortEscape &escape : shortEscapes) {
        if (escape.letter == letter.unicode())
            return &escape;
    }
    return nullptr;
}

// The short escape that writes c, or null when c, if escaped, is written as \uXXXX.
const ShortEscape *escapeForCharacter(QChar c)
{
    for (const ShortEscape &escape : shortEscapes) {
        if (escape.character == c.unicode())
            return &escape;
    }
    return nullptr;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return c.unicode() - u'A' + 10;
}

template<typename Text>
bool isLoneSurrogate(const Text &text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

// Characters other than the backslash that are written as an escape: line breaks and other
// controls (TAB excepted), lone surrogates and U+FEFF, so the text is valid Unicode in whatever
// encoding an editor saves it; in a key the separator "=", and a first ";" or "[" that would
// make the line a comment or a section.
template<typename Text>
bool writtenAsEscape(const Text &text, qsizetype i, Role role)
{
    const QChar c = text[i];
    if (c.unicode() < 0x20)
        return c != u'\t';
    if (c.unicode() == 0xfeff || isLoneSurrogate(text, i))
        return true;
    if (role == Role::Key)
        return c == u'=' || (i == 0 && (c == u';' || c == u'['));
    return false;
}

template<typename Text>
bool startsUnicodeEscape(const Text &text, qsizetype i)
{
    if (i + 5 > text.size() || text[i] != u'u')
        return false;
    for (qsizetype k = i + 1; k < i + 5; ++k) {
        if (!isHexDigit(text[k]))
            return false;
    }
    return true;
}

// A backslash is doubled exactly when what is written right after it would otherwise complete
// an escape; a key is followed by the "=" separator.
template<typename Text>
bool backslashNeedsDoubling(const Text &text, qsizetype i, Role role)
{
    const qsizetype next = i + 1;
    if (next == text.size())
        return role == Role::Key;
    return escapeWithLetter(text[next]) || writtenAsEscape(text, next, role) || startsUnicodeEscape(text, next);
}

// The printable ASCII characters that may be escaped, depending on where they are.
constexpr char asciiMayBeEscaped[] = {';', '=', '[', '\\'};

// False for the characters that are always written as they are, whatever is around them: most
// of any text, passed over at once.
struct AsciiTable
{
    bool mayBeEscaped[0x80] = {};
    constexpr AsciiTable()
    {
        for (int c = 0; c < 0x20; ++c)
            mayBeEscaped[c] = true;
        for (char c : asciiMayBeEscaped)
            mayBeEscaped[int(c)] = true;
    }
};
constexpr AsciiTable asciiTable;

inline bool mayBeEscaped(QChar c)
{
    const char16_t unit = c.unicode();
    if (unit < 0x80)
        return asciiTable.mayBeEscaped[unit];
    return unit >= 0xd800 && (unit <= 0xdfff || unit == 0xfeff);
}

// The characters of a string as a sectioned file stores it, read as the escape rule reads text:
// Latin-1 bytes, or UTF-16LE code units.
template<bool wide>
struct StoredUnits
{
    const uchar *data;
    qsizetype length;
    // How many bytes from data may be read (see SectionedFormat::StoredString).
    qsizetype readable;
    qsizetype size() const { return length; }
    QChar operator[](qsizetype i) const
    {
        return QChar(wide ? Utf16Le::unitAt(data, i) : char16_t(data[i]));
    }
};

// A quicker way to the characters that mayBeEscaped() flags, a block at a time where the
// processor offers the instructions: the characters of a block are tested all at once for the
// ones it flags (below U+0020, the asciiMayBeEscaped ones, surrogates, U+FEFF), and only those
// are handed on, to the exact rule that decides what is escaped.
#if defined(__SSE2__)
constexpr bool blocksTested = true;

// One bit, from the lowest, for each of the eight UTF-16 units at units (host order): set for
// those mayBeEscaped() flags.
inline uint flaggedUnits(const uchar *units)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
    __m128i flagged = _mm_cmpeq_epi16(_mm_subs_epu16(block, _mm_set1_epi16(0x1f)), _mm_setzero_si128());
    for (char c : asciiMayBeEscaped)
        flagged = _mm_or_si128(flagged, _mm_cmpeq_epi16(block, _mm_set1_epi16(c)));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi16(block, _mm_set1_epi16(short(0xfeff))));
    flagged = _mm_or_si128(flagged, _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(short(0xf800))),
                                                    _mm_set1_epi16(short(0xd800))));
    return uint(_mm_movemask_epi8(_mm_packs_epi16(flagged, _mm_setzero_si128())));
}

// One bit for each of the sixteen Latin-1 characters at bytes: set for those mayBeEscaped()
// flags (none from 0x80 on).
inline uint flaggedBytes(const uchar *bytes)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    __m128i flagged = _mm_cmpeq_epi8(_mm_subs_epu8(block, _mm_set1_epi8(0x1f)), _mm_setzero_si128());
    for (char c : asciiMayBeEscaped)
        flagged = _mm_or_si128(flagged, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
    return uint(_mm_movemask_epi8(flagged));
}
#else
constexpr bool blocksTested = false;
inline uint flaggedUnits(const uchar *) { return 0; }
inline uint flaggedBytes(const uchar *) { return 0; }
#endif

// Finds, front to back, the characters of a text that mayBeEscaped() flags. units is where the
// text's characters of unitSize bytes begin, aligned or not; readable bytes from there may be
// read, so that the last few characters are tested as a block too where enough bytes follow.
template<typename Text, int unitSize>
class FlaggedCharacters
{
public:
    FlaggedCharacters(Text text, const void *units, qsizetype readable)
        : m_text(text), m_units(static_cast<const uchar *>(units)), m_readable(readable)
    {
    }

    // The first character from i on that mayBeEscaped() flags, or the text's size.
    qsizetype from(qsizetype i)
    {
        const qsizetype size = m_text.size();
        for (;;) {
            if (i >= m_blockStart && i < m_blockStart + blockSize) {
                const uint left = m_flagged >> (i - m_blockStart);
                if (left)
                    return i + qCountTrailingZeroBits(left);
                i = m_blockStart + blockSize;
            }
            if (i >= size)
                return size;
            if (!blocksTested || unitSize * i + 16 > m_readable)
                break;
            m_blockStart = i;
            m_flagged = unitSize == 2 ? flaggedUnits(m_units + 2 * i) : flaggedBytes(m_units + i);
            if (size - i < blockSize)
                m_flagged |= 1u << (size - i);
        }
        while (i < size && !mayBeEscaped(m_text[i]))
            ++i;
        return i;
    }

private:
    static constexpr int blockSize = 16 / unitSize;
    const Text m_text;
    const uchar *m_units;
    qsizetype m_readable;
    qsizetype m_blockStart = -blockSize;
    uint m_flagged = 0;
};

inline FlaggedCharacters<QStringView, 2> flaggedCharacters(QStringView text)
{
    // Held and stored text alike are little-endian on the processors that test blocks.
    return {text, text.utf16(), 2 * text.size()};
}

template<bool wide>
FlaggedCharacters<StoredUnits<wide>, wide ? 2 : 1> flaggedCharacters(const StoredUnits<wide> &text)
{
    return {text, text.data, text.readable};
}

// Walks text (a QStringView, or the code units of a stored string) as render() writes it,
// handing out to out its literal runs (out.literal), the
// escapes of a backslash and a letter (out.shortEscape) and the \\uXXXX ones (out.unicodeEscape):
// the one place that decides what is escaped, for the text and for its length alike.
template<typename Out, typename Text>
void writeEscaped(Out &out, const Text &text, Role role)
{
    qsizetype literalStart = 0;
    const qsizetype size = text.size();
    // Most characters are passed over there, never looked at one by one.
    auto flagged = flaggedCharacters(text);
    for (qsizetype i = 0; i < size; ++i) {
        i = flagged.from(i);
        if (i == size)
            break;
        const QChar c = text[i];
        const bool plainBackslash = c == backslash && !backslashNeedsDoubling(text, i, role);
        if (plainBackslash || (c != backslash && !writtenAsEscape(text, i, role)))
            continue;
        out.literal(text, literalStart, i);
        literalStart = i + 1;
        if (const ShortEscape *escape = escapeForCharacter(c))
            out.shortEscape(QChar(escape->letter));
        else
            out.unicodeEscape(c);
    }
    out.literal(text, literalStart, text.size());
}

// The six characters of the \\uXXXX escape of c.
void unicodeEscapeOf(QChar c, QChar *escape)
{
    static const char hex[] = "0123456789ABCDEF";
    const char16_t unit = c.unicode();
    const QChar units[6] = {backslash, u'u', QChar::fromLatin1(hex[(unit >> 12) & 0xf]),
                            QChar::fromLatin1(hex[(unit >> 8) & 0xf]), QChar::fromLatin1(hex[(unit >> 4) & 0xf]),
                            QChar::fromLatin1(hex[unit & 0xf])};
    std::copy(units, units + 6, escape);
}

// The outputs of the emitter below. Each is given a line's pieces: begin(kind, section, pair)
// when a line begins, then unit() for a character of the line's own, literal() for a run of a
// string as it is, shortEscape() and unicodeEscape() for an escape, then end() when it ends.

// Appends the pieces to one QString: a line without its end.
struct StringOut
{
    QString *text;

    void begin(LineKind, qsizetype, qsizetype) {}
    void end() {}
    void unit(char16_t c) { text->append(QChar(c)); }
    void literal(QStringView from, qsizetype start, qsizetype end) { text->append(from.mid(start, end - start)); }
    void shortEscape(QChar letter)
    {
        const QChar escaped[2] = {backslash, letter};
        text->append(escaped, 2);
    }
    void unicodeEscape(QChar c)
    {
        QChar escape[6];
        unicodeEscapeOf(c, escape);
        text->append(escape, 6);
    }
};

// Hands each line on to take(kind, section, pair, text), without its end.
template<typename Take>
struct LinesOut : StringOut
{
    Take &take;
    QString line;
    LineKind kind = LineKind::Blank;
    qsizetype section = 0;
    qsizetype pair = 0;

    explicit LinesOut(Take &taker) : StringOut{&line}, take(taker) {}
    void begin(LineKind lineKind, qsizetype s, qsizetype p)
    {
        kind = lineKind;
        section = s;
        pair = p;
    }
    void end() { take(kind, section, pair, std::exchange(line, QString())); }
};

// Counts the UTF-16 code units of the text, line ends included.
struct LengthOut
{
    qint64 length = 0;

    void begin(LineKind, qsizetype, qsizetype) {}
    void end() { length += 2; }
    void unit(char16_t) { ++length; }
    template<typename Text>
    void literal(const Text &, qsizetype start, qsizetype end) { length += end - start; }
    void shortEscape(QChar) { length += 2; }
    void unicodeEscape(QChar) { length += 6; }
};

// Writes the text's UTF-16LE bytes, each line ended by CRLF: a held string's runs and a stored
// wide one's as their code units are, a stored narrow one's widened.
struct Utf16Out
{
    QByteArray *bytes;

    void begin(LineKind, qsizetype, qsizetype) {}
    void end() { bytes->append("\r\0\n\0", 4); }
    void unit(char16_t u)
    {
        const char pair[2] = {char(u & 0xff), char(u >> 8)};
        bytes->append(pair, 2);
    }
    void literal(QStringView text, qsizetype start, qsizetype end)
    {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            bytes->append(reinterpret_cast<const char *>(text.utf16() + start), 2 * (end - start));
        else
            bytes->append(Utf16Le::encode(text.mid(start, end - start)));
    }
    void literal(const StoredUnits<true> &text, qsizetype start, qsizetype end)
    {
        bytes->append(reinterpret_cast<const char *>(text.data) + 2 * start, 2 * (end - start));
    }
    void literal(const StoredUnits<false> &text, qsizetype start, qsizetype end)
    {
        const qsizetype at = bytes->size();
        bytes->resize(at + 2 * (end - start));
        char *out = bytes->data() + at;
        for (qsizetype i = start; i < end; ++i, out += 2) {
            out[0] = char(text.data[i]);
            out[1] = 0;
        }
    }
    void shortEscape(QChar letter)
    {
        unit(u'\\');
        unit(letter.unicode());
    }
    void unicodeEscape(QChar c)
    {
        QChar escape[6];
        unicodeEscapeOf(c, escape);
        for (QChar e : escape)
            unit(e.unicode());
    }
};

// The one emitter of a sectioned file's text: the lines render() writes, "[name]" for a section
// with a blank line before every one but the first, "key=value" for a pair, handed piece by piece
// to out, which makes the text, its length or its lines of them. Its strings are those of a
// file's structure or of its stored bytes alike: it is a visitor of both visitFile() and
// SectionedFormat::StoredWalk.
template<typename Out>
class TextEmitter
{
public:
    explicit TextEmitter(Out &out) : m_out(out) {}

    template<typename String>
    void name(const String &, qsizetype)
    {
    }
    template<typename String>
    void section(const String &name, qsizetype section, qsizetype = 0)
    {
        if (section > 0) {
            m_out.begin(LineKind::Blank, section, 0);
            m_out.end();
        }
        m_out.begin(LineKind::Section, section, 0);
        m_out.unit(u'[');
        escaped(name, Role::SectionName);
        m_out.unit(u']');
        m_out.end();
    }
    template<typename String>
    void pair(const String &key, const String &value, qsizetype section, qsizetype pair)
    {
        m_out.begin(LineKind::Pair, section, pair);
        escaped(key, Role::Key);
        m_out.unit(u'=');
        escaped(value, Role::Value);
        m_out.end();
    }

private:
    void escaped(QStringView text, Role role) { writeEscaped(m_out, text, role); }
    void escaped(const SectionedString &string, Role role) { writeEscaped(m_out, QStringView(string.text), role); }
    void escaped(const SectionedFormat::StoredString &string, Role role)
    {
        const auto *data = reinterpret_cast<const uchar *>(string.data);
        if (string.wide)
            writeEscaped(m_out, StoredUnits<true>{data, string.length, string.readable}, role);
        else
            writeEscaped(m_out, StoredUnits<false>{data, string.length, string.readable}, role);
    }

    Out &m_out;
};

// The length of the escape at text[i] (a backslash), or 0 when it begins none.
qsizetype escapeLength(QStringView text, qsizetype i)
{
    if (i + 1 >= text.size())
        return 0;
    if (escapeWithLetter(text[i + 1]))
        return 2;
    return startsUnicodeEscape(text, i + 1) ? 6 : 0;
}

QString unescaped(QStringView text)
{
    if (!text.contains(backslash))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const qsizetype length = c == backslash ? escapeLength(text, i) : 0;
        if (length == 0) {
            out.append(c);
            continue;
        }
        if (const ShortEscape *escape = escapeWithLetter(text[i + 1])) {
            out.append(QChar(escape->character));
        } else {
            out.append(QChar(char16_t((hexValue(text[i + 2]) << 12) | (hexValue(text[i + 3]) << 8)
                                      | (hexValue(text[i + 4]) << 4) | hexValue(text[i + 5]))));
        }
        i += length - 1;
    }
    return out;
}

// The index of the first "=" not written as \=, or -1.
qsizetype separatorIndex(QStringView line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'=')
            return i;
        if (line[i] == backslash) {
            const qsizetype length = escapeLength(line, i);
            if (length > 0)
                i += length - 1;
        }
    }
    return -1;
}

bool isBlank(QStringView line)
{
    for (QChar c : line) {
        if (c != u' ' && c != u'\t')
            return false;
    }
    return true;
}

SectionedString parsedString(QStringView text)
{
    SectionedString string;
    string.text = unescaped(text);
    string.kind = string.text.isEmpty() ? StringKind::Empty : StringKind::Wide;
    return string;
}

// Stateless: a sequence cut at the end counts as an error instead of waiting for more bytes;
// ConvertInitialBom: after the byte-order mark has been taken off, a U+FEFF is text.
constexpr auto utf8Flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;

QString notText()
{
    return QStringLiteral("not UTF-8 or UTF-16LE text");
}

// The 1-based line of the first byte sequence that is not UTF-8; a line feed byte is never part
// of a longer sequence, so lines can be checked one by one.
int firstBadUtf8Line(QByteArrayView bytes)
{
    int line = 1;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QStringDecoder decoder(QStringDecoder::Utf8, utf8Flags);
        const QString ignored = decoder(bytes.sliced(start, end - start));
        if (decoder.hasError())
            return line;
        ++line;
        start = end + 1;
    }
    return line - 1;
}

Failure decode(const QByteArray &bytes, QString *text)
{
    const QByteArrayView data(bytes);
    const bool utf16Bom = data.startsWith("\xFF\xFE");
    const bool utf8Bom = data.startsWith("\xEF\xBB\xBF");
    if (utf16Bom || (!utf8Bom && data.contains('\0'))) {
        const QByteArrayView units = data.sliced(utf16Bom ? 2 : 0);
        *text = Utf16Le::decode(units);
        // A big-endian byte-order mark reads as U+FFFE; an odd byte is cut from the last line.
        const bool bigEndian = text->startsWith(QChar(0xfffe));
        if (units.size() % 2 == 0 && !bigEndian)
            return Failure();
        return ParseFailure::at(bigEndian ? 1 : int(text->count(u'\n')) + 1, notText());
    }
    const QByteArrayView utf8 = data.sliced(utf8Bom ? 3 : 0);
    QStringDecoder decoder(QStringDecoder::Utf8, utf8Flags);
    *text = decoder(utf8);
    if (!decoder.hasError())
        return Failure();
    return ParseFailure::at(firstBadUtf8Line(utf8), notText());
}

} // namespace

QString sectionLine(const QString &name)
{
    QString line;
    StringOut out{&line};
    TextEmitter<StringOut>(out).section(QStringView(name), 0);
    return line;
}

QString pairLine(const QString &key, const QString &value)
{
    QString line;
    StringOut out{&line};
    TextEmitter<StringOut>(out).pair(QStringView(key), QStringView(value), 0, 0);
    return line;
}

qsizetype indexOfSeparator(QStringView line)
{
    return separatorIndex(line);
}

qsizetype indexOfFirstEscaped(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (writtenAsEscape(text, i, Role::Value))
            return i;
    }
    return -1;
}

QString unescape(QStringView text)
{
    return unescaped(text);
}

QStringList controlEscapes(QStringView text)
{
    QStringList escapes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i] == backslash ? escapeLength(text, i) : 0;
        if (length == 0)
            continue;
        const QString escape = text.mid(i, length).toString();
        if (unescaped(escape).at(0).unicode() < 0x20 && !escapes.contains(escape))
            escapes.append(escape);
        i += length - 1;
    }
    return escapes;
}

namespace {

// The emitter fed by a file's structure.
template<typename Out>
void emitText(const SectionedFile &file, Out &out)
{
    TextEmitter<Out> emitter(out);
    SectionedFormat::visitFile(file, emitter);
}

// The emitter fed by a file's stored bytes, which are one whole file: the walk checks every count
// and length all the same, so that bytes that are not stop it where they fail, read no further.
template<typename Out>
void emitText(const QByteArray &stored, ByteOrder order, Out &out)
{
    TextEmitter<Out> emitter(out);
    SectionedFormat::walkStoredFile(stored, order, emitter);
}

} // namespace

QByteArray render(const SectionedFile &file)
{
    QByteArray bytes("\xFF\xFE", 2);
    Utf16Out out{&bytes};
    emitText(file, out);
    return bytes;
}

qint64 renderedSize(const SectionedFile &file)
{
    // In UTF-16 code units: the byte-order mark, and the lines render() writes.
    LengthOut out{1};
    emitText(file, out);
    return 2 * out.length;
}

QByteArray render(const QByteArray &stored, ByteOrder order)
{
    // As render() of the file the bytes hold, made on the bytes.
    QByteArray bytes("\xFF\xFE", 2);
    Utf16Out out{&bytes};
    emitText(stored, order, out);
    return bytes;
}

qint64 renderedSize(const QByteArray &stored, ByteOrder order)
{
    // As renderedSize() of the file the bytes hold, counted on the bytes.
    LengthOut out{1};
    emitText(stored, order, out);
    return 2 * out.length;
}

void forEachLine(const SectionedFile &file, const std::function<void(LineKind kind, qsizetype section, qsizetype pair, QString text)> &take)
{
    LinesOut<const std::function<void(LineKind, qsizetype, qsizetype, QString)>> out(take);
    emitText(file, out);
}

namespace {

// Parses the lines of text for parse(): calls found.section(name) and found.pair(key, value) with
// the strings as written (escapes in place), in order; fails at the first line that is no
// section, pair, blank or comment line.
template<typename Found>
Failure parseLines(const QByteArray &bytes, Found &found)
{
    QString text;
    if (const Failure failure = decode(bytes, &text))
        return failure;
    const QStringView all(text);
    int lineNumber = 0;
    bool inSection = false;
    for (qsizetype start = 0; start < all.size();) {
        qsizetype end = all.indexOf(u'\n', start);
        const qsizetype next = end < 0 ? all.size() : end + 1;
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(start, end - start);
        if (line.endsWith(u'\r'))
            line.chop(1);
        start = next;
        ++lineNumber;

        if (isBlank(line) || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            if (line.size() < 2 || !line.endsWith(u']'))
                return ParseFailure::at(lineNumber, QStringLiteral("a section line must end in ]"));
            found.section(line.mid(1, line.size() - 2));
            inSection = true;
            continue;
        }
        const qsizetype separator = separatorIndex(line);
        if (separator < 0 || !inSection) {
            return ParseFailure::at(lineNumber, separator < 0 ? QStringLiteral("expected Key=Value")
                                                              : QStringLiteral("a key before the first [Section]"));
        }
        found.pair(line.left(separator), line.mid(separator + 1));
    }
    return Failure();
}

// The sections parse() makes.
struct SectionsFound
{
    QList<SectionedSection> *sections;

    void section(QStringView name) { sections->append(SectionedSection{parsedString(name), {}}); }
    void pair(QStringView key, QStringView value)
    {
        sections->last().pairs.append(SectionedPair{parsedString(key), parsedString(value)});
    }
};

// The sections parseToStored() writes: each string with its kind as it is found, each count
// filled in once its section (or the file) is through.
class StoredFound
{
public:
    StoredFound(const StringKinds &kinds, ByteOrder order, QByteArray *bytes) : m_kinds(kinds), m_order(order), m_bytes(bytes) {}

    void name(const QString &name)
    {
        append(StringPart::Name, name);
        m_sectionCountField = m_bytes->size();
        appendInt32(m_bytes, 0, m_order);
    }
    void section(QStringView name)
    {
        endSection();
        ++m_section;
        m_pair = -1;
        append(StringPart::Section, unescaped(name));
        m_pairCountField = m_bytes->size();
        appendInt32(m_bytes, 0, m_order);
    }
    void pair(QStringView key, QStringView value)
    {
        ++m_pair;
        append(StringPart::Key, unescaped(key));
        append(StringPart::Value, unescaped(value));
    }
    // False when a string or a count could not be stored.
    bool finish()
    {
        endSection();
        if (m_section + 1 > std::numeric_limits<qint32>::max())
            m_stored = false;
        putInt32(qint32(m_section + 1), m_order, m_bytes->data() + m_sectionCountField);
        return m_stored;
    }

private:
    void append(StringPart part, const QString &text)
    {
        const StringKind kind = m_kinds.kindOf(part, int(m_section), int(m_pair), text);
        m_stored = SectionedFormat::appendString(SectionedString{text, kind}, m_order, m_bytes) && m_stored;
    }
    void endSection()
    {
        if (m_section < 0)
            return;
        if (m_pair + 1 > std::numeric_limits<qint32>::max())
            m_stored = false;
        putInt32(qint32(m_pair + 1), m_order, m_bytes->data() + m_pairCountField);
    }

    SectionedFormat::KindsInOrder m_kinds;
    ByteOrder m_order;
    QByteArray *m_bytes;
    qint64 m_sectionCountField = 0;
    qint64 m_pairCountField = 0;
    qint64 m_section = -1;
    qint64 m_pair = -1;
    bool m_stored = true;
};

} // namespace

Failure parse(const QByteArray &bytes, QList<SectionedSection> *sections)
{
    sections->clear();
    SectionsFound found{sections};
    const Failure failure = parseLines(bytes, found);
    if (failure)
        sections->clear();
    return failure;
}

Failure parseToStored(const QByteArray &text, const QString &name, const StringKinds &kinds, ByteOrder order,
                      QByteArray *stored, bool *storable)
{
    stored->clear();
    *storable = true;
    StoredFound found(kinds, order, stored);
    found.name(name);
    if (const Failure failure = parseLines(text, found)) {
        stored->clear();
        return failure;
    }
    if (!found.finish()) {
        stored->clear();
        *storable = false;
    }
    return Failure();
}

Failure parseFile(const QByteArray &text, const QString &name, const QString &shownPath, SectionedFile *file)
{
    file->name.text = name;
    if (const Failure failure = parse(text, &file->sections))
        return failure.withPath(shownPath);
    return Failure();
}

} // namespace IniText
