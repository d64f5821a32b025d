#include "archive/io/outputfile.h"

#include "archive/io/windowspath.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Returns the descriptor that path names when it names one of this process's own open
// descriptors, else -1. Reopening such a path would truncate a redirected file or, through
// QSaveFile, replace it; writing through the descriptor keeps what the shell set up.
int ownDescriptor(const QString &path)
{
#ifdef Q_OS_UNIX
    int fd = -1;
    if (path == QLatin1String("/dev/stdin")) {
        fd = 0;
    } else if (path == QLatin1String("/dev/stdout")) {
        fd = 1;
    } else if (path == QLatin1String("/dev/stderr")) {
        fd = 2;
    } else {
        const QString ownProc = QStringLiteral("/proc/%1/fd/").arg(QString::number(QCoreApplication::applicationPid()));
        for (const QString &prefix : {QStringLiteral("/dev/fd/"), QStringLiteral("/proc/self/fd/"), ownProc}) {
            if (path.startsWith(prefix)) {
                bool ok = false;
                const QString number = path.mid(prefix.size());
                const int value = number.toInt(&ok);
                if (ok && value >= 0 && number == QString::number(value))
                    fd = value;
                break;
            }
        }
    }
    if (fd >= 0 && ::fcntl(fd, F_GETFD) != -1)
        return fd;
#else
    Q_UNUSED(path);
#endif
    return -1;
}

} // namespace

OutputFile::OutputFile(const QString &path)
    : m_path(WindowsPath::toSlashes(path))
{
}

OutputFile::OutputFile(StandardOutput)
    : m_standardOutput(true)
{
}

OutputFile::~OutputFile()
{
    if (m_atomic && m_device && m_device->isOpen())
        static_cast<QSaveFile *>(m_device.get())->cancelWriting();
}

bool OutputFile::fail(const QString &message)
{
    m_failed = true;
    m_errorString = message;
    return false;
}

bool OutputFile::open()
{
    if (m_standardOutput) {
        auto file = std::make_unique<QFile>();
        constexpr int standardOutputDescriptor = 1;
        if (!file->open(standardOutputDescriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return fail(file->errorString());
        m_device = std::move(file);
        return true;
    }
    // Qt warns on the console about an empty file name; refuse it first.
    if (m_path.isEmpty())
        return fail(QCoreApplication::translate("OutputFile", "No file name given"));

    const int fd = ownDescriptor(m_path);
    if (fd >= 0) {
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return fail(file->errorString());
        m_device = std::move(file);
        return true;
    }

    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        // QSaveFile would replace a FIFO or a device node with a regular file.
        auto file = std::make_unique<QFile>(m_path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(file->errorString());
        m_device = std::move(file);
        return true;
    }

    auto saveFile = std::make_unique<QSaveFile>(m_path);
    if (!saveFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(saveFile->errorString());
    m_device = std::move(saveFile);
    m_atomic = true;
    return true;
}

// The device is unbuffered, so a failed write reports the system's own text; small writes
// are gathered here instead, large ones go straight through.
bool OutputFile::write(const char *data, qint64 size)
{
    if (!m_device || m_failed)
        return false;
    if (m_buffer.size() + size <= bufferSize) {
        m_buffer.append(data, size);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (size >= bufferSize)
        return writeThrough(data, size);
    m_buffer.append(data, size);
    return true;
}

bool OutputFile::flushBuffer()
{
    if (m_buffer.isEmpty())
        return true;
    const bool ok = writeThrough(m_buffer.constData(), m_buffer.size());
    m_buffer.resize(0); // keeps the allocation for the next round
    return ok;
}

// A write cut short by a full disk reports no error; writing the rest makes the system say why.
bool OutputFile::writeThrough(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = m_device->write(data, size);
        if (written <= 0)
            return fail(m_device->errorString());
        data += written;
        size -= written;
    }
    return true;
}

bool OutputFile::commit()
{
    if (!m_device)
        return false;
    if (!m_failed)
        flushBuffer();
    if (m_failed) {
        if (m_atomic)
            static_cast<QSaveFile *>(m_device.get())->cancelWriting();
        m_device.reset();
        return false;
    }
    bool ok = true;
    if (m_atomic) {
        auto *saveFile = static_cast<QSaveFile *>(m_device.get());
        ok = saveFile->commit();
        if (!ok)
            m_errorString = saveFile->errorString();
    } else {
        ok = m_device->flush();
        m_device->close();
        if (ok && m_device->error() != QFileDevice::NoError)
            ok = false;
        if (!ok)
            m_errorString = m_device->errorString();
    }
    m_device.reset();
    m_failed = !ok;
    return ok;
}

bool OutputFile::writeAll(const QString &path, const QByteArray &bytes)
{
    OutputFile file(path);
    return file.open() && file.write(bytes) && file.commit();
}

bool OutputFile::writeToStandardOutput(const QByteArray &bytes)
{
    OutputFile file{StandardOutput()};
    return file.open() && file.write(bytes) && file.commit();
}

bool OutputFile::namesStandardOutput(const QString &path)
{
    return ownDescriptor(WindowsPath::toSlashes(path)) == 1;
}

bool writeFileInPlace(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // An unpack writes thousands of small files; QFile adds a stat call to every one. An existing
    // file is overwritten in place and cut to size afterwards: truncating a non-empty file to
    // zero makes ext4 flush it on close, which made unpacking over an earlier unpack several
    // times slower than unpacking into a fresh folder.
    const QByteArray name = QFile::encodeName(WindowsPath::toSlashes(path));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat info;
    const bool shrinks = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > bytes.size();
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        data += written;
        left -= written;
    }
    if (ok && shrinks)
        ok = ::ftruncate(fd, off_t(bytes.size())) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlink(name.constData());
    return ok;
#else
    QFile file(WindowsPath::toSlashes(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    bool ok = file.write(bytes) == bytes.size();
    file.close();
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok)
        file.remove();
    return ok;
#endif
}
