#include "common/archivebytes.h"
#include "common/files.h"
#include "common/toolrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

namespace {

// An archive larger than the address space the tool is given below, of a small config entry
// and two large ones.
const QByteArray big(80 << 20, 'b');
const QByteArray large(70 << 20, 'l');
const QByteArray config = "[Engine.GameInfo]\nMaxPlayers=16\n";

QList<QPair<QByteArray, QByteArray>> entries(const QByteArray &configText)
{
    return {{"..\\..\\Game\\Config\\DefaultGame.ini", configText},
            {"..\\..\\Game\\Localization\\INT\\Big.int", big},
            {"..\\..\\Game\\Localization\\INT\\Large.int", large}};
}

RunLimits smallAddressSpace()
{
    RunLimits limits;
    limits.addressSpace = 96ll << 20;
    return limits;
}

} // namespace

// Memory, not time: unpack, extract, set and apply copy the entries that pass unchanged from the
// archive to their files, so an archive larger than the address space the tool may use is
// handled whole.
class TestLargeArchives : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unpackExtractSetApplyTakeLittleMemory();
    void allocationThatFailsIsAnError_data();
    void allocationThatFailsIsAnError();

private:
    QTemporaryDir m_dir;
};

void TestLargeArchives::initTestCase()
{
#if !defined(Q_OS_LINUX)
    QSKIP("needs RLIMIT_AS, and the archive is read whole on this system");
#elif defined(INIBALE_SANITIZED)
    QSKIP("needs RLIMIT_AS, which the sanitizers' shadow memory does not fit under");
#endif
    QVERIFY(m_dir.isValid());
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("big.ini")), archive(entries(config))));
}

void TestLargeArchives::unpackExtractSetApplyTakeLittleMemory()
{
    const QString dir = m_dir.path();
    ToolResult result = runTool(dir, {"unpack", "big.ini", "out"}, smallAddressSpace());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, "Extracted 3 files (157286432 bytes) to " + QDir(dir).absoluteFilePath(QStringLiteral("out")).toUtf8() + "\n");
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir + "/out/Game/Localization/INT/Big.int") == big);
    QVERIFY(readFile(dir + "/out/Game/Localization/INT/Large.int") == large);
    QCOMPARE(readFile(dir + "/out/Game/Config/DefaultGame.ini"), config);

    result = runTool(dir, {"extract", "big.ini", "2", "large.int"}, smallAddressSpace());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir + "/large.int") == large);

    // Into a pipe, which the kernel will not copy into: the bytes go through a small buffer.
    result = runTool(dir, {"extract", "big.ini", "1", "-"}, smallAddressSpace());
    QCOMPARE(result.err, QByteArray("Extracted '..\\..\\Game\\Localization\\INT\\Big.int' to '-' (83886080 bytes)\n"));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out == big);

    const QByteArray changed = archive(entries("[Engine.GameInfo]\nMaxPlayers=32\n"));
    result = runTool(dir, {"set", "big.ini", "DefaultGame.ini", "Engine.GameInfo", "MaxPlayers", "32", "-o", "set.ini"},
                     smallAddressSpace());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir + "/set.ini") == changed);

    QVERIFY(writeFile(dir + "/fps.patch", "inibale patch 1\n=== ..\\..\\Game\\Config\\DefaultGame.ini\n[Engine.GameInfo]\n"
                                          "-MaxPlayers=16\n+MaxPlayers=32\n"));
    result = runTool(dir, {"apply", "big.ini", "fps.patch"}, smallAddressSpace());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("fps.patch: 1 change in 1 entry\nApplied 1 of 1 patch to big.ini\n"));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir + "/big.ini") == changed);
    QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{"big.ini", "fps.patch", "large.int", "set.ini"}));
}

// The text of the large entry does not fit in the address space: the command says so as an error
// of its own, with its exit code for errors, rather than dying of a signal, and writes nothing.
void TestLargeArchives::allocationThatFailsIsAnError_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("get") << QStringList{"get", "big.ini", "Big.int", "Strings", "Title"} << 1;
    QTest::newRow("set") << QStringList{"set", "big.ini", "Big.int", "Strings", "Title", "Hello", "-o", "unset.ini"} << 1;
    QTest::newRow("find") << QStringList{"find", "big.ini", "Hello"} << 2;
    QTest::newRow("diff") << QStringList{"diff", "big.ini", "other.ini", "-o", "big.patch"} << 2;
}

void TestLargeArchives::allocationThatFailsIsAnError()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const QString dir = m_dir.path();
    // The large entry changed, for diff.
    if (!QFileInfo::exists(dir + "/other.ini")) {
        QList<QPair<QByteArray, QByteArray>> other = entries(config);
        other[1].second = QByteArray(big.size(), 'c');
        QVERIFY(writeFile(dir + "/other.ini", archive(other)));
    }
    const QStringList before = QDir(dir).entryList(QDir::Files);
    const ToolResult result = runTool(dir, args, smallAddressSpace());
    QCOMPARE(result.err, QByteArray("Error: Out of memory\n"));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(QDir(dir).entryList(QDir::Files), before);
}

QTEST_GUILESS_MAIN(TestLargeArchives)
#include "tst_largearchives.moc"
