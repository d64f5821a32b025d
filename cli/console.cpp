/*
 * Gives all callers one buffered text stream per standard stream, with error lines flushed at
 * once.
 */
#include "cli/console.h"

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
    err() << "Error: " << message << '\n';
    err().flush();
}

void printWarning(const QString &message)
{
    err() << "Warning: " << message << '\n';
    err().flush();
}

void silenceQtMessages()
{
    // Replaces Qt's default handler for the whole process; a fatal message still aborts, but
    // without its text.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}
