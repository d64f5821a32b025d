#pragma once

#include <QString>

/// What tells one file from another whatever names it goes by: its device (on Windows, its
/// volume) and its number there, so that a symbolic link, a second name (hard link), other letter
/// case where the file system ignores it and a path written otherwise all give the file's own.
class FileIdentity
{
public:
    /// No file: equal to none.
    FileIdentity() = default;
    /// The file at path (either separator), links followed; none when nothing is there.
    static FileIdentity ofPath(const QString &path);
    /// The file of that device and number (on POSIX the inode, as stat() tells them).
    static FileIdentity ofDevice(quint64 device, quint64 file);

    bool isKnown() const { return m_known; }
    /// True when both are known and are the same file.
    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }

private:
    bool m_known = false;
    quint64 m_device = 0;
    quint64 m_file = 0;
};
