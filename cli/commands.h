#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class ArchiveListing;
class CoalescedFile;

// Every handler takes the arguments after the command word, as many as its row in the command
// table needs at least and allows at most, and returns the exit code: 0 on success, 1 on failure.

/// Prints the table of an archive's entries.
int runList(const QStringList &args);
/// Prints an archive's statistics.
int runInfo(const QStringList &args);
/// Writes every entry of an archive and the order file into a folder.
int runUnpack(const QStringList &args);
/// Builds an archive from an unpacked folder.
int runPack(const QStringList &args);
/// Writes one entry, chosen by index or by name, to a file.
int runExtract(const QStringList &args);

/// Packs the unpacked folder dir into the file that outputFor names once the folder is read, and
/// prints the summary; returns the exit code.
int packFolder(const QString &dir, const std::function<QString(const CoalescedFile &archive)> &outputFor);

/// Loads the archive at path into archive; on failure prints its message and returns false.
/// A damaged archive loads with the entries read and a warning saying so.
bool loadArchive(CoalescedFile &archive, const QString &path);
/// The same for what list and info show of an archive.
bool loadArchive(ArchiveListing &listing, const QString &path);
