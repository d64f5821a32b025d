#include "archive/coalescedformat.h"

#include <QtEndian>

namespace CoalescedFormat {

namespace {

// A name length field counts the terminator too.
constexpr quint32 maxNameField = quint32(maxNameLength) + 1;

// Returns bytes[offset, offset + length) sharing the buffer of bytes instead of copying it: the
// entries of a loaded archive keep the file's one buffer alive, so loading costs no second copy
// of the contents. Writing to a slice detaches it, as for any shared QByteArray.
QByteArray sharedSlice(const QByteArray &bytes, qsizetype offset, qsizetype length)
{
#if QT_VERSION < QT_VERSION_CHECK(7, 0, 0)
    if (length == 0)
        return QByteArray();
    QByteArray::DataPointer shared = const_cast<QByteArray &>(bytes).data_ptr();
    // Raw data that bytes does not own cannot be kept alive by a slice.
    if (!shared.d_ptr())
        return bytes.mid(offset, length);
    shared.ptr += offset;
    shared.size = length;
    return QByteArray(std::move(shared));
#else
    return bytes.mid(offset, length);
#endif
}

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
    QByteArray slice(qint64 offset, qint64 length) const { return sharedSlice(m_bytes, offset, length); }

    char at(qint64 offset) const { return m_data[m_pos + offset]; }

private:
    const QByteArray &m_bytes;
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
    if (!cursor.readInt(&nameLength) || nameLength - 1 > maxNameField - 1)
        return false;
    if (cursor.remaining() < qint64(nameLength))
        return false;
    if (strict && cursor.at(nameLength - 1) != 0)
        return false;
    const qint64 name = cursor.take(nameLength - 1);
    cursor.take(1);

    quint32 contentLength = 0;
    if (!cursor.readInt(&contentLength) || contentLength < 1 || contentLength > 0x7fffffffu)
        return false;
    if (cursor.remaining() < qint64(contentLength) - 1)
        return false;
    if (strict && (cursor.remaining() < qint64(contentLength) || cursor.at(contentLength - 1) != 0))
        return false;
    const qint64 content = cursor.take(contentLength - 1);
    if (cursor.remaining() > 0)
        cursor.take(1);

    entry->name = cursor.text(name, nameLength - 1);
    entry->data = cursor.slice(content, contentLength - 1);
    return true;
}

} // namespace

QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes, quint32 *promisedEntries)
{
    QList<CoalescedEntry> entries;
    Cursor cursor(bytes, ByteOrder::BigEndian);
    quint32 stringCount = 0;
    if (!cursor.readInt(&stringCount))
        return entries;
    const quint32 entryCount = stringCount >> 1;
    if (promisedEntries)
        *promisedEntries = entryCount;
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

bool canStoreName(const QString &name)
{
    if (name.size() > maxNameLength)
        return false;
    for (const QChar c : name) {
        if (c.unicode() > 0xff)
            return false;
    }
    return true;
}

bool write(const QList<CoalescedEntry> &entries, ByteOrder order, const std::function<bool(const char *, qint64)> &sink,
           QString *error)
{
    // Every length is a signed 32-bit value; what does not fit cannot be written.
    constexpr qint64 maxLength = 0x7fffffff;
    if (2 * qint64(entries.size()) > maxLength) {
        *error = QStringLiteral("Too many entries for a coalesced file");
        return false;
    }
    for (const CoalescedEntry &entry : entries) {
        if (!canStoreName(entry.name)) {
            *error = QStringLiteral("Entry name cannot be stored: %1").arg(entry.name);
            return false;
        }
        if (entry.data.size() + 1 > maxLength) {
            *error = QStringLiteral("Entry too large for a coalesced file: %1").arg(entry.name);
            return false;
        }
    }
    auto writeInt = [&sink, order](qint64 value) {
        uchar bytes[4];
        if (order == ByteOrder::BigEndian)
            qToBigEndian<qint32>(qint32(value), bytes);
        else
            qToLittleEndian<qint32>(qint32(value), bytes);
        return sink(reinterpret_cast<const char *>(bytes), 4);
    };
    static const char terminator = 0;
    if (!writeInt(2 * entries.size()))
        return false;
    for (const CoalescedEntry &entry : entries) {
        const QByteArray name = entry.name.toLatin1();
        if (!writeInt(name.size() + 1) || !sink(name.constData(), name.size()) || !sink(&terminator, 1)
            || !writeInt(entry.data.size() + 1) || !sink(entry.data.constData(), entry.data.size())
            || !sink(&terminator, 1)) {
            return false;
        }
    }
    return true;
}

} // namespace CoalescedFormat
