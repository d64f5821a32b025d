/*
 * Sets up files for tests and looks at them afterwards, telling of a failure by the return value.
 * createFiles() walks a Files map in key order, makes the folders and leaves the contents to
 * writeFile(). The FIFO functions return false outside Unix.
 */
#include "common/files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // write() gives the number of bytes taken or -1, so a short write fails too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    // An empty file may be read as a null array, which here stands for a file that did not open.
    return bytes.isNull() ? QByteArray("") : bytes;
}

bool resizeFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.resize(size);
}

QStringList listTree(const QString &dir)
{
    QStringList paths;
    const QDir root(dir);
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = root.relativeFilePath(it.filePath());
        // isDir() follows links, so a link to a folder is told apart here and gets no slash.
        paths.append(it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? relative + u'/' : relative);
    }
    // QDirIterator promises no order, so sorting makes lists comparable.
    paths.sort();
    return paths;
}

QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex();
}

bool makeFifo(const QString &path)
{
#ifdef Q_OS_UNIX
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool isFifo(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
#else
    Q_UNUSED(path);
    return false;
#endif
}

Files withFiles(Files files, const Files &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        files.insert(it.key(), it.value());
    return files;
}

bool createFiles(const QString &root, const Files &files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + u'/' + it.key();
        if (path.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).path()) || !writeFile(path, it.value()))
            return false;
    }
    return true;
}
