#include "archive/coalescedformat.h"

#include <QtEndian>

namespace CoalescedFormat {

namespace {

constexpr quint32 maxNameLength = 1024;

// Walks the bytes once; every length is checked against what remains before it is used, so
// a bogus count or length costs nothing.
class Cursor
{
public:
    Cursor(const QByteArray &bytes, ByteOrder order)
        : m_data(bytes.constData()), m_size(bytes.size()), m_order(order) {}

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

    const char *take(qint64 count)
    {
        const char *start = m_data + m_pos;
        m_pos += count;
        return start;
    }

    char at(qint64 offset) const { return m_data[m_pos + offset]; }

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    ByteOrder m_order;
};

enum class Terminators { Skipped, MustBeNul };

// Reads one entry. A missing terminator after the last content is not noticed in the lenient
// reading; the strict one requires every terminator to be present and 0x00.
bool readEntry(Cursor &cursor, Terminators terminators, CoalescedEntry *entry)
{
    const bool strict = terminators == Terminators::MustBeNul;
    quint32 nameLength = 0;
    if (!cursor.readInt(&nameLength) || nameLength - 1 > maxNameLength - 1)
        return false;
    if (cursor.remaining() < qint64(nameLength))
        return false;
    if (strict && cursor.at(nameLength - 1) != 0)
        return false;
    const char *name = cursor.take(nameLength - 1);
    cursor.take(1);

    quint32 contentLength = 0;
    if (!cursor.readInt(&contentLength) || contentLength < 1 || contentLength > 0x7fffffffu)
        return false;
    if (cursor.remaining() < qint64(contentLength) - 1)
        return false;
    if (strict && (cursor.remaining() < qint64(contentLength) || cursor.at(contentLength - 1) != 0))
        return false;
    const char *content = cursor.take(contentLength - 1);
    if (cursor.remaining() > 0)
        cursor.take(1);

    entry->name = QString::fromUtf8(name, nameLength - 1);
    entry->data = QByteArray(content, contentLength - 1);
    return true;
}

} // namespace

QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes)
{
    QList<CoalescedEntry> entries;
    Cursor cursor(bytes, ByteOrder::BigEndian);
    quint32 stringCount = 0;
    if (!cursor.readInt(&stringCount))
        return entries;
    const quint32 entryCount = stringCount >> 1;
    for (quint32 i = 0; i < entryCount; ++i) {
        CoalescedEntry entry;
        if (!readEntry(cursor, Terminators::Skipped, &entry))
            break;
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
        if (!readEntry(cursor, Terminators::MustBeNul, &entry))
            return false;
        result.append(std::move(entry));
    }
    if (cursor.remaining() != 0)
        return false;
    *entries = std::move(result);
    return true;
}

QByteArray encodeInt(qint32 value, ByteOrder order)
{
    QByteArray bytes(4, Qt::Uninitialized);
    uchar *p = reinterpret_cast<uchar *>(bytes.data());
    if (order == ByteOrder::BigEndian)
        qToBigEndian<qint32>(value, p);
    else
        qToLittleEndian<qint32>(value, p);
    return bytes;
}

QByteArray encodeName(const QString &name)
{
    return name.toLatin1();
}

} // namespace CoalescedFormat
