/*
 * Asks the system for the device and file number behind a path, through a handle on Windows and
 * stat() on POSIX, and hands both to ofDevice(), which marks the identity known. A failure on the
 * way gives a default identity, which equals nothing.
 */
#include "archive/io/fileidentity.h"

#include "archive/io/windowspath.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <QFile>
#include <sys/stat.h>
#endif

FileIdentity FileIdentity::ofPath(const QString &path)
{
    if (path.isEmpty())
        return FileIdentity();
#ifdef Q_OS_WIN
    // No access rights are asked for, so a file another program holds open is still looked at.
    const QString native = QDir::toNativeSeparators(QFileInfo(WindowsPath::toSlashes(path)).absoluteFilePath());
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too; without it CreateFileW() would
    // refuse one and it would have no identity.
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return FileIdentity();
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known)
        return FileIdentity();
    // Widened before the shift, as each half has only 32 bits: a high half of 1 and a low half of
    // 2 give 0x100000002.
    return ofDevice(information.dwVolumeSerialNumber,
                    (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow);
#elif defined(Q_OS_UNIX)
    struct stat information;
    if (::stat(QFile::encodeName(WindowsPath::toSlashes(path)).constData(), &information) != 0)
        return FileIdentity();
    return ofDevice(quint64(information.st_dev), quint64(information.st_ino));
#else
    return FileIdentity();
#endif
}

FileIdentity FileIdentity::ofDevice(quint64 device, quint64 file)
{
    FileIdentity identity;
    identity.m_known = true;
    identity.m_device = device;
    identity.m_file = file;
    return identity;
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    // An unknown identity differs even from itself, so two paths where nothing was found do not
    // pass for one file.
    return m_known && other.m_known && m_device == other.m_device && m_file == other.m_file;
}
