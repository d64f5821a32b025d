#include "archive/io/inputfile.h"

#include "archive/io/filefailure.h"

#include "archive/io/parallel.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"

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
// threads at once. Returns how many bytes from the start were read, or -1 with errno set.
qint64 readInParts(int fd, char *data, qint64 size)
{
    constexpr qint64 smallestPart = 16 << 20;
    const int parts = int(qBound(qint64(1), size / smallestPart, qint64(4)));
    const qint64 partSize = (size + parts - 1) / parts;
    std::vector<qint64> got(size_t(parts), 0);
    std::vector<int> errors(size_t(parts), 0);
    forEachInParallel(parts, parts, [&](qsizetype part) {
        const qint64 begin = part * partSize;
        const qint64 length = qMin(partSize, size - begin);
        qint64 done = 0;
        while (done < length) {
            const ssize_t read = ::pread(fd, data + begin + done, size_t(length - done), off_t(begin + done));
            if (read < 0 && errno == EINTR)
                continue;
            if (read < 0) {
                errors[size_t(part)] = errno;
                break;
            }
            if (read == 0)
                break;
            done += read;
        }
        got[size_t(part)] = done;
    }, 1);
    // What was read up to the first short part, of a file that shrank while it was read.
    qint64 valid = 0;
    for (int part = 0; part < parts; ++part) {
        if (errors[size_t(part)] != 0) {
            errno = errors[size_t(part)];
            return -1;
        }
        valid += got[size_t(part)];
        if (got[size_t(part)] < qMin(partSize, size - part * partSize))
            break;
    }
    return valid;
}
#endif

} // namespace

InputFile::InputFile() = default;

InputFile::~InputFile()
{
    close();
}

bool InputFile::fail()
{
    m_changed = false;
#ifdef Q_OS_UNIX
    m_errorString = qt_error_string(errno);
#else
    m_errorString = m_file ? m_file->errorString() : QString();
#endif
    return false;
}

bool InputFile::open(const QString &path)
{
    close();
    m_errorString.clear();
    m_changed = false;
    if (path.isEmpty()) {
        m_errorString = QStringLiteral("No file name given");
        return false;
    }
#ifdef Q_OS_UNIX
    // QFile spends three stat calls on every file it opens and reads, a third of the cost of
    // packing a folder of thousands of small files.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return fail();
    struct stat info;
    if (::fstat(m_fd, &info) != 0)
        return fail();
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return fail();
    }
    m_knownSize = S_ISREG(info.st_mode) && info.st_size > 0 ? qint64(info.st_size) : -1;
    m_identity = FileIdentity::ofDevice(quint64(info.st_dev), quint64(info.st_ino));
#else
    m_path = path;
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail();
    m_knownSize = !m_file->isSequential() && m_file->size() > 0 ? m_file->size() : -1;
#endif
    return true;
}

FileIdentity InputFile::identity() const
{
#ifdef Q_OS_UNIX
    return m_identity;
#else
    return m_file ? FileIdentity::ofPath(m_path) : FileIdentity();
#endif
}

void InputFile::close()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
#else
    m_file.reset();
#endif
    m_knownSize = -1;
}

#ifdef Q_OS_UNIX
int InputFile::releaseDescriptor()
{
    const int fd = m_fd;
    m_fd = -1;
    m_knownSize = -1;
    return fd;
}
#endif

qint64 InputFile::read(char *data, qint64 size)
{
#ifdef Q_OS_UNIX
    for (;;) {
        const ssize_t got = ::read(m_fd, data, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            fail();
            return -1;
        }
    }
#else
    const qint64 got = m_file ? m_file->read(data, size) : -1;
    if (got < 0)
        fail();
    return got;
#endif
}

bool InputFile::hasSizeItWasOpenedAt()
{
    if (m_knownSize < 0)
        return true;
#ifdef Q_OS_UNIX
    struct stat info;
    return ::fstat(m_fd, &info) != 0 || qint64(info.st_size) == m_knownSize;
#else
    return !m_file || m_file->size() == m_knownSize;
#endif
}

bool InputFile::failAsChanged()
{
    m_changed = true;
    m_errorString = SourceFile::shorterCause();
    return false;
}

bool InputFile::readAll(QByteArray *bytes)
{
    // A regular file is read at the size it had when opened; anything else until its end.
    const bool sized = m_knownSize > 0;
    QByteArray buffer(sized ? qsizetype(m_knownSize) : 4096, Qt::Uninitialized);
    qint64 done = 0;
#ifdef Q_OS_UNIX
    if (sized && m_knownSize >= 32 << 20) {
        done = readInParts(m_fd, buffer.data(), m_knownSize);
        if (done < 0)
            return fail();
        if (done < m_knownSize || !hasSizeItWasOpenedAt())
            return failAsChanged();
        *bytes = std::move(buffer);
        return true;
    }
#endif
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
    // A file cut shorter or made longer while it was read holds no one version of its bytes.
    if (sized && (done < m_knownSize || !hasSizeItWasOpenedAt()))
        return failAsChanged();
    buffer.truncate(qsizetype(done));
    if (!sized)
        buffer.squeeze();
    *bytes = std::move(buffer);
    return true;
}

QString missingFileMessage(const QString &shownPath)
{
    return FileFailure::wording(FileFailure::missing(shownPath));
}

QString unreadableFileMessage(const QString &shownPath, const QString &cause)
{
    return FileFailure::wording(FileFailure::unreadable(shownPath, cause));
}

Failure unreadableFile(const QString &shownPath, const InputFile &input)
{
    // Whichever reader found the file changed, the tool says it in one way.
    if (input.changedWhileRead())
        return ReadChange::changedFile(shownPath);
    return FileFailure::unreadable(shownPath, input.errorString());
}

QString unreadableFileMessage(const QString &shownPath, const InputFile &input)
{
    return FileFailure::wording(unreadableFile(shownPath, input));
}
