/*
 * Checks the text marker that records how an archive was laid out, so that it can be rebuilt with
 * the same byte order and string kinds or the same key. An ArchiveLayout is rendered to lines of
 * text, and parsing turns such lines back into an ArchiveLayout or gives a Failure that errorText
 * puts into words. A sectioned marker names the usual kinds once and then lists only the strings
 * that differ, by their indexes. The tests cover the exact text, the way there and back, harmless
 * edits and refused input.
 */
#include "archive/folder/layoutmarker.h"
#include "archive/format/obfuscation.h"
#include "archive/format/stringkinds.h"
#include "common/sectionedtesting.h"

#include <QTest>

#include <limits>

using SectionedBytes::Order;
using SectionedBytes::empty;
using SectionedBytes::narrow;
using SectionedBytes::pair;
using SectionedBytes::wide;
using SectionedTesting::byteOrder;

class TestLayoutMarker : public QObject
{
    Q_OBJECT

private slots:
    void renderSectioned();
    void obfuscated();
    void roundTrip();
    void tolerance();
    void errors_data();
    void errors();
};

void TestLayoutMarker::renderSectioned()
{
    // Non-empty strings are mostly wide here (four against three), so utf16 becomes the usual kind
    // and only the narrow ones get a line: section name S, value v and the second file name. Empty
    // strings are judged apart: with none as their usual kind, the empty() key needs no line,
    // while the narrow and wide empty values of pairs 0 and 1 do. Indexes count from 0 in the
    // order file, section, pair, so "value 0 0 2" is v.
    const QList<SectionedFile> files{
        SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")),
                      {SectionedSection{narrow(QStringLiteral("S")), {pair(wide(QStringLiteral("k")), narrow(QString())),
                                                                      pair(empty(), wide(QString())),
                                                                      pair(wide(QStringLiteral("k")), narrow(QStringLiteral("v")))}},
                       SectionedSection{wide(QStringLiteral("T")), {}}}},
        SectionedFile{narrow(QStringLiteral("..\\..\\DevilGame\\Config\\DevilGame.ini")), {}}};
    ArchiveLayout marker;
    marker.byteOrder = ByteOrder::LittleEndian;
    marker.kinds = SectionedFormat::collectKinds(files);
    QCOMPARE(LayoutMarker::render(marker), QByteArray("layout=sectioned\n"
                                                      "integers=little-endian\n"
                                                      "strings=utf16\n"
                                                      "empty=none\n"
                                                      "section 0 0 8bit\n"
                                                      "value 0 0 0 8bit\n"
                                                      "value 0 0 1 utf16\n"
                                                      "value 0 0 2 8bit\n"
                                                      "name 1 8bit\n"));

    // The byte order is left unset and must come out as big-endian, the default. The exception is
    // set by hand to show how its fields map to a line: part, file, section, pair, kind.
    ArchiveLayout narrowMarker;
    narrowMarker.kinds.usual = StringKind::Narrow;
    narrowMarker.kinds.usualEmpty = StringKind::Wide;
    narrowMarker.kinds.exceptions = {KindException{3, 4, 5, StringPart::Key, StringKind::Empty}};
    QCOMPARE(LayoutMarker::render(narrowMarker), QByteArray("layout=sectioned\n"
                                                            "integers=big-endian\n"
                                                            "strings=8bit\n"
                                                            "empty=utf16\n"
                                                            "key 3 4 5 none\n"));
}

void TestLayoutMarker::obfuscated()
{
    ArchiveLayout marker;
    marker.type = Layout::Obfuscated;
    marker.key = Obfuscation::defaultKey();
    const QByteArray text = "layout=obfuscated\nkey=as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn\n";
    QCOMPARE(LayoutMarker::render(marker), text);
    ArchiveLayout parsed;
    QVERIFY(!LayoutMarker::parse(text, &parsed));
    QCOMPARE(parsed.type, Layout::Obfuscated);
    QCOMPARE(parsed.key, Obfuscation::defaultKey());
    QCOMPARE(QByteArray(LayoutMarker::fileName), QByteArray("temp.layout"));
}

void TestLayoutMarker::roundTrip()
{
    for (Order order : {Order::Big, Order::Little}) {
        ArchiveLayout marker;
        marker.byteOrder = byteOrder(order);
        marker.kinds = SectionedFormat::collectKinds(SectionedBytes::hazardFiles());
        // Guards the test itself: with few or no exceptions the comparison below would prove
        // little.
        QVERIFY(marker.kinds.exceptions.size() > 10);
        ArchiveLayout parsed;
        const Failure failure = LayoutMarker::parse(LayoutMarker::render(marker), &parsed);
        QVERIFY2(!failure, qPrintable(LayoutMarker::errorText(failure)));
        QCOMPARE(parsed.type, Layout::Sectioned);
        QCOMPARE(parsed.byteOrder, marker.byteOrder);
        QCOMPARE(parsed.kinds.usual, marker.kinds.usual);
        QCOMPARE(parsed.kinds.usualEmpty, marker.kinds.usualEmpty);
        // Must come before the loop, which runs to the parsed size and uses the same index on the
        // original list. A failed QCOMPARE leaves the test function, so the index stays in range.
        QCOMPARE(parsed.kinds.exceptions.size(), marker.kinds.exceptions.size());
        for (int i = 0; i < parsed.kinds.exceptions.size(); ++i) {
            const KindException &a = parsed.kinds.exceptions[i];
            const KindException &b = marker.kinds.exceptions[i];
            QVERIFY(a.file == b.file && a.section == b.section && a.pair == b.pair && a.part == b.part && a.kind == b.kind);
        }
        // Also catches a difference in anything rendered that the comparisons above don't name.
        QCOMPARE(LayoutMarker::render(parsed), LayoutMarker::render(marker));
    }
}

// The three settings after the layout line also stand in another order than render writes them, so
// parse may not depend on it.
void TestLayoutMarker::tolerance()
{
    // What an editor may do to the marker: a UTF-8 BOM, CRLF line ends, blank lines.
    const QByteArray text = "\xEF\xBB\xBFlayout=sectioned\r\n\r\nempty=8bit\r\nstrings=8bit\r\nintegers=little-endian\r\n"
                            "value 2147483647 0 1 utf16\r\n\r\n";
    ArchiveLayout marker;
    const Failure failure = LayoutMarker::parse(text, &marker);
    QVERIFY2(!failure, qPrintable(LayoutMarker::errorText(failure)));
    QCOMPARE(marker.byteOrder, ByteOrder::LittleEndian);
    QCOMPARE(marker.kinds.usual, StringKind::Narrow);
    QCOMPARE(marker.kinds.usualEmpty, StringKind::Narrow);
    QCOMPARE(marker.kinds.exceptions.size(), 1);
    // 2147483647 is the largest index accepted; the error rows below hold the first one refused.
    QCOMPARE(marker.kinds.exceptions[0].file, std::numeric_limits<int>::max());
    QCOMPARE(marker.kinds.exceptions[0].pair, 1);
    QCOMPARE(marker.kinds.exceptions[0].part, StringPart::Value);
}

void TestLayoutMarker::errors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    const QByteArray head = "layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=none\n";
    QTest::newRow("nothing") << QByteArray() << QStringLiteral("not a layout marker");
    QTest::newRow("no layout line") << QByteArray("integers=big-endian\n") << QStringLiteral("not a layout marker");
    // The length is given because QByteArray would otherwise stop at the leading zero byte and
    // repeat the empty case.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << QStringLiteral("not a layout marker");
    QTest::newRow("unknown layout") << QByteArray("layout=flat\n") << QStringLiteral("unknown layout: flat");
    QTest::newRow("bad integers") << QByteArray("layout=sectioned\nintegers=middle\nstrings=utf16\nempty=none\n")
                                  << QStringLiteral("line 2: bad value: integers=middle");
    // none is a valid kind for empty strings and for exceptions, but not as the usual kind of
    // strings that have content.
    QTest::newRow("strings=none") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=none\nempty=none\n")
                                  << QStringLiteral("line 3: bad value: strings=none");
    QTest::newRow("bad empty") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=zero\n")
                               << QStringLiteral("line 4: bad value: empty=zero");
    // A missing setting is reported by its name alone, as there is no line to point to.
    QTest::newRow("missing integers") << QByteArray("layout=sectioned\nstrings=utf16\nempty=none\n")
                                      << QStringLiteral("missing setting: integers");
    QTest::newRow("missing strings") << QByteArray("layout=sectioned\nintegers=big-endian\nempty=none\n")
                                     << QStringLiteral("missing setting: strings");
    QTest::newRow("missing empty") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=utf16\n")
                                   << QStringLiteral("missing setting: empty");
    // A repeat is refused even when it gives the same value as before.
    QTest::newRow("repeated setting") << head + "integers=big-endian\n" << QStringLiteral("line 5: repeated setting: integers=big-endian");
    // The layout line counts only at the start. Further down it is treated like any unknown word,
    // not as a repeat.
    QTest::newRow("repeated layout") << head + "layout=sectioned\n" << QStringLiteral("line 5: unknown setting: layout=sectioned");
    QTest::newRow("unknown setting") << head + "\nfoo=bar\n" << QStringLiteral("line 6: unknown setting: foo=bar");
    QTest::newRow("unknown word") << head + "kind 0 0 0 key 8bit\n" << QStringLiteral("line 5: unknown setting: kind 0 0 0 key 8bit");
    QTest::newRow("index not a number") << head + "key 0 0 x 8bit\n" << QStringLiteral("line 5: bad value: key 0 0 x 8bit");
    // The number of indexes depends on the part: key and value take three, section two and name
    // one.
    QTest::newRow("too few indexes") << head + "key 0 0 8bit\n" << QStringLiteral("line 5: bad value: key 0 0 8bit");
    QTest::newRow("too many indexes") << head + "name 0 0 8bit\n" << QStringLiteral("line 5: bad value: name 0 0 8bit");
    QTest::newRow("negative index") << head + "name -1 8bit\n" << QStringLiteral("line 5: bad value: name -1 8bit");
    QTest::newRow("index above 2^31-1") << head + "name 2147483648 8bit\n" << QStringLiteral("line 5: bad value: name 2147483648 8bit");
    // The value is just 1, but twelve digits are refused all the same, so the length of an index
    // matters as well as its value.
    QTest::newRow("long index") << head + "name 000000000001 8bit\n" << QStringLiteral("line 5: bad value: name 000000000001 8bit");
    QTest::newRow("unknown kind") << head + "value 0 0 0 wide\n" << QStringLiteral("line 5: bad value: value 0 0 0 wide");
    // Fields are parted by exactly one blank; a second one is not skipped.
    QTest::newRow("two blanks") << head + "value 0 0  0 8bit\n" << QStringLiteral("line 5: bad value: value 0 0  0 8bit");
    QTest::newRow("obfuscated without key") << QByteArray("layout=obfuscated\n") << QStringLiteral("missing setting: key");
    QTest::newRow("obfuscated empty key") << QByteArray("layout=obfuscated\nkey=\n") << QStringLiteral("line 2: bad value: key=");
    QTest::newRow("obfuscated with integers") << QByteArray("layout=obfuscated\nkey=k\nintegers=big-endian\n")
                                              << QStringLiteral("line 3: unknown setting: integers=big-endian");
    QTest::newRow("obfuscated repeated key") << QByteArray("layout=obfuscated\nkey=k\nkey=k\n")
                                             << QStringLiteral("line 3: repeated setting: key=k");
}

// Compares the whole message, so each row pins the line number and the quoted line along with the
// reason.
void TestLayoutMarker::errors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    ArchiveLayout marker;
    // The target already holds a key, yet the row without a key line must still fail. What parse
    // finds missing is thus judged by the text, not by what the caller's object held before.
    marker.key = "x";
    const Failure failure = LayoutMarker::parse(text, &marker);
    QVERIFY(failure);
    QCOMPARE(LayoutMarker::errorText(failure), error);
}

QTEST_GUILESS_MAIN(TestLayoutMarker)
#include "tst_layoutmarker.moc"
