#pragma once

#include "archive/failure.h"
#include "archive/format/byteorder.h"
#include "archive/format/bytewriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>


/// The flat layout of a coalesced file: a string count, then per entry a name and a content, each as a
/// length (bytes plus one), the bytes and a NUL terminator.
namespace FlatFormat {

/// The longest name the flat layouts can hold, in characters (each one byte).
inline constexpr qsizetype maxNameLength = 1023;

/// One entry of a flat file as the bytes hold it: its name and its content.
struct FlatEntry
{
    QString name;
    QByteArray content;
};

/// Where one entry of a flat file lies: its name and the span of its content.
struct EntryHeader
{
    QString name;
    qint64 contentOffset = 0;
    qint64 contentSize = 0;
    /// True when both strings end in their 0x00 terminator, so that the entry's bytes in the file
    /// are exactly those a write of it gives (a big-endian reading does not require them).
    bool terminated = false;
};

/// Gives access to size bytes of a file from offset (never beyond its end), valid until the next
/// call; nullptr when they cannot be read.
using ByteWindow = std::function<const char *(qint64 offset, qint64 size)>;

/// What a reading of a flat file found: the entries that are whole, in file order, up to the first
/// that is not (or the last the count promises).
struct Reading
{
    /// Where each entry read lies.
    QList<EntryHeader> headers;
    /// The file's string count: twice the entries it promises, plus one for a name without content.
    quint32 stringCount = 0;
    /// The position after the last entry read (after the count when none was).
    qint64 end = 0;

    /// The number of entries the count promises.
    qint64 promisedEntries() const { return stringCount / 2; }
};

/// Reads the entry headers of a flat file of size bytes through window, in the given byte order,
/// without touching the contents. An entry is whole when its name length is 1 to 1024 and its
/// content length at least 1, and the file holds both; a little-endian entry must also end both
/// strings with 0x00, while a big-endian one needs no terminators and its last content may lack
/// its terminator at the file's end (the tool's own files have always been read that leniently).
/// False only when window could not read.
bool scan(qint64 size, const ByteWindow &window, ByteOrder order, Reading *reading);

/// scan() on bytes in memory.
Reading read(const QByteArray &bytes, ByteOrder order);

/// The entries that headers (from a reading of bytes) describe. Their contents view bytes without
/// copying them: bytes must outlive them.
QList<FlatEntry> entries(const QByteArray &bytes, const QList<EntryHeader> &headers);

/// True when the flat layouts can store name: every character one byte (U+0000 to U+00FF) and
/// at most maxNameLength of them.
bool canStoreName(const QString &name);
/// The failure of a name canStoreName() refuses: "Entry name cannot be stored: <name>".
Failure unstorableName(const QString &name);
/// unstorableName()'s message.
QString unstorableNameMessage(const QString &name);

// The pieces of a flat file, for the archive's writer, which gets the contents one at a time.

/// Fails when the flat layouts cannot hold entryCount entries.
Failure checkEntryCount(qsizetype entryCount);
/// Fails when an entry of that name and content size cannot be stored.
Failure checkEntry(const QString &name, qint64 contentSize);
/// The string count that begins a file of entryCount entries.
QByteArray countField(qsizetype entryCount, ByteOrder order);
/// The bytes of an entry before its content: the name's length, the name, its terminator and
/// the content's length. The content and one 0x00 terminator follow.
QByteArray entryHeader(const QString &name, qint64 contentSize, ByteOrder order);

} // namespace FlatFormat
