#include "archive/coalescedfile.h"
#include "common/archivebytes.h"
#include "common/files.h"

#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::Order;
using ArchiveBytes::entry;
using ArchiveBytes::int32;

namespace {

// The layout, the entries read of those promised, and the bytes left unread after them.
QString describeReading(const CoalescedFile &archive)
{
    const ArchiveLayout layout = archive.layout();
    QString text = layout.type == Layout::Sectioned ? QStringLiteral("sectioned ")
                   : layout.type == Layout::Obfuscated ? QStringLiteral("obfuscated ")
                                                       : QString();
    text += layout.byteOrder == ByteOrder::BigEndian ? QLatin1String("big-endian") : QLatin1String("little-endian");
    text += QStringLiteral(", %1 of %2").arg(archive.entryCount()).arg(archive.promisedEntryCount());
    if (archive.unreadByteCount() > 0)
        text += QStringLiteral(", %1 unread").arg(archive.unreadByteCount());
    return text;
}

} // namespace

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
    QTest::addColumn<QString>("reading");

    const QByteArray a = entry("..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", "[Engine]\r\n", Order::Little);
    const QByteArray b = entry("..\\BIOGame\\Localization\\INT\\BIOGame.int", "x", Order::Little);
    const QByteArray le = int32(4, Order::Little) + a + b;
    const QString none = QStringLiteral("Unrecognised coalesced file layout");

    QTest::newRow("little-endian") << le << "little-endian, 2 of 2";
    QTest::newRow("little-endian, empty content") << int32(2, Order::Little) + entry("..\\E.ini", "", Order::Little)
                                                  << "little-endian, 1 of 1";
    QTest::newRow("little-endian, longest name")
        << int32(2, Order::Little) + entry(QByteArray(1023, 'n'), "c", Order::Little) << "little-endian, 1 of 1";
    QTest::newRow("little-endian, starts like a PC file")
        << QByteArray::fromHex("1E000000") + [] {
               QByteArray entries;
               for (int i = 0; i < 15; ++i)
                   entries += entry("..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine" + QByteArray::number(i % 10) + ".ini",
                                    "x", Order::Little);
               return entries;
           }()
        << "little-endian, 15 of 15";

    // Not read strictly: little-endian still reads furthest, and says what it could not read.
    QTest::newRow("odd count") << int32(5, Order::Little) + a + b << "little-endian, 2 of 2";
    QTest::newRow("count promises more") << int32(6, Order::Little) + a + b << "little-endian, 2 of 3";
    QTest::newRow("trailing zero") << le + '\0' << "little-endian, 2 of 2";
    QTest::newRow("trailing bytes") << le + "junk" << "little-endian, 2 of 2, 4 unread";
    QTest::newRow("content length one too long") << int32(4, Order::Little) + a + int32(2, Order::Little) + "x" + '\0'
                                                        + int32(3, Order::Little) + "x" + '\0'
                                                 << "little-endian, 1 of 2";
    QTest::newRow("content terminator not 0x00") << le.chopped(1) + '\x01' << "little-endian, 1 of 2";
    QTest::newRow("missing last terminator") << le.chopped(1) << "little-endian, 1 of 2";

    // No entry is whole by the little-endian rules, and no other layout reads one.
    QTest::newRow("count of 0 with bytes") << int32(0, Order::Little) + a << none;
    QTest::newRow("content length one too short") << int32(2, Order::Little) + int32(2, Order::Little) + "x" + '\0'
                                                         + int32(2, Order::Little) + "xy" + '\0'
                                                  << none;
    QTest::newRow("name terminator not 0x00")
        << int32(2, Order::Little) + int32(2, Order::Little) + "n" + '\x20' + int32(2, Order::Little) + "x" + '\0' << none;
    QTest::newRow("name length 0") << int32(2, Order::Little) + int32(0, Order::Little) + int32(2, Order::Little) + "x" + '\0'
                                   << none;
    QTest::newRow("name length 1025") << int32(2, Order::Little) + entry(QByteArray(1024, 'n'), "c", Order::Little) << none;
    // A name, then a count of nothing: the first file of a sectioned little-endian archive of two.
    QTest::newRow("content length 0")
        << int32(2, Order::Little) + int32(2, Order::Little) + "n" + '\0' + int32(0, Order::Little)
        << "sectioned little-endian, 1 of 2";

    // Big-endian counts, which read little-endian promise far more than 2^20 entries: whatever the
    // bytes after them, a little-endian reading is no reading.
    QTest::newRow("big-endian with bad first name length") << int32(2) + int32(0x7fffffff) + "..\\A.ini" << none;
    QTest::newRow("big-endian count only") << int32(2) << none;
    QTest::newRow("big-endian huge count") << int32(0x7fffffff) + QByteArray(16, '\x01') << none;
    QTest::newRow("big-endian zero count with bytes") << int32(0) + le << none;
    QTest::newRow("big-endian archive") << ArchiveBytes::example() << "big-endian, 1 of 1";
    // A big-endian reading with one entry wins even where the bytes after it parse little-endian,
    // and says that it left them unread.
    QTest::newRow("big-endian first entry wins") << int32(2) + entry("..\\A.ini", "x=1") + le
                                                 << "big-endian, 1 of 1, " + QString::number(le.size()) + " unread";
}

void TestByteOrder::detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reading);
    CoalescedFile archive;
    if (!archive.loadFromData(bytes)) {
        QCOMPARE(archive.errorString(), reading);
        QCOMPARE(archive.entryCount(), 0);
        return;
    }
    QCOMPARE(describeReading(archive), reading);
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
    archive.clear();
    QCOMPARE(archive.byteOrder(), ByteOrder::BigEndian);
}

QTEST_GUILESS_MAIN(TestByteOrder)
#include "tst_byteorder.moc"
