#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Files on disk as the tests set them up and look at them afterwards.

bool writeFile(const QString &path, const QByteArray &bytes);
/// The file's bytes, or a null QByteArray when it cannot be read.
QByteArray readFile(const QString &path);
/// Gives the file at path size bytes, cut short or made longer, as another program changing it
/// on disk would.
bool resizeFile(const QString &path, qint64 size);
/// Every file and directory below dir, as sorted relative paths; directories end in "/".
QStringList listTree(const QString &dir);
/// The SHA-256 of the file at path, in hex.
QByteArray sha256(const QString &path);

/// Makes a FIFO at path; false where FIFOs do not exist.
bool makeFifo(const QString &path);
/// True when path (links followed) is a FIFO.
bool isFifo(const QString &path);

/// Files to create for a test: relative path to content; a path ending in "/" is a directory.
using Files = QMap<QString, QByteArray>;
/// files with more added (a path in both gets the content more gives it).
Files withFiles(Files files, const Files &more);
/// Creates files below root, with the directories they need.
bool createFiles(const QString &root, const Files &files);
