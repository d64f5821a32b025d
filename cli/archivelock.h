#pragma once

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

/// The lock that an edit of an archive in place holds from before it reads the archive until the
/// new file has replaced it, so that edits run at once take turns and each sees the changes of
/// those before it: the lock file `<archive>.lock` beside the archive (its links followed), removed
/// again when the lock is released. An unpacked folder, changed file by file, is locked as its
/// order file: `<folder>/temp.lock`.
class ArchiveLock
{
public:
    ArchiveLock();
    /// Releases the lock.
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;

    /// How long acquire() waits for another process to release its lock, unless told otherwise.
    static constexpr std::chrono::milliseconds defaultPatience = std::chrono::seconds(30);

    /// Takes the lock of the archive at path (as typed, either separator), waiting at most patience
    /// for a process that holds it; the lock of a process that has ended is taken over. A path
    /// that names no file, or a folder without an order file, has nothing to lock (reading it
    /// fails anyway). On false, errorString() says why: `Archive is locked by another process:
    /// <path>`, or the lock file cannot be made.
    [[nodiscard]] bool acquire(const QString &path, std::chrono::milliseconds patience = defaultPatience);
    QString errorString() const { return m_errorString; }

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_errorString;
};
