#pragma once

#include <QByteArray>
#include <QString>
#include <QMap>
#include <QMetaType>
#include <QStringList>

#include <memory>

// Runs the built tool as a user would, and looks at what it left on disk.

struct ToolResult
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    bool finished = false;
};

struct RunLimits
{
    /// RLIMIT_FSIZE for the tool, with SIGXFSZ ignored so writes fail instead; -1 for none.
    qint64 fileSize = -1;
    /// RLIMIT_AS for the tool; -1 for none.
    qint64 addressSpace = -1;
    /// When set, the tool's standard output goes to this file instead of a pipe.
    QString standardOutputFile;
};

/// Runs the tool with args in workDir and waits (at most a minute) for it to end.
ToolResult runTool(const QString &workDir, const QStringList &args, const RunLimits &limits = RunLimits());

/// The help text, byte for byte, as the tool prints it.
QByteArray helpText();

bool writeFile(const QString &path, const QByteArray &bytes);
/// The file's bytes, or a null QByteArray when it cannot be read.
QByteArray readFile(const QString &path);
/// Every file and directory below dir, as sorted relative paths; directories end in "/".
QStringList listTree(const QString &dir);
/// The SHA-256 of the file at path, in hex.
QByteArray sha256(const QString &path);

/// Lowers this process's file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) until destroyed,
/// so that writes beyond it fail as on a full disk. Does nothing where there is no such limit.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(qint64 bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;

private:
    quint64 m_previous = 0;
    bool m_active = false;
};

/// Makes a FIFO at path; false where FIFOs do not exist.
bool makeFifo(const QString &path);
/// True when path (links followed) is a FIFO.
bool isFifo(const QString &path);

/// Files to create for a test: relative path to content; a path ending in "/" is a directory.
using Files = QMap<QString, QByteArray>;
/// Creates files below root, with the directories they need.
bool createFiles(const QString &root, const Files &files);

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
void runToolCaseAndCompareFiles(const ToolCase &c, const QStringList &tree, const Files &written);
