#include "cli/archivelock.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// The options, outputs and messages of set and apply hold for an unpacked folder as for an
// archive: a dry run writes nothing, -b keeps each file it changes as <file>.orig, edits in place
// take turns through <folder>/temp.lock, -o is refused, and load messages name the folder.

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\n";
const QByteArray engine = "[Engine.Engine]\r\nbSmoothFrameRate=true\r\nMaxSmoothedFrameRate=62\r\n";
const QByteArray fpsEngine = "[Engine.Engine]\r\nbSmoothFrameRate=true\r\nMaxSmoothedFrameRate=120\r\n";
const QByteArray order = gameName + "\n" + engineName + "\n";

const QByteArray fpsPatch = "inibale patch 1\n"
                            "=== ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                            "[Engine.Engine]\n"
                            "-MaxSmoothedFrameRate=62\n"
                            "+MaxSmoothedFrameRate=120\n";
// The value fps.patch changes, changed otherwise.
const QByteArray rivalPatch = "inibale patch 1\n"
                              "=== ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                              "[Engine.Engine]\n"
                              "-MaxSmoothedFrameRate=62\n"
                              "+MaxSmoothedFrameRate=90\n";
// An entry removed and one added: a file deleted, one written, the order file changed.
const QByteArray entriesPatch = "inibale patch 1\n"
                                "--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                                "+++ ..\\..\\UDKGame\\Config\\MyMod.ini\n"
                                "[MyMod.Settings]\n"
                                "+Enabled=true\n";

const QString gameFile = QStringLiteral("f/UDKGame/Config/DefaultGame.ini");
const QString engineFile = QStringLiteral("f/UDKGame/Config/DefaultEngine.ini");
const QString modFile = QStringLiteral("f/UDKGame/Config/MyMod.ini");

const Files folder{{"f/temp", order}, {gameFile, game}, {engineFile, engine}};
const Files files = withFiles(folder, {{"fps.patch", fpsPatch}, {"rival.patch", rivalPatch}, {"entries.patch", entriesPatch}});
const QStringList tree{"entries.patch", "f/", "f/UDKGame/", "f/UDKGame/Config/", engineFile, gameFile, "f/temp",
                       "fps.patch", "rival.patch"};

// tree with more paths, sorted as listTree() gives them.
QStringList withPaths(QStringList paths, const QStringList &more)
{
    paths += more;
    paths.sort();
    return paths;
}

QStringList withoutPaths(QStringList paths, const QStringList &gone)
{
    for (const QString &path : gone)
        paths.removeAll(path);
    return paths;
}

const QByteArray fpsLine = "fps.patch: 1 change in 1 entry\n";
const QByteArray conflict = "Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: "
                            "MaxSmoothedFrameRate=62 (the entry has MaxSmoothedFrameRate=120, set by fps.patch, line 5)\n";
const QByteArray entriesLine = "entries.patch: 2 changes in 2 entries\n";

} // namespace

class TestFolderWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void loadMessagesNameTheFolder_data();
    void loadMessagesNameTheFolder();
    void backupKeptOnceNeverOverwritten();
    void backupOfTheMarker();
    void backupThatCannotBeWrittenChangesNothing();
    void aFileThatCannotBeWrittenKeepsNoBackup();
    void heldLockIsWaitedFor_data();
    void heldLockIsWaitedFor();
    void dryRunTakesNoLock();
    void editsAtOnceKeepEveryChange();
    void lockHeldTooLongIsReported();
};

void TestFolderWorkflow::options_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QByteArray setUsage = "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n";
    const QByteArray applyUsage = "Error: Usage: inibale apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n";
    const QByteArray setLine = "Set [Engine.Engine] MaxSmoothedFrameRate=120 in " + engineName + " (was 62)\n";
    const QStringList setArgs{"set", "f", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120"};

    // -o with a folder target: a folder is changed where it is.
    const QByteArray withFolder = "Error: -o cannot be given with a folder: f\n";
    QTest::newRow("set -o another file") << ToolCase{files, setArgs + QStringList{"-o", "out.bin"}, "", withFolder + setUsage, 1} << tree << folder;
    QTest::newRow("set -o -") << ToolCase{files, setArgs + QStringList{"-o", "-"}, "", withFolder + setUsage, 1} << tree << folder;
    QTest::newRow("set -b -o -") << ToolCase{files, setArgs + QStringList{"-b", "-o", "-"}, "", withFolder + setUsage, 1} << tree << folder;
    QTest::newRow("apply -o -") << ToolCase{files, {"apply", "f", "fps.patch", "-o", "-"}, "", withFolder + applyUsage, 1} << tree << folder;
    QTest::newRow("apply -o before the files")
        << ToolCase{files, {"apply", "-o", "out.bin", "f", "fps.patch"}, "", withFolder + applyUsage, 1} << tree << folder;
    QTest::newRow("apply -n -o the folder itself")
        << ToolCase{files, {"apply", "-n", "f", "fps.patch", "-o", "f"}, "", withFolder + applyUsage, 1} << tree << folder;

    // A dry run judges every part and writes nothing: no file, no backup, no lock.
    QTest::newRow("apply -n") << ToolCase{files, {"apply", "-n", "f", "fps.patch"}, "fps.patch: would make 1 change in 1 entry\n", "", 0}
                              << tree << folder;
    QTest::newRow("apply --dry-run -b, entries removed and added")
        << ToolCase{files, {"apply", "f", "fps.patch", "entries.patch", "--dry-run", "-b"},
                    "fps.patch: would make 1 change in 1 entry\nentries.patch: would make 2 changes in 2 entries\n", "", 0}
        << tree << folder;
    QTest::newRow("apply -n, a conflict: the real run's errors and exit code")
        << ToolCase{files, {"apply", "-n", "f", "fps.patch", "rival.patch"}, "fps.patch: would make 1 change in 1 entry\n",
                    conflict,
                    1}
        << tree << folder;

    // -b keeps each file of the folder that changes, before its first change.
    QTest::newRow("set -b: the entry's file")
        << ToolCase{files, setArgs + QStringList{"-b"}, setLine, "", 0} << withPaths(tree, {engineFile + ".orig"})
        << withFiles(folder, {{engineFile, fpsEngine}, {engineFile + ".orig", engine}});
    QTest::newRow("set --backup, the folder typed with a backslash")
        << ToolCase{files, {"set", "f\\", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120", "--backup"}, setLine, "", 0}
        << withPaths(tree, {engineFile + ".orig"}) << Files{{engineFile, fpsEngine}, {engineFile + ".orig", engine}};
    QTest::newRow("apply -b after the files, entries removed and added: the order file and the removed file kept")
        << ToolCase{files, {"apply", "f", "entries.patch", "-b"}, entriesLine + "Applied 1 of 1 patch to f\n", "", 0}
        << withPaths(withoutPaths(tree, {engineFile}), {engineFile + ".orig", "f/temp.orig", modFile})
        << Files{{gameFile, game},
                 {engineFile + ".orig", engine},
                 {modFile, "[MyMod.Settings]\r\nEnabled=true\r\n"},
                 {"f/temp", gameName + "\n..\\..\\UDKGame\\Config\\MyMod.ini\n"},
                 {"f/temp.orig", order}};
    QTest::newRow("apply -b: an existing .orig stays as it is")
        << ToolCase{withFiles(files, {{engineFile + ".orig", "the game's own"}}), {"apply", "-b", "f", "fps.patch"},
                    fpsLine + "Applied 1 of 1 patch to f\n", "", 0}
        << withPaths(tree, {engineFile + ".orig"}) << Files{{engineFile, fpsEngine}, {engineFile + ".orig", "the game's own"}};
    QTest::newRow("set -b, the value it has: nothing written, nothing kept")
        << ToolCase{files, {"set", "f", "1", "Engine.Engine", "MaxSmoothedFrameRate", "62", "-b"},
                    "Set [Engine.Engine] MaxSmoothedFrameRate=62 in " + engineName + " (was 62)\n", "", 0}
        << tree << folder;
    QTest::newRow("apply -b, already applied: nothing written, nothing kept")
        << ToolCase{withFiles(files, {{engineFile, fpsEngine}}), {"apply", "-b", "f", "fps.patch"},
                    "fps.patch: already applied\nApplied 0 of 1 patch to f\n",
                    "Warning: Patch already applied: fps.patch\n", 0}
        << tree << withFiles(folder, {{engineFile, fpsEngine}});
    QTest::newRow("apply -b, a conflict: nothing written, nothing kept")
        << ToolCase{files, {"apply", "-b", "f", "fps.patch", "rival.patch"}, "",
                    conflict,
                    1}
        << tree << folder;
    QTest::newRow("apply, a patch from standard input")
        << ToolCase{files, {"apply", "f", "-"}, "-: 1 change in 1 entry\nApplied 1 of 1 patch to f\n", "", 0} << tree
        << withFiles(folder, {{engineFile, fpsEngine}});
}

void TestFolderWorkflow::options()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    RunLimits limits;
    if (c.args.contains(QStringLiteral("-")))
        limits.standardInput = fpsPatch;
    runToolCaseAndCompareFiles(c, tree, written, limits);
}

void TestFolderWorkflow::loadMessagesNameTheFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    // "%" stands for the folder as typed.
    for (const QString &typed : {QStringLiteral("f"), QStringLiteral("f/")}) {
        const QByteArray tag = typed.toUtf8() + ", ";
        QTest::newRow(tag + "get") << typed << QStringList{"get", "%", "0", "Engine.GameInfo", "MaxPlayers"} << 1;
        QTest::newRow(tag + "find") << typed << QStringList{"find", "%", "players"} << 2;
        QTest::newRow(tag + "set") << typed << QStringList{"set", "%", "0", "Engine.GameInfo", "MaxPlayers", "32"} << 1;
        QTest::newRow(tag + "diff, the new") << typed << QStringList{"diff", "a.bin", "%"} << 2;
        QTest::newRow(tag + "diff, the old") << typed << QStringList{"diff", "%", "a.bin"} << 2;
        QTest::newRow(tag + "apply") << typed << QStringList{"apply", "%", "fps.patch"} << 1;
        QTest::newRow(tag + "apply -n") << typed << QStringList{"apply", "-n", "%", "fps.patch"} << 1;
    }
}

// A message about the folder's markers ends in the folder's name as typed, as a message about an
// archive's bytes ends in the file's; one about a file in the folder names that file already.
void TestFolderWorkflow::loadMessagesNameTheFolder()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);

    args.replaceInStrings(QStringLiteral("%"), typed);
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), withFiles(files, {{"a.bin", ArchiveBytes::archive({{gameName, game}})}, {"f/temp.layout", "garbage\n"}})));
    ToolResult result = runTool(dir.path(), args);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, "Error: Cannot read temp.layout: not a layout marker: " + typed.toUtf8() + "\n");
    QCOMPARE(result.exitCode, exitCode);

    QVERIFY(QFile::remove(dir.filePath("f/temp.layout")));
    QVERIFY(QFile::remove(dir.filePath(gameFile)));
    result = runTool(dir.path(), args);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, "Error: Cannot open file: f/UDKGame/Config/DefaultGame.ini (" + missingFileReason() + ")\n");
    QCOMPARE(result.exitCode, exitCode);
}

// However many set and apply runs change a folder with -b, each file's .orig is the file as it
// was before the first change of it.
void TestFolderWorkflow::backupKeptOnceNeverOverwritten()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    ToolResult result = runTool(dir.path(), {"apply", "-b", "f", "fps.patch"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(dir.filePath(engineFile + ".orig")), engine);
    result = runTool(dir.path(), {"set", "f", "1", "Engine.Engine", "MaxSmoothedFrameRate", "30", "-b"});
    QCOMPARE(result.err, QByteArray());
    result = runTool(dir.path(), {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "64", "-b"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(dir.filePath(engineFile + ".orig")), engine);
    QCOMPARE(readFile(dir.filePath(gameFile + ".orig")), game);
    QCOMPARE(listTree(dir.path()), withPaths(tree, {engineFile + ".orig", gameFile + ".orig"}));
    // A backup is a file of its own: nothing done to the folder's file reaches it.
    QVERIFY(writeFile(dir.filePath(engineFile), "overwritten in place"));
    QCOMPARE(readFile(dir.filePath(engineFile + ".orig")), engine);
    // pack reads the files the order file lists: the backups beside them change nothing.
    QCOMPARE(runTool(dir.path(), {"pack", "f", "packed.bin"}).exitCode, 0);
    QCOMPARE(runTool(dir.path(), {"list", "packed.bin"}).out.count(".orig"), 0);
}

// In a sectioned folder the marker keeps the string kinds by position: an entry removed before
// one stored otherwise moves its line, so temp.layout changes and is kept too.
void TestFolderWorkflow::backupOfTheMarker()
{
    using namespace SectionedBytes;
    const SectionedFile first{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")),
                              {SectionedSection{wide(QStringLiteral("AI")), {pair(QStringLiteral("Radius"), QStringLiteral("1200"))}}}};
    const SectionedFile second{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilMenu.ini")),
                               {SectionedSection{wide(QStringLiteral("Menu")), {pair(narrow(QStringLiteral("Quit")), wide(QStringLiteral("Bye")))}}}};
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"a.bin", SectionedBytes::archive({first, second}, Order::Little)},
                                     {"p.patch", "inibale patch 1\n--- ..\\..\\DevilGame\\Config\\DevilAI.ini\n"}}));
    QCOMPARE(runTool(dir.path(), {"unpack", "a.bin", "f"}).exitCode, 0);
    const QByteArray marker = readFile(dir.filePath("f/temp.layout"));
    const QByteArray orderFile = readFile(dir.filePath("f/temp"));
    const QByteArray removed = readFile(dir.filePath("f/DevilGame/Config/DevilAI.ini"));
    QVERIFY2(marker.contains("key 1 0 0 8bit"), marker.constData());
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "f", "p.patch"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to f\n"));
    QCOMPARE(readFile(dir.filePath("f/temp.layout.orig")), marker);
    QCOMPARE(readFile(dir.filePath("f/temp.orig")), orderFile);
    QCOMPARE(readFile(dir.filePath("f/DevilGame/Config/DevilAI.ini.orig")), removed);
    QVERIFY(readFile(dir.filePath("f/temp.layout")).contains("key 0 0 0 8bit"));
    QCOMPARE(listTree(dir.filePath("f")), (QStringList{"DevilGame/", "DevilGame/Config/", "DevilGame/Config/DevilAI.ini.orig",
                                                       "DevilGame/Config/DevilMenu.ini", "temp", "temp.layout", "temp.layout.orig",
                                                       "temp.orig"}));
    // Put back, the originals pack into the archive unpacked.
    for (const QString &name : {QStringLiteral("temp"), QStringLiteral("temp.layout"), QStringLiteral("DevilGame/Config/DevilAI.ini")}) {
        QFile::remove(dir.filePath("f/" + name));
        QVERIFY(QFile::rename(dir.filePath("f/" + name + ".orig"), dir.filePath("f/" + name)));
    }
    QCOMPARE(runTool(dir.path(), {"pack", "f", "again.bin"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("again.bin")), readFile(dir.filePath("a.bin")));
}

// Every backup is made before any file changes; one that cannot be made leaves the folder as it
// was, and the backups made before it go again.
void TestFolderWorkflow::backupThatCannotBeWrittenChangesNothing()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), withFiles(files, {{engineFile + ".orig/", ""}})));
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "f", "entries.patch"});
    QCOMPARE(result.err, "Error: Cannot write backup file: " + engineFile.toUtf8() + ".orig (" + folderAsOutputReason() + ")\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(listTree(dir.path()), withPaths(tree, {engineFile + ".orig/"}));
    for (auto it = folder.cbegin(); it != folder.cend(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
}

// Every new file is written whole before the first is put in place; when one cannot be, no file
// is changed and the backups made go again.
void TestFolderWorkflow::aFileThatCannotBeWrittenKeepsNoBackup()
{
#ifdef Q_OS_WIN
    QSKIP("wine cannot fill a disk");
#else
    const QByteArray big = "[S]\nK=1\n" + QByteArray(300000, 'b');
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"f/temp", "..\\A.ini\n..\\Big.ini\n"}, {"f/A.ini", game}, {"f/Big.ini", big},
                                     {"p.patch", "inibale patch 1\n=== ..\\A.ini\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n"
                                                 "=== ..\\Big.ini\n[S]\n-K=1\n+K=2\n"}}));
    RunLimits limits;
    limits.fileSize = 100000;
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "f", "p.patch"}, limits);
    QCOMPARE(result.err, "Error: Cannot write file: f/Big.ini (" + fileSizeLimitReason() + ")\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("f/A.ini")), game);
    QCOMPARE(readFile(dir.filePath("f/Big.ini")), big);
    QCOMPARE(listTree(dir.filePath("f")), (QStringList{"A.ini", "Big.ini", "temp"}));
#endif
}

void TestFolderWorkflow::heldLockIsWaitedFor_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("set") << QStringList{"set", "f", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120"}
                         << QByteArray("Set [Engine.Engine] MaxSmoothedFrameRate=120 in " + engineName + " (was 62)\n");
    QTest::newRow("apply -b") << QStringList{"apply", "-b", "f", "fps.patch"} << fpsLine + "Applied 1 of 1 patch to f\n";
}

// While another process holds the folder's lock, an edit in place waits and writes nothing; once
// it is released, the edit reads the folder as that process left it and finishes.
void TestFolderWorkflow::heldLockIsWaitedFor()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);

    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    QLockFile held(dir.filePath(QStringLiteral("f/temp.lock")));
    QVERIFY(held.tryLock(0));
    const auto run = startTool(dir.path(), args);
    QVERIFY(run->waitForStarted(30000));
    QVERIFY(!run->waitForFinished(1500));
    QCOMPARE(readFile(dir.filePath(engineFile)), engine);
    QVERIFY(!QFileInfo::exists(dir.filePath(engineFile + ".orig")));
    held.unlock();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->readAllStandardError(), QByteArray());
    QCOMPARE(run->readAllStandardOutput(), out);
    QCOMPARE(run->exitCode(), 0);
    QCOMPARE(readFile(dir.filePath(engineFile)), fpsEngine);
    QCOMPARE(listTree(dir.filePath("f")).contains(QStringLiteral("temp.lock")), false);
}

// A dry run, get, find and diff read the folder without waiting for its lock.
void TestFolderWorkflow::dryRunTakesNoLock()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    QLockFile held(dir.filePath(QStringLiteral("f/temp.lock")));
    QVERIFY(held.tryLock(0));
    const ToolResult dryRun = runTool(dir.path(), {"apply", "-n", "f", "fps.patch"});
    QCOMPARE(dryRun.err, QByteArray());
    QCOMPARE(dryRun.out, QByteArray("fps.patch: would make 1 change in 1 entry\n"));
    QCOMPARE(runTool(dir.path(), {"get", "f", "1", "Engine.Engine", "MaxSmoothedFrameRate"}).out, QByteArray("62\n"));
    QCOMPARE(listTree(dir.path()), withPaths(tree, {"f/temp.lock"}));
    QCOMPARE(readFile(dir.filePath(engineFile)), engine);
}

// Sets of several keys started at once, as a script with xargs -P would: each keeps the others'.
void TestFolderWorkflow::editsAtOnceKeepEveryChange()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    constexpr int count = 6;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < count; ++i)
        runs.push_back(startTool(dir.path(), {"set", "f", "1", "Engine.Engine", "Key" + QString::number(i), QString::number(i * 11), "-b"}));
    for (int i = 0; i < count; ++i) {
        QProcess &run = *runs.at(size_t(i));
        QVERIFY(run.waitForFinished(toolRunTimeout()));
        QCOMPARE(run.readAllStandardError(), QByteArray());
        QCOMPARE(run.exitCode(), 0);
    }
    for (int i = 0; i < count; ++i) {
        const ToolResult get = runTool(dir.path(), {"get", "f", "1", "Engine.Engine", "Key" + QString::number(i)});
        QCOMPARE(get.err, QByteArray());
        QCOMPARE(get.out, QByteArray::number(i * 11) + "\n");
    }
    QCOMPARE(readFile(dir.filePath(engineFile + ".orig")), engine);
    QCOMPARE(listTree(dir.path()), withPaths(tree, {engineFile + ".orig"}));
}

// The tool waits 30 seconds before it gives up; the lock itself is asked for a shorter wait here.
// Its message names the folder as typed.
void TestFolderWorkflow::lockHeldTooLongIsReported()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    const QString typed = dir.path() + QLatin1String("\\f");
    {
        QLockFile held(dir.filePath(QStringLiteral("f/temp.lock")));
        QVERIFY(held.tryLock(0));
        ArchiveLock lock;
        QVERIFY(!lock.acquire(typed, std::chrono::milliseconds(300)));
        QCOMPARE(lock.errorString(), "Archive is locked by another process: " + typed);
    }
    {
        ArchiveLock lock;
        QVERIFY(lock.acquire(typed, std::chrono::milliseconds(300)));
        QCOMPARE(listTree(dir.path()), withPaths(tree, {"f/temp.lock"}));
    }
    QCOMPARE(listTree(dir.path()), tree);
    // A folder without an order file has nothing to lock: reading it fails on its own.
    QVERIFY(createFiles(dir.path(), {{"g/x.ini", game}}));
    ArchiveLock none;
    QVERIFY(none.acquire(dir.filePath(QStringLiteral("g"))));
    QCOMPARE(listTree(dir.filePath(QStringLiteral("g"))), QStringList{"x.ini"});
}

QTEST_GUILESS_MAIN(TestFolderWorkflow)
#include "tst_folderworkflow.moc"
