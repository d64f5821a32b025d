/*
 * Checks the reader and writer of the sectioned archive format against bytes built by test helpers
 * or spelled out by hand, in both integer orders. Qt Test runs a _data slot first to fill a table,
 * then runs the slot of the matching name once per row. Valid rows are parsed, compared with the
 * expected files and written back, and must give the same bytes. Damaged bytes must be refused
 * with the output list left empty, and text that its string kind cannot store must be refused by
 * the writer.
 */
#include "archive/format/sectionedformat.h"
#include "common/sectionedtesting.h"

#include <QTest>

#include <limits>

using ArchiveBytes::int32;
using SectionedBytes::Order;
using SectionedBytes::empty;
using SectionedBytes::narrow;
using SectionedBytes::pair;
using SectionedBytes::wide;
using SectionedTesting::byteOrder;
using SectionedTesting::fileOfStrings;
using SectionedTesting::filesDifference;
using SectionedTesting::orderTag;
using SectionedTesting::parsedWhole;
using SectionedTesting::utf16le;
using SectionedTesting::written;

class TestSectionedFormat : public QObject
{
    Q_OBJECT

private slots:
    void parseValid_data();
    void parseValid();
    void everyPrefixIsRefused();
    void malformed_data();
    void malformed();
    void writeRefuses_data();
    void writeRefuses();
};

void TestSectionedFormat::parseValid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<QList<SectionedFile>>("expected");

    // The shape is kept small, 300 pairs, because the row is run in both orders and compared in
    // full; the size of real archives is left to the round-trip tests.
    SectionedBytes::Shape small;
    small.fileCount = 24;
    small.sectionCount = 40;
    small.pairCount = 300;
    for (Order order : {Order::Big, Order::Little}) {
        // The same file list serves as input to the byte builder and as the expected parse result,
        // so a row cannot contradict itself. The order goes into the row name to tell the two runs
        // apart.
        const auto row = [&](const char *tag, const QList<SectionedFile> &files) {
            QTest::addRow("%s, %s", tag, orderTag(order)) << SectionedBytes::archive(files, order) << byteOrder(order) << files;
        };
        row("no files", {});
        row("one file without sections", {SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}}});
        row("empty section", {SectionedFile{wide(QStringLiteral("a")), {SectionedSection{wide(QStringLiteral("S")), {}}}}});
        // Each of the three string kinds can hold no text. Which one was used must survive
        // parsing, or writing the files back would not give the same bytes.
        row("the three empty forms", {SectionedFile{empty(), {SectionedSection{narrow(QString()), {pair(wide(QString()), empty())}}}}});
        // QStringLiteral takes its length from the literal, so the embedded NULs are part of the
        // text. A reader that stopped at the first NUL would turn "a\0b" into "a", and one that
        // trimmed all trailing NULs would lose the one in "x\0".
        row("NUL inside strings", {SectionedFile{narrow(QStringLiteral("a\0b")), {SectionedSection{wide(QStringLiteral("\0")), {pair(narrow(QStringLiteral("\0\0")), wide(QStringLiteral("x\0")))}}}}});
        row("hazards", SectionedBytes::hazardFiles());
        row("game shape", SectionedBytes::gameFiles(small));
    }
    // Code units are little-endian even where the integers are big-endian.
    QTest::newRow("wide text in a big-endian file")
        << QByteArray::fromHex("00000001" "FFFFFFFE" "41000000" "00000000") << ByteOrder::BigEndian
        << QList<SectionedFile>{SectionedFile{wide(QStringLiteral("A")), {}}};
    // A positive length counts 8-bit characters including the terminator: 2 covers E9 and 00. The
    // negative length above counts UTF-16 units the same way: FFFFFFFE is -2, for "A" and its zero
    // unit.
    QTest::newRow("narrow text in a little-endian file")
        << QByteArray::fromHex("01000000" "02000000" "E900" "00000000") << ByteOrder::LittleEndian
        << QList<SectionedFile>{SectionedFile{narrow(QStringLiteral("\u00e9")), {}}};
}

void TestSectionedFormat::parseValid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);
    QFETCH(QList<SectionedFile>, expected);

    QList<SectionedFile> files;
    QVERIFY(parsedWhole(bytes, order, &files));
    QCOMPARE(filesDifference(files, expected), QString());
    // Writing back catches what a comparison of the structures might overlook.
    QCOMPARE(written(files, order), bytes);
}

void TestSectionedFormat::everyPrefixIsRefused()
{
    for (Order order : {Order::Big, Order::Little}) {
        const QByteArray bytes = SectionedBytes::archive(SectionedBytes::hazardFiles(), order);
        // The loop runs from zero bytes to one byte short of the whole. Counts stand before what
        // they count, so even a cut exactly between two files leaves a promised file missing.
        for (qsizetype size = 0; size < bytes.size(); ++size) {
            // The list starts with one file in it, so the check for emptiness below fails if a
            // refused parse leaves old contents behind.
            QList<SectionedFile> files{SectionedFile()};
            if (parsedWhole(bytes.left(size), byteOrder(order), &files))
                QFAIL(qPrintable(QStringLiteral("a prefix of %1 bytes was accepted").arg(size)));
            QVERIFY(files.isEmpty());
        }
    }
}

void TestSectionedFormat::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");

    for (Order o : {Order::Big, Order::Little}) {
        const auto i = [o](qint64 value) { return int32(value, o); };
        const QByteArray name = SectionedBytes::string(wide(QStringLiteral("a.ini")), o);
        const QByteArray key = SectionedBytes::string(wide(QStringLiteral("k")), o);
        // The smallest archive that uses every level: one file, one section, one pair. Its parts
        // in order are file count, file name, section count, section name, pair count, key, value.
        // The rows below change one part or cut it short.
        const QByteArray valid = i(1) + name + i(1) + key + i(1) + key + key;
        // -2^31 has no positive counterpart in 32 bits, so code that negates a length or count in
        // that type would overflow on it.
        const qint64 min = std::numeric_limits<qint32>::min();
        const auto row = [&](const char *tag, const QByteArray &bytes) {
            QTest::addRow("%s, %s", tag, orderTag(o)) << bytes << byteOrder(o);
        };
        row("no bytes", QByteArray());
        row("three bytes", i(0).left(3));
        row("count promises a file", i(1));
        // mid(4) drops the four-byte file count so that another can take its place in front of
        // otherwise valid data.
        row("count promises two files", valid.mid(4).prepend(i(2)));
        row("negative file count", i(-1) + valid.mid(4));
        row("file count -2^31", i(min) + valid.mid(4));
        // A reader that reserved room for this many files before looking at the data would ask for
        // gigabytes.
        row("huge file count", i(0x7fffffff) + valid.mid(4));
        row("trailing byte", valid + '\0');
        row("trailing bytes after no files", i(0) + "x");
        row("cut in a length", i(1) + i(-2).left(2));
        // The 64 zero bytes after the length make sure that data follows, so it is the length
        // itself that has to be refused.
        row("length -2^31", i(1) + i(min) + QByteArray(64, '\0'));
        row("narrow length beyond the data", i(1) + i(100) + "abc" + '\0' + i(0));
        row("wide length beyond the data", i(1) + i(-100) + utf16le(QStringLiteral("abc")) + QByteArray(2, '\0') + i(0));
        // 2^31-1 code units take 4294967294 bytes. Doubling the count in signed 32-bit arithmetic
        // would overflow, so the size has to be worked out in a wider type.
        row("wide length of 2^31-1", i(1) + i(-0x7fffffff) + QByteArray(64, '\0'));
        row("narrow length of 2^31-1", i(1) + i(0x7fffffff) + QByteArray(64, '\0'));
        row("narrow terminator not zero", i(1) + i(3) + "ab" + 'c' + i(0));
        // Length 2 covers only "ab", so the 'b' stands where the terminator should be.
        row("narrow length one too short", i(1) + i(2) + "ab" + '\0' + i(0));
        // The terminator is a whole code unit. Here its bytes are 00 01, and 01 00 in the next
        // row, so a reader that tested just one of the two bytes would accept one of these rows.
        row("wide terminator high byte not zero", i(1) + i(-2) + "A" + '\0' + '\0' + '\x01' + i(0));
        row("wide terminator low byte not zero", i(1) + i(-2) + "A" + '\0' + '\x01' + '\0' + i(0));
        // Length -2 needs four bytes and three are left.
        row("wide string cut in a code unit", i(1) + i(-2) + "A" + '\0' + '\0');
        row("negative section count", i(1) + name + i(-1));
        row("section count -2^31", i(1) + name + i(min));
        row("huge section count", i(1) + name + i(0x7fffffff) + key + i(0));
        row("section count one too many", i(1) + name + i(2) + key + i(0));
        row("negative pair count", i(1) + name + i(1) + key + i(-1));
        row("pair count -2^31", i(1) + name + i(1) + key + i(min));
        row("huge pair count", i(1) + name + i(1) + key + i(0x7fffffff) + key + key);
        row("pair without value", i(1) + name + i(1) + key + i(1) + key);
        // With a pair count of 0 the archive ends before the key and value, which then remain as
        // trailing bytes.
        row("pair count one too few", i(1) + name + i(1) + key + i(0) + key + key);
        // The value is wide, so the two bytes removed are exactly its terminator.
        row("last terminator missing", valid.chopped(2));
    }
    // The other integer order makes the counts absurd.
    const QByteArray big = SectionedBytes::archive(SectionedBytes::hazardFiles(), Order::Big);
    QTest::newRow("big-endian file read little-endian") << big << ByteOrder::LittleEndian;
    const QByteArray little = SectionedBytes::archive(SectionedBytes::hazardFiles(), Order::Little);
    QTest::newRow("little-endian file read big-endian") << little << ByteOrder::BigEndian;
    // A flat archive is no sectioned one.
    QTest::newRow("flat archive") << ArchiveBytes::example() << ByteOrder::BigEndian;
}

void TestSectionedFormat::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files{SectionedFile()};
    QVERIFY(!parsedWhole(bytes, order, &files));
    QVERIFY(files.isEmpty());
}

void TestSectionedFormat::writeRefuses_data()
{
    QTest::addColumn<QList<SectionedFile>>("files");

    QTest::newRow("narrow name above U+00FF") << QList<SectionedFile>{SectionedFile{narrow(QStringLiteral("\u0100")), {}}};
    // The first character fits in 8 bits and the second does not, so checking only the start of a
    // string is not enough.
    QTest::newRow("narrow value above U+00FF") << QList<SectionedFile>{fileOfStrings({narrow(QStringLiteral("k")), narrow(QStringLiteral("a\u3042"))})};
    // The empty kind has no room for characters, so writing it would silently drop the "x".
    QTest::newRow("empty kind with text") << QList<SectionedFile>{fileOfStrings({SectionedString{QStringLiteral("x"), StringKind::Empty}})};
}

void TestSectionedFormat::writeRefuses()
{
    QFETCH(QList<SectionedFile>, files);
    // Starts as true so that a writer that never reports failure is caught.
    bool ok = true;
    written(files, ByteOrder::BigEndian, &ok);
    QVERIFY(!ok);
}

// The test needs no display, as this main creates only a QCoreApplication. The .moc include below
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSectionedFormat)
#include "tst_sectionedformat.moc"
