#include "archive/io/inputfile.h"

#include "archive/io/parallel.h"

#include <QFile>

#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Reads a large file with a few threads, each a part of it: most of the time of reading a large
// archive goes to the kernel handing out and filling fresh memory, which it does for several
// threads at once. Returns how many bytes from the start were read, or -1 on a read error.
qint64 readInParts(int fd, qint64 start, char *data, qint64 size)
{
    constexpr qint64 smallestPart = 16 << 20;
    const int parts = int(qBound(qint64(1), size / smallestPart, qint64(4)));
    const qint64 partSize = (size + parts - 1) / parts;
    std::vector<qint64> got(size_t(parts), 0);
    forEachInParallel(parts, parts, [&](qsizetype part) {
        const qint64 begin = part * partSize;
        const qint64 length = qMin(partSize, size - begin);
        qint64 done = 0;
        while (done < length) {
            const ssize_t read = ::pread(fd, data + begin + done, size_t(length - done), off_t(start + begin + done));
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0) {
                done = -1;
                break;
            }
            if (read == 0)
                break;
            done += read;
        }
        got[size_t(part)] = done;
    }, 1);
    // A file that shrank while it was read holds what was read up to the first short part.
    qint64 valid = 0;
    for (int part = 0; part < parts; ++part) {
        if (got[size_t(part)] < 0)
            return -1;
        valid += got[size_t(part)];
        if (got[size_t(part)] < qMin(partSize, size - part * partSize))
            break;
    }
    return valid;
}
#endif

} // namespace

bool readWholeFile(QFile &file, QByteArray *bytes)
{
    const qint64 size = file.isSequential() ? 0 : file.size() - file.pos();
    if (size <= 0) {
        *bytes = file.readAll();
        return file.error() == QFileDevice::NoError;
    }
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
#ifdef Q_OS_UNIX
    if (size >= 32 << 20) {
        const qint64 read = readInParts(file.handle(), file.pos(), buffer.data(), size);
        if (read >= 0) {
            buffer.truncate(qsizetype(read));
            *bytes = std::move(buffer);
            return true;
        }
        // A read error: the plain reading below lets the file say why.
    }
#endif
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(buffer.data() + done, size - done);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += got;
    }
    // A file that shrank while it was read holds what was read.
    buffer.truncate(done);
    *bytes = std::move(buffer);
    return true;
}

InputFile::~InputFile()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool InputFile::open(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // QFile spends three stat calls on every file it opens and reads, a third of the cost of
    // packing a folder of thousands of small files.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info;
    if (::fstat(m_fd, &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    m_knownSize = S_ISREG(info.st_mode) && info.st_size > 0 ? qint64(info.st_size) : -1;
#else
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    m_knownSize = !m_file->isSequential() && m_file->size() > 0 ? m_file->size() : -1;
#endif
    return true;
}

qint64 InputFile::read(char *data, qint64 size)
{
#ifdef Q_OS_UNIX
    for (;;) {
        const ssize_t got = ::read(m_fd, data, size_t(size));
        if (got >= 0 || errno != EINTR)
            return got;
    }
#else
    return m_file->read(data, size);
#endif
}

bool InputFile::seek(qint64 offset)
{
#ifdef Q_OS_UNIX
    return ::lseek(m_fd, off_t(offset), SEEK_SET) == off_t(offset);
#else
    return m_file->seek(offset);
#endif
}

bool InputFile::readAll(QByteArray *bytes)
{
    // A regular file is read at the size it had when opened; anything else until its end.
    const bool sized = m_knownSize > 0;
    QByteArray buffer(sized ? qsizetype(m_knownSize) : 4096, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == qint64(buffer.size())) {
            if (sized)
                break;
            buffer.resize(buffer.size() * 2);
        }
        const qint64 got = read(buffer.data() + done, buffer.size() - done);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        done += got;
    }
    buffer.truncate(qsizetype(done));
    if (!sized)
        buffer.squeeze();
    *bytes = std::move(buffer);
    return true;
}

bool InputFile::stream(qint64 size, QByteArray &buffer, const std::function<bool(const char *, qint64)> &sink)
{
    constexpr qint64 chunk = 1 << 20;
    if (buffer.size() < qMin(size, chunk))
        buffer.resize(qsizetype(qMin(size, chunk)));
    while (size > 0) {
        const qint64 got = read(buffer.data(), qMin(size, qint64(buffer.size())));
        if (got <= 0 || !sink(buffer.constData(), got))
            return false;
        size -= got;
    }
    return true;
}

bool readWholeFile(const QString &path, QByteArray *bytes)
{
    InputFile file;
    return file.open(path) && file.readAll(bytes);
}

const char *FileWindow::read(qint64 offset, qint64 size)
{
    if (m_buffer.size() < size)
        m_buffer.resize(qsizetype(size));
    char *data = m_buffer.data();
    qint64 done = 0;
#ifdef Q_OS_UNIX
    // One pread per span instead of a seek and a read.
    const int fd = m_file.handle();
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return nullptr;
        done += got;
    }
#else
    if (!m_file.seek(offset))
        return nullptr;
    while (done < size) {
        const qint64 got = m_file.read(data + done, size - done);
        if (got <= 0)
            return nullptr;
        done += got;
    }
#endif
    return data;
}
