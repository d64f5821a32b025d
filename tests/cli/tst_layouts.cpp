#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The layouts that real games ship besides the tool's own: sectioned files (console releases,
// integers of either order) and flat little-endian files with obfuscated strings (a PC game).
// Each must list, unpack into text a modder can edit, and pack back byte for byte.

using ArchiveBytes::Order;
using SectionedBytes::pair;
using SectionedBytes::wide;

namespace {

const QByteArray obfuscationKey = "as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn";

// The obfuscated layout built from the format's description, independently of the tool: every
// name and content byte XORed with the key, its position running on across all of them.
QByteArray obfuscatedArchive(const Corpus::Entries &entries)
{
    // Shared by all calls of scramble and never reset between strings. If the first name has 18
    // bytes, it uses key positions 0 to 17 and its content starts at 18; past the key's end the
    // position wraps round.
    qsizetype position = 0;
    auto scramble = [&position](QByteArray bytes) {
        for (char &c : bytes)
            c = char(c ^ obfuscationKey.at(position++ % obfuscationKey.size()));
        return bytes;
    };
    Corpus::Entries scrambled;
    // The name must be scrambled before its content, because each call moves the key position on.
    // Only these bytes are changed: ArchiveBytes::archive adds the rest of the layout around them
    // in little-endian order.
    for (const auto &[name, content] : entries) {
        const QByteArray scrambledName = scramble(name);
        scrambled.append({scrambledName, scramble(content)});
    }
    return ArchiveBytes::archive(scrambled, Order::Little);
}

// Puts the mark FF FE before the text's 16-bit units, copied as they lie in memory, which agrees
// with the mark on a little-endian machine. size() counts units, hence two bytes for each.
QByteArray utf16Text(const QString &text)
{
    return QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The files of the hazard set that unpack can give a file of their own.
QList<SectionedFile> unpackableHazards()
{
    QList<SectionedFile> files;
    // Keeps the order of the set, since the order of files is part of the bytes that must come
    // back.
    for (const SectionedFile &file : SectionedBytes::hazardFiles()) {
        if (file.name.text.startsWith(QLatin1String("..\\")))
            files.append(file);
    }
    return files;
}

const QString smallName = QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini");

// One file with the cases that need care in text: a line feed inside a value, a backslash followed
// by n, a key that occurs twice, spaces at both ends of a value, and a section without keys. A
// line feed is written as \n, so the backslash in \new has to be doubled, or it would be read back
// as a line feed; the one in ..\Content stays single.
QList<SectionedFile> smallFiles()
{
    SectionedFile file{wide(smallName), {}};
    file.sections = {SectionedSection{wide(QStringLiteral("DevilGame.AI")),
                                      {pair(QStringLiteral("Name"), QStringLiteral("Value\nline two")),
                                       pair(QStringLiteral("Path"), QStringLiteral("..\\Content\\new")),
                                       pair(QStringLiteral("Path"), QStringLiteral(" spaced "))}},
                     SectionedSection{wide(QStringLiteral("Empty")), {}}};
    return {file};
}

// What unpack writes for smallFiles(): a UTF-16 INI file with CRLF line ends.
const QString smallText = QStringLiteral("[DevilGame.AI]\r\nName=Value\\nline two\r\nPath=..\\Content\\\\new\r\n"
                                         "Path= spaced \r\n\r\n[Empty]\r\n");

// Serves both as the text unpack must write for smallFiles() and as the marker of the folders made
// by hand for pack, get and set. Only the integer order varies; the other lines are fixed to fit
// those files.
QByteArray markerOf(Order order)
{
    return QByteArray("layout=sectioned\nintegers=") + (order == Order::Big ? "big-endian" : "little-endian")
        + "\nstrings=utf16\nempty=none\n";
}

} // namespace

// Qt Test runs each slot once for every row of the slot with the same name and _data. Every test
// makes its own files, so none depends on another having run before it.
class TestLayouts : public QObject
{
    Q_OBJECT

private slots:
    void sectionedCommands_data();
    void sectionedCommands();
    void sectionedRoundTrip_data();
    void sectionedRoundTrip();
    void sectionedEdits_data();
    void sectionedEdits();
    void sectionedPackErrors_data();
    void sectionedPackErrors();
    void unopenableMarker();
    void unreadableTextOfGetAndSet_data();
    void unreadableTextOfGetAndSet();
    void obfuscatedRoundTrip();
    void markersFollowTheLayout();
    void detection_data();
    void detection();
};

void TestLayouts::sectionedCommands_data()
{
    // The enum travels as an int, a type Qt Test can store without registration, and is cast back
    // in the test.
    QTest::addColumn<int>("order");
    QTest::newRow("big-endian") << int(Order::Big);
    QTest::newRow("little-endian") << int(Order::Little);
}

// A sectioned archive shows each file as one entry whose content is the text unpack writes.
void TestLayouts::sectionedCommands()
{
    QFETCH(int, order);
    const Order integers = Order(order);
    const QByteArray archive = SectionedBytes::archive(smallFiles(), integers);
    const QByteArray text = utf16Text(smallText);
    // The size reported for an entry is that of its text, not of its bytes in the archive: 86
    // units of smallText and the mark give 174 bytes. The padding in the list output below fits a
    // number of three digits.
    const QByteArray size = QByteArray::number(text.size());
    const Files files{{"ps3.bin", archive}};
    const char *orderName = integers == Order::Big ? "big-endian" : "little-endian";

    runToolCase({files, {"list", "ps3.bin"},
                 "Index      Size  Filename\n-----  --------  --------------------------------------------------\n"
                 "    0       " + size + "  ..\\..\\DevilGame\\Config\\DevilAI.ini\n\nTotal: 1 files, " + size + " bytes\n",
                 "", 0});
    // A failed check inside the helper returns only from the helper. Without this line the test
    // would carry on with the next command.
    QVERIFY(!QTest::currentTestFailed());
    // With a single entry the smallest, the largest and the average size all equal the total.
    runToolCase({files, {"info", "ps3.bin"},
                 "Archive Information:\n  File: ps3.bin\n  Layout: sectioned, " + QByteArray(orderName) + "\n  Entries: 1\n"
                 "  Total content size: " + size + " bytes\n  Smallest: " + size + " bytes (..\\..\\DevilGame\\Config\\DevilAI.ini)\n"
                 "  Largest: " + size + " bytes (..\\..\\DevilGame\\Config\\DevilAI.ini)\n  Average: " + size + " bytes\n",
                 "", 0});
    QVERIFY(!QTest::currentTestFailed());
    // With no output name given, the file is named after the last component of the entry's name.
    runToolCaseAndCompareFiles({files, {"extract", "ps3.bin", "0"},
                                "Extracted '..\\..\\DevilGame\\Config\\DevilAI.ini' to 'DevilAI.ini' (" + size + " bytes)\n", "", 0},
                               {"DevilAI.ini", "ps3.bin"}, {{"DevilAI.ini", text}});
    QVERIFY(!QTest::currentTestFailed());
    // With no folder given, ps3.bin unpacks into ps3_bin. The integer order is recorded in
    // temp.layout, so no temp.endian appears in the tree, not even for the little-endian row.
    runToolCaseAndCompareFiles({files, {"unpack", "ps3.bin"}, "Extracted 1 files (" + size + " bytes) to %CWD%/ps3_bin\n", "", 0},
                               {"ps3.bin", "ps3_bin/", "ps3_bin/DevilGame/", "ps3_bin/DevilGame/Config/",
                                "ps3_bin/DevilGame/Config/DevilAI.ini", "ps3_bin/temp", "ps3_bin/temp.layout"},
                               {{"ps3_bin/DevilGame/Config/DevilAI.ini", text},
                                {"ps3_bin/temp", "..\\..\\DevilGame\\Config\\DevilAI.ini\n"},
                                {"ps3_bin/temp.layout", markerOf(integers)}});
}

void TestLayouts::sectionedRoundTrip_data()
{
    QTest::addColumn<QByteArray>("archive");
    // When true, the path is the tool's only argument, without a command.
    QTest::addColumn<bool>("dropped");
    for (const Order order : {Order::Big, Order::Little}) {
        const char *name = order == Order::Big ? "big-endian" : "little-endian";
        QTest::addRow("game shape, %s", name) << SectionedBytes::gameArchive(SectionedBytes::Shape(), order) << false;
        QTest::addRow("hazards, %s", name) << SectionedBytes::archive(unpackableHazards(), order) << false;
        QTest::addRow("hazards, %s, dropped", name) << SectionedBytes::archive(unpackableHazards(), order) << true;
    }
    SectionedBytes::Shape large;
    // These numbers only set the size of the generated archive; the fixed seed keeps it the same
    // from run to run.
    large.fileCount = 103;
    large.sectionCount = 700;
    large.pairCount = 21000;
    large.seed = 7;
    QTest::newRow("largest shape seen") << SectionedBytes::gameArchive(large, Order::Big) << false;
    // Names are the files' own strings: the flat layouts' limits do not hold for them.
    SectionedFile japanese{wide(QStringLiteral("..\\..\\DevilGame\\Localization\\JPN\\\u65E5\u672C\u8A9E.jpn")), {}};
    japanese.sections = {SectionedSection{wide(QStringLiteral("Menu")), {pair(QStringLiteral("Quit"), QStringLiteral("\u7D42\u4E86"))}}};
    QTest::newRow("name beyond Latin-1") << SectionedBytes::archive({japanese}, Order::Little) << false;
}

void TestLayouts::sectionedRoundTrip()
{
    QFETCH(QByteArray, archive);
    QFETCH(bool, dropped);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("coalesced.bin"), archive));
    // A lone file argument unpacks coalesced.bin into coalesced_bin, and a lone folder argument
    // packs that folder back over coalesced.bin. That is why the result is compared with the bytes
    // held in memory and not with the file.
    ToolResult result = runTool(dir.path(), dropped ? QStringList{"coalesced.bin"} : QStringList{"unpack", "coalesced.bin"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    result = runTool(dir.path(), dropped ? QStringList{"coalesced_bin"} : QStringList{"pack", "coalesced_bin", "packed.bin"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir.filePath(dropped ? "coalesced.bin" : "packed.bin")) == archive);
}

void TestLayouts::sectionedEdits_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // The rows use one order only, as the test writes a big-endian marker into the folder.
    const Order order = Order::Big;
    const QString text = smallText;
    QTest::newRow("unchanged") << utf16Text(text) << SectionedBytes::archive(smallFiles(), order);
    QTest::newRow("saved as UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + text.toUtf8() << SectionedBytes::archive(smallFiles(), order);
    // Has neither a byte-order mark nor CR characters, and must still give the same archive.
    QTest::newRow("saved as UTF-8 with LF line ends") << QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")).toUtf8()
                                                       << SectionedBytes::archive(smallFiles(), order);
    // The comment lines and blank lines must leave no trace in the archive.
    QTest::newRow("comments and blank lines added")
        << utf16Text(QStringLiteral("; my notes\r\n\r\n") + QString(text).replace(QLatin1String("[Empty]"), QLatin1String("; gone?\r\n[Empty]")))
        << SectionedBytes::archive(smallFiles(), order);

    // pairs[1] is the first of the two Path keys; the second must stay as it is. In the text the
    // doubled backslash becomes a single one, because \o is no escape and the backslash stands for
    // itself.
    QList<SectionedFile> edited = smallFiles();
    edited[0].sections[0].pairs[1].value = wide(QStringLiteral("..\\Content\\old"));
    QTest::newRow("one value edited") << utf16Text(QString(text).replace(QLatin1String("\\\\new"), QLatin1String("\\old")))
                                      << SectionedBytes::archive(edited, order);
    QList<SectionedFile> added = smallFiles();
    // smallText ends with the line [Empty], so the appended New= falls into that section, with an
    // empty value.
    added[0].sections[1].pairs.append(pair(QStringLiteral("New"), QString()));
    // The key begins with a semicolon, which would start a comment, so the text has \; in its
    // place. Only the first = splits the line: the key is ;semi and the value x=y.
    added[0].sections.append(SectionedSection{wide(QStringLiteral("Added")), {pair(QStringLiteral(";semi"), QStringLiteral("x=y"))}});
    QTest::newRow("key and section added") << utf16Text(text + QStringLiteral("New=\r\n[Added]\r\n\\;semi=x=y\r\n"))
                                           << SectionedBytes::archive(added, order);
}

// A modder's editor may save the text in another encoding or add comments; only what changed in
// the text changes in the archive, and what is added gets the archive's usual string kinds.
void TestLayouts::sectionedEdits()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const Files files{{"in/temp", "..\\..\\DevilGame\\Config\\DevilAI.ini\n"}, {"in/temp.layout", markerOf(Order::Big)},
                      {"in/DevilGame/Config/DevilAI.ini", text}};
    // The size in the message is that of the text as it lies in the folder, so it differs between
    // the rows even where the archive comes out the same. The full tree is compared as well, so
    // pack must leave no other file behind.
    runToolCaseAndCompareFiles({files, {"pack", "in", "out.bin"}, "Packed 1 files (" + QByteArray::number(text.size())
                                    + " bytes) to out.bin\n", "", 0},
                               {"in/", "in/DevilGame/", "in/DevilGame/Config/", "in/DevilGame/Config/DevilAI.ini", "in/temp",
                                "in/temp.layout", "out.bin"},
                               {{"out.bin", expected}});
}

void TestLayouts::sectionedPackErrors_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QByteArray>("err");

    // Valid as it stands, so each row fails only through the one file it replaces. out.bin is
    // there to show that a failed pack does not touch it.
    const Files base{{"in/temp", "..\\..\\DevilGame\\Config\\DevilAI.ini\n"}, {"in/temp.layout", markerOf(Order::Big)},
                     {"in/DevilGame/Config/DevilAI.ini", utf16Text(smallText)}, {"out.bin", "old"}};
    // Works on a copy, and insert replaces the content of a path that is already present.
    auto with = [&base](const QString &path, const QByteArray &content) {
        Files files = base;
        files.insert(path, content);
        return files;
    };
    const QByteArray cannotParse = "Error: Cannot parse in/DevilGame/Config/DevilAI.ini, line ";
    // smallText has six lines, counting the blank one, so the added line is the seventh. The \n
    // inside the first value is an escape and does not count as a line end.
    QTest::newRow("line without =") << with("in/DevilGame/Config/DevilAI.ini", utf16Text(smallText + QStringLiteral("garbage\r\n")))
                                    << cannotParse + "7: expected Key=Value\n";
    QTest::newRow("key before a section") << with("in/DevilGame/Config/DevilAI.ini", QByteArray("x=1\n[A]\n"))
                                          << cannotParse + "1: a key before the first [Section]\n";
    // The line [B is the third; the error names the line where the bracket is missing, not the
    // section before it.
    QTest::newRow("unclosed section") << with("in/DevilGame/Config/DevilAI.ini", QByteArray("[A]\nx=1\n[B\n"))
                                      << cannotParse + "3: a section line must end in ]\n";
    QTest::newRow("not text") << with("in/DevilGame/Config/DevilAI.ini", QByteArray("[A]\nx=\xFF\xFE\xFD\n"))
                              << cannotParse + "2: not UTF-8 or UTF-16LE text\n";
    // A bad value is reported with its line in the marker, an unknown layout in the next row
    // without one.
    QTest::newRow("damaged marker") << with("in/temp.layout", QByteArray("layout=sectioned\nintegers=middle-endian\n"))
                                    << QByteArray("Error: Cannot read temp.layout: line 2: bad value: integers=middle-endian\n");
    QTest::newRow("unknown layout") << with("in/temp.layout", QByteArray("layout=folded\n"))
                                    << QByteArray("Error: Cannot read temp.layout: unknown layout: folded\n");
}

// A text that cannot be parsed back names its file and line, and the old output stays.
void TestLayouts::sectionedPackErrors()
{
    QFETCH(Files, files);
    QFETCH(QByteArray, err);
    // The returned object gives access to the case's folder after the run, so out.bin can be read
    // back.
    const auto dir = runToolCase({files, {"pack", "in", "out.bin"}, "", err, 1});
    QCOMPARE(readFile(dir->filePath("out.bin")), QByteArray("old"));
}

// A marker that exists but cannot be opened (here a folder in its place) is refused with the
// system's reason for it, and the old output stays.
void TestLayouts::unopenableMarker()
{
    // The reason for the failure is the system's text and differs between platforms. It is taken
    // from trying the same thing on a scratch folder, and read right after the failed open.
    QTemporaryDir scratch;
    QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("temp.layout")));
    QFile folder(scratch.filePath(QStringLiteral("temp.layout")));
    QVERIFY(!folder.open(QIODevice::ReadOnly));
    const QByteArray err = "Error: Cannot read temp.layout: " + folder.errorString().toUtf8() + "\n";
    // The file inside makes temp.layout a folder.
    const Files files{{"in/temp", "..\\..\\DevilGame\\Config\\DevilAI.ini\n"}, {"in/temp.layout/inside", "x"},
                      {"in/DevilGame/Config/DevilAI.ini", utf16Text(smallText)}, {"out.bin", "old"}};
    const auto dir = runToolCase({files, {"pack", "in", "out.bin"}, "", err, 1});
    QCOMPARE(readFile(dir->filePath("out.bin")), QByteArray("old"));
}

void TestLayouts::unreadableTextOfGetAndSet_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("get") << QStringList{"get", "in", "0", "DevilGame.AI", "Name"};
    QTest::newRow("set") << QStringList{"set", "in", "0", "DevilGame.AI", "Name", "x"};
}

// get and set of a folder's file whose text cannot be read say why, in the words of pack, and
// change nothing.
void TestLayouts::unreadableTextOfGetAndSet()
{
    QFETCH(QStringList, args);
    const QByteArray text = utf16Text(smallText + QStringLiteral("garbage\r\n"));
    const Files files{{"in/temp", "..\\..\\DevilGame\\Config\\DevilAI.ini\n"}, {"in/temp.layout", markerOf(Order::Big)},
                      {"in/DevilGame/Config/DevilAI.ini", text}};
    const auto dir = runToolCase(
        {files, args, "", "Error: Cannot parse in/DevilGame/Config/DevilAI.ini, line 7: expected Key=Value\n", 1});
    // For set this shows that the failed edit did not rewrite the file; for get the check holds as
    // well.
    QCOMPARE(readFile(dir->filePath(QStringLiteral("in/DevilGame/Config/DevilAI.ini"))), text);
}

// The obfuscated layout unpacks into the plain files and packs back scrambled, byte for byte.
void TestLayouts::obfuscatedRoundTrip()
{
    // The name checks below rely on leadingSteps being a single ..\, which is the three characters
    // that mid(3) removes.
    Corpus::Shape shape;
    shape.entryCount = 14;
    shape.leadingSteps = "..\\";
    shape.game = "WarGame";
    shape.averageContentSize = 17000;
    const Corpus::Entries entries = Corpus::gameEntries(shape);
    const QByteArray archive = obfuscatedArchive(entries);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.bin"), archive));

    const ToolResult info = runTool(dir.path(), {"info", "Coalesced.bin"});
    QCOMPARE(info.err, QByteArray());
    // Only the start is compared, up to the entry count, because the size lines depend on the
    // generated contents.
    QVERIFY2(info.out.startsWith("Archive Information:\n  File: Coalesced.bin\n  Layout: obfuscated, little-endian\n  Entries: 14\n"),
             info.out.constData());
    const ToolResult list = runTool(dir.path(), {"list", "Coalesced.bin"});
    // list must show the plain name, so names are unscrambled as well as contents.
    QVERIFY(list.out.contains("  " + entries.at(0).first + "\n"));

    ToolResult result = runTool(dir.path(), {"unpack", "Coalesced.bin", "out"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("out/temp.layout")), "layout=obfuscated\nkey=" + obfuscationKey + "\n");
    // Turns the stored name into the path below out: ..\WarGame\x.ini becomes WarGame/x.ini.
    for (const auto &[name, content] : entries)
        QVERIFY(readFile(dir.filePath("out/" + QString::fromLatin1(name.mid(3)).replace(u'\\', u'/'))) == content);
    result = runTool(dir.path(), {"pack", "out", "packed.bin"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir.filePath("packed.bin")) == archive);

    // The key position where entry 2 starts depends on the lengths of all the names and contents
    // before it, so extracting one entry from the middle shows that the position is carried across
    // those skipped.
    result = runTool(dir.path(), {"extract", "Coalesced.bin", "2", "-"});
    QVERIFY(result.out == entries.at(2).second);
}

// Unpacking one layout over the folder of another leaves only the markers of the new one.
void TestLayouts::markersFollowTheLayout()
{
    // All four runs use the same out folder, and their order is what is tested. The sectioned
    // archive leaves temp.layout, the flat little-endian one replaces it with temp.endian, the
    // sectioned one swaps them back, and the last one must leave neither.
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("ps3.bin"), SectionedBytes::archive(smallFiles(), Order::Big)));
    QVERIFY(writeFile(dir.filePath("pc.bin"), ArchiveBytes::archive({{"..\\a.ini", "a"}}, Order::Little)));
    QVERIFY(writeFile(dir.filePath("own.bin"), ArchiveBytes::archive({{"..\\a.ini", "a"}})));
    QCOMPARE(runTool(dir.path(), {"unpack", "ps3.bin", "out"}).exitCode, 0);
    QVERIFY(QFile::exists(dir.filePath("out/temp.layout")));
    QCOMPARE(runTool(dir.path(), {"unpack", "pc.bin", "out"}).exitCode, 0);
    QVERIFY(!QFile::exists(dir.filePath("out/temp.layout")));
    // Checks the content too, since a flat little-endian folder records nothing but its byte
    // order.
    QCOMPARE(readFile(dir.filePath("out/temp.endian")), QByteArray("little-endian\n"));
    QCOMPARE(runTool(dir.path(), {"unpack", "ps3.bin", "out"}).exitCode, 0);
    QVERIFY(!QFile::exists(dir.filePath("out/temp.endian")));
    QCOMPARE(runTool(dir.path(), {"unpack", "own.bin", "out"}).exitCode, 0);
    QVERIFY(!QFile::exists(dir.filePath("out/temp.endian")));
    QVERIFY(!QFile::exists(dir.filePath("out/temp.layout")));
}

void TestLayouts::detection_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QByteArray>("layoutLine");
    QTest::addColumn<QByteArray>("err");

    // Its first name, 8-bit text, also reads as the start of a flat archive.
    SectionedFile narrowName{SectionedBytes::narrow(QStringLiteral("..\\Game\\a.ini")), {}};
    // The file needs real sections and pairs, so that reading it as sectioned succeeds where its
    // first name alone could mislead.
    narrowName.sections = {SectionedSection{wide(QStringLiteral("S")), {pair(QStringLiteral("k"), QStringLiteral("v"))}}};
    const QList<SectionedFile> two = {narrowName, narrowName};
    QTest::newRow("sectioned with an 8-bit first name") << SectionedBytes::archive(two, Order::Big)
                                                        << QByteArray("  Layout: sectioned, big-endian\n") << QByteArray();
    QTest::newRow("sectioned little-endian") << SectionedBytes::archive(two, Order::Little)
                                             << QByteArray("  Layout: sectioned, little-endian\n") << QByteArray();
    // The name has no leading step, so the byte order must be found without that hint.
    QTest::newRow("flat little-endian whose names are no paths")
        << ArchiveBytes::archive({{"Base.ini", "b"}}, Order::Little) << QByteArray("  Byte order: little-endian\n") << QByteArray();
    QTest::newRow("obfuscated") << obfuscatedArchive({{"..\\WarGame\\Config\\A.ini", "a=1"}, {"..\\WarGame\\B.int", "b"}})
                                << QByteArray("  Layout: obfuscated, little-endian\n") << QByteArray();
    // Three zero bytes after the last entry are neither an entry nor damage: the count stays 1 and
    // no warning appears.
    QTest::newRow("own layout with padding") << ArchiveBytes::example() + QByteArray(3, '\0') << QByteArray("  Entries: 1\n")
                                             << QByteArray();
    // Cutting four bytes off the end spoils the second entry only. info still reports the one it
    // could read, next to the warning.
    QTest::newRow("damaged own layout") << ArchiveBytes::archive({{"..\\a.ini", "a"}, {"..\\b.ini", "b"}}).chopped(4)
                                        << QByteArray("  Entries: 1\n")
                                        << QByteArray("Warning: Archive damaged: 1 of 2 entries could be read\n");
}

void TestLayouts::detection()
{
    QFETCH(QByteArray, archive);
    QFETCH(QByteArray, layoutLine);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.bin"), archive));
    const ToolResult result = runTool(dir.path(), {"info", "a.bin"});
    QCOMPARE(result.err, err);
    // A damaged archive is told by its exit code too.
    QCOMPARE(result.exitCode, err.isEmpty() ? 0 : 1);
    // The expected line must follow the file name directly. A row that expects Entries there
    // therefore also shows that no Layout or Byte order line is printed for the tool's own layout.
    QVERIFY2(result.out.startsWith("Archive Information:\n  File: a.bin\n" + layoutLine), result.out.constData());
}

QTEST_GUILESS_MAIN(TestLayouts)
#include "tst_layouts.moc"
