/*
 * Takes one generated little-endian archive through list, info, extract, unpack and pack and
 * checks that the byte order survives. initTestCase() builds the entries and the archive once, and
 * the tests read them without changing them, each working in a temporary folder of its own. The
 * link between unpacking and packing is the file temp.endian: unpack leaves it beside the entries,
 * and pack then gives back the same bytes.
 */
#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

// The shape of a PC game's own coalesced file: 15 entries, one leading step, about 575 KB,
// every integer little-endian.
static Corpus::Shape pcShape()
{
    Corpus::Shape shape;
    shape.entryCount = 15;
    shape.leadingSteps = "..\\";
    shape.game = "BIOGame";
    shape.configFolder = "Config\\PC\\Cooked";
    shape.configPrefix = "BIO";
    // 15 times 38000 is 570000 bytes of content, which leaves room on both sides of the bounds
    // checked in initTestCase().
    shape.averageContentSize = 38000;
    return shape;
}

class TestLittleEndian : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listAndInfo();
    void extract();
    void unpackPackDropBackIdentical();
    void bigEndianUnpackClearsTheMarker();

private:
    Corpus::Entries m_entries;
    QByteArray m_archive;
};

void TestLittleEndian::initTestCase()
{
    m_entries = Corpus::gameEntries(pcShape());
    m_archive = ArchiveBytes::archive(m_entries, ArchiveBytes::Order::Little);
    // The leading count is twice the number of entries: 30, or 1E, whose low byte comes first
    // here. Big-endian would start with 0000001E.
    QVERIFY(m_archive.startsWith(QByteArray::fromHex("1E000000")));
    QVERIFY(m_archive.size() > 400000 && m_archive.size() < 800000);
}

void TestLittleEndian::listAndInfo()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.bin"), m_archive));
    const ToolResult list = runTool(dir.path(), {"list", "Coalesced.bin"});
    QCOMPARE(list.err, QByteArray());
    QCOMPARE(list.exitCode, 0);
    // The newline in front ties the match to the start of a row, and the size is padded to the 8
    // columns of the list.
    QVERIFY(list.out.contains("\n    0  " + QByteArray::number(m_entries.at(0).second.size()).rightJustified(8, ' ') + "  "
                              + m_entries.at(0).first + "\n"));
    QVERIFY(list.out.contains("\nTotal: 15 files, "));

    const ToolResult info = runTool(dir.path(), {"info", "Coalesced.bin"});
    QCOMPARE(info.exitCode, 0);
    QVERIFY(info.out.startsWith("Archive Information:\n  File: Coalesced.bin\n  Byte order: little-endian\n  Entries: 15\n"));
}

void TestLittleEndian::extract()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.bin"), m_archive));
    const ToolResult result = runTool(dir.path(), {"extract", "Coalesced.bin", "4", "four.txt"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("four.txt")), m_entries.at(4).second);
}

void TestLittleEndian::unpackPackDropBackIdentical()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.bin"), m_archive));
    ToolResult result = runTool(dir.path(), {"unpack", "Coalesced.bin", "coalesced_bin"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(dir.filePath("coalesced_bin/temp.endian")), QByteArray("little-endian\n"));

    result = runTool(dir.path(), {"pack", "coalesced_bin", "packed.bin"});
    QCOMPARE(result.err, QByteArray());
    // What remains after the 4-byte count and the overhead is content. An entry's overhead is two
    // 4-byte lengths and two NULs, 10 bytes, plus its name; a 25-byte archive of ..\A.ini with x=1
    // gives 25 - 4 - 18 = 3.
    QCOMPARE(result.out, "Packed 15 files (" + QByteArray::number(m_archive.size() - 4 - [this] {
                 qint64 overhead = 0;
                 for (const auto &e : m_entries)
                     overhead += 10 + e.first.size();
                 return overhead;
             }()) + " bytes) to packed.bin\n");
    QVERIFY(readFile(dir.filePath("packed.bin")) == m_archive);

    // Dropping the folder packs it into coalesced.bin, beside the original under another name.
    QVERIFY(QFile::rename(dir.filePath("Coalesced.bin"), dir.filePath("original.bin")));
    // The original had to be moved first: where letter case is ignored, Coalesced.bin and
    // coalesced.bin are one file, and the comparison below could pass on the old one.
    result = runTool(dir.path(), {"coalesced_bin"});
    QCOMPARE(result.err, QByteArray());
    QVERIFY(readFile(dir.filePath("coalesced.bin")) == m_archive);

    // And a dropped little-endian file unpacks with its marker.
    QVERIFY(QFile::rename(dir.filePath("coalesced.bin"), dir.filePath("Again.bin")));
    result = runTool(dir.path(), {"Again.bin"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(dir.filePath("again_bin/temp.endian")), QByteArray("little-endian\n"));
}

void TestLittleEndian::bigEndianUnpackClearsTheMarker()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("pc.bin"), m_archive));
    QVERIFY(writeFile(dir.filePath("be.bin"), ArchiveBytes::example()));
    QCOMPARE(runTool(dir.path(), {"unpack", "pc.bin", "out"}).exitCode, 0);
    QVERIFY(QFile::exists(dir.filePath("out/temp.endian")));
    // The same output folder is used again, so a marker left from the first unpack would make a
    // later pack write the wrong byte order.
    QCOMPARE(runTool(dir.path(), {"unpack", "be.bin", "out"}).exitCode, 0);
    QVERIFY(!QFile::exists(dir.filePath("out/temp.endian")));
    // An entry whose path is temp.endian leaves the marker as it is, and a pack refuses its name.
    QVERIFY(writeFile(dir.filePath("odd.bin"),
                      ArchiveBytes::archive({{"..\\a.ini", "a"}, {"..\\temp.endian", "big-endian"}}, ArchiveBytes::Order::Little)));
    ToolResult result = runTool(dir.path(), {"unpack", "odd.bin", "odd"});
    QCOMPARE(result.err, QByteArray("Error: Cannot write file: odd/temp.endian (a file of the folder itself)\n"));
    QCOMPARE(result.exitCode, 1);
    // The text is the tool's own and not the entry's big-endian.
    QCOMPARE(readFile(dir.filePath("odd/temp.endian")), QByteArray("little-endian\n"));
    result = runTool(dir.path(), {"pack", "odd", "odd2.bin"});
    QCOMPARE(result.err, QByteArray("Error: Cannot open file: odd/temp.endian (a file of the folder itself)\n"));
    QCOMPARE(result.exitCode, 1);
}

QTEST_GUILESS_MAIN(TestLittleEndian)
#include "tst_littleendian.moc"
