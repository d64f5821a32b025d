#include "cli/backup.h"

#include "archive/io/windowspath.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

#ifdef Q_OS_WIN
#include <io.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

bool Backup::fail(const QString &shownPath, const QString &reason)
{
    m_errorString = QStringLiteral("Cannot write backup file: %1 (%2)").arg(shownPath, reason);
    return false;
}

bool Backup::keep(const QString &path)
{
    m_made.clear();
    m_errorString.clear();
    const QString filePath = WindowsPath::toSlashes(path);
    const QFileInfo file(filePath);
    // A link's target is what the edit replaces, so that is what is kept, beside it.
    const QString source = file.isSymLink() ? file.canonicalFilePath() : filePath;
    const QString shownPath = (file.isSymLink() ? source : path) + QLatin1String(".orig");
    const QString backup = source + QLatin1String(".orig");
    const QFileInfo existing(backup);
    if (existing.isDir()) {
        // Opening the folder for writing makes the system say why it is no file (and cannot
        // change it).
        QFile folder(backup);
        return fail(shownPath, folder.open(QIODevice::WriteOnly) ? QStringLiteral("Is a directory") : folder.errorString());
    }
    // The original of the first edit is kept; the later edits' files are not.
    if (existing.exists() || existing.isSymLink())
        return true;
#ifdef Q_OS_UNIX
    // A second name of the original: atomic, no bytes copied, and the name is never taken from a
    // file that another program made there meanwhile. The new file then replaces the original's
    // name only, so the backup is the original's one name left.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(backup).constData()) == 0) {
        m_made = backup;
        return true;
    }
    switch (errno) {
    case EEXIST:
        if (QFileInfo(backup).isDir())
            return fail(shownPath, qt_error_string(EISDIR));
        return true;
    // File systems without hard links, or the link's target on another one: a copy does.
    case EPERM:
    case EXDEV:
    case EMLINK:
    case ENOSYS:
    case EOPNOTSUPP:
        break;
    default:
        return fail(shownPath, qt_error_string(errno));
    }
#endif
    return copy(source, backup, shownPath);
}

bool Backup::copy(const QString &source, const QString &backup, const QString &shownPath)
{
    QFile original(source);
    if (!original.open(QIODevice::ReadOnly))
        return fail(shownPath, original.errorString());
    // Written whole under a temporary name beside the backup, then given its name, which a
    // rename without replacing never takes from a file that exists.
    QTemporaryFile copy(backup + QLatin1String(".XXXXXX"));
    if (!copy.open())
        return fail(shownPath, copy.errorString());
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = original.read(buffer.data(), chunk);
        if (got < 0)
            return fail(shownPath, original.errorString());
        if (got == 0)
            break;
        if (copy.write(buffer.constData(), got) != got)
            return fail(shownPath, copy.errorString());
    }
    if (!copy.flush())
        return fail(shownPath, copy.errorString());
    // On the disk before it bears the backup's name, as the new file is before it replaces the old.
#ifdef Q_OS_WIN
    if (::_commit(copy.handle()) != 0)
        return fail(shownPath, qt_error_string(errno));
#elif defined(Q_OS_UNIX)
    if (::fsync(copy.handle()) != 0)
        return fail(shownPath, qt_error_string(errno));
#endif
    copy.setPermissions(original.permissions());
    copy.setFileTime(original.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    if (!copy.rename(backup)) {
        // Another program made the backup meanwhile: that one is kept.
        if (QFileInfo(backup).isFile())
            return true;
        return fail(shownPath, copy.errorString());
    }
    copy.setAutoRemove(false);
    m_made = backup;
    return true;
}

void Backup::discard()
{
    if (!m_made.isEmpty())
        QFile::remove(m_made);
    m_made.clear();
}
