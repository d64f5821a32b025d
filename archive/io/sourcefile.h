#pragma once

#include "archive/failure.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

/// An archive kept open while its entries are written elsewhere, so that their bytes go from
/// file to file instead of being read into memory first: unpacking or changing a large archive
/// then takes little memory whatever its size. Its size is the one it had when opened; a read
/// that finds the file shorter since is a failure, never a short copy. Reads may come from
/// several threads at once.
class SourceFile
{
public:
    ~SourceFile();
    SourceFile(const SourceFile &) = delete;
    SourceFile &operator=(const SourceFile &) = delete;

    /// Opens the regular file at path (in "/" form), which messages show as shownPath, into *file;
    /// FileFailure::unreadable() of shownPath when it cannot be opened or is not a regular file.
    [[nodiscard]] static Failure open(const QString &path, const QString &shownPath, std::shared_ptr<SourceFile> *file);

#ifdef Q_OS_UNIX
    /// Takes over fd, an open regular file of size bytes (a file of a folder being packed).
    static std::shared_ptr<SourceFile> adopt(int fd, qint64 size, const QString &shownPath);
#endif

    qint64 size() const { return m_size; }
    QString shownPath() const { return m_shownPath; }

    /// Reads size bytes from offset into data; FileFailure::unreadable() of shownPath() when they
    /// cannot all be read, FileFailure::changed() when the file became shorter.
    [[nodiscard]] Failure read(qint64 offset, char *data, qint64 size) const;
    /// size bytes from offset: a view of a mapping of the file made on the first call where the
    /// system allows (no memory is taken until the bytes are looked at), else a copy read from
    /// it; an empty array when they cannot be read.
    QByteArray bytes(qint64 offset, qint64 size) const;
    /// The whole file as a view of its mapping, valid while this file lives; empty where the
    /// system maps none.
    QByteArray mappedBytes() const;
    /// Lets the system take back the memory that looking at the mapped bytes from offset took
    /// (the pages wholly inside them); a view of them stays valid and reads them again. A command
    /// that passes once over a large archive so holds only the part it is at.
    void releaseMapped(qint64 offset, qint64 size) const;

#ifdef Q_OS_UNIX
    int descriptor() const { return m_fd; }
    /// True when the file of that device and inode (as fstat() tells them) is this file.
    bool isSameFile(quint64 device, quint64 inode) const;
#endif

    /// False when the file's size is no longer the one it had when it was opened: it changed
    /// since, and bytes read from it before may belong to no one version of it.
    bool hasSizeItWasOpenedAt() const;

    /// The text of a read that found the file shorter than when it was opened (changed on disk
    /// since): FileFailure::changedWhileRead.
    static QString shorterCause();

private:
    SourceFile() = default;
    const char *mapping() const;

    QString m_shownPath;
    qint64 m_size = 0;
    struct Platform;
    std::unique_ptr<Platform> m_platform;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#endif
};

/// Reads spans of a SourceFile through one buffer that a single read fills: the headers of an
/// archive lie between its contents, and a read that begins at the terminator of one content
/// takes in the header after it too, so that one system call reads each header.
class FileWindow
{
public:
    /// The least a read takes in: a content's terminator and the longest header after it (its
    /// name length, name, terminator and content length): larger reads only copy bytes that are
    /// no header (the measurements are in bench/results.md).
    static constexpr qint64 span = 1 + 4 + 1024 + 4;

    explicit FileWindow(const SourceFile &file) : m_file(file) {}
    /// size bytes from offset, valid until the next call; nullptr when they cannot be read in full.
    const char *read(qint64 offset, qint64 size);

private:
    const SourceFile &m_file;
    QByteArray m_buffer;
    qint64 m_start = 0;
    qint64 m_filled = 0;
};

/// Copies ranges of a SourceFile to an output, inside the kernel where the system allows
/// (copy_file_range on Linux), else by bounded reads and writes through a buffer of at most
/// bufferSize bytes.
namespace FileCopy {

/// The largest buffer the reads and writes go through.
inline constexpr qint64 bufferSize = 1 << 20;

/// Receives bytes of the copy; a FileFailure::unwritable() with the system's words as its cause
/// when they could not be written.
using Sink = std::function<Failure(const char *data, qint64 size)>;

/// Copies size bytes of source from offset through sink, by bounded reads; the failure of
/// SourceFile::read() or of the sink.
[[nodiscard]] Failure throughBuffer(const SourceFile &source, qint64 offset, qint64 size, const Sink &sink);

#ifdef Q_OS_UNIX
/// Copies size bytes of source from offset to the open file fd at its position (which moves
/// past them): in the kernel where it takes the copy, else through a buffer.
[[nodiscard]] Failure toDescriptor(const SourceFile &source, qint64 offset, qint64 size, int fd);
#endif

/// True when failure, of a copy, is that its source could not be read (or changed), not that
/// its output could not be written.
bool isSourceFailure(const Failure &failure);
/// The system's words for failure, of a copy, as errorString() of the output keeps them: of a
/// source that changed, SourceFile::shorterCause().
QString causeOf(const Failure &failure);
/// The failure the tool says of failure, of a copy's source: failure itself, or of a source that
/// became shorter, ReadChange's (which marks it changed); FileFailure::wording() words it.
Failure sourceFailure(const Failure &failure);

} // namespace FileCopy
