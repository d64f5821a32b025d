#pragma once

#include "archive/failure.h"

#include <QString>

#include <chrono>
#include <memory>

class QLockFile;

/// The lock that an edit of an archive in place holds from before it reads the archive until the
/// new file has replaced it, so that edits run at once take turns and each sees the changes of
/// those before it: the lock file `<archive>.lock` beside the archive (its links followed), removed
/// again when the lock is released. An unpacked folder, changed file by file, is locked as its
/// order file: `<folder>/temp.lock`. Taking the lock of a folder finishes (or takes back) an edit
/// of it that was stopped in the middle (see FolderJournal).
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
    /// <path>`, the lock file cannot be made, or `Cannot finish the last edit of the folder:
    /// <path> (<cause>)`.
    [[nodiscard]] bool acquire(const QString &path, std::chrono::milliseconds patience = defaultPatience);
    /// For a command that reads the folder at dir without changing it: when an edit of it was
    /// stopped in the middle, or is being put in place now, takes the lock (waiting for the edit
    /// that holds it) and so finishes it, then lets the lock go. The failure says why: `Archive is
    /// locked by another process: <dir>`, or `Cannot finish the last edit of the folder: <dir>
    /// (<cause>)` (the lock file cannot be made in a folder the user may only read, or a file
    /// cannot be put in place).
    [[nodiscard]] static Failure finishStoppedFolderEdit(const QString &dir);
    QString errorString() const { return m_failure.message(); }

private:
    bool finishStoppedEdit(const QString &path);

    std::unique_ptr<QLockFile> m_lock;
    // Why acquire() failed, in its parts: the system's reason when the lock file cannot be made.
    Failure m_failure;
};
