#pragma once

#include "archive/format/byteorder.h"
#include "archive/coalescedentry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>


/// The flat layout of a coalesced file: a string count, then per entry a name and a content, each as a
/// length (bytes plus one), the bytes and a NUL terminator.
namespace FlatFormat {

/// The longest name the flat layouts can hold, in characters (each one byte).
inline constexpr qsizetype maxNameLength = 1023;

/// Where one entry of a flat file lies: its name and the span of its content.
struct EntryHeader
{
    QString name;
    qint64 contentOffset = 0;
    qint64 contentSize = 0;
};

/// Gives access to size bytes of a file from offset (never beyond its end), valid until the next
/// call; nullptr when they cannot be read.
using ByteWindow = std::function<const char *(qint64 offset, qint64 size)>;

/// Reads the entry headers of a big-endian file of size bytes through window, with the lenient
/// rules of parseBigEndian, without touching the contents. *promisedEntries receives the number
/// of entries the count promises and *end the position after the last entry read. False only
/// when window could not read.
bool scanBigEndian(qint64 size, const ByteWindow &window, QList<EntryHeader> *headers, quint32 *promisedEntries,
                   qint64 *end);

/// Parses bytes as a big-endian archive, leniently: the first name length outside 1 to 1024,
/// or data that ends inside an entry, stops parsing and keeps the entries read before it.
/// *promisedEntries (when given) receives the number of entries the count promises, and *end
/// the position after the last entry read. The entries'
/// contents view bytes, which must own its data, and keep it alive.
QList<CoalescedEntry> parseBigEndian(const QByteArray &bytes, quint32 *promisedEntries = nullptr, qint64 *end = nullptr);

/// Parses bytes as a little-endian archive, strictly: an even string count of at least 2, every
/// entry complete with 0x00 terminators, and nothing after the last one. On false, entries is
/// left empty.
bool parseLittleEndian(const QByteArray &bytes, QList<CoalescedEntry> *entries);

/// True when the flat layouts can store name: every character one byte (U+0000 to U+00FF) and
/// at most maxNameLength of them.
bool canStoreName(const QString &name);

/// Receives the bytes of a file being written; false when they could not be written.
using Sink = std::function<bool(const char *data, qint64 size)>;

/// Writes the content of an entry whose content lies in a file through the sink, exactly
/// content.size() bytes; false when they could not be read or written (it says why).
using FileContentWriter = std::function<bool(const EntryContent &content, const Sink &sink)>;

/// Writes entries in the flat layout through sink. Names are written as Latin-1, one byte per
/// character; contents in memory are written as they are, contents in files through
/// writeFileContent. Before writing anything, false with *error set when a name cannot be stored
/// or a length does not fit in 32 bits; false when the sink or writeFileContent fails (they say
/// why).
bool write(const QList<CoalescedEntry> &entries, ByteOrder order, const Sink &sink, QString *error,
           const FileContentWriter &writeFileContent = nullptr);

} // namespace FlatFormat
