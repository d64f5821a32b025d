#include "archive/format/flatformat.h"
#include "archive/format/flatwrite.h"
#include "archive/format/obfuscation.h"
#include "common/archivebytes.h"

#include <QTest>

Q_DECLARE_METATYPE(ByteOrder)

using ArchiveBytes::Order;

namespace {

// The last content holds zero bytes, so its length of 8 is given; without it the array would end
// at the first zero. The empty content makes a record without pieces.
const QList<QPair<QByteArray, QByteArray>> entries{
    {"..\\Game\\Config\\Game.ini", "[Core.System]\r\nPaths=..\\Content\r\n" + QByteArray(300, 'x')},
    {"..\\Game\\Config\\Empty.ini", ""},
    {"..\\Game\\Localization\\INT\\Game.int", QByteArray("\xFF\xFE[\0S\0]\0", 8)}};

// The bytes writer gives for the entries, each written whole or, with inPieces, as its header,
// its content in pieces of 7 bytes and its terminator.
QByteArray written(ByteOrder order, const QByteArray &key, bool inPieces)
{
    QByteArray bytes;
    FlatWriter writer([&bytes](const char *data, qint64 size) {
        bytes.append(data, qsizetype(size));
        return true;
    }, order, key);
    bool done = writer.writeCount(entries.size());
    for (const auto &entry : entries) {
        const QString name = QString::fromLatin1(entry.first);
        if (!inPieces) {
            done = done && writer.writeEntry(name, entry.second);
            continue;
        }
        // The header stands before the content, so the full size has to be known before the first
        // piece.
        done = done && writer.beginEntry(name, entry.second.size());
        // The first content has 333 bytes: 47 pieces of 7 and one of 4. For the empty content the
        // loop does not run, but endEntry() is still due.
        for (qsizetype at = 0; at < entry.second.size(); at += 7) {
            QByteArray piece = entry.second.mid(at, 7);
            // Scrambles the copy in place, in content order. The piece then goes to bytes without
            // passing the sink.
            writer.scramble(piece.data(), piece.size());
            bytes += piece;
        }
        done = done && writer.endEntry();
    }
    return done ? bytes : QByteArray();
}

} // namespace

class TestFlatWrite : public QObject
{
    Q_OBJECT

private slots:
    void recordsAsTheFormatStatesThem_data();
    void recordsAsTheFormatStatesThem();
    void obfuscatedRecordsReadBack_data();
    void obfuscatedRecordsReadBack();
    void refusedBytesStopTheWrite();
};

void TestFlatWrite::recordsAsTheFormatStatesThem_data()
{
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<bool>("inPieces");
    QTest::newRow("big-endian, whole") << ByteOrder::BigEndian << false;
    QTest::newRow("big-endian, in pieces") << ByteOrder::BigEndian << true;
    QTest::newRow("little-endian, whole") << ByteOrder::LittleEndian << false;
    QTest::newRow("little-endian, in pieces") << ByteOrder::LittleEndian << true;
}

void TestFlatWrite::recordsAsTheFormatStatesThem()
{
    QFETCH(ByteOrder, order);
    QFETCH(bool, inPieces);
    const Order expectedOrder = order == ByteOrder::BigEndian ? Order::Big : Order::Little;
    QCOMPARE(written(order, QByteArray(), inPieces), ArchiveBytes::archive(entries, expectedOrder));
}

void TestFlatWrite::obfuscatedRecordsReadBack_data()
{
    QTest::addColumn<bool>("inPieces");
    QTest::newRow("whole") << false;
    QTest::newRow("in pieces") << true;
}

// The key runs on from each name to its content and from entry to entry, as the reader of the
// obfuscated layout takes it off again.
void TestFlatWrite::obfuscatedRecordsReadBack()
{
    QFETCH(bool, inPieces);
    const QByteArray bytes = written(ByteOrder::LittleEndian, Obfuscation::defaultKey(), inPieces);
    // Without this, a key that did nothing in either direction would pass the round trip.
    QVERIFY(bytes != ArchiveBytes::archive(entries, Order::Little));
    // read() gets no key, so counts and lengths must be readable as they are. apply() then needs
    // the entries in file order.
    const FlatFormat::Reading reading = FlatFormat::read(bytes, ByteOrder::LittleEndian);
    QList<FlatFormat::FlatEntry> read = FlatFormat::entries(bytes, reading.headers);
    Obfuscation::apply(&read);
    QCOMPARE(read.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QCOMPARE(read.at(i).name, QString::fromLatin1(entries.at(i).first));
        QCOMPARE(read.at(i).content, entries.at(i).second);
    }
}

// A sink that refuses bytes is not written to again by the same record.
void TestFlatWrite::refusedBytesStopTheWrite()
{
    int calls = 0;
    FlatWriter writer([&calls](const char *, qint64) {
        ++calls;
        return false;
    }, ByteOrder::BigEndian);
    QVERIFY(!writer.writeCount(1));
    QVERIFY(!writer.writeEntry(QStringLiteral("a.ini"), "x=1"));
    // One call for the count and one for the entry. An entry that went on after the refusal would
    // add more.
    QCOMPARE(calls, 2);
}

QTEST_GUILESS_MAIN(TestFlatWrite)
#include "tst_flatwrite.moc"
