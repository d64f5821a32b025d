#include "archive/io/directories.h"

#include "archive/io/windowspath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Creates the one directory at path, whose parent exists.
Failure makeDirectory(const QString &path)
{
#ifdef Q_OS_WIN
    const QString native = QDir::toNativeSeparators(path);
    if (CreateDirectoryW(reinterpret_cast<const wchar_t *>(native.utf16()), nullptr))
        return Failure();
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && QFileInfo(path).isDir())
        return Failure();
    return Failure(QLatin1String(Directories::cannotCreate), path, qt_error_string(int(error)));
#else
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return Failure();
    const int error = errno;
    if (error == EEXIST && QFileInfo(path).isDir())
        return Failure();
    return Failure(QLatin1String(Directories::cannotCreate), path, qt_error_string(error));
#endif
}

// path and the directories above it that do not exist, the outermost first.
QStringList missingDirectories(const QString &path)
{
    QString directory = path;
    while (directory.size() > 1 && directory.endsWith(u'/'))
        directory.chop(1);
    QStringList missing;
    while (!QFileInfo::exists(directory)) {
        missing.prepend(directory);
        const qsizetype slash = directory.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        directory.truncate(slash);
    }
    // A file (or a dangling link) in the directory's place: creating it says why it cannot be.
    if (missing.isEmpty())
        missing.append(directory);
    return missing;
}

} // namespace

namespace Directories {

Failure makePath(const QString &path)
{
    const QString slashed = WindowsPath::toSlashes(path);
    if (QFileInfo(slashed).isDir() || QDir().mkpath(slashed))
        return Failure();
    // mkpath() gives no reason: the missing directories are created again one at a time, so that
    // the one the system refuses says why.
    for (const QString &directory : missingDirectories(slashed)) {
        if (Failure failure = makeDirectory(directory))
            return failure;
    }
    return Failure();
}

} // namespace Directories
