/*
 * Loads an archive, saves its entries to the given or a derived folder and prints totals,
 * returning 1 on failure or skipped files.
 */
#include "archive/coalescedfile.h"
#include "archive/io/windowspath.h"
#include "cli/commands.h"
#include "cli/console.h"

QString unpackFolderName(const QString &archivePath)
{
    // The suffix is kept, so a.bin and a.dat unpack to a_bin and a_dat.
    return WindowsPath::completeBaseName(archivePath) + u'_' + WindowsPath::suffix(archivePath);
}

int runUnpack(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchive(archive, args.first()))
        return 1;

    // value(1) is empty when the argument is missing, while first() needs a non-empty list.
    QString outputDir = args.value(1);
    if (outputDir.isEmpty())
        outputDir = unpackFolderName(args.first());
    CoalescedFile::DirectorySummary summary;
    if (!archive.saveToDirectory(outputDir, printError, &summary)) {
        printError(archive.errorString());
        return 1;
    }
    // A single arg call leaves any %1 within the path untouched.
    out() << QStringLiteral("Extracted %1 files (%2 bytes) to %3\n")
                 .arg(QString::number(summary.fileCount), QString::number(summary.byteCount), summary.absolutePath);
    out().flush();
    // Everything that could be written is; a script still learns that something was not.
    return summary.skippedCount > 0 ? 1 : 0;
}
