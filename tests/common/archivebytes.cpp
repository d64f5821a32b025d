/*
 * Writes flat archives as raw bytes: a 32-bit string count, then length-prefixed, NUL-terminated
 * names and contents, with integers in the byte order handed down from archive() to int32().
 */
#include "common/archivebytes.h"

namespace ArchiveBytes {

QByteArray int32(qint64 value, Order order)
{
    const quint32 v = quint32(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const int shift = order == Order::Big ? 24 - 8 * i : 8 * i;
        bytes[i] = char((v >> shift) & 0xff);
    }
    return bytes;
}

QByteArray entry(const QByteArray &name, const QByteArray &content, Order order)
{
    // Both lengths count the NUL, so "x=1" is stored with length 4.
    return int32(name.size() + 1, order) + name + '\0' + int32(content.size() + 1, order) + content + '\0';
}

QByteArray archive(const QList<QPair<QByteArray, QByteArray>> &entries, Order order)
{
    // Counts strings, two per entry: one entry gives 2.
    QByteArray bytes = int32(2 * entries.size(), order);
    for (const auto &e : entries)
        bytes += entry(e.first, e.second, order);
    return bytes;
}

QByteArray example()
{
    return QByteArray::fromHex("00000002" "00000009" "2E2E5C412E696E6900" "00000004" "783D3100");
}

} // namespace ArchiveBytes
