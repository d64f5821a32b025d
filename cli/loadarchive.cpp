#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/folderarchive.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

bool damagedArchiveSeen = false;

// A message of the folder that names neither it nor a file in it gets the folder after it.
void printFolderError(const Failure &failure, const QString &dir, LoadMessages messages)
{
    const bool nameFolder = messages == LoadMessages::NamingTheFile && failure.path().isEmpty();
    printError(nameFolder ? failure.what() + QLatin1String(": ") + dir : failure.what());
}

// A folder whose edit was stopped in the middle is made whole before it is read.
bool finishFolderEdit(const QString &dir)
{
    QString error;
    if (ArchiveLock::finishStoppedFolderEdit(dir, &error))
        return true;
    printError(error);
    return false;
}

bool loadAndReport(CoalescedFile &archive, const QString &path, LoadMessages messages,
                   CoalescedFile::LoadUse use = CoalescedFile::LoadUse::MaySave)
{
    const bool nameFile = messages == LoadMessages::NamingTheFile;
    const QString suffix = nameFile ? QLatin1String(": ") + path : QString();
    if (!archive.load(path, use)) {
        const QString error = archive.errorString();
        printError(nameFile && archive.failure().path().isEmpty() ? error + suffix : error);
        return false;
    }
    // What was read of a file cut shorter while it was read is no damage of the archive.
    if (CommandFiles::anyChangedWhileRead()) {
        printError(CommandFiles::changedWhileReadMessage());
        return false;
    }
    damagedArchiveSeen = damagedArchiveSeen || archive.isDamaged();
    // Before any output, so that what follows is read knowing the archive is not whole.
    if (archive.promisedEntryCount() > archive.entryCount()) {
        printWarning(QStringLiteral("Archive damaged: %1 of %2 entries could be read%3")
                         .arg(QString::number(archive.entryCount()), QString::number(archive.promisedEntryCount()), suffix));
    } else if (archive.unreadByteCount() > 0) {
        printWarning(QStringLiteral("Archive damaged: %1 bytes after the last entry were not read%2")
                         .arg(QString::number(archive.unreadByteCount()), suffix));
    }
    return true;
}

} // namespace

bool damagedArchiveRead()
{
    return damagedArchiveSeen;
}

bool loadArchive(CoalescedFile &archive, const QString &path, LoadMessages messages, FolderArchive *folder,
                 const CoalescedFile *same)
{
    if (!FolderArchive::isFolder(path))
        return loadAndReport(archive, path, messages);
    FolderArchive read;
    FolderArchive &target = folder ? *folder : read;
    if (!finishFolderEdit(path))
        return false;
    if (target.load(path, &archive, same))
        return true;
    printFolderError(target.failure(), path, messages);
    return false;
}

bool loadFolderListing(FolderArchive &folder, CoalescedFile &listed, const QString &path, LoadMessages messages)
{
    if (!finishFolderEdit(path))
        return false;
    if (folder.loadListing(path, &listed))
        return true;
    printFolderError(folder.failure(), path, messages);
    return false;
}

bool loadArchiveFile(CoalescedFile &archive, const QString &path, LoadMessages messages)
{
    return loadAndReport(archive, path, messages, CoalescedFile::LoadUse::ReadOnly);
}
