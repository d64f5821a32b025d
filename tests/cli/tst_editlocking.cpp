#include "cli/archivelock.h"
#include "common/archivebytes.h"
#include "common/sectionedbytes.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

// Edits of one archive in place run at once take turns: each holds the lock "<archive>.lock" from
// before it reads the archive until its new file is in place, so none loses another's change.

using ArchiveBytes::archive;

namespace {

const QByteArray modName = "..\\..\\UDKGame\\Config\\DefaultMod.ini";
const QByteArray mod = archive({{modName, "[Mod]\r\nK=0\r\n"}});
const QByteArray setMod = archive({{modName, "[Mod]\r\nK=1\r\n"}});
const QByteArray patch = "inibale patch 1\n=== ..\\..\\UDKGame\\Config\\DefaultMod.ini\n[Mod]\n-K=0\n+K=1\n";
// The unpacked folder that packs into mod.
const Files modFolder{{"mod/temp", modName + "\n"}, {"mod/UDKGame/Config/DefaultMod.ini", "[Mod]\r\nK=0\r\n"}};
const QByteArray packedMod = "Packed 1 files (12 bytes) to a.bin\n";

} // namespace

class TestEditLocking : public QObject
{
    Q_OBJECT

private slots:
    void editsAtOnceKeepEveryChange_data();
    void editsAtOnceKeepEveryChange();
    void heldLockIsWaitedFor_data();
    void heldLockIsWaitedFor();
    void otherOutputsTakeNoLock_data();
    void otherOutputsTakeNoLock();
    void lockOfAnEndedProcessIsTakenOver_data();
    void lockOfAnEndedProcessIsTakenOver();
    void unreadableLockOfAKilledProcessIsTakenOver();
    void lockHeldTooLongIsReported();
    void packWaitsForHeldLock();
    void editWaitsForPack();
    void lockThatCannotBeMadeSaysWhy_data();
    void lockThatCannotBeMadeSaysWhy();
    void lockThatIsAFolderSaysWhy_data();
    void lockThatIsAFolderSaysWhy();
};

void TestEditLocking::editsAtOnceKeepEveryChange_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("entryName");

    QTest::newRow("flat") << mod << modName;
    using namespace SectionedBytes;
    const SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilMod.ini")),
                             {SectionedSection{wide(QStringLiteral("Mod")), {pair(QStringLiteral("K"), QStringLiteral("0"))}}}};
    QTest::newRow("sectioned") << SectionedBytes::archive({file}, Order::Little)
                               << QByteArray("..\\..\\DevilGame\\Config\\DevilMod.ini");
}

// Eight sets of eight keys, started at once as a script with xargs -P or a mod manager would.
void TestEditLocking::editsAtOnceKeepEveryChange()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, entryName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", bytes}}));
    constexpr int count = 8;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back(startTool(dir.path(), {"set", "a.bin", "0", "Mod", "Key" + QString::number(i), QString::number(i * 11)}));
    }
    for (int i = 0; i < count; ++i) {
        QProcess &run = *runs.at(size_t(i));
        QVERIFY(run.waitForFinished(toolRunTimeout()));
        QCOMPARE(run.readAllStandardError(), QByteArray());
        QCOMPARE(run.readAllStandardOutput(),
                 "Added [Mod] Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 11) + " to " + entryName + "\n");
        QCOMPARE(run.exitCode(), 0);
    }
    for (int i = 0; i < count; ++i) {
        const ToolResult get = runTool(dir.path(), {"get", "a.bin", "0", "Mod", "Key" + QString::number(i)});
        QCOMPARE(get.err, QByteArray());
        QCOMPARE(get.out, QByteArray::number(i * 11) + "\n");
    }
    QCOMPARE(listTree(dir.path()), QStringList{"a.bin"});
}

void TestEditLocking::heldLockIsWaitedFor_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("set") << QStringList{"set", "a.bin", "0", "Mod", "K", "1"}
                         << QByteArray("Set [Mod] K=1 in " + modName + " (was 0)\n");
    QTest::newRow("apply") << QStringList{"apply", "a.bin", "p.patch"} << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n");
    QTest::newRow("apply -o the archive by another name")
        << QStringList{"apply", "a.bin", "p.patch", "-o", "./a.bin"} << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to ./a.bin\n");
}

// While another process holds the lock, the edit waits and writes nothing; once it is released,
// the edit reads the archive as that process left it and finishes.
void TestEditLocking::heldLockIsWaitedFor()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", mod}, {"p.patch", patch}}));
    QLockFile held(dir.filePath(QStringLiteral("a.bin.lock")));
    QVERIFY(held.tryLock(0));
    const auto run = startTool(dir.path(), args);
    QVERIFY(run->waitForStarted(30000));
    QVERIFY(!run->waitForFinished(1500));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), mod);
    held.unlock();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->readAllStandardError(), QByteArray());
    QCOMPARE(run->readAllStandardOutput(), out);
    QCOMPARE(run->exitCode(), 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), setMod);
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "p.patch"}));
}

void TestEditLocking::otherOutputsTakeNoLock_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QStringList>("tree");

    const QByteArray status = "Set [Mod] K=1 in " + modName + " (was 0)\n";
    QTest::newRow("set -o another file") << QStringList{"set", "a.bin", "0", "Mod", "K", "1", "-o", "b.bin"} << status
                                         << QByteArray() << QStringList{"a.bin", "a.bin.lock", "b.bin", "p.patch"};
    QTest::newRow("set -o -") << QStringList{"set", "a.bin", "0", "Mod", "K", "1", "-o", "-"} << setMod << status
                              << QStringList{"a.bin", "a.bin.lock", "p.patch"};
    QTest::newRow("apply -o another file") << QStringList{"apply", "a.bin", "p.patch", "-o", "b.bin"}
                                           << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to b.bin\n") << QByteArray()
                                           << QStringList{"a.bin", "a.bin.lock", "b.bin", "p.patch"};
    QTest::newRow("get") << QStringList{"get", "a.bin", "0", "Mod", "K"} << QByteArray("0\n") << QByteArray()
                         << QStringList{"a.bin", "a.bin.lock", "p.patch"};
}

// What does not replace the archive reads it without waiting for the lock.
void TestEditLocking::otherOutputsTakeNoLock()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, tree);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", mod}, {"p.patch", patch}}));
    QLockFile held(dir.filePath(QStringLiteral("a.bin.lock")));
    QVERIFY(held.tryLock(0));
    const ToolResult result = runTool(dir.path(), args);
    QVERIFY(result.finished);
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), mod);
    QCOMPARE(listTree(dir.path()), tree);
}

void TestEditLocking::lockOfAnEndedProcessIsTakenOver_data()
{
    QTest::addColumn<bool>("endedHere");
#ifndef Q_OS_WIN
    // Windows (and wine) hands the number of an ended process to the next one soon, which could be
    // the edit itself.
    QTest::newRow("a process that ended") << true;
#endif
    QTest::newRow("no process of that number") << false;
}

// A lock file left by a process that has ended (it crashed, or was killed) does not hold anyone up.
void TestEditLocking::lockOfAnEndedProcessIsTakenOver()
{
    QFETCH(bool, endedHere);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qint64 pid = 2147483646;
    if (endedHere) {
        const auto ended = startTool(dir.path(), {"--version"});
        QVERIFY(ended->waitForStarted(30000));
        pid = ended->processId();
        QVERIFY(ended->waitForFinished(30000));
    }
    // What a lock file holds: the process, its program and its host (empty: this one).
    QVERIFY(createFiles(dir.path(), {{"a.bin", mod}, {"a.bin.lock", QByteArray::number(pid) + "\ninibale\n\n"}}));
    const ToolResult result = runTool(dir.path(), {"set", "a.bin", "0", "Mod", "K", "1"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, "Set [Mod] K=1 in " + modName + " (was 0)\n");
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), setMod);
    QCOMPARE(listTree(dir.path()), QStringList{"a.bin"});
}

// A process killed between making its lock file and writing into it leaves the file empty; once
// it is older than a writer needs, it holds no one up.
void TestEditLocking::unreadableLockOfAKilledProcessIsTakenOver()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", mod}, {"a.bin.lock", ""}}));
    QFile lockFile(dir.filePath(QStringLiteral("a.bin.lock")));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-10), QFileDevice::FileModificationTime));
    lockFile.close();
    const ToolResult result = runTool(dir.path(), {"set", "a.bin", "0", "Mod", "K", "1"});
    QVERIFY(result.finished);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, "Set [Mod] K=1 in " + modName + " (was 0)\n");
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), setMod);
    QCOMPARE(listTree(dir.path()), QStringList{"a.bin"});
}

// The tool waits 30 seconds before it gives up; the lock itself is asked for a shorter wait here.
void TestEditLocking::lockHeldTooLongIsReported()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"sub/a.bin", mod}}));
    const QString typed = dir.path() + QLatin1String("\\sub\\a.bin");
    {
        QLockFile held(dir.filePath(QStringLiteral("sub/a.bin.lock")));
        QVERIFY(held.tryLock(0));
        ArchiveLock lock;
        QVERIFY(!lock.acquire(typed, std::chrono::milliseconds(300)));
        QCOMPARE(lock.errorString(), "Archive is locked by another process: " + typed);
    }
    {
        ArchiveLock lock;
        QVERIFY(lock.acquire(typed, std::chrono::milliseconds(300)));
        QCOMPARE(listTree(dir.path()), (QStringList{"sub/", "sub/a.bin", "sub/a.bin.lock"}));
    }
    QCOMPARE(listTree(dir.path()), (QStringList{"sub/", "sub/a.bin"}));
    // A path that names no file has nothing to lock: reading it fails on its own.
    ArchiveLock none;
    QVERIFY(none.acquire(dir.filePath(QStringLiteral("gone.bin"))));
    QCOMPARE(listTree(dir.path()), (QStringList{"sub/", "sub/a.bin"}));
}

// pack replaces its output as an edit in place does, so it takes the same lock: while another
// process holds it, pack waits and writes nothing.
void TestEditLocking::packWaitsForHeldLock()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), withFiles(modFolder, {{"a.bin", setMod}})));
    QLockFile held(dir.filePath(QStringLiteral("a.bin.lock")));
    QVERIFY(held.tryLock(0));
    const auto run = startTool(dir.path(), {"pack", "mod", "a.bin"});
    QVERIFY(run->waitForStarted(30000));
    QVERIFY(!run->waitForFinished(1500));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), setMod);
    held.unlock();
    QVERIFY(run->waitForFinished(30000));
    QCOMPARE(run->readAllStandardError(), QByteArray());
    QCOMPARE(run->readAllStandardOutput(), packedMod);
    QCOMPARE(run->exitCode(), 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), mod);
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "mod/", "mod/UDKGame/", "mod/UDKGame/Config/", "mod/UDKGame/Config/DefaultMod.ini", "mod/temp"}));
}

// A set started while a pack of the same archive runs waits for it and changes what it wrote,
// instead of writing its own older copy over it. The pack is held in the middle by a file of its
// folder that is a FIFO, which the test writes only once the set has started.
void TestEditLocking::editWaitsForPack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder holds a config file besides the FIFO, or it is no unpacked folder.
    Files files = withFiles(modFolder, {{"a.bin", archive({{modName, "[Mod]\r\nK=7\r\n"}})}, {"mod/Unlisted.ini", ""}});
    files.remove(QStringLiteral("mod/UDKGame/Config/DefaultMod.ini"));
    QVERIFY(createFiles(dir.path(), files));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mod/UDKGame/Config")));
    const QString fifo = dir.filePath(QStringLiteral("mod/UDKGame/Config/DefaultMod.ini"));
    if (!makeFifo(fifo))
        QSKIP("no FIFOs here");
    const auto pack = startTool(dir.path(), {"pack", "mod", "a.bin"});
    QVERIFY(pack->waitForStarted(30000));
    QDeadlineTimer locked(30000);
    while (!QFileInfo::exists(dir.filePath(QStringLiteral("a.bin.lock"))) && !locked.hasExpired())
        QThread::msleep(10);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("a.bin.lock"))));
    const auto set = startTool(dir.path(), {"set", "a.bin", "0", "Mod", "K", "1"});
    QVERIFY(set->waitForStarted(30000));
    QVERIFY(!set->waitForFinished(1500));
    QFile writer(fifo);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QCOMPARE(writer.write("[Mod]\r\nK=0\r\n"), qint64(12));
    writer.close();
    QVERIFY(pack->waitForFinished(30000));
    QCOMPARE(pack->readAllStandardError(), QByteArray());
    QCOMPARE(pack->readAllStandardOutput(), packedMod);
    QCOMPARE(pack->exitCode(), 0);
    QVERIFY(set->waitForFinished(30000));
    QCOMPARE(set->readAllStandardError(), QByteArray());
    QCOMPARE(set->readAllStandardOutput(), "Set [Mod] K=1 in " + modName + " (was 0)\n");
    QCOMPARE(set->exitCode(), 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), setMod);
}

void TestEditLocking::lockThatCannotBeMadeSaysWhy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("lockFile");

    QTest::newRow("set of an archive") << QStringList{"set", "a.bin", "0", "Mod", "K", "1"} << QByteArray("a.bin.lock");
    QTest::newRow("apply to a folder") << QStringList{"apply", "f", "p.patch"} << QByteArray("f/temp.lock");
}

// A lock file that the system will not let be written (here: a file size limit of nothing) is
// named with the system's reason, and the edit changes nothing.
void TestEditLocking::lockThatCannotBeMadeSaysWhy()
{
#ifdef Q_OS_WIN
    QSKIP("wine cannot fill a disk");
#else
    QFETCH(QStringList, args);
    QFETCH(QByteArray, lockFile);

    const Files files{{"a.bin", mod}, {"p.patch", patch}, {"f/temp", modName + "\n"}, {"f/UDKGame/Config/DefaultMod.ini", "[Mod]\r\nK=0\r\n"}};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), files));
    const QStringList tree = listTree(dir.path());
    RunLimits limits;
    limits.fileSize = 0;
    const ToolResult result = runTool(dir.path(), args, limits);
    QVERIFY(result.finished);
    QCOMPARE(result.err, "Error: Cannot create lock file: " + lockFile + " (" + fileSizeLimitReason() + ")\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(listTree(dir.path()), tree);
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
#endif
}

void TestEditLocking::lockThatIsAFolderSaysWhy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("lockFile");

    QTest::newRow("set of an archive") << QStringList{"set", "a.bin", "0", "Mod", "K", "1"} << QByteArray("a.bin.lock");
    QTest::newRow("apply to a folder") << QStringList{"apply", "f", "p.patch"} << QByteArray("f/temp.lock");
    QTest::newRow("pack over an archive") << QStringList{"pack", "mod", "a.bin"} << QByteArray("a.bin.lock");
}

// A folder where the lock file goes is no lock another process holds, which a wait would end: the
// command says what it is, with the system's reason.
void TestEditLocking::lockThatIsAFolderSaysWhy()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, lockFile);

    const Files files = withFiles(modFolder, {{"a.bin", mod}, {"p.patch", patch}, {"f/temp", modName + "\n"},
                                              {"f/UDKGame/Config/DefaultMod.ini", "[Mod]\r\nK=0\r\n"},
                                              {QString::fromLatin1(lockFile) + u'/', QByteArray()}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), files));
    const QStringList tree = listTree(dir.path());
    const ToolResult result = runTool(dir.path(), args);
    QCOMPARE(result.err, "Error: Cannot create lock file: " + lockFile + " (" + folderAsOutputReason() + ")\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(listTree(dir.path()), tree);
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
}

QTEST_GUILESS_MAIN(TestEditLocking)
#include "tst_editlocking.moc"
