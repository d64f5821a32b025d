#pragma once

#include <QStringList>

/// Sets up standard output and error for the tool's own bytes while it lives, and undoes what it
/// changed in the console when destroyed. On Windows the streams are switched to binary mode (a
/// line ends in "\n", and extract to standard output passes an entry's bytes unchanged) and a
/// console's output code page is set to UTF-8, so that non-ASCII names show as written; pipes and
/// files get UTF-8 on every platform. Elsewhere it does nothing.
class ConsoleSession
{
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession &) = delete;
    ConsoleSession &operator=(const ConsoleSession &) = delete;

    /// When the tool was started by a drop or a double-click into a console window of its own
    /// (see waitBeforeClosing()), prints the close prompt and waits for Enter.
    void holdWindowIfOwn(const QStringList &arguments);

private:
    unsigned m_previousOutputCodePage = 0;
};
