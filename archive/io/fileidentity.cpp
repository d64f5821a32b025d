#include "archive/io/fileidentity.h"

#include "archive/io/windowspath.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <QFile>
#include <sys/stat.h>
#endif

FileIdentity FileIdentity::ofPath(const QString &path)
{
    // QFileInfo warns on the console about an empty name; it names no file anyway.
    if (path.isEmpty())
        return FileIdentity();
#ifdef Q_OS_UNIX
    struct stat information;
    if (::stat(QFile::encodeName(WindowsPath::toSlashes(path)).constData(), &information) != 0)
        return FileIdentity();
    return ofDevice(quint64(information.st_dev), quint64(information.st_ino));
#else
    FileIdentity identity;
    identity.m_canonicalPath = QFileInfo(WindowsPath::toSlashes(path)).canonicalFilePath().toCaseFolded();
    identity.m_known = !identity.m_canonicalPath.isEmpty();
    return identity;
#endif
}

#ifdef Q_OS_UNIX
FileIdentity FileIdentity::ofDevice(quint64 device, quint64 inode)
{
    FileIdentity identity;
    identity.m_known = true;
    identity.m_device = device;
    identity.m_inode = inode;
    return identity;
}
#endif

bool FileIdentity::operator==(const FileIdentity &other) const
{
    if (!m_known || !other.m_known)
        return false;
#ifdef Q_OS_UNIX
    return m_device == other.m_device && m_inode == other.m_inode;
#else
    return m_canonicalPath == other.m_canonicalPath;
#endif
}
