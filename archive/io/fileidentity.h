#pragma once

#include <QString>

/// What tells one file from another whatever names it goes by: on POSIX its device and its
/// number there, so that a symbolic link, a second name (hard link) and a path written otherwise
/// all give the file's own; on Windows its canonical path compared without regard to letter case,
/// which costs no open of the file.
class FileIdentity
{
public:
    /// No file: equal to none.
    FileIdentity() = default;
    /// The file at path (either separator), links followed; none when nothing is there.
    static FileIdentity ofPath(const QString &path);
#ifdef Q_OS_UNIX
    /// The file of that device and inode, as stat() tells them.
    static FileIdentity ofDevice(quint64 device, quint64 inode);
#endif

    bool isKnown() const { return m_known; }
    /// True when both are known and are the same file.
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

private:
    bool m_known = false;
#ifdef Q_OS_UNIX
    quint64 m_device = 0;
    quint64 m_inode = 0;
#else
    QString m_canonicalPath;
#endif
};
