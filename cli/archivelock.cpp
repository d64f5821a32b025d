#include "cli/archivelock.h"

#include "archive/folderarchive.h"
#include "archive/io/windowspath.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <cerrno>

namespace {

// QLockFile says only what kind of failure it met: the lock file is created here the way it
// creates it, so that the system says why it cannot be. One made here is removed again.
QString lockFailureCause(const QString &lockPath, QLockFile::LockError error)
{
    QFile probe(lockPath);
    // A folder in the way: the system's reason for not writing it, not that it exists.
    if (QFileInfo(lockPath).isDir()) {
        probe.open(QIODevice::WriteOnly);
        return probe.errorString();
    }
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return probe.errorString();
    // QLockFile writes the process's id, name and host; a full disk refuses those bytes.
    const bool written = probe.write(QByteArray(64, '0')) == 64 && probe.flush();
    const QString cause = probe.errorString();
    probe.close();
    probe.remove();
    if (!written)
        return cause;
    // It worked this time: what failed then is all that is known.
    return error == QLockFile::PermissionError ? qt_error_string(EACCES) : QStringLiteral("Unknown error");
}

// What acquire() says when the lock file cannot be made, which finishStoppedFolderEdit() tells
// apart from a lock held by another process.
constexpr char cannotCreateLockFile[] = "Cannot create lock file";

} // namespace

namespace {

// A process killed between making its lock file and writing its number into it leaves a lock
// that names no process, which QLockFile never takes for stale once age does not count: the
// archive would stay locked for good. Such a file is stale once it is older than any writer
// needs to fill it.
bool removedUnreadableLock(QLockFile &lock, const QString &lockPath)
{
    constexpr qint64 fillTime = 2000;
    qint64 pid = 0;
    QString hostName, appName;
    if (lock.getLockInfo(&pid, &hostName, &appName))
        return false;
    const QFileInfo info(lockPath);
    if (!info.isFile() || info.lastModified().msecsTo(QDateTime::currentDateTime()) < fillTime)
        return false;
    return lock.removeStaleLockFile();
}

} // namespace

ArchiveLock::ArchiveLock() = default;

ArchiveLock::~ArchiveLock() = default;

bool ArchiveLock::acquire(const QString &path, std::chrono::milliseconds patience)
{
    m_lock.reset();
    m_failure = Failure();
    // The file that is replaced is the link's target, so the lock lies beside it: every name
    // of the archive then takes the same lock. A folder's lock lies in it, beside its order file,
    // so that it stays with the folder and every name of the folder takes the same lock.
    const bool folder = FolderArchive::isFolder(path);
    const QString locked = folder ? FolderArchive::orderFilePath(path) : path;
    QString target = locked.isEmpty() ? QString() : QFileInfo(WindowsPath::toSlashes(locked)).canonicalFilePath();
    if (target.isEmpty())
        return true;
    // An order file that links elsewhere (outside the folder, where nothing is read or written)
    // takes the lock where it is, not beside its target.
    if (folder)
        target = WindowsPath::join(QFileInfo(WindowsPath::toSlashes(path)).canonicalFilePath(), WindowsPath::fileName(locked));
    auto lock = std::make_unique<QLockFile>(target + QLatin1String(".lock"));
    // A lock is never taken over for its age: a long edit of a large archive keeps its lock. Only
    // the lock of a process that has ended is stale.
    lock->setStaleLockTime(0);
    // Short waits, so that edits run at once follow each other closely.
    const QDeadlineTimer deadline(patience);
    for (;;) {
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            return finishStoppedEdit(path);
        }
        // QLockFile takes a folder there for a lock it cannot read, held for good.
        if (lock->error() != QLockFile::LockFailedError || QFileInfo(target + QLatin1String(".lock")).isDir()) {
            const QString cause = lockFailureCause(target + QLatin1String(".lock"), lock->error());
            m_failure = Failure(QLatin1String(cannotCreateLockFile), locked + QLatin1String(".lock"), cause);
            return false;
        }
        if (removedUnreadableLock(*lock, target + QLatin1String(".lock")))
            continue;
        if (deadline.hasExpired()) {
            m_failure = Failure(QStringLiteral("Archive is locked by another process"), path);
            return false;
        }
        QThread::msleep(unsigned(std::clamp<qint64>(deadline.remainingTime(), 1, 20)));
    }
}

// Under the lock no other edit runs, so a journal left in the folder is one of an edit that was
// stopped: it is finished, or taken back, before anything reads the folder.
bool ArchiveLock::finishStoppedEdit(const QString &path)
{
    if (!FolderArchive::isFolder(path))
        return true;
    m_failure = FolderArchive::finishStoppedEdit(path);
    if (!m_failure)
        return true;
    m_lock.reset();
    return false;
}

Failure ArchiveLock::finishStoppedFolderEdit(const QString &dir)
{
    if (!FolderArchive::isFolder(dir) || !FolderArchive::hasUnfinishedEdit(dir))
        return Failure();
    ArchiveLock lock;
    if (lock.acquire(dir))
        return Failure();
    // A folder the user may only read cannot be finished: that, not the lock, is what matters.
    if (lock.m_failure.what() == QLatin1String(cannotCreateLockFile))
        return FolderArchive::unfinishedEditFailure(dir, lock.m_failure.cause());
    return lock.m_failure;
}
