#include "common/archivebytes.h"
#include "common/files.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <vector>

// An archive, or a folder's file, that another program cuts shorter while the tool reads it, a
// real race at a few moments after the tool opened it: each run either finished before the cut
// (the result of a run on the whole file) or fails with "File changed while it was read" and its
// code for failure, its output file as it was. Never a signal, whether the tool reads the file or
// looks at it through a mapping.

#ifdef Q_OS_LINUX
namespace {

const QString archiveName = QStringLiteral("game.bin");
// What an output file holds before a run, and still holds after a failed one.
const QByteArray oldOutput = "old";

// A flat archive of 24 MB: its last entry holds [Last] K=v.
QByteArray flatArchive()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    const QByteArray filler = QByteArray(12000, 'x');
    for (int i = 0; i < 2000; ++i) {
        const QByteArray name = "..\\..\\UDKGame\\Config\\File" + QByteArray::number(i) + ".ini";
        entries.append({name, "[S]\nK=" + QByteArray::number(i) + "\nFill=" + filler + "\n[Last]\nK=v\n"});
    }
    return ArchiveBytes::archive(entries);
}

// A sectioned archive of about 24 MB, of the same shape.
QByteArray sectionedArchive()
{
    using namespace SectionedBytes;
    QList<SectionedFile> files;
    const QString filler(40, u'y');
    for (int i = 0; i < 200; ++i) {
        SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\File%1.ini").arg(i)), {}};
        for (int s = 0; s < 40; ++s) {
            SectionedSection section{wide(QStringLiteral("S%1").arg(s)), {}};
            for (int p = 0; p < 16; ++p)
                section.pairs.append(pair(QStringLiteral("K%1").arg(p), filler + QString::number(p)));
            file.sections.append(section);
        }
        file.sections.append({wide(QStringLiteral("Last")), {pair(QStringLiteral("K"), QStringLiteral("v"))}});
        files.append(file);
    }
    return archive(files, Order::Big);
}

struct Command
{
    const char *tag;
    QStringList args;
    // The file it writes, which holds oldOutput before the run; empty for none.
    QString output;
    int failure = 1;
};

QList<Command> commands(const QString &lastEntry)
{
    return {
        {"list", {"list", archiveName}, {}, 1},
        {"info", {"info", archiveName}, {}, 1},
        {"get", {"get", archiveName, lastEntry, "Last", "K"}, {}, 1},
        {"find", {"find", archiveName, "v", "--section", "Last"}, {}, 2},
        {"extract", {"extract", archiveName, lastEntry, "out.ini"}, "out.ini", 1},
        {"set -o", {"set", archiveName, lastEntry, "Last", "K", "w", "-o", "out.bin"}, "out.bin", 1},
        {"apply -o", {"apply", archiveName, "fix.patch", "-o", "out.bin"}, "out.bin", 1},
        {"diff -o", {"diff", archiveName, "other.bin", "-o", "out.patch"}, "out.patch", 2},
        {"unpack", {"unpack", archiveName, "out"}, {}, 1},
    };
}

// What a run printed, returned and left in its output file.
struct Outcome
{
    bool signalled = false;
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    QByteArray output;
};

// True once the process has the archive in dir open.
bool hasOpen(qint64 pid, const QString &archivePath)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == archivePath)
            return true;
    }
    return false;
}

// A run in its own folder, of the archive and the files the commands read and write.
struct Run
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> process;

    // A run a failed check left behind is ended before its folder goes.
    ~Run()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished();
        }
    }
};

bool prepare(Run *run, const Files &files, const Command &command)
{
    run->dir = std::make_unique<QTemporaryDir>();
    if (!run->dir->isValid() || !createFiles(run->dir->path(), files))
        return false;
    return command.output.isEmpty() || writeFile(run->dir->filePath(command.output), oldOutput);
}

Outcome finish(Run &run, const Command &command)
{
    Outcome outcome;
    if (!run.process->waitForFinished(60000))
        run.process->kill();
    outcome.signalled = run.process->exitStatus() != QProcess::NormalExit;
    outcome.out = run.process->readAllStandardOutput();
    // unpack names the folder it wrote.
    outcome.out.replace(QFile::encodeName(QDir(run.dir->path()).canonicalPath()), "%CWD%");
    outcome.err = run.process->readAllStandardError();
    outcome.exitCode = run.process->exitCode();
    if (!command.output.isEmpty())
        outcome.output = readFile(run.dir->filePath(command.output));
    return outcome;
}

// Runs each command on files as they are, then on files whose file cut is cut to an eighth at once
// after the tool opened it and a few milliseconds later: each run must either give the result of
// the first or fail with "File changed while it was read: <cut>" and its code for failure, its
// output as it was. Check QTest::currentTestFailed() after.
void race(const QList<Command> &all, const Files &files, const QString &cut)
{
    const QByteArray changedLine = "Error: File changed while it was read: " + cut.toUtf8() + "\n";
    const qint64 cutSize = files.value(cut).size() / 8;
    std::vector<Outcome> whole;
    {
        std::vector<Run> runs(size_t(all.size()));
        for (qsizetype i = 0; i < all.size(); ++i) {
            QVERIFY(prepare(&runs[size_t(i)], files, all.at(i)));
            runs[size_t(i)].process = startTool(runs[size_t(i)].dir->path(), all.at(i).args);
        }
        for (qsizetype i = 0; i < all.size(); ++i) {
            whole.push_back(finish(runs[size_t(i)], all.at(i)));
            QVERIFY2(!whole.back().signalled && whole.back().exitCode < all.at(i).failure, all.at(i).tag);
        }
    }
    for (const int delay : {0, 4}) {
        std::vector<Run> runs(size_t(all.size()));
        for (qsizetype i = 0; i < all.size(); ++i)
            QVERIFY(prepare(&runs[size_t(i)], files, all.at(i)));
        for (qsizetype i = 0; i < all.size(); ++i) {
            Run &run = runs[size_t(i)];
            const QString cutPath = QFileInfo(run.dir->filePath(cut)).canonicalFilePath();
            run.process = startTool(run.dir->path(), all.at(i).args);
            QElapsedTimer waited;
            waited.start();
            while (!hasOpen(run.process->processId(), cutPath) && run.process->state() != QProcess::NotRunning
                   && waited.elapsed() < 10000) {
                QThread::usleep(200);
            }
            QThread::msleep(ulong(delay));
            QFile file(cutPath);
            QVERIFY(file.resize(cutSize));
        }
        for (qsizetype i = 0; i < all.size(); ++i) {
            const Command &command = all.at(i);
            const Outcome outcome = finish(runs[size_t(i)], command);
            const QByteArray context = QByteArray(command.tag) + ", " + QByteArray::number(delay) + " ms: " + outcome.err;
            QVERIFY2(!outcome.signalled, context.constData());
            if (outcome.err == changedLine) {
                QVERIFY2(outcome.exitCode == command.failure, context.constData());
                if (!command.output.isEmpty())
                    QVERIFY2(outcome.output == oldOutput, context.constData());
                continue;
            }
            const Outcome &expected = whole[size_t(i)];
            QVERIFY2(outcome.err == expected.err && outcome.exitCode == expected.exitCode, context.constData());
            QVERIFY2(outcome.out == expected.out && outcome.output == expected.output, context.constData());
        }
    }
}

} // namespace
#endif

class TestChangedWhileRead : public QObject
{
    Q_OBJECT

private slots:
    void cutWhileRead_data();
    void cutWhileRead();
    void folderFileCutWhileRead();
};

void TestChangedWhileRead::cutWhileRead_data()
{
#ifndef Q_OS_LINUX
    QSKIP("the moment the tool opens the archive is told by /proc");
#else
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("lastEntry");
    QTest::newRow("flat") << flatArchive() << QStringLiteral("1999");
    QTest::newRow("sectioned") << sectionedArchive() << QStringLiteral("199");
#endif
}

void TestChangedWhileRead::cutWhileRead()
{
#ifdef Q_OS_LINUX
    QFETCH(QByteArray, archive);
    QFETCH(QString, lastEntry);
    // The archive diff compares with, and the patch apply reads.
    Files files{{archiveName, archive}, {"other.bin", archive}};
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(archiveName), archive));
        const ToolResult set = runTool(dir.path(), {"set", archiveName, lastEntry, "Last", "K", "w", "-o", "changed.bin"});
        QCOMPARE(set.exitCode, 0);
        const ToolResult diff = runTool(dir.path(), {"diff", archiveName, "changed.bin", "-o", "fix.patch"});
        QCOMPARE(diff.exitCode, 1);
        files.insert(QStringLiteral("fix.patch"), readFile(dir.filePath(QStringLiteral("fix.patch"))));
    }
    race(commands(lastEntry), files, archiveName);
#endif
}

// A file of an unpacked folder, large enough to be copied into the archive from file to file,
// cut while pack, or get or find of the folder, reads it.
void TestChangedWhileRead::folderFileCutWhileRead()
{
#ifndef Q_OS_LINUX
    QSKIP("the moment the tool opens the file is told by /proc");
#else
    const QByteArray content = "[S]\nK=v\nFill=" + QByteArray(24 << 20, 'x') + "\n";
    const QString big = QStringLiteral("in/UDKGame/Config/Big.ini");
    const Files files{{big, content}, {"in/temp", "..\\..\\UDKGame\\Config\\Big.ini\n"}};
    const QList<Command> all = {
        {"pack", {"pack", "in", "out.bin"}, "out.bin", 1},
        {"get", {"get", "in", "0", "S", "K"}, {}, 1},
        {"find", {"find", "in", "v", "--section", "S"}, {}, 2},
    };
    race(all, files, big);
#endif
}

QTEST_GUILESS_MAIN(TestChangedWhileRead)
#include "tst_changedwhileread.moc"
