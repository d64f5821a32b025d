#include "archive/wholefile.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool readWholeFile(QFile &file, QByteArray *bytes)
{
    const qint64 size = file.isSequential() ? 0 : file.size() - file.pos();
    if (size <= 0) {
        *bytes = file.readAll();
        return file.error() == QFileDevice::NoError;
    }
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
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

bool readWholeFile(const QString &path, QByteArray *bytes)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // QFile spends three stat calls on every file it opens and reads, a third of the cost of
    // packing a folder of thousands of small files.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // A regular file is read at the size it has; anything else (and a file that claims no size,
    // as those below /proc do) until its end.
    const bool sized = S_ISREG(info.st_mode) && info.st_size > 0;
    QByteArray buffer(sized ? qsizetype(info.st_size) : 4096, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        if (done == qint64(buffer.size())) {
            if (sized)
                break;
            buffer.resize(buffer.size() * 2);
        }
        const ssize_t got = ::read(fd, buffer.data() + done, size_t(buffer.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        done += got;
    }
    ::close(fd);
    buffer.truncate(qsizetype(done));
    if (!sized)
        buffer.squeeze();
    *bytes = std::move(buffer);
    return true;
#else
    QFile file(path);
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && readWholeFile(file, bytes);
#endif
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
