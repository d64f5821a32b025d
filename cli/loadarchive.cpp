#include "archive/archivelisting.h"
#include "archive/coalescedfile.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

template<typename Archive, typename... Options>
bool loadAndReport(Archive &archive, const QString &path, Options... options)
{
    if (!archive.load(path, options...)) {
        printError(archive.errorString());
        return false;
    }
    if (archive.isDamaged()) {
        printWarning(QStringLiteral("Archive damaged: %1 of %2 entries could be read")
                         .arg(QString::number(archive.entryCount()), QString::number(archive.promisedEntryCount())));
    }
    return true;
}

} // namespace

bool loadArchive(CoalescedFile &archive, const QString &path, CoalescedFile::ArchiveContents contents)
{
    return loadAndReport(archive, path, contents);
}

bool loadArchive(ArchiveListing &listing, const QString &path)
{
    return loadAndReport(listing, path);
}
