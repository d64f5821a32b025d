/*
 * Handles paths as text, with "/" and "\" both taken as separators on every platform, without
 * touching the file system. entryRelativePath() turns an entry's name into a relative path,
 * staysInside() tells whether such a path remains below its folder, and join() combines the two.
 */
#include "archive/windowspath.h"

#include <QDir>

namespace WindowsPath {

static bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

static qsizetype finalComponentStart(const QString &path)
{
    // Gives 4 for "a/b\c.ini", and the path's size when it ends in a separator, which makes the
    // file name empty.
    for (qsizetype i = path.size(); i > 0; --i) {
        if (isSeparator(path.at(i - 1)))
            return i;
    }
    return 0;
}

QString toSlashes(const QString &path)
{
    QString result = path;
    result.replace(u'\\', u'/');
    return result;
}

QString fileName(const QString &path)
{
    return path.mid(finalComponentStart(path));
}

QString suffix(const QString &path)
{
    const qsizetype start = finalComponentStart(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    // In "a.b/c" the dot at 1 lies before start 4 and belongs to a directory. Without a dot, -1 is
    // below any start.
    return dot < start ? QString() : path.mid(dot + 1);
}

QString completeBaseName(const QString &path)
{
    const qsizetype start = finalComponentStart(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < start ? path.mid(start) : path.mid(start, dot - start);
}

bool isAbsolute(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (isSeparator(path.at(0)))
        return true;
    // "C:x" is relative to the current directory of drive C on Windows, which is still not
    // inside the directory it would be joined to.
    const QChar first = path.at(0);
    const bool driveLetter = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
    return driveLetter && path.size() >= 2 && path.at(1) == u':';
}

QString entryRelativePath(const QString &name)
{
    qsizetype start = 0;
    // "..\..\A\b.ini" moves start to 6. Only leading steps are dropped; a later ".." remains for
    // staysInside() to refuse.
    while (name.size() - start >= 3 && name.at(start) == u'.' && name.at(start + 1) == u'.'
           && isSeparator(name.at(start + 2))) {
        start += 3;
    }
    return toSlashes(name.mid(start));
}

bool staysInside(const QString &relativePath)
{
    if (relativePath.isEmpty() || isAbsolute(relativePath) || relativePath.contains(QChar(0)))
        return false;
    qsizetype componentStart = 0;
    const qsizetype size = relativePath.size();
    // Running to size inclusive checks the last component too: "a/.." is refused at i = 4. Even
    // "a/../b" is refused, while "..." passes.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || isSeparator(relativePath.at(i))) {
            if (i - componentStart == 2 && relativePath.at(componentStart) == u'.'
                && relativePath.at(componentStart + 1) == u'.') {
                return false;
            }
            componentStart = i + 1;
        }
    }
    // "./C:/x" is relative here, but the name stored for it when packed is cleaned to "C:\x",
    // which is absolute: refuse what would not come back.
    if (relativePath.startsWith(u'.'))
        return !isAbsolute(QDir::cleanPath(toSlashes(relativePath)));
    return true;
}

QString join(const QString &directory, const QString &relativePath)
{
    if (isAbsolute(relativePath))
        return toSlashes(relativePath);
    QString result = toSlashes(directory);
    // Returning early for an empty directory matters: the slash added below would make the result
    // absolute.
    if (relativePath.isEmpty() || result.isEmpty())
        return result.isEmpty() ? toSlashes(relativePath) : result;
    if (!result.endsWith(u'/'))
        result += u'/';
    result += toSlashes(relativePath);
    return result;
}

} // namespace WindowsPath
