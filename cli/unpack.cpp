#include "archive/coalescedfile.h"
#include "archive/folderarchive.h"
#include "archive/io/windowspath.h"
#include "cli/commands.h"
#include "cli/console.h"

QString unpackFolderName(const QString &archivePath)
{
    // The suffix is kept, so a.bin and a.dat unpack to a_bin and a_dat.
    return WindowsPath::completeBaseName(archivePath) + u'_' + WindowsPath::suffix(archivePath);
}

namespace {

// The folder's own files are written, or a stale marker removed, before any entry: none may be
// one of the files read (`unpack temp .` would replace the archive with its order file).
bool ownFilesAreNoInput(const QString &outputDir, const QString &archivePath)
{
    if (!FolderArchive::isFolder(outputDir))
        return true;
    const QStringList inputs = inputFiles(archivePath);
    for (const QString &ownFile : FolderArchive::ownFilePaths(outputDir)) {
        if (!outputIsNoInput(ownFile, inputs))
            return false;
    }
    return true;
}

} // namespace

int runUnpack(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchive(archive, args.first()))
        return 1;

    QString outputDir = args.value(1);
    if (outputDir.isEmpty())
        outputDir = unpackFolderName(args.first());
    if (!ownFilesAreNoInput(outputDir, args.first()))
        return 1;
    CoalescedFile::DirectorySummary summary;
    if (!archive.saveToDirectory(outputDir, printError, &summary)) {
        printError(archive.errorString());
        return 1;
    }
    out() << QStringLiteral("Extracted %1 files (%2 bytes) to %3\n")
                 .arg(QString::number(summary.fileCount), QString::number(summary.byteCount), summary.absolutePath);
    out().flush();
    // Everything that could be written is; a script still learns that something was not.
    return summary.skippedCount > 0 ? 1 : 0;
}
