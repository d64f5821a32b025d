/*
 * Checks how the kinds of an archive's strings are boiled down to two usual kinds plus exceptions,
 * and how they are put back on strings that lost them. collectKinds() does the first, applyKinds()
 * the second, and usualKinds() runs one after the other to get the starting files again.
 * applyKinds() starts from marker text instead, so that exceptions can be given which do not fit
 * the files.
 */
#include "archive/folder/layoutmarker.h"
#include "archive/format/stringkinds.h"
#include "common/sectionedtesting.h"

#include <QTest>

using SectionedBytes::empty;
using SectionedBytes::narrow;
using SectionedBytes::pair;
using SectionedBytes::wide;
using SectionedTesting::fileOfStrings;
using SectionedTesting::filesDifference;
using SectionedTesting::provisional;
using SectionedTesting::provisionalSections;

class TestStringKinds : public QObject
{
    Q_OBJECT

private slots:
    void usualKinds_data();
    void usualKinds();
    void applyKinds_data();
    void applyKinds();
};

void TestStringKinds::usualKinds_data()
{
    QTest::addColumn<QList<SectionedFile>>("files");
    QTest::addColumn<int>("usual");
    QTest::addColumn<int>("usualEmpty");

    const SectionedString w = wide(QStringLiteral("w"));
    const SectionedString n = narrow(QStringLiteral("n"));
    const SectionedString e = empty();
    const SectionedString ew = wide(QString());
    const SectionedString en = narrow(QString());
    const auto row = [](const char *tag, const QList<SectionedString> &strings, StringKind usual, StringKind usualEmpty) {
        // The kinds go in as int because the columns are declared as int, and Qt Test requires the
        // type of the data to match its column.
        QTest::newRow(tag) << QList<SectionedFile>{fileOfStrings(strings)} << int(usual) << int(usualEmpty);
    };
    // fileOfStrings adds a wide name and section: three wide strings before these.
    row("wide", {w, w}, StringKind::Wide, StringKind::Empty);
    row("narrow majority", {n, n, n, n}, StringKind::Narrow, StringKind::Empty);
    row("narrow and wide tie", {n, n, n, w}, StringKind::Wide, StringKind::Empty);
    row("empty majority", {e, e, en, ew}, StringKind::Wide, StringKind::Empty);
    // Text and empty strings have separate usual kinds: here text stays Wide, while two empty
    // narrow strings against one of kind Empty make usualEmpty Narrow.
    row("empty narrow majority", {e, en, en, w}, StringKind::Wide, StringKind::Narrow);
    row("empty wide majority", {ew, e, ew, w}, StringKind::Wide, StringKind::Wide);
    // A tie goes to Empty first, then to Wide: two against two gives Empty here, and one empty
    // narrow against one empty wide gives Wide two rows below.
    row("empty and empty wide tie", {ew, e, ew, e}, StringKind::Wide, StringKind::Empty);
    row("empty and empty narrow tie", {en, e}, StringKind::Wide, StringKind::Empty);
    row("empty narrow and wide tie", {en, ew}, StringKind::Wide, StringKind::Wide);
    row("empty narrow beats wide", {en, ew, en, w}, StringKind::Wide, StringKind::Narrow);
    // With nothing to count, the result is Wide for text and Empty for empty strings.
    QTest::newRow("no files") << QList<SectionedFile>{} << int(StringKind::Wide) << int(StringKind::Empty);
}

void TestStringKinds::usualKinds()
{
    QFETCH(QList<SectionedFile>, files);
    QFETCH(int, usual);
    QFETCH(int, usualEmpty);

    const StringKinds kinds = SectionedFormat::collectKinds(files);
    QCOMPARE(int(kinds.usual), usual);
    QCOMPARE(int(kinds.usualEmpty), usualEmpty);
    // The exceptions and the usual kinds give every string its kind back.
    QList<SectionedFile> provisionalFiles = files;
    // The known kinds are replaced by provisional ones, so that a match at the end can only come
    // from what collectKinds() kept.
    for (SectionedFile &file : provisionalFiles) {
        file.name = provisional(file.name.text);
        file.sections = provisionalSections(file.sections);
    }
    SectionedFormat::applyKinds(kinds, &provisionalFiles);
    QCOMPARE(filesDifference(provisionalFiles, files), QString());
}

void TestStringKinds::applyKinds_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<SectionedFile>("file");
    QTest::addColumn<SectionedFile>("expected");

    // The strings line sets the usual kind of text, the empty line that of empty strings, where
    // none stands for StringKind::Empty. Exception lines follow the head: what the string is, its
    // indexes from 0, and its kind.
    const QByteArray wideHead = "layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=none\n";
    const QByteArray narrowHead = "layout=sectioned\nintegers=big-endian\nstrings=8bit\nempty=8bit\n";
    const SectionedString name = wide(QStringLiteral("f.ini"));
    const auto file = [](const SectionedString &fileName, const QList<SectionedPair> &pairs) {
        // The section name takes the kind of the file name, so an expected file with a narrow name
        // has a narrow section too.
        return SectionedFile{fileName, {SectionedSection{fileName.kind == StringKind::Narrow ? narrow(QStringLiteral("S")) : wide(QStringLiteral("S")), pairs}}};
    };
    const SectionedFile plain = file(name, {pair(wide(QStringLiteral("k")), wide(QStringLiteral("v"))), pair(wide(QStringLiteral("k")), empty())});
    QTest::newRow("usual kinds") << wideHead << plain << plain;
    // "key 0 0 1" is the key of the second pair in the first section of the first file. The empty
    // value beside it turns from Empty to an empty wide string.
    QTest::newRow("exceptions")
        << wideHead + "name 0 8bit\nkey 0 0 1 8bit\nvalue 0 0 1 utf16\n" << plain
        << SectionedFile{narrow(QStringLiteral("f.ini")), {SectionedSection{wide(QStringLiteral("S")), {pair(wide(QStringLiteral("k")), wide(QStringLiteral("v"))), pair(narrow(QStringLiteral("k")), wide(QString()))}}}};
    // The file has one section with two pairs, so file 1, section 1, pair 2 and section 3 are all
    // past the end. Such lines are skipped without a failure.
    QTest::newRow("positions that no longer exist")
        << wideHead + "name 1 8bit\nsection 0 1 8bit\nkey 0 0 2 8bit\nvalue 0 3 0 8bit\nname 2147483647 8bit\n" << plain << plain;
    // U+3042 is above 0xff and does not fit in 8 bits, so the exception gives way and the text
    // stays wide.
    QTest::newRow("narrow exception that cannot hold the text")
        << wideHead + "value 0 0 0 8bit\n"
        << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))}) << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))});
    QTest::newRow("empty exception on text") << wideHead + "value 0 0 0 none\n" << plain << plain;
    QTest::newRow("empty exceptions on empty text")
        << wideHead + "key 0 0 0 utf16\nvalue 0 0 0 8bit\n" << file(name, {pair(QString(), QString())})
        << file(name, {pair(wide(QString()), narrow(QString()))});
    const SectionedString narrowName = narrow(QStringLiteral("f.ini"));
    // U+00E9 is 0xe9 and fits in 8 bits, so the added pair becomes narrow like the rest.
    QTest::newRow("narrow usual kind")
        << narrowHead << file(name, {pair(QStringLiteral("k"), QString()), pair(QStringLiteral("added"), QStringLiteral("\u00e9"))})
        << file(narrowName, {pair(narrow(QStringLiteral("k")), narrow(QString())), pair(narrow(QStringLiteral("added")), narrow(QStringLiteral("\u00e9")))});
    // The fallback is decided string by string: only the value becomes wide, its key and the names
    // stay narrow.
    QTest::newRow("narrow usual kind falls back to wide")
        << narrowHead << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))})
        << file(narrowName, {pair(narrow(QStringLiteral("k")), wide(QStringLiteral("\u3042")))});
}

void TestStringKinds::applyKinds()
{
    QFETCH(QByteArray, marker);
    QFETCH(SectionedFile, file);
    QFETCH(SectionedFile, expected);

    ArchiveLayout parsed;
    const Failure failure = LayoutMarker::parse(marker, &parsed);
    QVERIFY2(!failure, qPrintable(LayoutMarker::errorText(failure)));
    QList<SectionedFile> files{file};
    // Whatever kinds the row's file came with are dropped here; only its texts and their positions
    // count.
    files[0].name = provisional(file.name.text);
    files[0].sections = provisionalSections(file.sections);
    SectionedFormat::applyKinds(parsed.kinds, &files);
    QCOMPARE(filesDifference(files, {expected}), QString());
}

QTEST_GUILESS_MAIN(TestStringKinds)
#include "tst_stringkinds.moc"
