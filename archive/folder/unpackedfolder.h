#pragma once

#include "archive/failure.h"
#include "archive/folder/layoutmarker.h"
#include "archive/folder/writesummary.h"
#include "archive/format/archivelayout.h"
#include "archive/io/fileidentity.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class SourceFile;

/// The unpacked folder, written by unpack and read back by pack: one file per entry below it, the
/// order file "temp" that lists the entries' names in archive order, one per line, and beside it
/// the markers of what the files cannot tell: "temp.endian" for a flat little-endian archive,
/// "temp.layout" (see LayoutMarker) for an obfuscated or sectioned one.
namespace UnpackedFolder {

/// An entry the order file lists: its name exactly as listed, and its file, the folder joined
/// with the name's path as the folder is given.
struct ListedEntry
{
    QString name;
    QString path;
};

/// An entry that write() puts in the folder: its name and where its content is had. Content in a
/// range of the archive read is copied from file to file; any other is made in memory when
/// write() comes to it (bytes()), since a sectioned file's text is made only then.
struct EntryFile
{
    QString name;
    /// The archive that holds the content and where in it, or nullptr for content in memory.
    const SourceFile *source = nullptr;
    qint64 sourceOffset = 0;
    /// The content's size where it is known before it is made, else -1; once it is made, size().
    qint64 knownSize = -1;
    std::function<qint64()> size;
    std::function<QByteArray()> bytes;
};

/// The order file's name, directly inside the folder.
inline constexpr char orderFileName[] = "temp";
/// The file beside the order file that marks a little-endian archive, and its content.
inline constexpr char byteOrderFileName[] = "temp.endian";
inline constexpr char littleEndianMarker[] = "little-endian";
/// The file beside the order file that an unpack writes before anything else and removes last,
/// once every file it wrote is written: a folder that holds it is not read.
inline constexpr char unpackingFileName[] = "temp.unpacking";

/// What the tool says of the folder dir (as typed) that holds the marker of an unpack that did not
/// finish: "Not an unpacked folder: <dir> (an unpack did not finish; unpack it again)".
QString unfinishedUnpackMessage(const QString &dir);
/// True when the folder at dir holds the marker of an unpack that did not finish.
bool isUnfinishedUnpack(const QString &dir);

/// The folder's own files, directly inside it: the order file, the markers, the lock of an edit in
/// place (see ArchiveLock), and the marks of an unpack and of a folder edit not yet finished.
inline constexpr const char *ownFileNames[] = {orderFileName,  byteOrderFileName, LayoutMarker::fileName,
                                               "temp.lock",    unpackingFileName, "temp.journal"};

/// True when relativePath (below the folder, either separator) is one of the folder's own files
/// (ownFileNames, in any letter case, as Windows finds them) or lies below a folder of such a
/// name, or is, at any depth, a file a folder edit stages (FolderJournal::stagedSuffix): no
/// entry's file may be.
bool isOwnFile(const QString &relativePath);
/// The cause a message gives for an entry whose file would be one of the folder's own.
QString ownFileCause();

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

/// How readListing() ended.
struct Listing
{
    /// No failure when every name the order file lists is an entry. Its path() is the folder as
    /// dir gives it, or a file in it as dir gives the folder (see showsFolderAsGiven()), or some
    /// other file, or empty when it names none (a marker, an entry's name).
    Failure failure;
    /// True when failure is that of the first name that cannot be stored or whose file would lie
    /// outside the folder, and the entries end before it: a failure that counts only once the
    /// files before it were read, since one of them may fail first. False when nothing is listed.
    bool endsBeforeRefusedName = false;
};

/// Reads what the folder at dir lists: the entries its order file names, in its order, each
/// stored under its name exactly as listed, its content left in the file where write() put it,
/// and the layout its markers name. No entry's file is opened.
[[nodiscard]] Listing readListing(const QString &dir, QList<ListedEntry> *entries, ArchiveLayout *layout);
/// What a listing's failure is when a marker cannot be read: "Cannot read temp.layout: <reason>"
/// as markerWording() says it, the reason as its cause; and when temp.endian names no byte order.
inline constexpr char unreadableLayoutMarker[] = "Cannot read temp.layout";
inline constexpr char unreadableByteOrderMarker[] = "Cannot read temp.endian";
inline constexpr char unknownByteOrder[] = "Unknown byte order in temp.endian";
/// True when failure is that a marker cannot be read, which markerWording() words.
bool isMarkerFailure(const Failure &failure);
/// "<what>: <cause>" of a marker failure ("Cannot read temp.layout: line 2: bad value: …").
QString markerWording(const Failure &failure);
/// True when shownPath, a path as messages show it, begins with the folder dir as it is given.
bool showsFolderAsGiven(const QString &shownPath, const QString &dir);

/// Writes entries into the folder at dir (created when missing): first the marker of an unpack
/// under way (unpackingFileName), then the order file and the markers, each whole or not at all,
/// then every entry at its name's path; last, once every file is written, the first marker goes.
/// An entry that cannot be written is skipped and problem() receives the message to show; the
/// others go on, and so does an entry whose file would be archive (the file the entries are read
/// from, by any name), which is skipped unwritten. A failure when the folder or its own files
/// cannot be written, whose message() is the one to show; the folder is then as it was when no
/// own file was changed, else it keeps the marker of an unpack that did not finish.
[[nodiscard]] Failure write(const QString &dir, const QList<EntryFile> &entries, const ArchiveLayout &layout,
                            const std::function<void(const QString &message)> &problem, WriteSummary *summary,
                            const FileIdentity &archive = FileIdentity());

} // namespace UnpackedFolder
