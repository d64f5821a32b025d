#include "archive/format/flatformat.h"

#include "archive/format/bytereader.h"
#include "archive/format/bytewriter.h"
#include "archive/format/latin1.h"

namespace FlatFormat {

namespace {

// A name length field counts the terminator too.
constexpr quint32 maxNameField = quint32(maxNameLength) + 1;
constexpr quint32 maxContentField = 0x7fffffffu;

} // namespace

bool scan(qint64 size, const ByteWindow &window, ByteOrder order, Reading *reading)
{
    *reading = Reading();
    reading->end = qMin<qint64>(size, 4);
    if (size < 4)
        return true;
    const char *countField = window(0, 4);
    if (!countField)
        return false;
    ByteReader(countField, 4, order).readUInt32(&reading->stringCount);
    const bool terminated = order == ByteOrder::LittleEndian;
    const qint64 entryCount = reading->promisedEntries();
    qint64 pos = 4;
    // One window per entry covers its name length, name, terminator and content length; a
    // bogus count or length costs nothing, since every one is checked against the bytes left.
    constexpr qint64 headerWindow = 4 + qint64(maxNameField) + 4;
    for (qint64 i = 0; i < entryCount; ++i) {
        const qint64 windowSize = qMin(size - pos, headerWindow);
        if (windowSize < 4)
            break;
        const char *header = window(pos, windowSize);
        if (!header)
            return false;
        ByteReader reader(header, windowSize, order);
        quint32 nameLength = 0;
        if (!reader.readUInt32(&nameLength) || nameLength - 1 > maxNameField - 1)
            break;
        const char *name = reader.take(nameLength);
        quint32 contentLength = 0;
        if (!name || (terminated && name[nameLength - 1] != 0) || !reader.readUInt32(&contentLength))
            break;
        const qint64 contentStart = pos + reader.position();
        const qint64 left = size - contentStart;
        // Without terminators, a last content that lacks its own still counts.
        if (contentLength < 1 || contentLength > maxContentField || left < qint64(contentLength) - 1)
            break;
        // Names are 8-bit text, one character per byte, so every name survives a write unchanged.
        // It is taken before the terminator is looked at, since that moves the window.
        EntryHeader entry{QString::fromLatin1(name, nameLength - 1), contentStart, qint64(contentLength) - 1};
        entry.terminated = name[nameLength - 1] == 0;
        if (terminated || (entry.terminated && left >= qint64(contentLength))) {
            if (left < qint64(contentLength))
                break;
            const char *terminator = window(contentStart + contentLength - 1, 1);
            if (!terminator)
                return false;
            entry.terminated = *terminator == 0;
            if (terminated && !entry.terminated)
                break;
        } else {
            entry.terminated = false;
        }
        reading->headers.append(std::move(entry));
        pos = qMin(size, contentStart + contentLength);
    }
    reading->end = pos;
    return true;
}

Reading read(const QByteArray &bytes, ByteOrder order)
{
    Reading reading;
    const char *data = bytes.constData();
    scan(bytes.size(), [data](qint64 offset, qint64) { return data + offset; }, order, &reading);
    return reading;
}

QList<FlatEntry> entries(const QByteArray &bytes, const QList<EntryHeader> &headers)
{
    QList<FlatEntry> result;
    result.reserve(headers.size());
    for (const EntryHeader &header : headers) {
        FlatEntry entry;
        entry.name = header.name;
        // Writing to a view makes it its own copy.
        if (header.contentSize > 0)
            entry.content = QByteArray::fromRawData(bytes.constData() + header.contentOffset, qsizetype(header.contentSize));
        result.append(std::move(entry));
    }
    return result;
}

bool canStoreName(const QString &name)
{
    return name.size() <= maxNameLength && isLatin1(name);
}

Failure unstorableName(const QString &name)
{
    return Failure(QStringLiteral("Entry name cannot be stored"), name);
}

QString unstorableNameMessage(const QString &name)
{
    return unstorableName(name).message();
}

Failure checkEntryCount(qsizetype entryCount)
{
    // Every length is a signed 32-bit value; what does not fit cannot be written.
    if (2 * qint64(entryCount) > 0x7fffffff)
        return Failure(QStringLiteral("Too many entries for a coalesced file"));
    return Failure();
}

Failure checkEntry(const QString &name, qint64 contentSize)
{
    if (!canStoreName(name))
        return unstorableName(name);
    if (contentSize + 1 > 0x7fffffff)
        return Failure(QStringLiteral("Entry too large for a coalesced file"), name);
    return Failure();
}

QByteArray countField(qsizetype entryCount, ByteOrder order)
{
    QByteArray bytes;
    appendInt32(&bytes, qint32(2 * qint64(entryCount)), order);
    return bytes;
}

QByteArray entryHeader(const QString &name, qint64 contentSize, ByteOrder order)
{
    QByteArray bytes;
    bytes.reserve(name.size() + 9);
    appendInt32(&bytes, qint32(name.size() + 1), order);
    bytes += name.toLatin1();
    bytes += '\0';
    appendInt32(&bytes, qint32(contentSize + 1), order);
    return bytes;
}

} // namespace FlatFormat
