#include "archive/coalescedfile.h"
#include "cli/commands.h"
#include "cli/console.h"

bool loadArchive(CoalescedFile &archive, const QString &path)
{
    if (!archive.load(path)) {
        printError(archive.errorString());
        return false;
    }
    if (archive.isDamaged()) {
        printWarning(QStringLiteral("Archive damaged: %1 of %2 entries could be read")
                         .arg(QString::number(archive.entryCount()), QString::number(archive.promisedEntryCount())));
    }
    return true;
}
