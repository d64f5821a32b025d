#include "cli/closeprompt.h"

#include "archive/io/windowspath.h"

bool waitBeforeClosing(const QStringList &arguments, const ConsoleFacts &console)
{
    if (console.processCount != 1 || !console.inputIsConsole || !console.outputIsConsole)
        return false;
    // Explorer passes dropped items by their full path; a relative path or a word was typed.
    return arguments.isEmpty() || WindowsPath::isAbsolute(arguments.first());
}
