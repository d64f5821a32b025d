#include "archive/io/spillfile.h"

#include "archive/io/filefailure.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"

#include <QDir>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

SpillFile::SpillFile() = default;
SpillFile::~SpillFile() = default;

bool SpillFile::start()
{
#ifdef Q_OS_UNIX
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/inibale-XXXXXX.spill"));
    if (!file->open())
        return false;
    // Unnamed at once: the bytes go with the last descriptor of the file, however the process ends.
    if (::unlink(QFile::encodeName(file->fileName()).constData()) != 0)
        return false;
    // The name may be another's now: it is not removed again.
    file->setAutoRemove(false);
    m_file = std::move(file);
    return true;
#else
    // A file open on Windows cannot lose its name; the bytes stay in memory there.
    return false;
#endif
}

bool SpillFile::append(QByteArrayView bytes, qint64 *offset)
{
#ifdef Q_OS_UNIX
    if (m_failed || (!m_file && !start())) {
        m_failed = true;
        return false;
    }
    const int fd = m_file->handle();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(m_size + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // What was written of these bytes is cut off in source().
            m_failed = true;
            return false;
        }
        done += put;
    }
    *offset = m_size;
    m_size += bytes.size();
    return true;
#else
    Q_UNUSED(bytes);
    Q_UNUSED(offset);
    return false;
#endif
}

Failure SpillFile::read(qint64 offset, qint64 size, QByteArray *bytes) const
{
#ifdef Q_OS_UNIX
    *bytes = QByteArray(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_file->handle(), bytes->data() + done, size_t(size - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            const QString cause = got < 0 ? qt_error_string(errno) : QString();
            bytes->clear();
            return got < 0 ? FileFailure::unreadable(m_file->fileName(), cause) : ReadChange::changedFile(m_file->fileName());
        }
        done += got;
    }
    return Failure();
#else
    Q_UNUSED(offset);
    Q_UNUSED(size);
    Q_UNUSED(bytes);
    // Nothing is put aside where the system gives no such file (see append()): nothing to read.
    return FileFailure::unreadable(QString(), QString());
#endif
}

Failure SpillFile::source(std::shared_ptr<const SourceFile> *file) const
{
    file->reset();
#ifdef Q_OS_UNIX
    if (!m_file || m_size == 0)
        return Failure();
    // Its readers check that it keeps its size: a failed append may have left a part past it.
    const int fd = ::ftruncate(m_file->handle(), off_t(m_size)) == 0 ? ::fcntl(m_file->handle(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0)
        return FileFailure::unreadable(m_file->fileName(), qt_error_string(errno));
    *file = SourceFile::adopt(fd, m_size, m_file->fileName());
#endif
    return Failure();
}
