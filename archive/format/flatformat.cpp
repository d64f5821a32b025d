#include "archive/format/flatformat.h"

#include "archive/format/latin1.h"

#include <QtEndian>

namespace FlatFormat {

namespace {

// A name length field counts the terminator too.
constexpr quint32 maxNameField = quint32(maxNameLength) + 1;

// Walks the bytes once; every length is checked against what remains before it is used, so
// a bogus count or length costs nothing.
class Cursor
{
public:
    Cursor(const QByteArray &bytes, ByteOrder order)
        : m_bytes(bytes), m_data(bytes.constData()), m_size(bytes.size()), m_order(order) {}

    qint64 remaining() const { return m_size - m_pos; }

    bool readInt(quint32 *value)
    {
        if (remaining() < 4)
            return false;
        const uchar *p = reinterpret_cast<const uchar *>(m_data + m_pos);
        *value = m_order == ByteOrder::BigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        m_pos += 4;
        return true;
    }

    qint64 take(qint64 count)
    {
        const qint64 start = m_pos;
        m_pos += count;
        return start;
    }

    // Names are 8-bit text, one character per byte, so every name survives a write unchanged.
    QString text(qint64 offset, qint64 length) const { return QString::fromLatin1(m_data + offset, length); }
    // The entry views the buffer and keeps it alive; writing to it makes it its own copy.
    void view(qint64 offset, qint64 length, CoalescedEntry *entry) const
    {
        if (length == 0)
            return;
        entry->content = EntryContent(QByteArray::fromRawData(m_data + offset, qsizetype(length)), m_bytes);
    }

    char at(qint64 offset) const { return m_data[m_pos + offset]; }

private:
    const QByteArray &m_bytes;
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    ByteOrder m_order;
};

// Reads one entry of the strict reading: every terminator present and 0x00.
bool readStrictEntry(Cursor &cursor, CoalescedEntry *entry)
{
    quint32 nameLength = 0;
    if (!cursor.readInt(&nameLength) || nameLength - 1 > maxNameField - 1)
        return false;
    if (cursor.remaining() < qint64(nameLength) || cursor.at(nameLength - 1) != 0)
        return false;
    const qint64 name = cursor.take(nameLength - 1);
    cursor.take(1);

    quint32 contentLength = 0;
    if (!cursor.readInt(&contentLength) || contentLength < 1 || contentLength > 0x7fffffffu)
        return false;
    if (cursor.remaining() < qint64(contentLength) || cursor.at(contentLength - 1) != 0)
        return false;
    const qint64 content = cursor.take(contentLength - 1);
    cursor.take(1);

    entry->name = cursor.text(name, nameLength - 1);
    cursor.view(content, contentLength - 1, entry);
    return true;
}

} // namespace

bool scanBigEndian(qint64 size, const ByteWindow &window, QList<EntryHeader> *headers, quint32 *promisedEntries,
                   qint64 *end)
{
    headers->clear();
    *promisedEntries = 0;
    *end = qMin<qint64>(size, 4);
    if (size < 4)
        return true;
    const uchar *count = reinterpret_cast<const uchar *>(window(0, 4));
    if (!count)
        return false;
    const quint32 entryCount = qFromBigEndian<quint32>(count) >> 1;
    *promisedEntries = entryCount;
    qint64 pos = 4;
    // One window per entry covers its name length, name, terminator and content length; a
    // bogus count or length costs nothing, since every one is checked against the bytes left.
    constexpr qint64 headerWindow = 4 + qint64(maxNameField) + 4;
    for (quint32 i = 0; i < entryCount; ++i) {
        const qint64 remaining = size - pos;
        if (remaining < 4)
            break;
        const char *header = window(pos, qMin(remaining, headerWindow));
        if (!header)
            return false;
        const quint32 nameLength = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(header));
        if (nameLength - 1 > maxNameField - 1 || remaining - 4 < qint64(nameLength) + 4)
            break;
        const quint32 contentLength = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(header + 4 + nameLength));
        const qint64 contentStart = pos + 4 + nameLength + 4;
        // A missing terminator after the last content is not noticed.
        if (contentLength < 1 || contentLength > 0x7fffffffu || size - contentStart < qint64(contentLength) - 1)
            break;
        // Names are 8-bit text, one character per byte, so every name survives a write unchanged.
        headers->append({QString::fromLatin1(header + 4, nameLength - 1), contentStart, qint64(contentLength) - 1});
        pos = qMin(size, contentStart + contentLength);
    }
    *end = pos;
    return true;
}

QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes, quint32 *promisedEntries, qint64 *end)
{
    QList<EntryHeader> headers;
    quint32 promised = 0;
    qint64 position = 0;
    const char *data = bytes.constData();
    scanBigEndian(bytes.size(), [data](qint64 offset, qint64) { return data + offset; }, &headers, &promised, &position);
    if (promisedEntries)
        *promisedEntries = promised;
    if (end)
        *end = position;
    QList<CoalescedEntry> entries;
    entries.reserve(headers.size());
    for (const EntryHeader &header : headers) {
        CoalescedEntry entry;
        entry.name = header.name;
        // The entries view the buffer and keep it alive; writing to one makes it its own copy.
        if (header.contentSize > 0) {
            entry.content = EntryContent(
                QByteArray::fromRawData(data + header.contentOffset, qsizetype(header.contentSize)), bytes);
        }
        entries.append(std::move(entry));
    }
    return entries;
}

bool parseLittleEndian(const QByteArray &bytes, QList<CoalescedEntry> *entries)
{
    entries->clear();
    Cursor cursor(bytes, ByteOrder::LittleEndian);
    quint32 stringCount = 0;
    if (!cursor.readInt(&stringCount) || stringCount < 2 || stringCount % 2 != 0)
        return false;
    QList<CoalescedEntry> result;
    const quint32 entryCount = stringCount / 2;
    for (quint32 i = 0; i < entryCount; ++i) {
        CoalescedEntry entry;
        if (!readStrictEntry(cursor, &entry))
            return false;
        result.append(std::move(entry));
    }
    if (cursor.remaining() != 0)
        return false;
    *entries = std::move(result);
    return true;
}

bool canStoreName(const QString &name)
{
    return name.size() <= maxNameLength && isLatin1(name);
}

namespace {

void appendInt(QByteArray *bytes, qint64 value, ByteOrder order)
{
    uchar field[4];
    if (order == ByteOrder::BigEndian)
        qToBigEndian<qint32>(qint32(value), field);
    else
        qToLittleEndian<qint32>(qint32(value), field);
    bytes->append(reinterpret_cast<const char *>(field), 4);
}

// True when entries can be written with the given content sizes: every name storable and every
// length within 32 bits; else false with *error set.
bool checkWritable(const QList<CoalescedEntry> &entries, QString *error)
{
    // Every length is a signed 32-bit value; what does not fit cannot be written.
    constexpr qint64 maxLength = 0x7fffffff;
    if (2 * qint64(entries.size()) > maxLength) {
        *error = QStringLiteral("Too many entries for a coalesced file");
        return false;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!canStoreName(entries.at(i).name)) {
            *error = QStringLiteral("Entry name cannot be stored: %1").arg(entries.at(i).name);
            return false;
        }
        if (entries.at(i).content.size() + 1 > maxLength) {
            *error = QStringLiteral("Entry too large for a coalesced file: %1").arg(entries.at(i).name);
            return false;
        }
    }
    return true;
}

// The string count that begins a file of entryCount entries.
QByteArray countField(qsizetype entryCount, ByteOrder order)
{
    QByteArray bytes;
    appendInt(&bytes, 2 * qint64(entryCount), order);
    return bytes;
}

// The bytes of an entry before its content: the name's length, the name, its terminator and the
// content's length.
QByteArray entryHeader(const QString &name, qint64 contentSize, ByteOrder order)
{
    QByteArray bytes;
    bytes.reserve(name.size() + 9);
    appendInt(&bytes, name.size() + 1, order);
    bytes += name.toLatin1();
    bytes += '\0';
    appendInt(&bytes, contentSize + 1, order);
    return bytes;
}

} // namespace

bool write(const QList<CoalescedEntry> &entries, ByteOrder order, const Sink &sink, QString *error,
           const FileContentWriter &writeFileContent)
{
    if (!checkWritable(entries, error))
        return false;
    static const char terminator = 0;
    const QByteArray count = countField(entries.size(), order);
    if (!sink(count.constData(), count.size()))
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CoalescedEntry &entry = entries.at(i);
        const QByteArray header = entryHeader(entry.name, entry.content.size(), order);
        if (!sink(header.constData(), header.size()))
            return false;
        const QByteArray &bytes = entry.content.bytes();
        const bool content = entry.content.isInFile() ? writeFileContent && writeFileContent(entry.content, sink)
                                                      : sink(bytes.constData(), bytes.size());
        if (!content || !sink(&terminator, 1))
            return false;
    }
    return true;
}

} // namespace FlatFormat
