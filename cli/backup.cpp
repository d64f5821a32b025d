#include "cli/backup.h"

#include "archive/io/windowspath.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

bool Backup::fail(const QString &shownPath, const QString &reason)
{
    m_errorString = QStringLiteral("Cannot write backup file: %1 (%2)").arg(shownPath, reason);
    return false;
}

// A second name of the original: atomic, no bytes copied, and never taken from a file that
// another program made there meanwhile. The new file then replaces the original's name only, so
// the backup is the one name of the original left. Not on Windows: there a file that another
// program holds open (a running game) could neither be replaced nor let a second name of it go,
// which would leave that name sharing the archive's bytes after a failed edit.
Backup::Link Backup::link(const QString &source, const QString &backup)
{
#ifdef Q_OS_UNIX
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(backup).constData()) == 0)
        return Link::Made;
    return errno == EEXIST ? Link::Exists : Link::Refused;
#else
    Q_UNUSED(source);
    Q_UNUSED(backup);
    return Link::Refused;
#endif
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
    auto refuseFolder = [&] {
        // Opening the folder for writing makes the system say why it is no file (and cannot
        // change it).
        QFile folder(backup);
        return fail(shownPath, folder.open(QIODevice::WriteOnly) ? QStringLiteral("Is a directory") : folder.errorString());
    };
    const QFileInfo existing(backup);
    if (existing.isDir())
        return refuseFolder();
    // The original of the first edit is kept; the later edits' files are not.
    if (existing.exists() || existing.isSymLink())
        return true;
    if (m_making == Making::LinkOrCopy) {
        switch (link(source, backup)) {
        case Link::Made:
            m_made = backup;
            return true;
        case Link::Exists:
            // Made meanwhile by another program.
            return QFileInfo(backup).isDir() ? refuseFolder() : true;
        case Link::Refused:
            // A file system without hard links, or the link's target on another one; a copy
            // says why if it fails too.
            break;
        }
    }
    return copy(source, backup, shownPath);
}

bool Backup::copy(const QString &source, const QString &backup, const QString &shownPath)
{
    QFile original(source);
    if (!original.open(QIODevice::ReadOnly))
        return fail(shownPath, original.errorString());
    // Written whole and flushed to the disk under a name of its own, then given the backup's name,
    // which a rename never takes from a file that exists: a backup is never a part of one.
    const QString part = backup + QLatin1String(".part");
    {
        QSaveFile copy(part);
        if (!copy.open(QIODevice::WriteOnly))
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
        if (!copy.commit())
            return fail(shownPath, copy.errorString());
    }
    {
        // The original's time and permissions, as a second name of it would have them.
        QFile made(part);
        if (made.open(QIODevice::ReadWrite))
            made.setFileTime(original.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
        made.setPermissions(original.permissions());
    }
    QFile made(part);
    if (!made.rename(backup)) {
        const QString reason = made.errorString();
        QFile::remove(part);
        // Made meanwhile by another program: that one is kept.
        if (QFileInfo(backup).isFile())
            return true;
        return fail(shownPath, reason);
    }
    m_made = backup;
    return true;
}

void Backup::discard()
{
    if (!m_made.isEmpty())
        QFile::remove(m_made);
    m_made.clear();
}
