#include "archive/io/folderbounds.h"

#include "archive/io/windowspath.h"

#include <QFileInfo>

namespace {

// As many links as the systems follow on the way to one file before they give up.
constexpr int mostLinksFollowed = 40;

// A symbolic link, or on Windows a junction; a .lnk shortcut is a plain file to the system, which
// writes and reads it as one.
bool isLink(const QFileInfo &info)
{
    return info.isSymbolicLink() || info.isJunction();
}

// The absolute path that path names once every link on its way is followed: the canonical path of
// the part of it that exists with the rest after it, a link that points nowhere followed to where
// it points. "" when that cannot be told (a loop of links).
QString resolvedPath(const QString &path, int linksLeft)
{
    // QFileInfo warns on the console about an empty name.
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    if (isLink(info)) {
        const QString target = info.isJunction() ? info.junctionTarget() : info.symLinkTarget();
        return linksLeft > 0 ? resolvedPath(target, linksLeft - 1) : QString();
    }
    const QString absolute = info.absoluteFilePath();
    const QString parent = WindowsPath::parentPath(absolute);
    if (parent == absolute || parent.isEmpty() || parent == QLatin1String("."))
        return QString();
    const QString resolvedParent = resolvedPath(parent, linksLeft);
    return resolvedParent.isEmpty() ? QString() : WindowsPath::join(resolvedParent, WindowsPath::fileName(absolute));
}

} // namespace

FolderBounds::FolderBounds(const QString &folder)
    : m_root(QFileInfo(WindowsPath::toSlashes(folder)).canonicalFilePath())
{
}

QString FolderBounds::linkLeadsOutside()
{
    return QStringLiteral("a link leads outside the folder");
}

bool FolderBounds::isInside(const QString &resolved) const
{
    if (m_root.isEmpty() || resolved.isEmpty() || !resolved.startsWith(m_root, WindowsPath::systemPathCase))
        return false;
    return resolved.size() == m_root.size() || m_root.endsWith(u'/') || resolved.at(m_root.size()) == u'/';
}

bool FolderBounds::holdsFolder(const QString &path)
{
    const QString folder = WindowsPath::toSlashes(path);
    const auto known = m_folders.constFind(folder);
    if (known != m_folders.constEnd())
        return *known;
    const bool inside = isInside(resolvedPath(folder, mostLinksFollowed));
    m_folders.insert(folder, inside);
    return inside;
}

bool FolderBounds::holdsFile(const QString &path)
{
    return holdsFolder(WindowsPath::parentPath(WindowsPath::toSlashes(path))) && linkStaysInside(path);
}

bool FolderBounds::linkStaysInside(const QString &path) const
{
    const QString file = WindowsPath::toSlashes(path);
    return !isLink(QFileInfo(file)) || isInside(resolvedPath(file, mostLinksFollowed));
}
