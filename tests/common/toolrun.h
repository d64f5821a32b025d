#pragma once

#include "common/files.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <memory>

// Runs the built tool as a user would, and compares what it printed and left on disk.

struct ToolResult
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
    /// The process could not be started at all.
    bool failedToStart = false;
    /// QProcess's words for why the run did not finish.
    QString problem;
};

struct RunLimits
{
    /// RLIMIT_FSIZE for the tool, with SIGXFSZ ignored so writes fail instead; -1 for none.
    qint64 fileSize = -1;
    /// RLIMIT_AS for the tool; -1 for none.
    qint64 addressSpace = -1;
    /// When set, the tool's standard output goes to this file instead of a pipe.
    QString standardOutputFile;
    /// When not null, what the tool reads on standard input; else it reads the null device.
    QByteArray standardInput;
};

/// How long a test waits for one tool run, in milliseconds: as long as QTest gives the test
/// function (QTEST_FUNCTION_TIMEOUT), or INIBALE_TEST_TOOL_TIMEOUT seconds when that is set.
int toolRunTimeout();

/// Runs the tool with args in workDir and waits (at most toolRunTimeout()) for it to end.
ToolResult runTool(const QString &workDir, const QStringList &args, const RunLimits &limits = RunLimits());

/// Starts the tool with args in workDir, its standard input empty, without waiting: for runs at
/// once, or a run that waits on something the test holds.
std::unique_ptr<class QProcess> startTool(const QString &workDir, const QStringList &args);

/// The help text, byte for byte, as the tool prints it.
QByteArray helpText();
/// One end-to-end case: the files it starts from, the tool's arguments, and what it must print.
/// In expected output, "%CWD%" stands for the absolute path of the directory the tool runs in.
struct ToolCase
{
    Files files;
    QStringList args;
    QByteArray out;
    QByteArray err;
    int exitCode = 0;
};
Q_DECLARE_METATYPE(ToolCase)

/// Runs c in a fresh temporary directory (which it returns, still alive) and compares standard
/// output, standard error and exit code byte for byte. Check QTest::currentTestFailed() after.
std::unique_ptr<class QTemporaryDir> runToolCase(const ToolCase &c, const RunLimits &limits = RunLimits());

/// runToolCase, then compares every path below the directory with tree and the content of each
/// file in written.
void runToolCaseAndCompareFiles(const ToolCase &c, const QStringList &tree, const Files &written,
                                const RunLimits &limits = RunLimits());
