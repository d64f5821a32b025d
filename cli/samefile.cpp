#include "cli/samefile.h"

#include "archive/io/windowspath.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <QFile>
#include <sys/stat.h>
#endif

namespace {

// What tells files apart whatever their names: the device (volume) and the file's number on it.
struct FileIdentity
{
    bool known = false;
    quint64 device = 0;
    quint64 file = 0;
};

FileIdentity identityOf(const QString &path)
{
    FileIdentity identity;
#ifdef Q_OS_WIN
    // No access rights are asked for, so a file another program holds open is still looked at.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return identity;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information)) {
        identity.known = true;
        identity.device = information.dwVolumeSerialNumber;
        identity.file = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    }
    CloseHandle(handle);
#elif defined(Q_OS_UNIX)
    struct stat information;
    if (::stat(QFile::encodeName(path).constData(), &information) == 0) {
        identity.known = true;
        identity.device = quint64(information.st_dev);
        identity.file = quint64(information.st_ino);
    }
#else
    Q_UNUSED(path);
#endif
    return identity;
}

} // namespace

bool isSameFile(const QString &a, const QString &b)
{
    // QFileInfo warns on the console about an empty name; it names no file anyway.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString first = WindowsPath::toSlashes(a);
    const QString second = WindowsPath::toSlashes(b);
    const QString firstCanonical = QFileInfo(first).canonicalFilePath();
    const QString secondCanonical = QFileInfo(second).canonicalFilePath();
    if (firstCanonical.isEmpty() || secondCanonical.isEmpty())
        return false;
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity letterCase = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity letterCase = Qt::CaseSensitive;
#endif
    if (firstCanonical.compare(secondCanonical, letterCase) == 0)
        return true;
    // Links, and letter case on a file system that ignores it, are seen by the files themselves.
    const FileIdentity firstIdentity = identityOf(first);
    const FileIdentity secondIdentity = identityOf(second);
    return firstIdentity.known && secondIdentity.known && firstIdentity.device == secondIdentity.device
        && firstIdentity.file == secondIdentity.file;
}
