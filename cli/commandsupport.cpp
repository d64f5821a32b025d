/*
 * Turns a wrong call or a failed load into a message on standard error, leaving the exit code to
 * the caller.
 */
#include "cli/commandsupport.h"

#include "archive/coalescedfile.h"
#include "cli/console.h"

#include <QCoreApplication>

void printUsage(const char *arguments)
{
    printError(QLatin1String("Usage: ") + QCoreApplication::applicationName() + u' ' + QLatin1String(arguments));
}

bool loadArchive(CoalescedFile &archive, const QString &path)
{
    if (!archive.load(path)) {
        printError(archive.errorString());
        return false;
    }
    // Damage still counts as loaded: with 3 of 5 promised entries read, this warns and returns
    // true.
    if (archive.isDamaged()) {
        printWarning(QStringLiteral("Archive damaged: %1 of %2 entries could be read")
                         .arg(QString::number(archive.entryCount()), QString::number(archive.promisedEntryCount())));
    }
    return true;
}
