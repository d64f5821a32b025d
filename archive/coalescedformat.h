#pragma once

#include "archive/coalescedentry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

/// The order of the bytes of every 32-bit integer in a coalesced file.
enum class ByteOrder { BigEndian, LittleEndian };

/// The coalesced binary format: a string count, then per entry a name and a content, each as a
/// length (bytes plus one), the bytes and a NUL terminator.
namespace CoalescedFormat {

/// The longest name the flat layouts can hold, in characters (each one byte).
inline constexpr qsizetype maxNameLength = 1023;

/// Parses bytes as a big-endian archive, leniently: the first name length outside 1 to 1024,
/// or data that ends inside an entry, stops parsing and keeps the entries read before it.
/// *promisedEntries (when given) receives the number of entries the count promises.
QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes, quint32 *promisedEntries = nullptr);

/// Parses bytes as a little-endian archive, strictly: an even string count of at least 2, every
/// entry complete with 0x00 terminators, and nothing after the last one. On false, entries is
/// left empty.
bool parseLittleEndian(const QByteArray &bytes, QList<CoalescedEntry> *entries);

/// True when the flat layouts can store name: every character one byte (U+0000 to U+00FF) and
/// at most maxNameLength of them.
bool canStoreName(const QString &name);

/// Writes entries in the coalesced format through sink(const char *data, qint64 size), which
/// returns false when the bytes could not be written. Names are written as Latin-1, one byte per
/// character. Before writing anything, false with *error set when a name cannot be stored or a
/// length does not fit in 32 bits; false when the sink fails (the sink says why).
bool write(const QList<CoalescedEntry> &entries, ByteOrder order, const std::function<bool(const char *, qint64)> &sink,
           QString *error);

} // namespace CoalescedFormat
