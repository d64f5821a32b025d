#include "archive/coalescedfile.h"
#include "archive/directorysource.h"
#include "archive/outputfile.h"
#include "archive/windowspath.h"
#include "cli/commands.h"
#include "cli/commandsupport.h"
#include "cli/console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

bool writeOwnFile(const QString &path, const QByteArray &content)
{
    OutputFile file(path);
    if (!file.open()) {
        printError(QStringLiteral("Failed to open temp file: %1").arg(file.errorString()));
        return false;
    }
    if (!file.write(content) || !file.commit()) {
        printError(QStringLiteral("Failed to write temp file: %1").arg(file.errorString()));
        return false;
    }
    return true;
}

// The order file and the byte-order file are the tool's own: each is written whole or not at
// all, before any entry. A big-endian archive removes the byte-order file of an earlier
// little-endian one, so the folder always packs back in the order it was unpacked from.
bool writeOwnFiles(const CoalescedFile &archive, const QString &dirPath)
{
    QStringList names;
    names.reserve(archive.entryCount());
    for (const CoalescedEntry &entry : archive.entries())
        names.append(entry.name);
    if (!writeOwnFile(dirPath + u'/' + QLatin1String(DirectorySource::orderFileName),
                      DirectorySource::orderFileContent(names))) {
        return false;
    }
    const QString byteOrderPath = dirPath + u'/' + QLatin1String(DirectorySource::byteOrderFileName);
    if (archive.byteOrder() == ByteOrder::LittleEndian)
        return writeOwnFile(byteOrderPath, QByteArray(DirectorySource::littleEndianMarker) + '\n');
    QFile stale(byteOrderPath);
    if (stale.exists() && !stale.remove()) {
        printError(QStringLiteral("Failed to write temp file: %1").arg(stale.errorString()));
        return false;
    }
    return true;
}

// Creating directories is the costly part of unpacking many small files; each directory is
// looked at once.
class DirectoryMaker
{
public:
    bool ensure(const QString &path)
    {
        if (m_known.contains(path))
            return true;
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
            return false;
        m_known.insert(path);
        return true;
    }

private:
    QSet<QString> m_known;
};

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

int runUnpack(const QStringList &args)
{
    if (args.isEmpty()) {
        printUsage("unpack <file> [output_dir]");
        return 1;
    }
    CoalescedFile archive;
    if (!loadArchive(archive, args.first()))
        return 1;

    QString outputDir = args.value(1);
    if (outputDir.isEmpty())
        outputDir = WindowsPath::completeBaseName(args.first()) + u'_' + WindowsPath::suffix(args.first());
    const QString outputPath = WindowsPath::toSlashes(outputDir);
    const QDir directory(outputPath);
    if (!directory.exists() && !directory.mkpath(QStringLiteral("."))) {
        printError(QStringLiteral("Cannot create output directory: %1").arg(outputDir));
        return 1;
    }
    if (!writeOwnFiles(archive, outputPath))
        return 1;

    DirectoryMaker directories;
    directories.ensure(directory.path());
    int extractedCount = 0;
    qint64 extractedBytes = 0;
    QString error;
    for (const CoalescedEntry &entry : archive.entries()) {
        const QString relativePath = WindowsPath::entryRelativePath(entry.name);
        const QString target = WindowsPath::join(directory.path(), relativePath);
        if (!WindowsPath::isSafeRelativePath(relativePath)) {
            printError(QStringLiteral("Cannot write file: %1").arg(target));
            continue;
        }
        const QString parent = parentPath(target);
        if (!directories.ensure(parent)) {
            printError(QStringLiteral("Cannot create directory: %1").arg(parent));
            continue;
        }
        if (!writeFileInPlace(target, entry.data, &error)) {
            printError(QStringLiteral("Cannot write file: %1").arg(target));
            continue;
        }
        ++extractedCount;
        extractedBytes += entry.data.size();
    }

    out() << QStringLiteral("Extracted %1 files (%2 bytes) to %3\n")
                 .arg(QString::number(extractedCount), QString::number(extractedBytes), directory.absolutePath());
    out().flush();
    return 0;
}
