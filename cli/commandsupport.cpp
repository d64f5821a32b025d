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
    if (archive.load(path))
        return true;
    printError(archive.errorString());
    return false;
}
