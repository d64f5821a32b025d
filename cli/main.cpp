/*
 * Runs one command from the program's arguments and returns its exit code once standard output is
 * finished.
 */
#include "cli/console.h"
#include "cli/consolesession.h"
#include "cli/dispatch.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    silenceQtMessages();
    ConsoleSession console;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("inibale"));
    QCoreApplication::setApplicationVersion(QStringLiteral(INIBALE_VERSION));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int exitCode = finishStandardOutput(dispatch(arguments));
    // The exit code is settled before this, so holding the window cannot change it.
    console.holdWindowIfOwn(arguments);
    return exitCode;
}
