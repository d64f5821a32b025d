#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/folderarchive.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

bool damagedArchiveSeen = false;

// A load's message that names neither the archive (or folder) nor a file in it gets, where the
// command names the file in each, the path after it.
void printLoadError(const QString &message, const QString &namedPath, const QString &path, LoadMessages messages)
{
    const bool namePath = messages == LoadMessages::NamingTheFile && namedPath.isEmpty();
    printError(namePath ? namingFile(message, path) : message);
}

// A folder whose edit was stopped in the middle is made whole before it is read.
bool finishFolderEdit(const QString &dir)
{
    const Failure failure = ArchiveLock::finishStoppedFolderEdit(dir);
    if (failure)
        printError(failure.message());
    return !failure;
}

bool loadAndReport(CoalescedFile &archive, const QString &path, LoadMessages messages,
                   CoalescedFile::LoadUse use = CoalescedFile::LoadUse::MaySave)
{
    if (!archive.load(path, use)) {
        printLoadError(archive.errorString(), archive.failureNamedPath(), path, messages);
        return false;
    }
    // What was read of a file cut shorter while it was read is no damage of the archive.
    if (CommandFiles::anyChangedWhileRead()) {
        printError(CommandFiles::changedWhileReadMessage());
        return false;
    }
    damagedArchiveSeen = damagedArchiveSeen || archive.isDamaged();
    const QString suffix = messages == LoadMessages::NamingTheFile ? QLatin1String(": ") + path : QString();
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

QString namingFile(const QString &message, const QString &path)
{
    return message + QLatin1String(": ") + path;
}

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
    printLoadError(target.errorString(), target.failureNamedPath(), path, messages);
    return false;
}

bool loadFolderListing(FolderArchive &folder, CoalescedFile &listed, const QString &path, LoadMessages messages)
{
    if (!finishFolderEdit(path))
        return false;
    if (folder.loadListing(path, &listed))
        return true;
    printLoadError(folder.errorString(), folder.failureNamedPath(), path, messages);
    return false;
}

bool loadArchiveFile(CoalescedFile &archive, const QString &path, LoadMessages messages)
{
    return loadAndReport(archive, path, messages, CoalescedFile::LoadUse::ReadOnly);
}
