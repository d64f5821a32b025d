#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QFile;

/// Reads the rest of an open file into *bytes with as few system calls as the file allows: for a
/// regular file one buffer of its size and one read. False when reading fails; the file's
/// errorString() then says why.
[[nodiscard]] bool readWholeFile(QFile &file, QByteArray *bytes);

/// One file of an unpacked folder, read with as few system calls as the platform allows: an
/// unpacked folder holds thousands of small files.
class InputFile
{
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    /// Opens the file at path (in "/" form); false when it cannot be opened as a file (a
    /// directory is none).
    [[nodiscard]] bool open(const QString &path);
    /// The size a regular file had when it was opened; -1 for a file that tells none (not a
    /// regular file, or one that claims 0 bytes as those below /proc do).
    qint64 knownSize() const { return m_knownSize; }
    /// Reads the file to its end, or to its known size.
    [[nodiscard]] bool readAll(QByteArray *bytes);
    /// Moves to offset from the file's start; false when the file cannot seek there.
    [[nodiscard]] bool seek(qint64 offset);
    /// Reads up to size bytes at the current position into data: how many were read, 0 at the
    /// end of the file, -1 on a failure.
    qint64 read(char *data, qint64 size);
    /// Reads exactly size bytes through buffer (reused, grown to at most 1 MiB) into
    /// sink(data, size); false when fewer can be read or the sink fails.
    [[nodiscard]] bool stream(qint64 size, QByteArray &buffer, const std::function<bool(const char *, qint64)> &sink);

private:

#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    std::unique_ptr<QFile> m_file;
#endif
    qint64 m_knownSize = -1;
};

/// Reads the whole file at path (in "/" form) into *bytes; false when it cannot be opened as a
/// file or read.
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
