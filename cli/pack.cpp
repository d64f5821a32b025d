#include "archive/coalescedfile.h"
#include "archive/folderarchive.h"
#include "archive/io/windowspath.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"

#include <QFileInfo>

namespace {

// Writes archive to output, which is neither "-" nor standard output by another name: never over
// a file the folder's listing was read from (the files it packs refuse it as each is opened), and
// under the output's lock, so that a set or apply of that archive run meanwhile waits for the pack
// or the pack for it, and neither loses the other's work.
bool saveToFile(CoalescedFile &archive, const QString &dir, const QString &output)
{
    if (!outputIsNoInput(output, inputFiles(dir)))
        return false;
    // An archive among the folder's own files (the lock, a mark of work under way, a marker the
    // folder lacks) would lock the folder for good or make it read as something it is not.
    if (FolderArchive::isOwnFile(output, dir)) {
        printError(FolderArchive::ownFileOutputMessage(output));
        return false;
    }
    ArchiveLock lock;
    // Only a regular file is replaced, so only it is locked: no lock file is made beside a FIFO
    // or a device.
    if (QFileInfo(WindowsPath::toSlashes(output)).isFile() && !lock.acquire(output)) {
        printError(lock.errorString());
        return false;
    }
    if (!archive.save(output)) {
        printError(archive.errorString());
        return false;
    }
    return true;
}

} // namespace

int packFolder(const QString &dir, const std::function<QString(const CoalescedFile &archive)> &outputFor)
{
    CoalescedFile archive;
    if (const Failure failure = ArchiveLock::finishStoppedFolderEdit(dir)) {
        printError(failure.message());
        return 1;
    }
    if (!archive.loadFromDirectory(dir, CoalescedFile::FolderContents::Streamed)) {
        printError(archive.errorString());
        return 1;
    }
    const QString output = outputFor(archive);
    // "-" is standard output, as for extract, set, diff and apply.
    const bool dash = output == QLatin1String("-");
    const bool standardOutput = dash || CoalescedFile::isStandardOutput(output);
    if (standardOutput && !standardOutputTakesBinary())
        return 1;
    if (!standardOutput) {
        if (!saveToFile(archive, dir, output))
            return 1;
    } else if (!(dash ? archive.saveToStandardOutput() : archive.save(output))) {
        printError(archive.errorString());
        return 1;
    }
    // With the archive on standard output, the status line goes to standard error, so that the
    // output holds exactly the archive's bytes.
    QTextStream &status = standardOutput ? err() : out();
    status << QStringLiteral("Packed %1 files (%2 bytes) to %3\n")
                  .arg(QString::number(archive.entryCount()), QString::number(archive.totalSize()), output);
    status.flush();
    return 0;
}

int runPack(const QStringList &args)
{
    return packFolder(args.at(0), [&args](const CoalescedFile &) { return args.at(1); });
}
