#include "cli/console.h"

#include "archive/io/readchange.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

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

void printNote(const QString &message)
{
    err() << "Note: " << message << '\n';
    err().flush();
}

QString counted(qsizetype count, const char *singular, const char *plural)
{
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? singular : plural);
}

bool standardInputIsTerminal()
{
#ifdef Q_OS_WIN
    // _isatty() is also true for the NUL device; only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#elif defined(Q_OS_UNIX)
    return isatty(STDIN_FILENO) == 1;
#else
    return false;
#endif
}
