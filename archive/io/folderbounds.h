#pragma once

#include <QHash>
#include <QString>

/// Whether paths below a folder stay inside it once the symbolic links on their way (and on
/// Windows the junctions) are followed, so that nothing read or written through them lies outside
/// the folder. Each folder on the way is resolved once; a file costs one look at the file itself.
class FolderBounds
{
public:
    /// The bounds of the folder at folder, which exists ("/" form or as typed).
    explicit FolderBounds(const QString &folder);

    /// True when the folder at path, as far as it exists, lies inside the folder once its links
    /// are followed: what is made below it is made inside.
    bool holdsFolder(const QString &path);
    /// True when the file at path lies inside the folder: its folder as holdsFolder() says, and
    /// the file itself as linkStaysInside() says.
    bool holdsFile(const QString &path);
    /// True when the file at path is no link, or one that points inside the folder (or nowhere
    /// yet, to a place inside); its folder is not looked at. It touches nothing but the file
    /// system, so several threads may ask at once.
    bool linkStaysInside(const QString &path) const;

    /// The cause a message gives for a path that holdsFile() or holdsFolder() refuses.
    static QString linkLeadsOutside();

private:
    bool isInside(const QString &resolved) const;

    QString m_root;
    QHash<QString, bool> m_folders;
};
