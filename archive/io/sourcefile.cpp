#include "archive/io/sourcefile.h"

#include "archive/io/filefailure.h"
#include "archive/io/kernelcopy.h"
#include "archive/io/readchange.h"

#include <QFile>

#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

struct SourceFile::Platform
{
#ifdef Q_OS_UNIX
    dev_t device = 0;
    ino_t inode = 0;
    std::once_flag mapOnce;
    const char *mapped = nullptr;
    int watch = ReadChange::noWatch;
#else
    // QFile reads at its own position: one read at a time.
    QFile file;
    std::mutex mutex;
#endif
};

SourceFile::~SourceFile()
{
#ifdef Q_OS_UNIX
    // The watch keeps the fault it saw; it ends before the unmapping, as the address may be
    // mapped again for something else, and before the descriptor's closing.
    ReadChange::unwatch(m_platform->watch);
    if (m_platform->mapped)
        ::munmap(const_cast<char *>(m_platform->mapped), size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

Failure SourceFile::open(const QString &path, const QString &shownPath, std::shared_ptr<SourceFile> *file)
{
    std::shared_ptr<SourceFile> source(new SourceFile);
    source->m_shownPath = shownPath;
    source->m_platform = std::make_unique<Platform>();
#ifdef Q_OS_UNIX
    source->m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (source->m_fd < 0 || ::fstat(source->m_fd, &info) != 0)
        return FileFailure::unreadable(shownPath, qt_error_string(errno));
    if (!S_ISREG(info.st_mode))
        return FileFailure::unreadable(shownPath, qt_error_string(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
    source->m_size = qint64(info.st_size);
    source->m_platform->device = info.st_dev;
    source->m_platform->inode = info.st_ino;
    source->m_platform->watch = ReadChange::watch(source->m_fd, source->m_size, shownPath);
#else
    QFile &opened = source->m_platform->file;
    opened.setFileName(path);
    if (!opened.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || opened.isSequential())
        return FileFailure::unreadable(shownPath, opened.errorString());
    source->m_size = opened.size();
#endif
    *file = std::move(source);
    return Failure();
}

#ifdef Q_OS_UNIX
std::shared_ptr<SourceFile> SourceFile::adopt(int fd, qint64 size, const QString &shownPath)
{
    std::shared_ptr<SourceFile> source(new SourceFile);
    source->m_shownPath = shownPath;
    source->m_platform = std::make_unique<Platform>();
    source->m_fd = fd;
    source->m_size = size;
    struct stat info;
    if (::fstat(fd, &info) == 0) {
        source->m_platform->device = info.st_dev;
        source->m_platform->inode = info.st_ino;
    }
    source->m_platform->watch = ReadChange::watch(fd, size, shownPath);
    return source;
}
#endif

QString SourceFile::shorterCause()
{
    // As the reading of a folder's files says it.
    return QLatin1String(FileFailure::changedWhileRead);
}

Failure SourceFile::read(qint64 offset, char *data, qint64 size) const
{
    qint64 done = 0;
#ifdef Q_OS_UNIX
    while (done < size) {
        const ssize_t got = ::pread(m_fd, data + done, size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return FileFailure::unreadable(m_shownPath, qt_error_string(errno));
        if (got == 0)
            break;
        done += got;
    }
#else
    std::lock_guard<std::mutex> lock(m_platform->mutex);
    QFile &file = m_platform->file;
    if (!file.seek(offset))
        return FileFailure::unreadable(m_shownPath, file.errorString());
    while (done < size) {
        const qint64 got = file.read(data + done, size - done);
        if (got < 0)
            return FileFailure::unreadable(m_shownPath, file.errorString());
        if (got == 0)
            break;
        done += got;
    }
#endif
    if (done < size) {
        // Bytes within the size it was opened at that are gone: whatever the caller makes of the
        // failure, the file changed.
        if (offset + size <= m_size)
            ReadChange::noteChanged(m_shownPath);
        return FileFailure::changed(m_shownPath);
    }
    return Failure();
}

const char *SourceFile::mapping() const
{
#ifdef Q_OS_UNIX
    std::call_once(m_platform->mapOnce, [this] {
        // A file without a watch is read instead: a fault in its mapping would end the process.
        if (m_size <= 0 || m_platform->watch == ReadChange::noWatch)
            return;
        void *address = ::mmap(nullptr, size_t(m_size), PROT_READ, MAP_SHARED, m_fd, 0);
        // A mapping the address space cannot hold leaves the bytes to be read instead.
        if (address == MAP_FAILED)
            return;
        m_platform->mapped = static_cast<const char *>(address);
        // A read past the end of a file cut shorter since would end the process.
        ReadChange::watchMapping(m_platform->watch, address, size_t(m_size));
    });
    return m_platform->mapped;
#else
    return nullptr;
#endif
}

QByteArray SourceFile::bytes(qint64 offset, qint64 size) const
{
    if (size <= 0 || offset < 0 || offset + size > m_size)
        return QByteArray();
    if (const char *mapped = mapping())
        return QByteArray::fromRawData(mapped + offset, qsizetype(size));
    QByteArray copy(qsizetype(size), Qt::Uninitialized);
    if (read(offset, copy.data(), size))
        return QByteArray();
    return copy;
}

QByteArray SourceFile::mappedBytes() const
{
    const char *mapped = m_size > 0 ? mapping() : nullptr;
    return mapped ? QByteArray::fromRawData(mapped, qsizetype(m_size)) : QByteArray();
}

void SourceFile::releaseMapped(qint64 offset, qint64 size) const
{
#ifdef Q_OS_UNIX
    const char *mapped = m_platform->mapped;
    if (!mapped || size <= 0 || offset < 0 || offset + size > m_size)
        return;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 start = (offset + page - 1) / page * page;
    const qint64 end = (offset + size) / page * page;
    // The mapping is shared and read only: its pages are the file's, taken again on the next look.
    if (end > start)
        ::madvise(const_cast<char *>(mapped) + start, size_t(end - start), MADV_DONTNEED);
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
#endif
}

bool SourceFile::hasSizeItWasOpenedAt() const
{
#ifdef Q_OS_UNIX
    struct stat info;
    return ::fstat(m_fd, &info) != 0 || qint64(info.st_size) == m_size;
#else
    return m_platform->file.size() == m_size;
#endif
}

#ifdef Q_OS_UNIX
bool SourceFile::isSameFile(quint64 device, quint64 inode) const
{
    return device == quint64(m_platform->device) && inode == quint64(m_platform->inode);
}
#endif

const char *FileWindow::read(qint64 offset, qint64 size)
{
    if (offset >= m_start && offset + size <= m_start + m_filled)
        return m_buffer.constData() + (offset - m_start);
    if (offset < 0 || size < 0 || offset + size > m_file.size())
        return nullptr;
    const qint64 length = qMin(qMax(size, span), m_file.size() - offset);
    if (m_buffer.size() < length)
        m_buffer.resize(qsizetype(length));
    m_filled = 0;
    if (m_file.read(offset, m_buffer.data(), length))
        return nullptr;
    m_start = offset;
    m_filled = length;
    return m_buffer.constData();
}

namespace FileCopy {

Failure throughBuffer(const SourceFile &source, qint64 offset, qint64 size, const Sink &sink)
{
    QByteArray buffer(qsizetype(qMin(size, bufferSize)), Qt::Uninitialized);
    while (size > 0) {
        const qint64 part = qMin(size, qint64(buffer.size()));
        if (Failure failure = source.read(offset, buffer.data(), part))
            return failure;
        if (Failure failure = sink(buffer.constData(), part))
            return failure;
        offset += part;
        size -= part;
    }
    return Failure();
}

bool isSourceFailure(const Failure &failure)
{
    return failure.what() == QLatin1String(FileFailure::cannotOpen) || FileFailure::isChange(failure);
}

QString causeOf(const Failure &failure)
{
    return FileFailure::isChange(failure) ? SourceFile::shorterCause() : failure.cause();
}

Failure sourceFailure(const Failure &failure)
{
    // Whichever reader found the file changed, the tool says it in one way.
    return FileFailure::isChange(failure) ? ReadChange::changedFile(failure.path()) : failure;
}

#ifdef Q_OS_UNIX
namespace {

Failure writeToDescriptor(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        // A write cut short by a full disk reports no error; writing the rest says why.
        if (written <= 0)
            return FileFailure::unwritable(QString(), qt_error_string(written < 0 ? errno : ENOSPC));
        data += written;
        size -= written;
    }
    return Failure();
}

} // namespace

Failure toDescriptor(const SourceFile &source, qint64 offset, qint64 size, int fd)
{
#ifdef Q_OS_LINUX
    // The kernel copies the pages of one file into the other without the process touching them.
    // Wherever it will not (across some file systems, into a pipe, an old kernel), or stops
    // early, the rest goes through a buffer, whose reads and writes say what went wrong.
    loff_t from = loff_t(offset);
    while (size > 0) {
        const ssize_t copied = kernelCopy(source.descriptor(), &from, fd, size_t(size));
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied <= 0)
            break;
        size -= copied;
    }
    offset = qint64(from);
    if (size == 0)
        return Failure();
#endif
    return throughBuffer(source, offset, size, [fd](const char *data, qint64 length) {
        return writeToDescriptor(fd, data, length);
    });
}
#endif

} // namespace FileCopy
