#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// The unpacked directory: one file per entry below it and the order file "temp" that lists
/// the entries' names in archive order, one per line.
namespace DirectorySource {

/// The order file's name, directly inside the unpacked directory.
inline constexpr char orderFileName[] = "temp";
/// The file beside the order file that marks a little-endian archive.
inline constexpr char byteOrderFileName[] = "temp.endian";
/// The content of the byte-order file.
inline constexpr char littleEndianMarker[] = "little-endian";

/// Returns the order file's content for names: each name in UTF-8 and a line feed.
QByteArray orderFileContent(const QStringList &names);

/// Returns the names that an order file lists: every line, in order, decoded as UTF-8; a last
/// line without a line feed counts in full. Files edited on Windows read the same: a UTF-8
/// byte-order mark at the start is skipped, a carriage return that ends a line is not part of
/// the name, and lines left empty are skipped.
QStringList parseOrderFile(const QByteArray &bytes);

/// Returns the path where the file at relativePath (see WindowsPath::entryRelativePath) is
/// looked for: dir as given, a separator unless dir ends in one, then relativePath.
QString entryFilePath(const QString &dir, const QString &relativePath);

/// True when a file whose name matches one of the fourteen config and localization patterns
/// lies at any depth below dir (hidden files and directories not counted).
bool containsArchiveFiles(const QString &dir);

} // namespace DirectorySource
