#include "archive/directorysource.h"

#include "archive/coalescedfile.h"
#include "archive/wholefile.h"
#include "archive/windowspath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace DirectorySource {

QByteArray orderFileContent(const QStringList &names)
{
    QByteArray content;
    for (const QString &name : names) {
        content += name.toUtf8();
        content += '\n';
    }
    return content;
}

QStringList parseOrderFile(const QByteArray &bytes)
{
    QStringList names;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        names.append(QString::fromUtf8(bytes.constData() + start, end - start));
        start = end + 1;
    }
    return names;
}

QString entryFilePath(const QString &dir, const QString &relativePath)
{
    QString path = dir;
    if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path += relativePath;
    return path;
}

QString storedName(const QString &relativePath)
{
    QString name = QDir::cleanPath(relativePath);
    name.replace(u'/', u'\\');
    return QLatin1String("..\\") + name;
}

bool containsArchiveFiles(const QString &dir)
{
    static const QStringList patterns = {
        QStringLiteral("*.ini"), QStringLiteral("*.int"), QStringLiteral("*.jpn"), QStringLiteral("*.deu"),
        QStringLiteral("*.esn"), QStringLiteral("*.fra"), QStringLiteral("*.ita"), QStringLiteral("*.kor"),
        QStringLiteral("*.pol"), QStringLiteral("*.rus"), QStringLiteral("*.cze"), QStringLiteral("*.hun"),
        QStringLiteral("*.esm"), QStringLiteral("*.ptb")};
    QDirIterator it(WindowsPath::toSlashes(dir), patterns, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace DirectorySource

namespace {

enum class ByteOrderMark { Absent, LittleEndian, Unknown };

ByteOrderMark readByteOrderFile(const QString &dirPath)
{
    QFile file(dirPath + u'/' + QLatin1String(DirectorySource::byteOrderFileName));
    if (!file.exists())
        return ByteOrderMark::Absent;
    if (!file.open(QIODevice::ReadOnly))
        return ByteOrderMark::Unknown;
    const QByteArray content = file.readAll();
    const QByteArray marker(DirectorySource::littleEndianMarker);
    return content == marker || content == marker + '\n' ? ByteOrderMark::LittleEndian : ByteOrderMark::Unknown;
}

} // namespace

bool CoalescedFile::loadFromDirectory(const QString &dir, const QString &baseDir)
{
    clear();
    const QString dirPath = WindowsPath::toSlashes(dir);
    if (dir.isEmpty() || !QFileInfo(dirPath).isDir())
        return fail(QStringLiteral("Directory not found: %1").arg(dir));

    const bool hasArchiveFiles = DirectorySource::containsArchiveFiles(dir);

    QFile orderFile(dirPath + u'/' + QLatin1String(DirectorySource::orderFileName));
    if (!orderFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Failed to open temp file: %1").arg(orderFile.errorString()));
    if (!hasArchiveFiles)
        return fail(QStringLiteral("No config/localization files found in directory"));

    switch (readByteOrderFile(dirPath)) {
    case ByteOrderMark::Absent:
        break;
    case ByteOrderMark::LittleEndian:
        m_byteOrder = ByteOrder::LittleEndian;
        break;
    case ByteOrderMark::Unknown:
        return fail(QStringLiteral("Unknown byte order in temp.endian"));
    }

    const QStringList names = DirectorySource::parseOrderFile(orderFile.readAll());
    orderFile.close();
    if (names.isEmpty())
        return fail(QStringLiteral("No config/localization files found in directory"));

    // Stored names are relative to base; with no base given that is the relative path itself.
    const QString absoluteBase = baseDir.isEmpty() ? QString() : QDir(WindowsPath::toSlashes(baseDir)).absolutePath();
    const QDir base(absoluteBase);

    for (const QString &name : names) {
        const QString relativePath = WindowsPath::entryRelativePath(name);
        const QString path = DirectorySource::entryFilePath(dir, relativePath);
        // Never read a file outside the directory, whatever the order file says.
        if (!WindowsPath::staysInside(relativePath))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        const QString filePath = WindowsPath::toSlashes(path);
        CoalescedEntry entry;
        if (!readWholeFile(filePath, &entry.data))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        if (absoluteBase.isEmpty()) {
            entry.name = DirectorySource::storedName(relativePath);
        } else {
            QString below = base.relativeFilePath(QFileInfo(filePath).absoluteFilePath());
            below.replace(u'/', u'\\');
            entry.name = QLatin1String("..\\") + below;
        }
        m_entries.append(std::move(entry));
    }
    return true;
}
