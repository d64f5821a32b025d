/*
 * Checks how CoalescedFile tells an archive's byte order from the bytes alone. A table supplies
 * raw bytes with the order and entry count they must give, and one test function loads each row
 * and compares state and error text. The rows give the big-endian reading precedence and accept
 * little-endian only where the bytes parse exactly to their end. A separate test takes a
 * little-endian archive through load and save on disk and expects the same bytes back.
 */
#include "archive/coalescedfile.h"
#include "common/archivebytes.h"
#include "common/files.h"

#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::Order;
using ArchiveBytes::entry;
using ArchiveBytes::int32;

class TestByteOrder : public QObject
{
    Q_OBJECT

private slots:
    void detection_data();
    void detection();
    void littleEndianSavesBackIdentical();
};

void TestByteOrder::detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<int>("entryCount");

    const QByteArray a = entry("..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", "[Engine]\r\n", Order::Little);
    const QByteArray b = entry("..\\BIOGame\\Localization\\INT\\BIOGame.int", "x", Order::Little);
    // The count is of strings, not entries: a name and a content each, so two entries need 4. Read
    // big-endian, the same bytes 04 00 00 00 would promise 67108864 strings.
    const QByteArray le = int32(4, Order::Little) + a + b;

    QTest::newRow("little-endian") << le << true << 2;
    QTest::newRow("little-endian, empty content") << int32(2, Order::Little) + entry("..\\E.ini", "", Order::Little) << true << 1;
    // Lengths include the 0x00 terminator: 1023 characters give 1024, which is still accepted,
    // while the "name length 1025" row goes one past it.
    QTest::newRow("little-endian, longest name")
        << int32(2, Order::Little) + entry(QByteArray(1023, 'n'), "c", Order::Little) << true << 1;
    // 0x1E is 30, two strings for each of 15 entries. i % 10 gives entries 10 to 14 the names of 0
    // to 4 again, so repeated names must still count separately.
    QTest::newRow("little-endian, starts like a PC file")
        << QByteArray::fromHex("1E000000") + [] {
               QByteArray entries;
               for (int i = 0; i < 15; ++i)
                   entries += entry("..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine" + QByteArray::number(i % 10) + ".ini",
                                    "x", Order::Little);
               return entries;
           }()
        << true << 15;

    // Not taken as little-endian: the big-endian reading stands, and with no entry and more than
    // a count's four bytes the file is no archive.
    QTest::newRow("odd count") << int32(5, Order::Little) + a + b << false << 0;
    QTest::newRow("count promises more") << int32(6, Order::Little) + a + b << false << 0;
    QTest::newRow("count of 0 with bytes") << int32(0, Order::Little) + a << false << 0;
    QTest::newRow("trailing byte") << le + '\0' << false << 0;
    QTest::newRow("trailing bytes") << le + "junk" << false << 0;
    // The last length says 3 with two bytes left, so the content would run past the end.
    QTest::newRow("content length one too long") << int32(4, Order::Little) + a + int32(2, Order::Little) + "x" + '\0'
                                                    + int32(3, Order::Little) + "x" + '\0'
                                                 << false << 0;
    // Length 2 covers x and y, which puts y where the terminator belongs and leaves one byte over.
    QTest::newRow("content length one too short") << int32(2, Order::Little) + int32(2, Order::Little) + "x" + '\0'
                                                         + int32(2, Order::Little) + "xy" + '\0'
                                                  << false << 0;
    QTest::newRow("content terminator not 0x00") << le.chopped(1) + '\x01' << false << 0;
    QTest::newRow("name terminator not 0x00")
        << int32(2, Order::Little) + int32(2, Order::Little) + "n" + '\x20' + int32(2, Order::Little) + "x" + '\0'
        << false << 0;
    QTest::newRow("missing last terminator") << le.chopped(1) << false << 0;
    QTest::newRow("name length 0") << int32(2, Order::Little) + int32(0, Order::Little) + int32(2, Order::Little) + "x" + '\0'
                                   << false << 0;
    QTest::newRow("name length 1025")
        << int32(2, Order::Little) + entry(QByteArray(1024, 'n'), "c", Order::Little) << false << 0;
    QTest::newRow("content length 0")
        << int32(2, Order::Little) + int32(2, Order::Little) + "n" + '\0' + int32(0, Order::Little) << false << 0;

    // Files that read big-endian keep that meaning, whatever a little-endian reading would say.
    QTest::newRow("big-endian with bad first name length")
        << int32(2) + int32(0x7fffffff) + "..\\A.ini" << false << 0;
    // Four bytes without an entry still load, as an archive of 0 entries.
    QTest::newRow("big-endian count only") << int32(2) << false << 0;
    QTest::newRow("big-endian huge count") << int32(0x7fffffff) + QByteArray(16, '\x01') << false << 0;
    QTest::newRow("big-endian zero count with bytes") << int32(0) + le << false << 0;
    QTest::newRow("big-endian archive") << ArchiveBytes::example() << false << 1;
    // A big-endian reading with one entry wins even where the bytes also parse little-endian.
    QTest::newRow("big-endian first entry wins") << int32(2) + entry("..\\A.ini", "x=1") + le << false << 1;
}

void TestByteOrder::detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, littleEndian);
    QFETCH(int, entryCount);
    CoalescedFile archive;
    // Only a row with no entry and more than four bytes must be refused.
    const bool recognised = entryCount > 0 || bytes.size() <= 4;
    QCOMPARE(archive.loadFromData(bytes), recognised);
    QCOMPARE(archive.errorString(), recognised ? QString() : QStringLiteral("Unrecognised coalesced file layout"));
    // Checked after a refused load too: it must leave neither a little-endian order nor entries
    // behind.
    QCOMPARE(archive.byteOrder() == ByteOrder::LittleEndian, littleEndian);
    QCOMPARE(archive.entryCount(), entryCount);
}

void TestByteOrder::littleEndianSavesBackIdentical()
{
    const QByteArray le = ArchiveBytes::archive({{"..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", "[Engine]\r\n"},
                                                 {"..\\BIOGame\\Localization\\INT\\BIOGame.int", ""}},
                                                Order::Little);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pc.bin"), le));
    CoalescedFile archive;
    QVERIFY(archive.load(dir.filePath("pc.bin")));
    QVERIFY(archive.save(dir.filePath("saved.bin")));
    QCOMPARE(readFile(dir.filePath("saved.bin")), le);
    // The order was learnt from the loaded file, so clear() has to reset it together with the
    // contents.
    archive.clear();
    QCOMPARE(archive.byteOrder(), ByteOrder::BigEndian);
}

QTEST_GUILESS_MAIN(TestByteOrder)
#include "tst_byteorder.moc"
