#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

using ArchiveBytes::archive;

// A folder that an unpack or an edit left part way is never read as whole: an unpack's is refused
// until an unpack finishes, an edit's is finished or taken back by the next command.

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\n";
const QByteArray unfinished = "Error: Not an unpacked folder: f (an unpack did not finish; unpack it again)\n";
const Files unpacked{{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}};
const Files unpacking = withFiles(unpacked, {{"f/temp.unpacking", "unpacking\n"}});

#ifndef Q_OS_WIN
// Entries each of which a patch can change, and the patch that changes every one.
QList<QPair<QByteArray, QByteArray>> numberedEntries(int count, const QByteArray &value)
{
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({"..\\..\\UDKGame\\Config\\Numbered" + QByteArray::number(i) + ".ini", "[S]\r\nK=" + value + "\r\n"});
    return entries;
}

QByteArray everyEntryPatch(int count)
{
    QByteArray patch = "inibale patch 1\n";
    for (int i = 0; i < count; ++i)
        patch += "=== ..\\..\\UDKGame\\Config\\Numbered" + QByteArray::number(i) + ".ini\n[S]\n-K=1\n+K=2\n";
    return patch;
}
#endif

// The archive the folder packs into, or a null array when pack refuses it: a folder with an order
// file only as an unfinished unpack.
QByteArray packed(const QString &workDir, const QString &folder)
{
    const ToolResult result = runTool(workDir, {"pack", folder, "packed.bin"});
    if (result.exitCode == 0)
        return readFile(workDir + "/packed.bin");
    const QByteArray expected = "Error: Not an unpacked folder: " + folder.toUtf8()
                              + " (an unpack did not finish; unpack it again)\n";
    if (QFileInfo::exists(workDir + "/" + folder + "/temp") && result.err != expected) {
        qWarning("pack: %s", result.err.constData());
        return QByteArray("refused otherwise");
    }
    return QByteArray();
}

#ifndef Q_OS_WIN
// Kills the run of args in workDir after delay, and waits for it to end.
void runAndKill(const QString &workDir, const QStringList &args, int delayMicroseconds)
{
    const auto process = startTool(workDir, args);
    QVERIFY(process->waitForStarted());
    QThread::usleep(unsigned(delayMicroseconds));
    process->kill();
    QVERIFY(process->waitForFinished());
}

// How long a whole run of args takes, in microseconds: the kills fall within it.
int runLength(const QString &workDir, const QStringList &args)
{
    QElapsedTimer timer;
    timer.start();
    const auto process = startTool(workDir, args);
    process->waitForFinished();
    return int(timer.nsecsElapsed() / 1000);
}
#endif

} // namespace

class TestUnfinishedFolders : public QObject
{
    Q_OBJECT

private slots:
    void unfinishedUnpackIsRefused_data();
    void unfinishedUnpackIsRefused();
    void unpackFinishesAnUnfinishedFolder();
    void skippedEntriesStillFinishTheUnpack();
    void unpackDropsAStoppedEdit();
    void stoppedEditIsFinished_data();
    void stoppedEditIsFinished();
    void stagingEditIsTakenBack();
    void readerWaitsForTheEditPuttingItsFilesInPlace();
    void folderThatCannotBeFinishedIsNotRead();
    void linkInsideTheFolderKeepsPointingAtItsFile();
    void journalThatCannotBeActedOn_data();
    void journalThatCannotBeActedOn();
    void killedUnpack_data();
    void killedUnpack();
    void killedEdit_data();
    void killedEdit();
};

void TestUnfinishedFolders::unfinishedUnpackIsRefused_data()
{
    QTest::addColumn<ToolCase>("c");
    const Files withPatch = withFiles(unpacking, {{"p.patch", "inibale patch 1\n=== " + gameName + "\n[Engine.GameInfo]\n"
                                                              "-MaxPlayers=16\n+MaxPlayers=32\n"},
                                                  {"x.ini", archive({{gameName, game}})}});
    QTest::newRow("pack") << ToolCase{unpacking, {"pack", "f", "out.bin"}, "", unfinished, 1};
    QTest::newRow("extract") << ToolCase{unpacking, {"extract", "f", "0", "out.ini"}, "", unfinished, 1};
    QTest::newRow("get") << ToolCase{unpacking, {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"}, "", unfinished, 1};
    QTest::newRow("set") << ToolCase{unpacking, {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"}, "", unfinished, 1};
    QTest::newRow("apply") << ToolCase{withPatch, {"apply", "f", "p.patch"}, "", unfinished, 1};
    QTest::newRow("apply -n") << ToolCase{withPatch, {"apply", "-n", "f", "p.patch"}, "", unfinished, 1};
    QTest::newRow("find") << ToolCase{unpacking, {"find", "f", "Max"}, "", unfinished, 2};
    QTest::newRow("diff") << ToolCase{withPatch, {"diff", "x.ini", "f"}, "", unfinished, 2};
    QTest::newRow("unpack of the folder") << ToolCase{unpacking, {"unpack", "f", "g"}, "", unfinished, 1};
    // Killed before its order file was written: the folder is still not one to read.
    QTest::newRow("without an order file")
        << ToolCase{{{"f/temp.unpacking", "unpacking\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}},
                    {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"}, "", unfinished, 1};
}

void TestUnfinishedFolders::unfinishedUnpackIsRefused()
{
    QFETCH(ToolCase, c);
    const auto dir = runToolCase(c);
    for (auto it = c.files.cbegin(); it != c.files.cend(); ++it)
        QCOMPARE(readFile(dir->filePath(it.key())), it.value());
}

// An unpack over a folder whose unpack did not finish is the way out of it.
void TestUnfinishedFolders::unpackFinishesAnUnfinishedFolder()
{
    const QByteArray bytes = archive({{gameName, game}});
    const ToolCase c{withFiles(unpacking, {{"x.ini", bytes}}), {"unpack", "x.ini", "f"},
                     "Extracted 1 files (" + QByteArray::number(game.size()) + " bytes) to %CWD%/f\n", "", 0};
    const auto dir = runToolCase(c);
    QCOMPARE(listTree(dir->filePath("f")), (QStringList{"UDKGame/", "UDKGame/Config/", "UDKGame/Config/DefaultGame.ini", "temp"}));
    QCOMPARE(packed(dir->path(), "f"), bytes);
}

// An unpack that skipped an entry it could not write went through to its end: no mark stays.
void TestUnfinishedFolders::skippedEntriesStillFinishTheUnpack()
{
    const ToolCase c{{{"x.ini", archive({{"..\\Game", "x"}, {"..\\b.ini", "b"}})}, {"x_ini/Game/keep.ini", "k"}},
                     {"unpack", "x.ini"}, "Extracted 1 files (1 bytes) to %CWD%/x_ini\n",
                     "Error: Cannot write file: x_ini/Game (" + folderAsOutputReason() + ")\n", 1};
    const auto dir = runToolCase(c);
    QCOMPARE(listTree(dir->filePath("x_ini")), (QStringList{"Game/", "Game/keep.ini", "b.ini", "temp"}));
}

// An unpack rewrites the folder: an edit stopped before it is never put in place over its files.
void TestUnfinishedFolders::unpackDropsAStoppedEdit()
{
    const QByteArray bytes = archive({{gameName, game}});
    const Files files = withFiles(unpacked, {{"x.ini", bytes}, {"f/temp.journal", "replacing\n+UDKGame/Config/DefaultGame.ini\n"},
                                             {"f/UDKGame/Config/DefaultGame.ini.inibale-new", "[S]\r\nK=2\r\n"}});
    const ToolCase c{files, {"unpack", "x.ini", "f"},
                     "Extracted 1 files (" + QByteArray::number(game.size()) + " bytes) to %CWD%/f\n", "", 0};
    const auto dir = runToolCase(c);
    QCOMPARE(listTree(dir->filePath("f")), (QStringList{"UDKGame/", "UDKGame/Config/", "UDKGame/Config/DefaultGame.ini", "temp"}));
    QCOMPARE(packed(dir->path(), "f"), bytes);
}

void TestUnfinishedFolders::stoppedEditIsFinished_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("get") << QStringList{"get", "f", "1", "S", "K"} << QByteArray("2\n") << 0;
    QTest::newRow("extract") << QStringList{"extract", "f", "1", "out.ini"} << QByteArray() << 0;
    QTest::newRow("pack") << QStringList{"pack", "f", "out.bin"} << QByteArray() << 0;
    QTest::newRow("find") << QStringList{"find", "f", "Max", "--key"} << QByteArray() << 0;
    QTest::newRow("set") << QStringList{"set", "f", "1", "S", "K", "3"} << QByteArray() << 0;
}

// The journal says every new file was whole: the files still staged are put in place, the
// removed one goes, and the command reads the whole edit.
void TestUnfinishedFolders::stoppedEditIsFinished()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    const QByteArray newName = "..\\..\\UDKGame\\Config\\New.ini";
    const QByteArray changed = "[Engine.GameInfo]\r\nMaxPlayers=32\r\n";
    QTemporaryDir dir;
    // Stopped after the order file was put in place, before the new entry's file was.
    QVERIFY(createFiles(dir.path(), {{"f/temp", gameName + "\n" + newName + "\n"},
                                     {"f/temp.journal", "replacing\n+UDKGame/Config/DefaultGame.ini\n+UDKGame/Config/New.ini\n"
                                                        "+temp\n-UDKGame/Config/Old.ini\n"},
                                     {"f/UDKGame/Config/DefaultGame.ini", game},
                                     {"f/UDKGame/Config/DefaultGame.ini.inibale-new", changed},
                                     {"f/UDKGame/Config/New.ini.inibale-new", "[S]\r\nK=2\r\n"},
                                     {"f/UDKGame/Config/Old.ini", "[S]\r\nK=1\r\n"}}));
    const ToolResult result = runTool(dir.path(), args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, exitCode);
    if (!out.isEmpty())
        QCOMPARE(result.out, out);
    QStringList tree{"UDKGame/", "UDKGame/Config/", "UDKGame/Config/DefaultGame.ini", "UDKGame/Config/New.ini", "temp"};
    QCOMPARE(listTree(dir.filePath("f")), tree);
    QCOMPARE(readFile(dir.filePath("f/UDKGame/Config/DefaultGame.ini")), changed);
    if (args.first() != "set")
        QCOMPARE(readFile(dir.filePath("f/UDKGame/Config/New.ini")), QByteArray("[S]\r\nK=2\r\n"));
}

// Stopped while the new files were being written: they go, and the folder is as it was.
void TestUnfinishedFolders::stagingEditIsTakenBack()
{
    const Files before = withFiles(unpacked, {{"f/UDKGame/Config/Other.ini", "[S]\r\nK=1\r\n"}});
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), withFiles(before, {{"f/temp.journal", "staging\n+UDKGame/Config/DefaultGame.ini\n"
                                                                          "+UDKGame/Config/Other.ini\n"},
                                                       {"f/UDKGame/Config/DefaultGame.ini.inibale-new", "[Engine.Gam"}})));
    const ToolResult result = runTool(dir.path(), {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("16\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(listTree(dir.filePath("f")),
             (QStringList{"UDKGame/", "UDKGame/Config/", "UDKGame/Config/DefaultGame.ini", "UDKGame/Config/Other.ini", "temp"}));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
}

// A journal while another process holds the lock is an edit putting its files in place: a reader
// waits for it, and reads the whole edit.
void TestUnfinishedFolders::readerWaitsForTheEditPuttingItsFilesInPlace()
{
    const QByteArray changed = "[Engine.GameInfo]\r\nMaxPlayers=32\r\n";
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), withFiles(unpacked, {{"f/temp.journal", "replacing\n+UDKGame/Config/DefaultGame.ini\n"},
                                                         {"f/UDKGame/Config/DefaultGame.ini.inibale-new", changed}})));
    QLockFile held(dir.filePath(QStringLiteral("f/temp.lock")));
    QVERIFY(held.tryLock(0));
    const auto run = startTool(dir.path(), {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"});
    QVERIFY(run->waitForStarted(30000));
    QVERIFY(!run->waitForFinished(500));
    QVERIFY(QFile::remove(dir.filePath("f/UDKGame/Config/DefaultGame.ini")));
    QVERIFY(QFile::rename(dir.filePath("f/UDKGame/Config/DefaultGame.ini.inibale-new"),
                          dir.filePath("f/UDKGame/Config/DefaultGame.ini")));
    QVERIFY(QFile::remove(dir.filePath("f/temp.journal")));
    held.unlock();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->readAllStandardError(), QByteArray());
    QCOMPARE(run->readAllStandardOutput(), QByteArray("32\n"));
    QCOMPARE(run->exitCode(), 0);
}

// A folder the user may only read cannot be finished: it is not read half edited either.
void TestUnfinishedFolders::folderThatCannotBeFinishedIsNotRead()
{
#ifndef Q_OS_UNIX
    QSKIP("permissions of another user need a Unix system");
#else
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run as another user");
    const Files files = withFiles(unpacked, {{"f/temp.journal", "replacing\n+UDKGame/Config/DefaultGame.ini\n"},
                                             {"f/UDKGame/Config/DefaultGame.ini.inibale-new", "[S]\r\nK=2\r\n"}});
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString &path : QStringList{".", "f", "f/UDKGame", "f/UDKGame/Config"})
        QVERIFY(QFile::setPermissions(dir.filePath(path), readable));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(QFile::setPermissions(dir.filePath(it.key()), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QProcess run;
    run.setWorkingDirectory(dir.path());
    run.setStandardInputFile(QProcess::nullDevice());
    run.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=nogroup", "--clear-groups", QStringLiteral(INIBALE_TOOL),
                                          "get", "f", "0", "Engine.GameInfo", "MaxPlayers"});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.readAllStandardError(), "Error: Cannot finish the last edit of the folder: f (" + qt_error_string(EACCES).toUtf8() + ")\n");
    QCOMPARE(run.readAllStandardOutput(), QByteArray());
    QCOMPARE(run.exitCode(), 1);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
#endif
}

// An entry's file that is a link to another file of the folder stays a link: the file it points
// to gets the new content, as it would written in place.
void TestUnfinishedFolders::linkInsideTheFolderKeepsPointingAtItsFile()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, no symbolic link");
#endif
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"f/temp", gameName + "\n"}, {"f/Real.ini", game}}));
    QVERIFY(QDir(dir.filePath("f")).mkpath("UDKGame/Config"));
    if (!QFile::link(dir.filePath("f/Real.ini"), dir.filePath("f/UDKGame/Config/DefaultGame.ini")))
        QSKIP("no symbolic links here");
    const ToolResult result = runTool(dir.path(), {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QFileInfo(dir.filePath("f/UDKGame/Config/DefaultGame.ini")).isSymLink());
    QCOMPARE(readFile(dir.filePath("f/Real.ini")), QByteArray("[Engine.GameInfo]\r\nMaxPlayers=32\r\n"));
    QCOMPARE(listTree(dir.filePath("f")),
             (QStringList{"Real.ini", "UDKGame/", "UDKGame/Config/", "UDKGame/Config/DefaultGame.ini", "temp"}));
}

void TestUnfinishedFolders::journalThatCannotBeActedOn_data()
{
    QTest::addColumn<QByteArray>("journal");
    QTest::newRow("cut short") << QByteArray("replacing\n+UDKGame/Config/Default");
    QTest::newRow("unknown state") << QByteArray("renaming\n+UDKGame/Config/DefaultGame.ini\n");
    QTest::newRow("a line of no step") << QByteArray("replacing\nUDKGame/Config/DefaultGame.ini\n");
    // Never a file outside the folder, whatever the journal says.
    QTest::newRow("outside the folder") << QByteArray("replacing\n+../outside.ini\n");
    QTest::newRow("absolute") << QByteArray("replacing\n-/outside.ini\n");
}

// A journal that does not read as the tool writes one is not acted on: the folder is not read.
void TestUnfinishedFolders::journalThatCannotBeActedOn()
{
    QFETCH(QByteArray, journal);
    const Files files = withFiles(unpacked, {{"f/temp.journal", journal}, {"outside.ini", "o"},
                                             {"outside.ini.inibale-new", "n"}});
    const ToolCase c{files, {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"}, "",
                     "Error: Cannot finish the last edit of the folder: f (temp.journal is damaged)\n", 1};
    const auto dir = runToolCase(c);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QCOMPARE(readFile(dir->filePath(it.key())), it.value());
}

void TestUnfinishedFolders::killedUnpack_data()
{
    QTest::addColumn<bool>("overExisting");
    QTest::newRow("into a new folder") << false;
    QTest::newRow("over an existing folder") << true;
}

// Killed at any moment, an unpack leaves a folder that packs into the archive it held before or
// the one unpacked, or that is refused as unfinished.
void TestUnfinishedFolders::killedUnpack()
{
#ifdef Q_OS_WIN
    QSKIP("killing a run at a moment needs signals");
#else
    QFETCH(bool, overExisting);
    Corpus::Shape oldShape;
    oldShape.entryCount = 1000;
    oldShape.averageContentSize = 200;
    Corpus::Shape newShape = oldShape;
    newShape.seed = 2;
    const QByteArray oldArchive = Corpus::gameArchive(oldShape);
    const QByteArray newArchive = Corpus::gameArchive(newShape);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old.bin"), oldArchive));
    QVERIFY(writeFile(dir.filePath("new.bin"), newArchive));
    const int length = runLength(dir.path(), {"unpack", "new.bin", "measured"});
    QCOMPARE(packed(dir.path(), "measured"), newArchive);
    QRandomGenerator random(overExisting ? 7 : 11);
    int refused = 0;
    for (int run = 0; run < 5; ++run) {
        const QString folder = QStringLiteral("f%1").arg(run);
        if (overExisting)
            QCOMPARE(runTool(dir.path(), {"unpack", "old.bin", folder}).exitCode, 0);
        runAndKill(dir.path(), {"unpack", "new.bin", folder}, int(random.bounded(length)));
        const QByteArray result = packed(dir.path(), folder);
        QVERIFY2(result.isNull() || result == newArchive || (overExisting && result == oldArchive),
                 qPrintable(QStringLiteral("run %1: %2 bytes").arg(run).arg(result.size())));
        refused += result.isNull() ? 1 : 0;
        // Unpacked again, the folder is whole.
        QCOMPARE(runTool(dir.path(), {"unpack", "new.bin", folder}).exitCode, 0);
        QCOMPARE(packed(dir.path(), folder), newArchive);
    }
    qInfo("%d of 5 killed unpacks left a folder that is refused", refused);
#endif
}

void TestUnfinishedFolders::killedEdit_data()
{
    QTest::addColumn<int>("entryCount");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("set") << 200 << QStringList{"set", "f", "7", "S", "K", "2"};
    QTest::newRow("apply of a patch to every entry") << 500 << QStringList{"apply", "f", "p.patch"};
}

// Killed at any moment, an edit of a folder leaves it to the next command either as it was or
// with the whole edit; the edit then runs again as on either.
void TestUnfinishedFolders::killedEdit()
{
#ifdef Q_OS_WIN
    QSKIP("killing a run at a moment needs signals");
#else
    QFETCH(int, entryCount);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("old.bin"), archive(numberedEntries(entryCount, "1"))));
    QVERIFY(writeFile(dir.filePath("p.patch"), everyEntryPatch(entryCount)));
    QCOMPARE(runTool(dir.path(), {"unpack", "old.bin", "f"}).exitCode, 0);
    const QByteArray oldArchive = packed(dir.path(), "f");
    // A sync's wait varies from run to run: the shorter of two runs bounds the kills.
    int length = runLength(dir.path(), args);
    const QByteArray newArchive = packed(dir.path(), "f");
    QCOMPARE(runTool(dir.path(), {"unpack", "old.bin", "f"}).exitCode, 0);
    length = qMin(length, runLength(dir.path(), args));
    QVERIFY(newArchive != oldArchive);
    QRandomGenerator random(entryCount);
    int edited = 0;
    for (int run = 0; run < 4; ++run) {
        QCOMPARE(runTool(dir.path(), {"unpack", "old.bin", "f"}).exitCode, 0);
        runAndKill(dir.path(), args, int(random.bounded(length)));
        const QByteArray result = packed(dir.path(), "f");
        QVERIFY2(result == oldArchive || result == newArchive,
                 qPrintable(QStringLiteral("run %1: %2 bytes").arg(run).arg(result.size())));
        QVERIFY(!QFileInfo::exists(dir.filePath("f/temp.journal")));
        edited += result == newArchive ? 1 : 0;
        const ToolResult again = runTool(dir.path(), args);
        QVERIFY2(again.exitCode == 0, again.err.constData());
        if (result == oldArchive || args.first() == "set")
            QCOMPARE(again.err, QByteArray());
        else
            QCOMPARE(again.err, QByteArray("Warning: Patch already applied: p.patch\n"));
        QCOMPARE(packed(dir.path(), "f"), newArchive);
    }
    qInfo("%d of 4 killed edits left the whole edit, the others none of it", edited);
#endif
}

QTEST_GUILESS_MAIN(TestUnfinishedFolders)
#include "tst_unfinishedfolders.moc"
