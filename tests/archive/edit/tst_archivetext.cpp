/*
 * Checks that ArchiveText hands out an entry's text as the archive was built from it, and that its
 * failures are worded as the archive's own. Each test builds archive bytes in memory, loads them
 * into a CoalescedFile and asks for an entry by index. The flat case compares bytes, the sectioned
 * case compares lines with EntryText::fromSectioned, and the failing case compares the wording
 * with errorString().
 */
#include "archive/coalescedfile.h"
#include "archive/edit/archivetext.h"
#include "archive/edit/textedit.h"
#include "common/archivebytes.h"
#include "common/sectionedbytes.h"

#include <QTest>

class TestArchiveText : public QObject
{
    Q_OBJECT

private slots:
    void flatEntryIsItsBytesText();
    void sectionedFileIsItsStructuresText();
    void unparsableTextFailsAsTheArchiveSays_data();
    void unparsableTextFailsAsTheArchiveSays();
};

void TestArchiveText::flatEntryIsItsBytesText()
{
    // CRLF, a bare LF and a last line with no ending in one entry: toFlat() must give back each as
    // it was, along with the mark.
    const QByteArray content("\xEF\xBB\xBF[S]\r\nK=1\nL=2");
    CoalescedFile archive;
    QVERIFY(archive.loadFromData(ArchiveBytes::archive({{"..\\A.ini", "[T]\r\n"}, {"..\\B.ini", content}})));
    EntryText text;
    // A Failure tests true when something went wrong, so the negation asks for success.
    QVERIFY(!ArchiveText::ofEntry(archive, 1, &text));
    QCOMPARE(text.toFlat(), content);
    QCOMPARE(text.encoding(), TextEncoding::Utf8);
}

void TestArchiveText::sectionedFileIsItsStructuresText()
{
    const QList<SectionedFile> files = SectionedBytes::hazardFiles();
    CoalescedFile archive;
    QVERIFY(archive.loadFromData(SectionedBytes::archive(files, SectionedBytes::Order::Little)));
    QCOMPARE(archive.entryCount(), files.size());
    for (int i = 0; i < archive.entryCount(); ++i) {
        EntryText text;
        QVERIFY(!ArchiveText::ofEntry(archive, i, &text));
        const EntryText expected = EntryText::fromSectioned(files.at(i));
        QCOMPARE(text.lineCount(), expected.lineCount());
        for (qsizetype k = 0; k < text.lineCount(); ++k)
            QCOMPARE(text.line(k).text, expected.line(k).text);
    }
}

void TestArchiveText::unparsableTextFailsAsTheArchiveSays_data()
{
    QTest::addColumn<bool>("valuesOnly");
    QTest::newRow("the text") << false;
    QTest::newRow("the values of a key") << true;
}

// A sectioned file given back as a text that cannot be parsed: the failure is the one the
// archive gives, naming the entry and the line.
void TestArchiveText::unparsableTextFailsAsTheArchiveSays()
{
    QFETCH(bool, valuesOnly);
    const QList<SectionedFile> files = SectionedBytes::hazardFiles();
    CoalescedFile archive;
    QVERIFY(archive.loadFromData(SectionedBytes::archive(files, SectionedBytes::Order::Big)));
    // The length is given because the bytes hold NULs, where a plain C string would end. An octal
    // escape takes at most three digits, so \0001 is a NUL and then the digit 1: the eight bytes
    // are the UTF-16LE mark and K=1, with no section above it.
    archive.setEntryContent(0, EntryContent(QByteArray("\xFF\xFEK\0=\0001\0", 8)));
    EntryText text;
    // Starts filled, so the empty list checked at the end can only come from the failing call.
    QStringList values{QStringLiteral("left over")};
    const Failure failure = valuesOnly ? ArchiveText::sectionedValues(archive, 0, u"S", u"K", &values)
                                       : ArchiveText::ofEntry(archive, 0, &text);
    QVERIFY(failure);
    QCOMPARE(failure.line(), 1);
    QCOMPARE(CoalescedFile::wording(failure), QStringLiteral("Cannot parse %1, line 1: a key before the first [Section]")
                                                  .arg(archive.entryAt(0)->name));
    QCOMPARE(CoalescedFile::wording(failure), archive.errorString());
    if (valuesOnly)
        QVERIFY(values.isEmpty());
}

QTEST_GUILESS_MAIN(TestArchiveText)
#include "tst_archivetext.moc"
