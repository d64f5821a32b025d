#include "archive/samefile.h"

#include "archive/io/fileidentity.h"
#include "archive/io/windowspath.h"

#include <QFileInfo>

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
    if (firstCanonical.compare(secondCanonical, WindowsPath::systemPathCase) == 0)
        return true;
    // Links, and letter case on a file system that ignores it, are seen by the files themselves.
    return FileIdentity::ofPath(first) == FileIdentity::ofPath(second);
}
