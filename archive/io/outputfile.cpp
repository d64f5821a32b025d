#include "archive/io/outputfile.h"

#include "archive/io/filefailure.h"
#include "archive/io/parallel.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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

// The write system calls of a large output are most of the time of packing: they go on while
// the caller fills the next buffer. One block is in flight at a time, in order.
struct OutputFile::WriteBehind
{
    WorkerThread thread;
    std::mutex mutex;
    std::condition_variable wake;
    Block block;
    bool hasBlock = false;
    bool stopping = false;
    // The first write that failed, and why.
    Failure failure;
    // An allocation failed on the thread: the caller throws it again (see waitForWriteBehind()).
    bool outOfMemory = false;
};

OutputFile::OutputFile(const QString &path, InPlaceWrites inPlaceWrites)
    : m_path(WindowsPath::toSlashes(path)), m_inPlaceWrites(inPlaceWrites)
{
}

OutputFile::OutputFile(StandardOutput, InPlaceWrites inPlaceWrites)
    : m_standardOutput(true), m_inPlaceWrites(inPlaceWrites)
{
}

OutputFile::~OutputFile()
{
    stopWriteBehind();
    if (m_atomic && m_device && m_device->isOpen())
        static_cast<QSaveFile *>(m_device.get())->cancelWriting();
}

bool OutputFile::fail(const QString &message)
{
    m_failed = true;
    m_errorString = message;
    // A write of bytes mapped from a file cut shorter meanwhile fails in the kernel ("Bad address")
    // where a read would have faulted: the change is the cause.
    failIfReadChanged();
    return false;
}

void OutputFile::failIfReadChanged()
{
    if (!ReadChange::anyChanged())
        return;
    m_failed = true;
    m_sourceFailed = true;
    m_change = ReadChange::changedFile();
    m_errorString = FileFailure::wording(m_change);
}

bool OutputFile::open()
{
    if (m_standardOutput) {
        auto file = std::make_unique<QFile>();
        constexpr int standardOutputDescriptor = 1;
        if (!file->open(standardOutputDescriptor, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return fail(file->errorString());
        return openInPlace(std::move(file));
    }
    // Qt warns on the console about an empty file name; refuse it first.
    if (m_path.isEmpty())
        return fail(QCoreApplication::translate("OutputFile", "No file name given"));

    const int fd = ownDescriptor(m_path);
    if (fd >= 0) {
        m_standardOutput = fd == 1;
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            return fail(file->errorString());
        return openInPlace(std::move(file));
    }

    const QFileInfo info(m_path);
    if (info.isDir()) {
        // QSaveFile words this itself; opening the folder for writing makes the system say why
        // (and cannot change it).
        QFile folder(m_path);
        return fail(folder.open(QIODevice::WriteOnly) ? QCoreApplication::translate("OutputFile", "Is a directory")
                                                      : folder.errorString());
    }
    if (info.exists() && !info.isFile()) {
        // QSaveFile would replace a FIFO or a device node with a regular file.
        auto file = std::make_unique<QFile>(m_path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return fail(file->errorString());
        return openInPlace(std::move(file));
    }

    auto saveFile = std::make_unique<QSaveFile>(m_path);
    if (!saveFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(saveFile->errorString());
    m_device = std::move(saveFile);
    m_atomic = true;
    return true;
}

bool OutputFile::openInPlace(std::unique_ptr<QFileDevice> target)
{
    if (m_inPlaceWrites == InPlaceWrites::Immediate) {
        m_device = std::move(target);
        return true;
    }
    auto held = std::make_unique<QTemporaryFile>();
    if (!held->open())
        return fail(held->errorString());
    m_heldTarget = std::move(target);
    m_device = std::move(held);
    return true;
}

// The held bytes go to the target through the buffer, in blocks of its size.
bool OutputFile::deliverHeldBytes()
{
    if (!m_device->seek(0))
        return fail(m_device->errorString());
    std::unique_ptr<QFileDevice> held = std::move(m_device);
    m_device = std::move(m_heldTarget);
    QByteArray buffer(bufferSize, Qt::Uninitialized);
    for (;;) {
        const qint64 got = held->read(buffer.data(), bufferSize);
        if (got < 0)
            return fail(held->errorString());
        if (got == 0)
            break;
        if (!writeThrough(buffer.constData(), got))
            return false;
    }
    return true;
}

// The device is unbuffered, so a failed write reports the system's own text; small writes
// are gathered here instead, large ones go straight through.
void OutputFile::Block::append(const char *data, qint64 size)
{
    if (size <= 0)
        return;
    // Pieces of bytes point into bytes by offset, so that it may grow.
    if (!pieces.empty() && pieces.back().shared < 0 && pieces.back().offset + pieces.back().size == bytes.size())
        pieces.back().size += size;
    else
        pieces.push_back({-1, bytes.size(), size});
    bytes.append(data, qsizetype(size));
    this->size += size;
}

void OutputFile::Block::append(const QByteArray &piece)
{
    pieces.push_back({qsizetype(shared.size()), 0, piece.size()});
    shared.push_back(piece);
    size += piece.size();
}

void OutputFile::Block::clear()
{
    bytes.resize(0); // keeps the allocation for the next round
    shared.clear();
    pieces.clear();
    size = 0;
}

bool OutputFile::write(const char *data, qint64 size)
{
    if (!m_device || m_failed)
        return false;
    if (m_block.size + size > bufferSize && !flushBuffer())
        return false;
    if (size >= bufferSize)
        return writeThrough(data, size);
    m_block.append(data, size);
    return true;
}

bool OutputFile::write(const QByteArray &bytes)
{
    // Small pieces are cheaper to copy than to keep; large ones are kept until written, and the
    // caller's copy is the only one left once they are.
    constexpr qsizetype smallestShared = 4096;
    if (bytes.size() < smallestShared)
        return write(bytes.constData(), bytes.size());
    if (!m_device || m_failed)
        return false;
    m_block.append(bytes);
    if (m_block.size >= bufferSize || m_block.pieces.size() >= maxPieces)
        return flushBuffer();
    return true;
}

bool OutputFile::flushBuffer()
{
    if (m_block.size == 0)
        return true;
    if (!waitForWriteBehind())
        return false;
    if (!m_writeBehind && !m_writeBehindRefused) {
        m_writeBehind = std::make_unique<WriteBehind>();
        WriteBehind *behind = m_writeBehind.get();
        const bool started = behind->thread.start([this, behind] {
            std::unique_lock<std::mutex> lock(behind->mutex);
            for (;;) {
                behind->wake.wait(lock, [behind] { return behind->hasBlock || behind->stopping; });
                if (!behind->hasBlock)
                    return;
                // The caller waits for this block before it touches the device again.
                lock.unlock();
                Failure failure;
                bool outOfMemory = false;
                try {
                    failure = writeBlock(behind->block);
                } catch (const std::bad_alloc &) {
                    outOfMemory = true;
                }
                behind->block.clear();
                lock.lock();
                behind->outOfMemory = behind->outOfMemory || outOfMemory;
                if (failure && !outOfMemory && !behind->failure)
                    behind->failure = failure;
                behind->hasBlock = false;
                behind->wake.notify_all();
            }
        });
        if (!started) {
            // No thread to be had: this one writes every block itself.
            m_writeBehind.reset();
            m_writeBehindRefused = true;
        }
    }
    if (!m_writeBehind) {
        const Failure failure = writeBlock(m_block);
        m_block.clear();
        return !failure || fail(failure.cause());
    }
    {
        std::lock_guard<std::mutex> lock(m_writeBehind->mutex);
        // The block written last comes back as the one to fill, its allocation kept.
        std::swap(m_writeBehind->block, m_block);
        m_writeBehind->hasBlock = true;
    }
    m_writeBehind->wake.notify_all();
    if (m_block.bytes.capacity() < bufferSize)
        m_block.bytes.reserve(bufferSize);
    return true;
}

// Waits until the block in flight is written; false when a write failed.
bool OutputFile::waitForWriteBehind()
{
    if (!m_writeBehind)
        return true;
    std::unique_lock<std::mutex> lock(m_writeBehind->mutex);
    m_writeBehind->wake.wait(lock, [this] { return !m_writeBehind->hasBlock; });
    if (m_writeBehind->outOfMemory) {
        // Said once, as an allocation that failed on this thread is (cli/dispatch.cpp).
        m_writeBehind->outOfMemory = false;
        m_failed = true;
        throw std::bad_alloc();
    }
    if (m_writeBehind->failure)
        return fail(m_writeBehind->failure.cause());
    return true;
}

void OutputFile::stopWriteBehind()
{
    if (!m_writeBehind)
        return;
    {
        std::lock_guard<std::mutex> lock(m_writeBehind->mutex);
        m_writeBehind->stopping = true;
    }
    m_writeBehind->wake.notify_all();
    m_writeBehind->thread.join();
    m_writeBehind.reset();
}

bool OutputFile::writeThrough(const char *data, qint64 size)
{
    if (!waitForWriteBehind())
        return false;
    const Failure failure = writeBytes(data, size);
    return !failure || fail(failure.cause());
}

Failure OutputFile::writeBlock(const Block &block)
{
#ifdef Q_OS_UNIX
    // One system call for the whole block, pieces kept by reference included.
    std::vector<iovec> vectors;
    vectors.reserve(block.pieces.size());
    for (const Block::Piece &piece : block.pieces) {
        const char *base = piece.shared >= 0 ? block.shared[size_t(piece.shared)].constData()
                                             : block.bytes.constData() + piece.offset;
        vectors.push_back({const_cast<char *>(base), size_t(piece.size)});
    }
    const int fd = m_device->handle();
    size_t first = 0;
    while (first < vectors.size()) {
        const ssize_t written = ::writev(fd, vectors.data() + first, int(vectors.size() - first));
        if (written < 0 && errno == EINTR)
            continue;
        // A write cut short by a full disk reports no error; writing the rest says why.
        if (written <= 0)
            return FileFailure::unwritable(QString(), qt_error_string(written < 0 ? errno : ENOSPC));
        m_writtenBytes += written;
        size_t done = size_t(written);
        while (first < vectors.size() && done >= vectors[first].iov_len) {
            done -= vectors[first].iov_len;
            ++first;
        }
        if (done > 0) {
            vectors[first].iov_base = static_cast<char *>(vectors[first].iov_base) + done;
            vectors[first].iov_len -= done;
        }
    }
    handWrittenBytesToDisk();
    return Failure();
#else
    for (const Block::Piece &piece : block.pieces) {
        const char *base = piece.shared >= 0 ? block.shared[size_t(piece.shared)].constData()
                                             : block.bytes.constData() + piece.offset;
        if (Failure failure = writeBytes(base, piece.size))
            return failure;
    }
    return Failure();
#endif
}

// A write cut short by a full disk reports no error; writing the rest makes the system say why.
Failure OutputFile::writeBytes(const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = m_device->write(data, size);
        if (written <= 0)
            return FileFailure::unwritable(QString(), m_device->errorString());
        data += written;
        size -= written;
        m_writtenBytes += written;
    }
    handWrittenBytesToDisk();
    return Failure();
}

void OutputFile::handWrittenBytesToDisk()
{
#ifdef Q_OS_LINUX
    // The sync at commit waits for the disk to take every byte; handing it each block as it is
    // complete lets the disk work while the rest is still being written.
    if (m_atomic && m_writtenBytes - m_handedToDisk >= writebackBlock) {
        ::sync_file_range(m_device->handle(), off_t(m_handedToDisk), off_t(m_writtenBytes - m_handedToDisk),
                          SYNC_FILE_RANGE_WRITE);
        m_handedToDisk = m_writtenBytes;
    }
#endif
}

bool OutputFile::copy(const SourceFile &source, qint64 offset, qint64 size)
{
    if (!m_device || m_failed)
        return false;
    if (size <= 0)
        return true;
    // What was written before goes out first, in order.
    if (!flushBuffer() || !waitForWriteBehind())
        return false;
#ifdef Q_OS_UNIX
    // In pieces of the block handed to the disk, so that the disk works while the rest is copied.
    while (size > 0) {
        const qint64 piece = m_atomic ? qMin(size, writebackBlock) : size;
        if (const Failure failure = FileCopy::toDescriptor(source, offset, piece, m_device->handle())) {
            m_sourceFailed = FileCopy::isSourceFailure(failure);
            m_copyFailure = failure;
            return fail(FileCopy::causeOf(failure));
        }
        offset += piece;
        size -= piece;
        m_writtenBytes += piece;
        handWrittenBytesToDisk();
    }
    return true;
#else
    const Failure failure = FileCopy::throughBuffer(source, offset, size, [this](const char *data, qint64 length) {
        return writeBytes(data, length);
    });
    if (!failure)
        return true;
    m_sourceFailed = FileCopy::isSourceFailure(failure);
    m_copyFailure = failure;
    return fail(FileCopy::causeOf(failure));
#endif
}

bool OutputFile::commit()
{
    if (!m_device)
        return false;
    if (!m_failed)
        flushBuffer();
    if (!m_failed)
        waitForWriteBehind();
    stopWriteBehind();
    // Bytes made from a file that changed while it was read belong to no version of it.
    failIfReadChanged();
    if (!m_failed && m_heldTarget)
        deliverHeldBytes();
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

namespace {

bool writeWhole(OutputFile &file, const QByteArray &bytes)
{
    return file.open() && file.write(bytes) && file.commit();
}

} // namespace

Failure OutputFile::writeAll(const QString &path, const QByteArray &bytes)
{
    OutputFile file(path);
    if (writeWhole(file, bytes))
        return Failure();
    // Of a file, a change of a file read is said alone; standard output's message says it as its
    // cause.
    if (file.readChanged() && !file.writesStandardOutput())
        return file.m_change;
    return FileFailure::unwritable(path, file.errorString());
}

Failure OutputFile::writeToStandardOutput(const QByteArray &bytes)
{
    OutputFile file{StandardOutput()};
    if (writeWhole(file, bytes))
        return Failure();
    return FileFailure::unwritableStandardOutput(file.errorString());
}

bool OutputFile::namesStandardOutput(const QString &path)
{
    return ownDescriptor(WindowsPath::toSlashes(path)) == 1;
}

namespace {

// Writes a file in place: content(fd or file) writes its bytes. An unpack writes thousands of
// small files; QFile adds a stat call to every one. An existing file is overwritten in place and
// cut to size afterwards: truncating a non-empty file to zero makes ext4 flush it on close, which
// made unpacking over an earlier unpack several times slower than unpacking into a fresh folder.
// A failed write removes the file, so no half-written file passes for a whole one.
#ifdef Q_OS_UNIX
using ContentWriter = std::function<Failure(int fd)>;
#else
using ContentWriter = std::function<Failure(QFile &file)>;
#endif

Failure writeInPlace(const QString &path, qint64 size, const SourceFile *source, const FileIdentity &input,
                     const ContentWriter &content, bool *isSource)
{
    *isSource = false;
    if (path.isEmpty())
        return FileFailure::unwritable(path, QCoreApplication::translate("OutputFile", "No file name given"));
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(WindowsPath::toSlashes(path));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileFailure::unwritable(path, qt_error_string(errno));
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    // Overwriting the archive being read would change the entries still to be copied from it.
    if (known && ((source && source->isSameFile(quint64(info.st_dev), quint64(info.st_ino)))
                  || FileIdentity::ofDevice(quint64(info.st_dev), quint64(info.st_ino)) == input)) {
        ::close(fd);
        *isSource = true;
        return Failure();
    }
    const bool shrinks = known && S_ISREG(info.st_mode) && info.st_size > size;
    Failure failure = content(fd);
    if (!failure && shrinks && ::ftruncate(fd, off_t(size)) != 0)
        failure = FileFailure::unwritable(path, qt_error_string(errno));
    if (::close(fd) != 0 && !failure)
        failure = FileFailure::unwritable(path, qt_error_string(errno));
    if (failure)
        ::unlink(name.constData());
    return failure;
#else
    Q_UNUSED(source);
    Q_UNUSED(size);
    // Opening the file truncates it, so the archive read is told by its path first.
    if (input.isKnown() && FileIdentity::ofPath(path) == input) {
        *isSource = true;
        return Failure();
    }
    QFile file(WindowsPath::toSlashes(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return FileFailure::unwritable(path, file.errorString());
    Failure failure = content(file);
    file.close();
    if (!failure && file.error() != QFileDevice::NoError)
        failure = FileFailure::unwritable(path, file.errorString());
    if (failure)
        file.remove();
    return failure;
#endif
}

// A copy's failure to write is the file's, at path.
Failure namingOutput(const Failure &failure, const QString &path)
{
    return !failure || FileCopy::isSourceFailure(failure) ? failure : failure.withPath(path);
}

} // namespace

Failure writeFileInPlace(const QString &path, const QByteArray &bytes)
{
    bool isSource = false;
    return writeFileInPlace(path, bytes, FileIdentity(), &isSource);
}

Failure writeFileInPlace(const QString &path, const QByteArray &bytes, const FileIdentity &input, bool *isInput)
{
#ifdef Q_OS_UNIX
    const auto content = [&bytes, &path](int fd) {
        const char *data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            // A write cut short by a full disk reports no error; writing the rest says why.
            if (written <= 0)
                return FileFailure::unwritable(path, qt_error_string(written < 0 ? errno : ENOSPC));
            data += written;
            left -= written;
        }
        return Failure();
    };
#else
    const auto content = [&bytes, &path](QFile &file) {
        if (file.write(bytes) == bytes.size())
            return Failure();
        return FileFailure::unwritable(path, file.errorString());
    };
#endif
    return writeInPlace(path, bytes.size(), nullptr, input, content, isInput);
}

Failure copyFileInPlace(const QString &path, const SourceFile &source, qint64 offset, qint64 size, bool *isSource)
{
#ifdef Q_OS_UNIX
    const auto content = [&source, &path, offset, size](int fd) {
        return namingOutput(FileCopy::toDescriptor(source, offset, size, fd), path);
    };
#else
    const auto content = [&source, &path, offset, size](QFile &file) {
        return namingOutput(FileCopy::throughBuffer(source, offset, size, [&file](const char *data, qint64 length) {
            if (file.write(data, length) == length)
                return Failure();
            return FileFailure::unwritable(QString(), file.errorString());
        }), path);
    };
#endif
    return writeInPlace(path, size, &source, FileIdentity(), content, isSource);
}

Failure replaceFile(const QString &from, const QString &to)
{
    // QFile::rename refuses a name that is taken; the system's own call replaces it, as QSaveFile
    // does at commit.
#ifdef Q_OS_WIN
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Failure();
    return FileFailure::unwritable(to, qt_error_string(int(::GetLastError())));
#else
    if (::rename(QFile::encodeName(WindowsPath::toSlashes(from)).constData(),
                 QFile::encodeName(WindowsPath::toSlashes(to)).constData()) == 0)
        return Failure();
    return FileFailure::unwritable(to, qt_error_string(errno));
#endif
}

QString unwritableFileMessage(const QString &shownPath)
{
    return FileFailure::wording(FileFailure::unwritable(shownPath));
}

QString unwritableOutputMessage(const QString &shownPath, const QString &cause)
{
    return FileFailure::wording(FileFailure::unwritableOutput(shownPath, cause));
}

QString unwritableOutputMessage(const QString &shownPath, const Failure &failure)
{
    return FileFailure::isChange(failure) ? FileFailure::wording(failure) : unwritableOutputMessage(shownPath, failure.cause());
}

QString outputIsInputMessage(const QString &shownPath)
{
    return FileFailure::wording(FileFailure::outputIsAnInput(shownPath));
}

QString unwritableStandardOutputMessage(const QString &cause)
{
    return FileFailure::wording(FileFailure::unwritableStandardOutput(cause));
}

Failure OutputFile::failure(const QString &shownPath) const
{
    return failureOr(FileFailure::unwritableOutput(shownPath, m_errorString));
}

Failure OutputFile::fileFailure(const QString &shownPath) const
{
    return failureOr(FileFailure::unwritable(shownPath, m_errorString));
}

// Standard output has no name to say, only the system's text; a write refused because a file
// read changed says only that.
Failure OutputFile::failureOr(const Failure &unwritable) const
{
    if (m_standardOutput)
        return FileFailure::unwritableStandardOutput(m_errorString);
    return readChanged() ? m_change : unwritable;
}

Failure OutputFile::sourceFailure() const
{
    return readChanged() ? m_change : FileCopy::sourceFailure(m_copyFailure);
}
