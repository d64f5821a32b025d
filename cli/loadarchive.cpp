#include "archive/archivelisting.h"
#include "archive/coalescedfile.h"
#include "archive/folder/folderarchive.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

template<typename Archive>
bool loadAndReport(Archive &archive, const QString &path)
{
    if (!archive.load(path)) {
        printError(archive.errorString());
        return false;
    }
    // Before any output, so that what follows is read knowing the archive is not whole.
    if (archive.promisedEntryCount() > archive.entryCount()) {
        printWarning(QStringLiteral("Archive damaged: %1 of %2 entries could be read")
                         .arg(QString::number(archive.entryCount()), QString::number(archive.promisedEntryCount())));
    } else if (archive.unreadByteCount() > 0) {
        printWarning(QStringLiteral("Archive damaged: %1 bytes after the last entry were not read")
                         .arg(QString::number(archive.unreadByteCount())));
    }
    return true;
}

} // namespace

bool loadArchive(CoalescedFile &archive, const QString &path, FolderArchive *folder, const CoalescedFile *same)
{
    if (!FolderArchive::isFolder(path))
        return loadAndReport(archive, path);
    FolderArchive read;
    FolderArchive &target = folder ? *folder : read;
    if (target.load(path, &archive, same))
        return true;
    printError(target.errorString());
    return false;
}

bool loadArchive(ArchiveListing &listing, const QString &path)
{
    return loadAndReport(listing, path);
}
