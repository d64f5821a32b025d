/*
 * Takes archive bytes apart into files, turns those into INI texts plus a marker, builds the
 * archive again from them and asks for the same bytes. packed() is the way back, shared by three
 * of the tests. Two others hold the parsed structure against other readers of the same bytes: a
 * scan that yields single stored files, and a walk whose calls CallLog writes down. The tests that
 * run on given bytes share one set of data rows.
 */
#include "archive/folder/layoutmarker.h"
#include "archive/format/initext.h"
#include "archive/format/stringkinds.h"
#include "common/sectionedtesting.h"

#include <QTest>

using ArchiveBytes::int32;
using SectionedBytes::Order;
using SectionedBytes::pair;
using SectionedBytes::wide;
using SectionedTesting::byteOrder;
using SectionedTesting::fromUtf16le;
using SectionedTesting::orderTag;
using SectionedTesting::parsedWhole;
using SectionedTesting::parsedText;
using SectionedTesting::provisional;
using SectionedTesting::utf16le;
using SectionedTesting::written;

namespace {

// Writes down every call a visitor of SectionedFormat::StoredWalk and visitFile() is given, with
// the strings' texts and kinds.
struct CallLog
{
    // The calls in the order they came, so comparing two lists checks order and number as well as
    // arguments.
    QStringList calls;

    static QString of(const SectionedString &string)
    {
        return QStringLiteral("%1:%2").arg(int(string.kind)).arg(string.text);
    }
    static QString of(const SectionedFormat::StoredString &string)
    {
        // The stored string becomes a SectionedString first, so both sources go through the one
        // format above and equal strings give equal log lines.
        return of(SectionedString{SectionedFormat::storedText(string), SectionedFormat::storedKind(string)});
    }
    template<typename String>
    void name(const String &name, qsizetype sectionCount)
    {
        calls.append(QStringLiteral("name %1 %2").arg(of(name)).arg(sectionCount));
    }
    template<typename String>
    void section(const String &name, qsizetype section, qsizetype pairCount)
    {
        calls.append(QStringLiteral("section %1 %2 %3").arg(of(name)).arg(section).arg(pairCount));
    }
    template<typename String>
    void pair(const String &key, const String &value, qsizetype section, qsizetype pair)
    {
        calls.append(QStringLiteral("pair %1 %2 %3 %4").arg(of(key), of(value)).arg(section).arg(pair));
    }
};

// What pack does with what unpack wrote: the text of every file, the names from the order file
// and the marker.
QByteArray packed(const QList<QByteArray> &texts, const QList<QString> &names, const QByteArray &marker, bool *ok)
{
    *ok = false;
    // The marker is read before the texts, because it holds the kinds and the byte order needed at
    // the end. ok is still false, so an early return from here on means failure.
    ArchiveLayout parsedMarker;
    if (const Failure failure = LayoutMarker::parse(marker, &parsedMarker)) {
        qWarning("marker: %s", qPrintable(LayoutMarker::errorText(failure)));
        return QByteArray();
    }
    QList<SectionedFile> files;
    for (int f = 0; f < texts.size(); ++f) {
        SectionedFile file;
        // The name arrives as bare text without a kind, so it gets a provisional one until
        // applyKinds() below. names[f] belongs to texts[f]: both lists must run in the same order,
        // and names must not be shorter.
        file.name = provisional(names[f]);
        bool parsed = false;
        file.sections = parsedText(texts[f], &parsed);
        if (!parsed)
            return QByteArray();
        files.append(file);
    }
    // Runs only when the whole list is built: the marker's exceptions point at strings by the
    // index of file, section and pair, so a file left out or moved would give kinds to the wrong
    // strings.
    SectionedFormat::applyKinds(parsedMarker.kinds, &files);
    return written(files, parsedMarker.byteOrder, ok);
}

} // namespace

// A sectioned archive through unpack and pack in memory: the binary layout, the text, the
// marker and the kinds together, and the shape of the generated game archives they run on.
class TestSectionedRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void fullRoundTrip_data();
    void fullRoundTrip();
    // Qt Test takes the rows of a test from the slot of its name with _data added, so this
    // forwarding runs the test on the rows of fullRoundTrip.
    void storedFilesReadAsParsed_data() { fullRoundTrip_data(); }
    void storedFilesReadAsParsed();
    void walkAndVisitAgree_data() { fullRoundTrip_data(); }
    void walkAndVisitAgree();
    void editedValueChangesOnlyIt();
    void longStrings();
    void gameShape();
};

void TestSectionedRoundTrip::fullRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");

    for (Order order : {Order::Big, Order::Little}) {
        const ByteOrder o = byteOrder(order);
        QTest::addRow("no files, %s", orderTag(order)) << int32(0, order) << o;
        QTest::addRow("hazards, %s", orderTag(order)) << SectionedBytes::archive(SectionedBytes::hazardFiles(), order) << o;
        QTest::addRow("game shape, %s", orderTag(order)) << SectionedBytes::gameArchive(SectionedBytes::Shape(), order) << o;
        // These are the upper ends of the ranges gameShape() accepts: 103 files, 700 sections and
        // 21000 pairs.
        SectionedBytes::Shape large;
        large.fileCount = 103;
        large.sectionCount = 700;
        large.pairCount = 21000;
        large.seed = 7;
        QTest::addRow("large game shape, %s", orderTag(order)) << SectionedBytes::gameArchive(large, order) << o;
        // An archive of 8-bit strings: the usual kind is 8-bit, the UTF-16 ones are exceptions.
        QList<SectionedFile> narrowFiles = SectionedBytes::gameFiles();
        for (SectionedFile &file : narrowFiles) {
            file.name.kind = StringKind::Narrow;
            for (SectionedSection &section : file.sections) {
                section.name.kind = StringKind::Narrow;
                for (SectionedPair &p : section.pairs) {
                    p.key.kind = StringKind::Narrow;
                    p.value.kind = [&] {
                        for (QChar c : p.value.text) {
                            if (c.unicode() > 0xff)
                                return StringKind::Wide;
                        }
                        return p.value.text.isEmpty() ? StringKind::Narrow : StringKind::Narrow;
                    }();
                }
            }
        }
        QTest::addRow("8-bit game shape, %s", orderTag(order)) << SectionedBytes::archive(narrowFiles + SectionedBytes::hazardFiles(), order) << o;
    }
}

void TestSectionedRoundTrip::fullRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files;
    QVERIFY(parsedWhole(bytes, order, &files));
    QList<QByteArray> texts;
    QList<QString> names;
    for (const SectionedFile &file : files) {
        texts.append(IniText::render(file));
        names.append(file.name.text);
    }
    // The marker carries what is not taken from the texts and names: the byte order of the
    // integers and the kinds of the strings.
    ArchiveLayout marker;
    marker.byteOrder = order;
    marker.kinds = SectionedFormat::collectKinds(files);
    bool ok = false;
    // The marker goes through its text form, rendered here and parsed in packed(), so a kind lost
    // on that way shows as a difference in the bytes.
    const QByteArray back = packed(texts, names, LayoutMarker::render(marker), &ok);
    QVERIFY(ok);
    QVERIFY(back == bytes);
}

// A file kept as its stored bytes gives, read or made into text on them, exactly what the same
// file read whole gives: its structure, its text and the text's size, and the usual kinds.
void TestSectionedRoundTrip::storedFilesReadAsParsed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files;
    QVERIFY(parsedWhole(bytes, order, &files));
    SectionedFormat::Scan scan;
    QVERIFY(SectionedFormat::scan(bytes, order, &scan));
    QCOMPARE(scan.names.size(), files.size());
    QCOMPARE(scan.end, bytes.size());
    for (qsizetype i = 0; i < files.size(); ++i) {
        // The stored bytes of one file, cut out of the archive, have to be enough to read it
        // without its neighbours.
        const QByteArray stored = scan.storedFile(bytes, i);
        SectionedFile read;
        QVERIFY(SectionedFormat::readStoredFile(stored, order, &read));
        QCOMPARE(SectionedTesting::filesDifference({read}, {files.at(i)}), QString());
        QCOMPARE(scan.names.at(i).text, files.at(i).name.text);
        const QByteArray text = IniText::render(files.at(i));
        QVERIFY(IniText::render(stored, order) == text);
        QCOMPARE(IniText::renderedSize(stored, order), qint64(text.size()));
        QCOMPARE(IniText::renderedSize(files.at(i)), qint64(text.size()));
        // A byte short is no whole file.
        QVERIFY(!SectionedFormat::readStoredFile(stored.chopped(1), order, &read));
    }
    // One side comes from what the scan gathered, the other from the parsed files; the two usual
    // kinds are compared, not the exceptions.
    const StringKinds usual = SectionedFormat::usualKinds(scan.kinds);
    const StringKinds collected = SectionedFormat::collectKinds(files);
    QCOMPARE(usual.usual, collected.usual);
    QCOMPARE(usual.usualEmpty, collected.usualEmpty);
}

// The walk of a file's stored bytes hands a visitor what the visit of its structure hands it.
void TestSectionedRoundTrip::walkAndVisitAgree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files;
    QVERIFY(parsedWhole(bytes, order, &files));
    // The walk keeps its place in the bytes: the file count is read first, then file() is called
    // once for each file in archive order.
    SectionedFormat::StoredWalk walk(bytes, order);
    qint32 fileCount = 0;
    QVERIFY(walk.readFileCount(&fileCount));
    QCOMPARE(fileCount, files.size());
    for (const SectionedFile &file : std::as_const(files)) {
        CallLog walked;
        QVERIFY(walk.file(walked));
        CallLog visited;
        SectionedFormat::visitFile(file, visited);
        QCOMPARE(walked.calls, visited.calls);
    }
    // Agreeing calls are not enough: the last file must also end where the bytes do.
    QVERIFY(walk.atEnd());
}

void TestSectionedRoundTrip::editedValueChangesOnlyIt()
{
    // A user edits one value and adds a key and a comment in an editor: the packed archive is the
    // original with exactly those changes, the added strings stored in the usual kind.
    QList<SectionedFile> files = SectionedBytes::hazardFiles();
    ArchiveLayout marker;
    marker.byteOrder = ByteOrder::LittleEndian;
    // Taken before the edit, as at unpacking. The exceptions name positions in the unedited files
    // and still fit afterwards, because the new pair comes after the existing ones.
    marker.kinds = SectionedFormat::collectKinds(files);
    QList<QByteArray> texts;
    QList<QString> names;
    for (const SectionedFile &file : files) {
        texts.append(IniText::render(file));
        names.append(file.name.text);
    }
    QString text = fromUtf16le(texts[3]);
    const QString title = QStringLiteral("\r\nTitle=  \u65E5\u672C\u8A9E\t\r\n");
    QVERIFY(text.contains(title));
    // In the file the value holds a backslash and an n; parsed, that is the line feed of the
    // expected value below. The comment line must leave no trace in the archive.
    text.replace(title, QStringLiteral("\r\nTitle=New title\\nsecond line\r\n; a comment\r\nAdded=\u00e9\r\n"));
    texts[3] = utf16le(text);

    files[3].sections[0].pairs[1].value.text = QStringLiteral("New title\nsecond line");
    files[3].sections[0].pairs.append(pair(QStringLiteral("Added"), QStringLiteral("\u00e9")));
    bool ok = false;
    const QByteArray back = packed(texts, names, LayoutMarker::render(marker), &ok);
    QVERIFY(ok);
    QVERIFY(back == SectionedBytes::archive(files, Order::Little));
}

void TestSectionedRoundTrip::longStrings()
{
    // Millions of characters that all need escaping, and a section of a hundred thousand pairs:
    // a quadratic step anywhere would not finish.
    const QString unit = QStringLiteral("\\\n\r=;[u0041") + QChar(char16_t(0xd800)) + QStringLiteral("\\x");
    // The unit has 14 characters, so the text has 2.8 million, and it serves as section name, key
    // and value at once. The lone high surrogate in it is not valid UTF-16 and must still come
    // back unchanged.
    const QString text = unit.repeated(200000);
    SectionedSection many{wide(QStringLiteral("Many")), {}};
    // The pairs share one key, so they survive only if repeated keys stay separate and in order.
    for (int i = 0; i < 100000; ++i)
        many.pairs.append(pair(QStringLiteral("k"), QString::number(i)));
    const QList<SectionedFile> files{
        SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilLong.ini")),
                      {SectionedSection{wide(text), {pair(text, text)}}, many}}};
    const QByteArray bytes = SectionedBytes::archive(files, Order::Big);
    QList<SectionedFile> parsed;
    QVERIFY(parsedWhole(bytes, ByteOrder::BigEndian, &parsed));
    // The byte order is left at its default here; the comparison with big-endian bytes holds only
    // if that default is big-endian.
    ArchiveLayout marker;
    marker.kinds = SectionedFormat::collectKinds(parsed);
    bool ok = false;
    QVERIFY(packed({IniText::render(parsed[0])}, {parsed[0].name.text}, LayoutMarker::render(marker), &ok) == bytes);
    QVERIFY(ok);
}

void TestSectionedRoundTrip::gameShape()
{
    const QList<SectionedFile> files = SectionedBytes::gameFiles();
    const QByteArray bytes = SectionedBytes::gameArchive();
    QVERIFY2(bytes.size() > 1300000 && bytes.size() < 1900000, qPrintable(QString::number(bytes.size())));
    QVERIFY(files.size() >= 24 && files.size() <= 103);
    QCOMPARE(files[0].name.text, QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini"));
    int sections = 0, emptySections = 0, pairs = 0, repeated = 0, lineFeeds = 0, outsideBasicPlane = 0;
    for (const SectionedFile &file : files) {
        QVERIFY(file.name.text.startsWith(QStringLiteral("..\\..\\")));
        sections += int(file.sections.size());
        for (const SectionedSection &section : file.sections) {
            emptySections += section.pairs.isEmpty();
            pairs += int(section.pairs.size());
            // A new set for each section, so the same key in two sections is no repeat.
            QSet<QString> keys;
            for (const SectionedPair &p : section.pairs) {
                // Looked up before it is inserted, or the first use would count too: a key used
                // three times adds 2.
                repeated += keys.contains(p.key.text);
                keys.insert(p.key.text);
                lineFeeds += int(p.value.text.count(u'\n'));
                // A character outside the basic plane takes a high and a low surrogate; counting
                // the high one counts it once.
                for (QChar c : p.value.text)
                    outsideBasicPlane += c.isHighSurrogate();
                QCOMPARE(p.value.kind, p.value.text.isEmpty() ? StringKind::Empty : StringKind::Wide);
            }
        }
    }
    QVERIFY2(sections >= 400 && sections <= 700, qPrintable(QString::number(sections)));
    QVERIFY(emptySections > 0);
    QVERIFY2(pairs >= 14000 && pairs <= 21000, qPrintable(QString::number(pairs)));
    // Between 10 and 20 percent, without a division: for 15000 pairs, 1500 to 3000 repeats pass.
    QVERIFY2(repeated * 100 >= pairs * 10 && repeated * 100 <= pairs * 20, qPrintable(QString::number(repeated)));
    QVERIFY2(lineFeeds >= 300 && lineFeeds <= 2000, qPrintable(QString::number(lineFeeds)));
    QVERIFY(outsideBasicPlane > 0);
    qDebug("%lld bytes, %lld files, %d sections (%d empty), %d pairs, %d repeated keys, %d line feeds",
           qint64(bytes.size()), qint64(files.size()), sections, emptySections, pairs, repeated, lineFeeds);
}

QTEST_GUILESS_MAIN(TestSectionedRoundTrip)
#include "tst_sectionedroundtrip.moc"
