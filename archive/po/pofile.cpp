/*
 * Turns a PoCatalog into gettext PO text and back. Writing escapes each string, names UTF-8 as the
 * charset and puts the header first, as the message with the empty msgid. Reading takes two
 * passes. The first walks the bytes line by line and gathers raw messages, the last keyword's
 * string staying open for continuation lines. The second finds the charset in the header message
 * and only then decodes the strings, since the header is itself one of the messages. A failure in
 * either pass stops the reading and carries the line it belongs to.
 */
#include "archive/po/pofile.h"

#include "archive/format/parsefailure.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <optional>

QString PoCatalog::headerField(const QString &name) const
{
    // The first field of that name wins when the header repeats it.
    for (const auto &field : header) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return QString();
}

namespace {

// The escape gettext writes for c, or nullptr when c stands as it is (controls too).
const char *escapeOf(char c)
{
    // readEscape() takes each of these back, along with \', \? and octal and hexadecimal escapes
    // that are not written here.
    switch (c) {
    case '\\': return "\\\\";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\v': return "\\v";
    default: return nullptr;
    }
}

// text with gettext's escapes, the runs between them appended whole.
void appendEscaped(QByteArray *out, QByteArrayView text)
{
    // Start of the run not yet copied. For a"b the quote at 1 flushes "a", the escape follows and
    // plain becomes 2, so the final append adds "b".
    qsizetype plain = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Compared as uchar below: the bytes of non-ASCII UTF-8 characters are negative where char
        // is signed, and would otherwise miss the shortcut.
        const char c = text[i];
        // Every escaped character is below "]" or is it; most text is not.
        if (uchar(c) > uchar('\\') && c != '\\')
            continue;
        const char *escape = escapeOf(c);
        if (!escape)
            continue;
        out->append(text.sliced(plain, i - plain));
        out->append(escape);
        plain = i + 1;
    }
    out->append(text.sliced(plain));
}

// `keyword "text"`, or, when a line break stands before its last character, `keyword ""` and then
// one line per line of the text, each ending after its line break, as gettext writes it.
void appendString(QByteArray *out, const char *keyword, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    out->append(keyword);
    out->append(" \"");
    // "a\n" stays on the keyword's line, its only break being its last character; "a\nb" gives an
    // empty string there, then one line for "a\n" and one for "b". An empty text has no break and
    // gives `keyword ""`.
    const qsizetype firstBreak = bytes.indexOf('\n');
    if (firstBreak < 0 || firstBreak == bytes.size() - 1) {
        appendEscaped(out, bytes);
        out->append("\"\n");
        return;
    }
    out->append("\"\n");
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // The break belongs to the line it ends. A text that ends in a break leaves start at the
        // size, so no empty string follows it.
        end = end < 0 ? bytes.size() : end + 1;
        out->append('"');
        appendEscaped(out, QByteArrayView(bytes).sliced(start, end - start));
        out->append("\"\n");
        start = end;
    }
}

} // namespace

QByteArray PoFile::write(const PoCatalog &catalog)
{
    QByteArray out;
    out.reserve(catalog.messages.size() * 160 + 512);
    // Every field ends in a line break, so a header of two or more fields is split by
    // appendString() into one line per field.
    QString header;
    for (const auto &field : catalog.header) {
        QString value = field.second;
        // The text is written in UTF-8, whatever charset it was read in.
        static const QRegularExpression charset(QStringLiteral("(charset=)[^;]*"), QRegularExpression::CaseInsensitiveOption);
        // "text/plain; charset=ISO-8859-1" becomes "text/plain; charset=UTF-8". The match stops at
        // a ";" so later parameters survive, and a value without "charset=" is left as it is.
        if (field.first.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            value.replace(charset, QStringLiteral("\\1UTF-8"));
        header += field.first + QLatin1String(": ") + value + u'\n';
    }
    // Written even when the catalog has no header fields, so the first message without context and
    // with an empty msgid is the header's.
    appendString(&out, "msgid", QString());
    appendString(&out, "msgstr", header);
    for (const PoMessage &message : catalog.messages) {
        out.append('\n');
        if (!message.reference.isEmpty())
            out.append("#: ").append(message.reference.toUtf8()).append('\n');
        if (message.fuzzy)
            out.append("#, fuzzy\n");
        // Tests for null, not for empty: a message with an empty context is not the same as one
        // without a context, and keeps its msgctxt line.
        if (!message.context.isNull())
            appendString(&out, "msgctxt", message.context);
        appendString(&out, "msgid", message.id);
        appendString(&out, "msgstr", message.translation);
    }
    return out;
}

namespace {

// A message as it is read: its strings still bytes, decoded once the header names their charset.
struct RawMessage
{
    // The optionals tell a keyword not seen yet from one with an empty string: an empty id that is
    // present marks the header, an absent one an unfinished message.
    std::optional<QByteArray> context;
    std::optional<QByteArray> id;
    bool plural = false;
    std::optional<QByteArray> translation;
    QByteArray reference;
    bool fuzzy = false;
    // Line of the first keyword, kept because errors found after the lines were read (a missing
    // msgstr, undecodable text) must still point at the message.
    int line = 0;
};

// Parser for one run over one text: read() feeds lines to readLine(), which fills m_current;
// finishMessage() moves it to m_messages, and decode() turns those into the catalog.
class PoReader
{
public:
    explicit PoReader(const QByteArray &bytes) : m_bytes(bytes) {}
    Failure read(PoCatalog *catalog);

private:
    // Returns false so that callers can fail and return in one statement. The failure takes m_line
    // as it is now, so code reporting about an earlier line sets m_line first.
    bool fail(const QString &reason)
    {
        m_failure = ParseFailure::at(m_line, reason);
        return false;
    }
    bool fail(const char *reason) { return fail(QString::fromLatin1(reason)); }
    bool readLine(QByteArrayView line);
    bool readComment(QByteArrayView line);
    bool readKeyword(QByteArrayView keyword, QByteArrayView rest);
    bool readString(QByteArrayView text, QByteArray *value);
    bool readEscape(QByteArrayView text, qsizetype *at, QByteArray *value);
    void finishMessage();
    bool decode(PoCatalog *catalog);

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray &m_bytes;
    int m_line = 0;
    Failure m_failure;
    QList<RawMessage> m_messages;
    // m_open points into this message, so whoever replaces it must also clear or reset m_open
    // before another continuation line is read.
    RawMessage m_current;
    // Where continuation strings go: the last keyword's string, or none.
    QByteArray *m_open = nullptr;
};

bool isBlank(char c)
{
    // "\r" counts as blank, which lets files with CRLF line ends be read; "\n" cannot occur, as
    // lines are split there.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

QByteArrayView trimmed(QByteArrayView text)
{
    // The result is a view into text, valid only as long as the bytes behind it.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

Failure PoReader::read(PoCatalog *catalog)
{
    // A message takes a hundred bytes or more; the guess only saves regrowing the list.
    m_messages.reserve(m_bytes.size() / 128);
    // A last line without a line break is read too, its end being the end of the bytes.
    qsizetype start = 0;
    while (start < m_bytes.size()) {
        qsizetype end = m_bytes.indexOf('\n', start);
        if (end < 0)
            end = m_bytes.size();
        ++m_line;
        if (!readLine(QByteArrayView(m_bytes).sliced(start, end - start)))
            return m_failure;
        start = end + 1;
    }
    // Nothing after the last line would notice the gap, and finishMessage() would drop the message
    // silently, so it is checked here and reported at the message's first keyword.
    if (m_current.id && !m_current.translation) {
        m_line = m_current.line;
        fail("a message without msgstr");
        return m_failure;
    }
    finishMessage();
    // Decoding waits for all lines, because the charset is known only once the header message is
    // complete.
    if (!decode(catalog))
        return m_failure;
    return Failure();
}

bool PoReader::readLine(QByteArrayView line)
{
    // Checked on the whole line, so a NUL byte fails in comments as well as in strings.
    if (line.contains('\0'))
        return fail("a NUL byte");
    const QByteArrayView text = trimmed(line);
    if (text.isEmpty())
        return true;
    if (text.startsWith('#'))
        return readComment(text);
    if (text.startsWith('"')) {
        // A string alone on a line continues the keyword before it and needs one to be open.
        if (!m_open)
            return fail("a keyword out of place");
        QByteArray value;
        if (!readString(text, &value))
            return false;
        m_open->append(value);
        return true;
    }
    // A quote ends the keyword as a blank does, so `msgid"a"` reads like `msgid "a"`.
    qsizetype keywordEnd = 0;
    while (keywordEnd < text.size() && !isBlank(text[keywordEnd]) && text[keywordEnd] != '"')
        ++keywordEnd;
    return readKeyword(text.first(keywordEnd), trimmed(text.sliced(keywordEnd)));
}

bool PoReader::readComment(QByteArrayView line)
{
    if (line.startsWith("#~")) {
        // An obsolete message is never used: it ends the message before it and is dropped whole,
        // while the comments after it (a fuzzy flag) are the next message's.
        finishMessage();
        m_open = nullptr;
        return true;
    }
    // A comment after a msgstr belongs to the next message. Without finishing here, its fuzzy flag
    // and reference would land on the message before it.
    if (m_current.translation) {
        finishMessage();
        m_open = nullptr;
    }
    if (line.startsWith("#,")) {
        // "#, c-format, fuzzy" is split at the commas and each flag trimmed before it is compared.
        for (QByteArrayView flag : QByteArrayView(line).sliced(2).toByteArray().split(',')) {
            if (trimmed(flag) == "fuzzy")
                m_current.fuzzy = true;
        }
    } else if (line.startsWith("#:") && !trimmed(line.sliced(2)).isEmpty()) {
        // Several reference lines become one text: "#: a.c:1" and "#: b.c:2" give "a.c:1 b.c:2".
        if (!m_current.reference.isEmpty())
            m_current.reference.append(' ');
        m_current.reference.append(trimmed(line.sliced(2)));
    }
    return true;
}

bool PoReader::readKeyword(QByteArrayView keyword, QByteArrayView rest)
{
    std::optional<QByteArray> *field = nullptr;
    if (keyword == "msgctxt" || keyword == "msgid") {
        // A new message may begin right after a msgstr, without a blank line or comment between
        // them.
        if (m_current.translation)
            finishMessage();
        // Once the id is there neither keyword may come again before msgstr, so msgctxt has to
        // stand before its msgid.
        if (m_current.id || (keyword == "msgctxt" && m_current.context))
            return fail("a keyword out of place");
        field = keyword == "msgctxt" ? &m_current.context : &m_current.id;
        if (!m_current.context && !m_current.id)
            m_current.line = m_line;
    } else if (keyword == "msgid_plural") {
        if (!m_current.id || m_current.plural || m_current.translation)
            return fail("a keyword out of place");
        m_current.plural = true;
        QByteArray ignored;
        m_open = nullptr;
        return readString(rest, &ignored);
    } else if (keyword == "msgstr" || keyword.startsWith("msgstr[")) {
        // msgstr once; msgstr[n] as often as there are plural forms.
        if (!m_current.id || (m_current.translation && keyword == "msgstr"))
            return fail("a keyword out of place");
        // Of plural forms only the first is taken: a value has one form.
        if (m_current.translation) {
            QByteArray ignored;
            m_open = nullptr;
            return readString(rest, &ignored);
        }
        field = &m_current.translation;
    } else {
        return fail("an unknown keyword");
    }
    // Even an empty string fills the optional below, which marks the keyword as seen.
    QByteArray value;
    if (!readString(rest, &value))
        return false;
    *field = value;
    // Points at the array inside the optional, so later strings extend it in place.
    m_open = &**field;
    return true;
}

bool PoReader::readString(QByteArrayView text, QByteArray *value)
{
    // Also the case of a keyword with nothing after it. The text must come trimmed at its start,
    // as the quote is expected at index 0.
    if (!text.startsWith('"'))
        return fail("a keyword out of place");
    qsizetype at = 1;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\') {
            if (!readEscape(text, &at, value))
                return false;
            // readEscape() has already moved at past the escape, so an escaped quote never ends
            // the string.
            continue;
        }
        // The plain run up to the next quote or escape, appended whole.
        qsizetype end = at + 1;
        while (end < text.size() && text[end] != '"' && text[end] != '\\')
            ++end;
        value->append(text.sliced(at, end - at));
        at = end;
    }
    if (at >= text.size())
        return fail("an unterminated string");
    // Only blanks may follow the closing quote: a second string on the same line is refused.
    if (!trimmed(text.sliced(at + 1)).isEmpty())
        return fail("a keyword out of place");
    return true;
}

int digitValue(char c, int base)
{
    // 99 lies above both bases in use, 8 and 16, so a character that is no digit gives -1, as does
    // "9" in base 8.
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    return value < base ? value : -1;
}

// The escape at *at (its backslash) into value, *at moved past it; C's escapes, as gettext reads them.
bool PoReader::readEscape(QByteArrayView text, qsizetype *at, QByteArray *value)
{
    if (*at + 1 >= text.size())
        return fail("an unterminated string");
    const char c = text[*at + 1];
    *at += 2;
    // The two arrays run in parallel: the byte at an index of meant is what the letter at that
    // index of plain stands for.
    static const char plain[] = "ntrabfv\\\"'?";
    static const char meant[] = "\n\t\r\a\b\f\v\\\"'?";
    for (int i = 0; plain[i]; ++i) {
        if (c == plain[i]) {
            value->append(meant[i]);
            return true;
        }
    }
    const int base = c == 'x' ? 16 : digitValue(c, 8) >= 0 ? 8 : 0;
    if (base == 0)
        return fail("a broken escape");
    // An octal number has no prefix: the character just skipped is its first digit, so step back
    // to read it in the loop.
    if (base == 8)
        --*at;
    int code = 0;
    int digits = 0;
    // Up to three octal or two hexadecimal digits: \101 gives 1, 8, then 65, an "A", while \x41b
    // takes 41 and leaves the "b" as text.
    while (*at < text.size() && digits < (base == 8 ? 3 : 2) && digitValue(text[*at], base) >= 0) {
        code = code * base + digitValue(text[*at], base);
        ++*at;
        ++digits;
    }
    // Reached only by \x without a hexadecimal digit after it, as an octal escape has at least the
    // digit that chose its base.
    if (digits == 0)
        return fail("a broken escape");
    if (code == 0)
        return fail("a NUL byte");
    // One byte, not one character: in a UTF-8 file \303\251 gives the two bytes that decode()
    // later reads as one letter.
    value->append(char(code));
    return true;
}

void PoReader::finishMessage()
{
    // A message lacking its id or its msgstr is not kept; this also lets read() call it when
    // nothing is pending.
    if (m_current.id && m_current.translation)
        m_messages.append(std::move(m_current));
    // Needed after the move as well: a moved-from optional still holds a value, and the next msgid
    // would be taken for a repeated one.
    m_current = RawMessage();
}

// The charset the header's Content-Type names; empty when it names none (or gettext's
// placeholder "CHARSET").
QByteArray headerCharset(const QByteArray &header)
{
    // Works on the undecoded bytes, as the charset is what is being looked for.
    for (const QByteArray &line : header.split('\n')) {
        if (!line.toLower().startsWith("content-type:"))
            continue;
        // Lowered only for the search; the name is cut from line itself at the same position and
        // keeps its letter case.
        const qsizetype at = line.toLower().indexOf("charset=");
        if (at < 0)
            return QByteArray();
        QByteArray name = line.mid(at + 8);
        const qsizetype end = name.indexOf(';');
        // The view may point into the temporary of left(), so it is copied within this same
        // statement.
        name = trimmed(end < 0 ? name : name.left(end)).toByteArray();
        return name == "CHARSET" ? QByteArray() : name;
    }
    return QByteArray();
}

bool PoReader::decode(PoCatalog *catalog)
{
    QByteArray charset = "UTF-8";
    int headerLine = 0;
    for (const RawMessage &message : std::as_const(m_messages)) {
        // finishMessage() keeps only messages with both id and translation, so these optionals can
        // be read without a check.
        if (!message.context && message.id->isEmpty()) {
            const QByteArray named = headerCharset(*message.translation);
            const QByteArray lower = named.toLower();
            // ASCII text is UTF-8 as well, so a header naming ASCII leaves the default in place.
            if (!named.isEmpty() && lower != "ascii" && lower != "us-ascii")
                charset = named;
            headerLine = message.line;
            break;
        }
    }
    // Each string is decoded on its own: a byte order mark that begins one is a character of it.
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Fails for a charset Qt has no decoder for. Such a name can only come from the header, so
    // headerLine is set by then.
    if (!decoder.isValid()) {
        m_line = headerLine;
        return fail(QStringLiteral("the charset %1 cannot be read").arg(QString::fromLatin1(charset)));
    }
    catalog->messages.reserve(m_messages.size());
    for (const RawMessage &raw : std::as_const(m_messages)) {
        PoMessage message;
        message.line = raw.line;
        message.fuzzy = raw.fuzzy;
        // Left null when the message has no msgctxt, which is how the catalog tells the two apart.
        if (raw.context)
            message.context = QString(decoder(*raw.context));
        message.id = decoder(*raw.id);
        message.translation = decoder(*raw.translation);
        message.reference = decoder(raw.reference);
        // One check covers the four strings above; the first message with bad text ends the
        // decoding.
        if (decoder.hasError()) {
            m_line = raw.line;
            return fail(charset == "UTF-8" ? "not UTF-8 text" : "text that is not in its charset");
        }
        // The header goes into catalog->header, not among the messages. Once that has fields, a
        // later message with an empty id is kept as an ordinary one.
        if (message.context.isNull() && message.id.isEmpty() && catalog->header.isEmpty()) {
            for (const QString &line : message.translation.split(u'\n', Qt::SkipEmptyParts)) {
                // Only the first colon splits: "X-Time: 10:30" gives "X-Time" and "10:30". Lines
                // without a name before a colon are passed over.
                const qsizetype colon = line.indexOf(u':');
                if (colon > 0)
                    catalog->header.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            continue;
        }
        catalog->messages.append(std::move(message));
    }
    return true;
}

} // namespace

Failure PoFile::read(const QByteArray &bytes, PoCatalog *catalog)
{
    *catalog = PoCatalog();
    // A failure while decoding leaves the messages decoded before it in *catalog, so its contents
    // count only when the returned Failure reports none.
    PoReader reader(bytes);
    return reader.read(catalog);
}
