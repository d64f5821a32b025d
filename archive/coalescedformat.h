#pragma once

#include "archive/coalescedentry.h"

#include <QByteArray>
#include <QList>

/// The order of the bytes of every 32-bit integer in a coalesced file.
enum class ByteOrder { BigEndian, LittleEndian };

/// The coalesced binary format: a string count, then per entry a name and a content, each as a
/// length (bytes plus one), the bytes and a NUL terminator.
namespace CoalescedFormat {

/// Parses bytes as a big-endian archive, leniently: the first name length outside 1 to 1024,
/// or data that ends inside an entry, stops parsing and keeps the entries read before it.
QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes);

/// Parses bytes as a little-endian archive, strictly: an even string count of at least 2, every
/// entry complete with 0x00 terminators, and nothing after the last one. On false, entries is
/// left empty.
bool parseLittleEndian(const QByteArray &bytes, QList<CoalescedEntry> *entries);

/// Returns the 4-byte encoding of value in the given byte order.
QByteArray encodeInt(qint32 value, ByteOrder order);

/// Returns the encoding of one name as written: Latin-1 ("?" for what it cannot hold).
QByteArray encodeName(const QString &name);

} // namespace CoalescedFormat
