#include "cli/console.h"

#include "archive/io/readchange.h"

#include <cstdio>

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

void printError(const QString &message)
{
    // Once a file read changed while it was read, whatever failed is what the change explains:
    // the change is said instead, once.
    static bool changeSaid = false;
    const bool changed = ReadChange::anyChanged();
    if (changed && changeSaid)
        return;
    changeSaid = changed;
    err() << "Error: " << (changed ? ReadChange::changedFileMessage() : message) << '\n';
    err().flush();
}

void printWarning(const QString &message)
{
    // What a warning would say of the bytes of a file that changed while it was read, the change
    // explains.
    if (ReadChange::anyChanged())
        return;
    err() << "Warning: " << message << '\n';
    err().flush();
}

void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
