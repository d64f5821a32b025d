#pragma once

#include <QStringList>

/// What the tool can tell about the console it runs in (all false or zero where there is none).
struct ConsoleFacts
{
    /// How many processes share the console window, the tool included (0: no console).
    unsigned processCount = 0;
    /// Standard input, output and error are that console, not a pipe or a file.
    bool inputIsConsole = false;
    bool outputIsConsole = false;
};

/// The last line the tool prints before waiting when waitBeforeClosing() says so.
inline constexpr char closePrompt[] = "Press Enter to close this window.\n";

/// Whether the tool should end by printing closePrompt and waiting for Enter: only when it was
/// started the way Explorer starts it, by a double-click (no argument) or a drop (the full path of
/// the dropped item first, which no command word is), and the console window was made for it alone,
/// so that it would close before the user could read a line. From a shell (which shares the
/// console), a pipe, a file or a test it never waits.
bool waitBeforeClosing(const QStringList &arguments, const ConsoleFacts &console);
