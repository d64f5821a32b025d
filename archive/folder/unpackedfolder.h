#pragma once

#include "archive/archivelayout.h"
#include "archive/coalescedentry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// The unpacked folder, written by unpack and read back by pack: one file per entry below it, the
/// order file "temp" that lists the entries' names in archive order, one per line, and beside it
/// the markers of what the files cannot tell: "temp.endian" for a flat little-endian archive,
/// "temp.layout" (see LayoutMarker) for an obfuscated or sectioned one.
namespace UnpackedFolder {

/// The order file's name, directly inside the folder.
inline constexpr char orderFileName[] = "temp";
/// The file beside the order file that marks a little-endian archive, and its content.
inline constexpr char byteOrderFileName[] = "temp.endian";
inline constexpr char littleEndianMarker[] = "little-endian";

/// Returns the order file's content for names: each name in UTF-8 and a line feed.
QByteArray orderFileContent(const QStringList &names);

/// Returns the names that an order file lists: every line, in order, decoded as UTF-8; a last
/// line without a line feed counts in full. Files edited on Windows read the same: a UTF-8
/// byte-order mark at the start is skipped, a carriage return that ends a line is not part of
/// the name, and lines left empty are skipped.
QStringList parseOrderFile(const QByteArray &bytes);

/// True when a file whose name matches one of the config and localization patterns (*.ini,
/// *.int, *.deu, ...) lies at any depth below dir, hidden files and folders not counted.
bool containsArchiveFiles(const QString &dir);

/// How read() takes the folder's files.
enum class Contents {
    /// Every file is read into its entry.
    InMemory,
    /// The contents of flat archives' files that tell their size stay in their files
    /// (EntryContent::inFile), read only while the archive is written; every file is still
    /// opened, so every problem of the folder shows in read().
    InFiles,
};

/// Reads the folder at dir: the entries its order file names, in its order, each stored under
/// its name exactly as listed and read from where write() put it, and the layout its markers
/// name. On false, *error holds the message to show.
[[nodiscard]] bool read(const QString &dir, QList<CoalescedEntry> *entries, ArchiveLayout *layout, QString *error,
                        Contents contents = Contents::InMemory);

/// What write() wrote: the entries written in full and their bytes, and the folder's absolute
/// path in "/" form.
struct WriteSummary
{
    int fileCount = 0;
    qint64 byteCount = 0;
    QString absolutePath;
};

/// Writes entries into the folder at dir (created when missing): first the order file and the
/// markers, each whole or not at all, then every entry at its name's path. An entry that cannot
/// be written is skipped and problem() receives the message to show; the others go on. False
/// when the folder or the order file cannot be written: *error holds the message to show and no
/// entry was written.
[[nodiscard]] bool write(const QString &dir, const QList<CoalescedEntry> &entries, const ArchiveLayout &layout,
                         const std::function<void(const QString &message)> &problem, WriteSummary *summary,
                         QString *error);

} // namespace UnpackedFolder
