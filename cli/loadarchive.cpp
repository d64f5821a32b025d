#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/folder/folderarchive.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

bool damagedArchiveSeen = false;

// The messages of a folder name it, or a file in it as the folder was typed ("Cannot open file:
// f/x.ini (reason)", "Cannot parse f/x.ini, line 3: …"); those about its markers or an entry's
// name do not ("Cannot read temp.layout: …").
bool namesFolder(const QString &message, const QString &dir)
{
    const QString typed = u' ' + dir;
    const bool endsInSeparator = dir.endsWith(u'/') || dir.endsWith(u'\\');
    for (qsizetype at = message.indexOf(typed); at >= 0; at = message.indexOf(typed, at + 1)) {
        const qsizetype end = at + typed.size();
        if (endsInSeparator || end == message.size() || QStringView(u"/\\ ,").contains(message.at(end)))
            return true;
    }
    return false;
}

void printFolderError(const QString &error, const QString &dir, LoadMessages messages)
{
    const bool nameFolder = messages == LoadMessages::NamingTheFile && !namesFolder(error, dir);
    printError(nameFolder ? error + QLatin1String(": ") + dir : error);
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
        printError(nameFile && !archive.errorNamesFile() ? error + suffix : error);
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
    printFolderError(target.errorString(), path, messages);
    return false;
}

bool loadFolderListing(FolderArchive &folder, CoalescedFile &listed, const QString &path, LoadMessages messages)
{
    if (!finishFolderEdit(path))
        return false;
    if (folder.loadListing(path, &listed))
        return true;
    printFolderError(folder.errorString(), path, messages);
    return false;
}

bool loadArchiveFile(CoalescedFile &archive, const QString &path, LoadMessages messages)
{
    return loadAndReport(archive, path, messages, CoalescedFile::LoadUse::ReadOnly);
}
