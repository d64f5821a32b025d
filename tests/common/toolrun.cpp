/*
 * Runs the tool as a child process and compares its output, exit code and files with what a test
 * expects. runToolCaseAndCompareFiles() builds on runToolCase(), which fills a temporary folder
 * and calls runTool(), which in turn repeats runToolOnce() while the process fails to start.
 * Differences are recorded with QTest but do not leave the calling test function, so a caller that
 * goes on must first ask QTest::currentTestFailed(). startTool() stands apart and hands over a
 * process without waiting for it.
 */
#include "common/toolrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

int toolRunTimeout()
{
    // A run may take as long as the test function that waits for it, which QTest ends after
    // QTEST_FUNCTION_TIMEOUT milliseconds (five minutes when unset): with every core busy a run
    // under wine takes several times what it takes alone, and a slow run is no failure.
    // INIBALE_TEST_TOOL_TIMEOUT, in seconds, sets it for a whole run of the suite.
    static const int milliseconds = [] {
        // The environment is read at the first call alone; later changes to it have no effect. A
        // value that is not a number, zero or negative counts as not given and passes the choice
        // on to the next source.
        bool given = false;
        const int seconds = qEnvironmentVariableIntValue("INIBALE_TEST_TOOL_TIMEOUT", &given);
        // The cap comes before the multiplication, which would otherwise overflow: INT_MAX / 1000
        // is 2147483 seconds, and 2147483000 milliseconds still fit an int.
        if (given && seconds > 0)
            return std::min(seconds, INT_MAX / 1000) * 1000;
        const int functionTimeout = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &given);
        if (given && functionTimeout > 0)
            return functionTimeout;
        return 5 * 60 * 1000;
    }();
    return milliseconds;
}

namespace {

ToolResult runToolOnce(const QString &workDir, const QStringList &args, const RunLimits &limits)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProgram(QStringLiteral(INIBALE_TOOL));
    process.setArguments(args);
    // Null and empty input differ. Null gives the tool the null device, while an empty array that
    // is not null gives it a pipe that is closed with nothing written.
    if (limits.standardInput.isNull())
        process.setStandardInputFile(QProcess::nullDevice());
    // With the output sent to a file, nothing comes through the pipe and result.out stays empty.
    if (!limits.standardOutputFile.isEmpty())
        process.setStandardOutputFile(limits.standardOutputFile);
#ifdef Q_OS_UNIX
    const qint64 fileSize = limits.fileSize;
    const qint64 addressSpace = limits.addressSpace;
    // The modifier runs in the child, after the fork and before the tool takes its place, so the
    // limits do not touch the test process.
    process.setChildProcessModifier([fileSize, addressSpace] {
        if (fileSize >= 0) {
            // A negative size means no limit, but 0 is a real one. The ignored signal stays
            // ignored in the tool, so a write beyond the limit fails there with an error and does
            // not end the process.
            const rlimit limit = {rlim_t(fileSize), rlim_t(fileSize)};
            ::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (addressSpace >= 0) {
            const rlimit limit = {rlim_t(addressSpace), rlim_t(addressSpace)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
    });
#endif
    process.start();
    if (!limits.standardInput.isNull()) {
        process.write(limits.standardInput);
        // Closing the channel gives the tool its end of input; without it, a tool that reads to
        // the end would wait until the timeout.
        process.closeWriteChannel();
    }
    ToolResult result;
    // This is false after the timeout and also when the process did not start; failedToStart tells
    // the two apart.
    result.finished = process.waitForFinished(toolRunTimeout());
    if (!result.finished)
        process.kill();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A crash leaves no exit code of its own and is given as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.failedToStart = process.error() == QProcess::FailedToStart;
    if (!result.finished)
        result.problem = process.errorString();
    return result;
}

} // namespace

ToolResult runTool(const QString &workDir, const QStringList &args, const RunLimits &limits)
{
    // Under wine on a loaded machine, starting a process now and then fails outright; a run that
    // never started has done nothing, so it is tried again, a few times.
    ToolResult result;
    // A run that started is not repeated, even after a timeout, since it may have changed files
    // already. After three failed starts the last result is returned.
    for (int attempt = 0; attempt < 3; ++attempt) {
        result = runToolOnce(workDir, args, limits);
        if (!result.failedToStart)
            break;
    }
    return result;
}

// The caller owns the process and has to wait for it. Destroying the QProcess kills a tool that
// still runs. Unlike runTool(), this does not try a failed start again.
std::unique_ptr<QProcess> startTool(const QString &workDir, const QStringList &args)
{
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(workDir);
    process->setProgram(QStringLiteral(INIBALE_TOOL));
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    return process;
}

// A copy written out by hand and not asked from the tool, so a change to one text does not reach
// the other.
QByteArray helpText()
{
    return "Inibale 1.2\n"
           "Extract and pack UDK/UE3 coalesced Config/Localization files\n\n"
           "Usage:\n"
           "  inibale <command> [arguments]\n\n"
           "Commands:\n"
           "  list <file>                                  List files in archive\n"
           "  info <file>                                  Show archive metadata\n"
           "  unpack <file> [output_dir]                   Extract all INI files\n"
           "  pack <input_dir> <output_file>               Pack directory into coalesced file\n"
           "  extract <file> <index|name> [output]         Extract single file\n"
           "  get <file> <entry> <section> <key>           Print the values of a key\n"
           "  find <file> <text> [--entry <entry>] [--section <section>] [--key]\n"
           "                                               Print every pair whose key or value holds a text\n"
           "  set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n"
           "                                               Give a key one value\n"
           "  diff [--ignore-line-breaks] <old> <new> [-o <patch>]\n"
           "                                               Write the patch from one archive to another\n"
           "  apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n"
           "                                               Apply patches to an archive\n"
           "  po <file> [--language <LANG>] [--translation <file>] [-o <po>]\n"
           "                                               Write a language's strings as a PO file\n"
           "  translate <file> (<po>... | --pseudo) [--language <LANG>] [-n, --dry-run] [-b, --backup] [-o <output>]\n"
           "                                               Write a PO file's translations into an archive\n\n"
           "Options:\n"
           "  -h, --help                                   Show this help message\n"
           "  -v, --version                                Show version\n\n"
           "Drag & Drop:\n"
           "  Drag a coalesced file onto exe               Extracts to ./<name>_<ext>/\n"
           "  Drag a folder onto exe                       Packs to ./<name>.<ext>\n"
           "  (folder coalesced_ini -> coalesced.ini)\n"
           "  Drag a coalesced file and patches onto exe   Applies them, keeping <file>.orig\n";
}

std::unique_ptr<QTemporaryDir> runToolCase(const ToolCase &c, const RunLimits &limits)
{
    // The folder is deleted with this object. Returning it lets the caller look at the files after
    // the run, and it is returned after a failure too, so the pointer is never null.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid() || !createFiles(dir->path(), c.files)) {
        // qFail() records the failure and comes back, so the return has to follow.
        QTest::qFail("cannot set up the test directory", __FILE__, __LINE__);
        return dir;
    }
    const ToolResult result = runTool(dir->path(), c.args, limits);
    // The system tells a process its working directory with links resolved. If the temporary
    // folder lies behind a link, dir->path() would not match what the tool prints.
    const QByteArray cwd = QFile::encodeName(QDir(dir->path()).canonicalPath());
    QByteArray out = c.out;
    QByteArray err = c.err;
    out.replace("%CWD%", cwd);
    err.replace("%CWD%", cwd);
    // Checked before the comparisons, since the output and exit code of an unfinished run mean
    // nothing.
    if (!result.finished) {
        QTest::qFail(qPrintable(QStringLiteral("the tool did not finish (%1)").arg(result.problem)), __FILE__, __LINE__);
        return dir;
    }
    // Stop at the first difference, as QCOMPARE would.
    (void)(QTest::qCompare(result.err, err, "stderr", "expected stderr", __FILE__, __LINE__)
           && QTest::qCompare(result.out, out, "stdout", "expected stdout", __FILE__, __LINE__)
           && QTest::qCompare(result.exitCode, c.exitCode, "exit code", "expected exit code", __FILE__, __LINE__));
    return dir;
}

void runToolCaseAndCompareFiles(const ToolCase &c, const QStringList &tree, const Files &written, const RunLimits &limits)
{
    const auto dir = runToolCase(c, limits);
    if (QTest::currentTestFailed())
        return;
    // The tree must name the input files and folders as well, since the whole folder is listed.
    if (!QTest::qCompare(listTree(dir->path()), tree, "listTree()", "tree", __FILE__, __LINE__))
        return;
    // Contents are compared for the paths in written alone. A null array equals an empty one, so
    // it is the tree comparison above that notices an absent file where empty content is expected.
    for (auto it = written.begin(); it != written.end(); ++it) {
        if (!QTest::qCompare(readFile(dir->filePath(it.key())), it.value(), qPrintable(it.key()), "expected content",
                             __FILE__, __LINE__)) {
            return;
        }
    }
}
