#pragma once

#include "archive/failure.h"
#include "archive/format/archivelayout.h"
#include "archive/format/flatformat.h"
#include "archive/format/sectionedformat.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// What the bytes of a coalesced file hold, read in the layout that accounts for them.
struct ArchiveReading
{
    /// The flat layouts: the entries read, in file order (obfuscated ones unscrambled).
    QList<FlatFormat::FlatEntry> entries;
    /// The sectioned layout: the names of the files read, in file order, and each file's bytes as
    /// stored (views of the bytes read), to be read when they are needed (see
    /// SectionedFormat::readStoredFile()).
    QList<SectionedString> fileNames;
    QList<QByteArray> storedFiles;
    /// The layout; for the sectioned one, its kinds are the usual ones of the files read, without
    /// the exceptions (which only reading every string tells: see SectionedFormat::collectKinds()).
    ArchiveLayout layout;
    /// The number of entries (in the sectioned layout: files) the file's count promises; more than
    /// entries.size() when the file breaks off before its last entry.
    qint64 promisedEntryCount = 0;
    /// How many bytes follow the last entry when every promised entry was read and those bytes are
    /// not all zeros; 0 otherwise (zeros after the last entry are padding, not damage).
    qint64 unreadByteCount = 0;
};

/// Tells the layout of a coalesced file from its bytes and reads it, the whole of it when it is
/// whole, or as much of it as can be read when it is damaged:
/// - fewer than four bytes are no archive; of four-byte files only 00 00 00 00 is one, the empty
///   archive;
/// - a flat big-endian reading of every entry its count promises, up to the end, is the tool's
///   own file;
/// - else a layout read strictly (every promised entry whole, nothing after the last) wins, tried
///   in the order flat little-endian (obfuscated when only its unscrambled names begin with
///   "..\"), then sectioned big-endian and little-endian;
/// - else a flat big-endian reading of every promised entry followed by nothing but zeros (padding)
///   is the tool's own file;
/// - else each layout is read up to its first entry that is not whole, and the reading that ends
///   furthest into the file wins, ties in the order above with flat big-endian first; a count
///   that promises more than maxPromisedEntries is no reading, nor is one without an entry;
/// - a file that none of them reads is no archive, and one that begins with "[" is an INI text.
namespace LayoutDetection {

/// The most entries a damaged file's count may promise: real archives hold a few hundred, and a
/// larger count is far more likely a reading in the wrong layout.
inline constexpr qint64 maxPromisedEntries = qint64(1) << 20;

/// True when the size bytes at data are all zeros.
bool isPadding(const char *data, qint64 size);

/// Reads bytes as described above. The entries' contents view bytes (but for obfuscated ones),
/// which must outlive them. Fails, saying why, when the bytes are no archive.
Failure read(const QByteArray &bytes, ArchiveReading *reading);

} // namespace LayoutDetection
