#pragma once

#include <QStringList>

// Every handler takes the arguments after the command word and returns the exit code:
// 0 on success, 1 on failure.

/// Prints the table of an archive's entries.
int runList(const QStringList &args);
/// Prints an archive's statistics.
int runInfo(const QStringList &args);
/// Writes every entry of an archive and the order file into a directory.
int runUnpack(const QStringList &args);
/// Builds an archive from an unpacked directory.
int runPack(const QStringList &args);
/// Writes one entry, chosen by index or by name, to a file.
int runExtract(const QStringList &args);
/// Serves a first argument that is no command word: packs a dropped folder, unpacks a dropped
/// file, or reports an unknown command. argument arrives as typed.
int handleDrop(const QString &argument);
