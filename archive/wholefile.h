#pragma once

#include <QByteArray>
#include <QString>

class QFile;

/// Reads the rest of an open file into *bytes with as few system calls as the file allows: for a
/// regular file one buffer of its size and one read. False when reading fails; the file's
/// errorString() then says why.
[[nodiscard]] bool readWholeFile(QFile &file, QByteArray *bytes);

/// Reads the whole file at path (in "/" form) into *bytes; false when it cannot be opened as a
/// file or read. For the many files of a folder: as few system calls per file as the platform
/// allows.
[[nodiscard]] bool readWholeFile(const QString &path, QByteArray *bytes);

/// Reads spans of an open file at given offsets into one small buffer, with one system call per
/// span where the platform allows: for reading a file's headers without its contents.
class FileWindow
{
public:
    explicit FileWindow(QFile &file) : m_file(file) {}
    /// size bytes from offset, valid until the next call; nullptr when they cannot be read in full.
    const char *read(qint64 offset, qint64 size);

private:
    QFile &m_file;
    QByteArray m_buffer;
};
