#include "cli/console.h"

#include "archive/commandfiles.h"

#include <QIODevice>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

constexpr int standardOutputDescriptor = 1;

// Standard output, written through its descriptor so that a failed write is seen with the
// system's reason. The first failure is kept and everything after it is dropped: a listing with
// a hole in it, or one that only stops, would look complete.
class StandardOutputDevice : public QIODevice
{
public:
    StandardOutputDevice() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    // The errno of the first write that failed, or 0.
    int failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        for (qint64 done = 0; done < size && m_failure == 0;) {
            const unsigned part = unsigned(qMin(size - done, qint64(INT_MAX)));
#ifdef Q_OS_WIN
            const qint64 written = _write(standardOutputDescriptor, data + done, part);
#else
            const qint64 written = ::write(standardOutputDescriptor, data + done, part);
#endif
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                m_failure = written < 0 ? errno : ENOSPC;
            else
                done += written;
        }
        // Told the bytes went out, the stream goes on as if they had; failure() says otherwise.
        return size;
    }

private:
    int m_failure = 0;
};

StandardOutputDevice &standardOutput()
{
    static StandardOutputDevice device;
    return device;
}

} // namespace

QTextStream &out()
{
    static QTextStream stream(&standardOutput());
    return stream;
}

void writeOutBytes(const QByteArray &bytes)
{
    out().flush();
    standardOutput().write(bytes);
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
    const bool changed = CommandFiles::anyChangedWhileRead();
    if (changed && changeSaid)
        return;
    changeSaid = changed;
    err() << "Error: " << (changed ? CommandFiles::changedWhileReadMessage() : message) << '\n';
    err().flush();
}

void printWarning(const QString &message)
{
    // What a warning would say of the bytes of a file that changed while it was read, the change
    // explains.
    if (CommandFiles::anyChangedWhileRead())
        return;
    err() << "Warning: " << message << '\n';
    err().flush();
}

void silenceQtMessages()
{
    // Replaces Qt's default handler for the whole process; a fatal message still aborts, but
    // without its text.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

int finishStandardOutput(int exitCode, int failureCode)
{
    static bool said = false;
    out().flush();
    const int failure = standardOutput().failure();
    // A reader that quit (`inibale list x | head -1`) took what it wanted: that is no failure.
    // Where the signal of a closed pipe is not ignored, it ends the tool before the write returns.
    if (failure == 0 || failure == EPIPE || said)
        return exitCode;
    said = true;
#ifdef Q_OS_WIN
    // qt_error_string() takes a Windows error code there, not the C library's errno.
    const QString cause = QString::fromLocal8Bit(std::strerror(failure));
#else
    const QString cause = qt_error_string(failure);
#endif
    printError(CommandFiles::unwritableStandardOutputMessage(cause));
    return failureCode;
}

bool standardOutputIsTerminal()
{
#ifdef Q_OS_WIN
    // _isatty() is true for the NUL device too; only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#elif defined(Q_OS_UNIX)
    return ::isatty(standardOutputDescriptor) == 1;
#else
    return false;
#endif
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
