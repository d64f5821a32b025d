#include "cli/consolesession.h"

#include "cli/closeprompt.h"
#include "cli/console.h"

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// True for a console handle only: _isatty() is also true for the NUL device.
bool isConsole(DWORD standardHandle)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(standardHandle), &mode) != 0;
}

} // namespace
#elif defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A standard stream the caller closed leaves its descriptor free, and the next file the tool
// opens (a lock, an output) would take it: the status lines would go into that file. Each is held
// by the null device opened the other way, so that its reads or writes fail as on a closed one
// ("Bad file descriptor") and no file of the tool's gets its number.
void holdClosedStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", (descriptor == 0 ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
        if (held >= 0 && held != descriptor) {
            ::dup2(held, descriptor);
            ::close(held);
        }
    }
}

} // namespace
#endif

ConsoleSession::ConsoleSession()
{
#ifdef Q_OS_UNIX
    holdClosedStandardStreams();
#endif
#ifdef Q_OS_WIN
    // Text mode would turn every "\n" into "\r\n", also in an entry written to standard output.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
        m_previousOutputCodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
    }
#endif
}

ConsoleSession::~ConsoleSession()
{
#ifdef Q_OS_WIN
    // The code page belongs to the console, which outlives the tool in a shell's window.
    if (m_previousOutputCodePage != 0)
        SetConsoleOutputCP(m_previousOutputCodePage);
#endif
}

void ConsoleSession::holdWindowIfOwn(const QStringList &arguments)
{
#ifdef Q_OS_WIN
    ConsoleFacts console;
    DWORD processes[2];
    console.processCount = GetConsoleProcessList(processes, 2);
    console.inputIsConsole = isConsole(STD_INPUT_HANDLE);
    console.outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
    if (!waitBeforeClosing(arguments, console))
        return;
    out() << closePrompt;
    out().flush();
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
#else
    Q_UNUSED(arguments);
#endif
}
