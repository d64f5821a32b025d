#include "archive/coalescedfile.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"

int packFolder(const QString &dir, const std::function<QString(const CoalescedFile &archive)> &outputFor)
{
    CoalescedFile archive;
    QString error;
    if (!ArchiveLock::finishStoppedFolderEdit(dir, &error)) {
        printError(error);
        return 1;
    }
    if (!archive.loadFromDirectory(dir, CoalescedFile::FolderContents::Streamed)) {
        printError(archive.errorString());
        return 1;
    }
    const QString output = outputFor(archive);
    if (!archive.save(output)) {
        printError(archive.errorString());
        return 1;
    }
    // With the archive on standard output, the status line goes to standard error, so that the
    // output holds exactly the archive's bytes.
    QTextStream &status = CoalescedFile::isStandardOutput(output) ? err() : out();
    status << QStringLiteral("Packed %1 files (%2 bytes) to %3\n")
                  .arg(QString::number(archive.entryCount()), QString::number(archive.totalSize()), output);
    status.flush();
    return 0;
}

int runPack(const QStringList &args)
{
    return packFolder(args.at(0), [&args](const CoalescedFile &) { return args.at(1); });
}
