/*
 * Checks that SectionedWriter puts out the same bytes as the format functions called one by one,
 * and how it reports what goes wrong. The writer hands its bytes to a sink given as a function.
 * The tests collect these bytes, compare a stored file made from text, and look at what a broken
 * text or a refusing sink leaves behind.
 */
#include "archive/format/initext.h"
#include "archive/format/parsefailure.h"
#include "archive/format/sectionedwrite.h"
#include "archive/format/stringkinds.h"
#include "common/sectionedtesting.h"

#include <QTest>

using SectionedTesting::utf16le;

namespace {

const QString name = QStringLiteral("..\\..\\Game\\Config\\A.ini");
const QByteArray text = utf16le(QStringLiteral("[S]\r\nA=1\r\nWide=\u65E5\r\n[Empty]\r\n"));

} // namespace

class TestSectionedWrite : public QObject
{
    Q_OBJECT

private slots:
    void countThenFilesInOrder();
    void storedFromTextIsParseToStored();
    void storedFromTextNamesTheFileShown();
    void refusedBytesAreTheSinksToExplain();
};

// The count and each file go to the sink as the format writes them, one after the other.
void TestSectionedWrite::countThenFilesInOrder()
{
    SectionedFile file;
    QVERIFY(!IniText::parseFile(text, name, name, &file));
    QByteArray expected;
    // Handed to three calls in turn, so its bytes are added to expected before the next call uses
    // it again.
    QByteArray piece;
    QVERIFY(!SectionedFormat::countField(2, ByteOrder::LittleEndian, &piece));
    expected += piece;
    QVERIFY(!SectionedFormat::writeFileNamed(file, name, ByteOrder::LittleEndian, &piece));
    expected += piece;
    QVERIFY(!SectionedFormat::writeFileWithKinds(file, StringKinds(), ByteOrder::LittleEndian, &piece));
    expected += piece;

    QByteArray bytes;
    // Returning true tells the writer that the bytes were taken. The lambda holds a reference to
    // bytes, which therefore has to outlive the writer's calls.
    SectionedWriter writer([&bytes](const char *data, qint64 size) {
        bytes.append(data, qsizetype(size));
        return true;
    }, ByteOrder::LittleEndian);
    QVERIFY(writer.writeCount(2));
    QVERIFY(writer.writeFile(file, name));
    QVERIFY(writer.writeFile(file, StringKinds()));
    QVERIFY(!writer.failure());
    QCOMPARE(bytes, expected);
}

void TestSectionedWrite::storedFromTextIsParseToStored()
{
    QByteArray expected;
    bool storable = false;
    QVERIFY(!IniText::parseToStored(text, name, StringKinds(), ByteOrder::BigEndian, &expected, &storable));
    QVERIFY(storable);
    QByteArray stored;
    QVERIFY(!SectionedWriter::storedFromText(text, name, QStringLiteral("f/A.ini"), StringKinds(), ByteOrder::BigEndian, &stored));
    QCOMPARE(stored, expected);
}

// A text that cannot be parsed is named as its file is shown, not by its entry's name.
void TestSectionedWrite::storedFromTextNamesTheFileShown()
{
    // The third line opens a section name and never closes it, so the parse fails there, with
    // lines counted from 1.
    const QByteArray broken = utf16le(QStringLiteral("[S]\r\nA=1\r\n[T"));
    QList<SectionedSection> sections;
    const Failure expected = IniText::parse(broken, &sections);
    QCOMPARE(expected.line(), 3);
    QByteArray stored;
    const Failure failure = SectionedWriter::storedFromText(broken, name, QStringLiteral("f/A.ini"), StringKinds(),
                                                            ByteOrder::BigEndian, &stored);
    QCOMPARE(failure.path(), QStringLiteral("f/A.ini"));
    QCOMPARE(failure.line(), 3);
    // parse() was given no path, so its failure gets the shown one before the two messages can be
    // equal.
    QCOMPARE(ParseFailure::message(failure), ParseFailure::message(expected.withPath(QStringLiteral("f/A.ini"))));
    QVERIFY(ParseFailure::message(failure).startsWith(QLatin1String("Cannot parse f/A.ini, line 3: ")));
}

void TestSectionedWrite::refusedBytesAreTheSinksToExplain()
{
    // writeCount() returns false, yet the writer holds no failure of its own. A caller that sees
    // this pair has to ask whatever took the bytes for the reason.
    SectionedWriter writer([](const char *, qint64) { return false; }, ByteOrder::BigEndian);
    QVERIFY(!writer.writeCount(1));
    QVERIFY(!writer.failure());
}

QTEST_GUILESS_MAIN(TestSectionedWrite)
#include "tst_sectionedwrite.moc"
