#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/toolrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;
using ArchiveBytes::int32;

namespace {

// An unpacked folder of the 25-byte example.
Files exampleFolder(const QString &dir)
{
    return {{dir + "/temp", "..\\A.ini\n"}, {dir + "/A.ini", "x=1"}};
}

Files withFiles(Files files, const Files &more)
{
    for (auto it = more.begin(); it != more.end(); ++it)
        files.insert(it.key(), it.value());
    return files;
}

const QByteArray threeEntries = archive({{"..\\..\\Game\\Config\\A.ini", "a=1"},
                                         {"..\\..\\Game\\Localization\\INT\\B.int", "b=22"},
                                         {"..\\..\\Game\\Config\\C.ini", "c=333"}});

} // namespace

class TestPackExtract : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void extractToOwnDescriptor();
    void fullCircle_data();
    void fullCircle();
    void fullDiskKeepsOldOutput_data();
    void fullDiskKeepsOldOutput();
};

void TestPackExtract::run_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QByteArray example = ArchiveBytes::example();
    const Files three{{"x.ini", threeEntries}};
    const QByteArray usagePack = "Error: Usage: inibale pack <input_dir> <output_file>\n";
    const QByteArray usageExtract = "Error: Usage: inibale extract <file> <index|name> [output]\n";

    // pack
    QTest::newRow("pack usage") << ToolCase{{}, {"pack", "dir"}, "", usagePack, 1} << QStringList() << Files();
    QTest::newRow("pack")
        << ToolCase{exampleFolder("coalesced_ini"), {"pack", "coalesced_ini", "out.ini", "ignored"},
                    "Packed 1 files (3 bytes) to out.ini\n", "", 0}
        << QStringList{"coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp", "out.ini"}
        << Files{{"out.ini", example}};
    QTest::newRow("pack prints the output as typed")
        << ToolCase{withFiles(exampleFolder("in"), {{"in/B.int", "b=1"}, {"in/temp", "..\\A.ini\n..\\B.int\n"}, {"out/", ""}}),
                    {"pack", "in", "out\\new.ini"}, "Packed 2 files (6 bytes) to out\\new.ini\n", "", 0}
        << QStringList{"in/", "in/A.ini", "in/B.int", "in/temp", "out/", "out/new.ini"}
        << Files{{"out/new.ini", archive({{"..\\A.ini", "x=1"}, {"..\\B.int", "b=1"}})}};
    QTest::newRow("pack replaces an old output")
        << ToolCase{withFiles(exampleFolder("in"), {{"out.ini", "old"}}), {"pack", "in", "out.ini"},
                    "Packed 1 files (3 bytes) to out.ini\n", "", 0}
        << QStringList{"in/", "in/A.ini", "in/temp", "out.ini"} << Files{{"out.ini", example}};
    QTest::newRow("pack missing folder")
        << ToolCase{{}, {"pack", "nope", "out.ini"}, "", "Error: Directory not found: nope\n", 1} << QStringList() << Files();
    QTest::newRow("pack folder without order file")
        << ToolCase{{{"in/A.ini", "x"}}, {"pack", "in", "out.ini"}, "",
                    "Error: Failed to open temp file: No such file or directory\n", 1}
        << QStringList{"in/", "in/A.ini"} << Files();
    QTest::newRow("pack output is a directory")
        << ToolCase{withFiles(exampleFolder("in"), {{"out.ini/", ""}}), {"pack", "in", "out.ini"}, "",
                    "Error: Cannot write output file: out.ini\n", 1}
        << QStringList{"in/", "in/A.ini", "in/temp", "out.ini/"} << Files();
    QTest::newRow("pack output through a plain file")
        << ToolCase{withFiles(exampleFolder("in"), {{"f.ini", "keep"}}), {"pack", "in", "f.ini\\x"}, "",
                    "Error: Cannot write output file: f.ini\\x\n", 1}
        << QStringList{"f.ini", "in/", "in/A.ini", "in/temp"} << Files{{"f.ini", "keep"}};
    QTest::newRow("pack empty output")
        << ToolCase{exampleFolder("in"), {"pack", "in", ""}, "", "Error: Cannot write output file: \n", 1}
        << QStringList{"in/", "in/A.ini", "in/temp"} << Files();

    // extract
    QTest::newRow("extract usage") << ToolCase{three, {"extract", "x.ini"}, "", usageExtract, 1} << QStringList{"x.ini"} << Files();
    QTest::newRow("extract by index to the final component")
        << ToolCase{three, {"extract", "x.ini", "2"}, "Extracted '..\\..\\Game\\Config\\C.ini' to 'C.ini' (5 bytes)\n", "", 0}
        << QStringList{"C.ini", "x.ini"} << Files{{"C.ini", "c=333"}};
    QTest::newRow("extract index with blanks")
        << ToolCase{three, {"extract", "x.ini", " 1 ", "b.txt"},
                    "Extracted '..\\..\\Game\\Localization\\INT\\B.int' to 'b.txt' (4 bytes)\n", "", 0}
        << QStringList{"b.txt", "x.ini"} << Files{{"b.txt", "b=22"}};
    QTest::newRow("extract index with plus sign")
        << ToolCase{three, {"extract", "x.ini", "+0", "a.txt"}, "Extracted '..\\..\\Game\\Config\\A.ini' to 'a.txt' (3 bytes)\n", "", 0}
        << QStringList{"a.txt", "x.ini"} << Files();
    QTest::newRow("extract -1") << ToolCase{three, {"extract", "x.ini", "-1"}, "", "Error: Index -1 out of range (0-2)\n", 1}
                                << QStringList{"x.ini"} << Files();
    QTest::newRow("extract past the end") << ToolCase{three, {"extract", "x.ini", "3"}, "", "Error: Index 3 out of range (0-2)\n", 1}
                                          << QStringList{"x.ini"} << Files();
    QTest::newRow("extract on an empty archive")
        << ToolCase{{{"e.ini", int32(0)}}, {"extract", "e.ini", "0"}, "", "Error: Index 0 out of range (0--1)\n", 1}
        << QStringList{"e.ini"} << Files();
    for (const char *word : {"12abc", "0x10", "1,000", "99999999999", ""}) {
        QTest::addRow("extract '%s' is a name", word)
            << ToolCase{three, {"extract", "x.ini", QString::fromLatin1(word)}, "",
                        "Error: File not found: " + QByteArray(word) + "\n", 1}
            << QStringList{"x.ini"} << Files();
    }
    QTest::newRow("extract by name ignores case")
        << ToolCase{three, {"extract", "x.ini", "..\\..\\game\\localization\\int\\b.INT"},
                    "Extracted '..\\..\\Game\\Localization\\INT\\B.int' to 'B.int' (4 bytes)\n", "", 0}
        << QStringList{"B.int", "x.ini"} << Files{{"B.int", "b=22"}};
    QTest::newRow("extract output with backslashes")
        << ToolCase{withFiles(three, {{"out/", ""}}), {"extract", "x.ini", "0", "out\\e.ini"},
                    "Extracted '..\\..\\Game\\Config\\A.ini' to 'out\\e.ini' (3 bytes)\n", "", 0}
        << QStringList{"out/", "out/e.ini", "x.ini"} << Files{{"out/e.ini", "a=1"}};
    QTest::newRow("extract shows names as they are")
        << ToolCase{{{"p.ini", archive({{"..\\a%1%2.ini", "p"}})}}, {"extract", "p.ini", "0", "%3.txt"},
                    "Extracted '..\\a%1%2.ini' to '%3.txt' (1 bytes)\n", "", 0}
        << QStringList{"%3.txt", "p.ini"} << Files{{"%3.txt", "p"}};
    QTest::newRow("extract empty output means the default")
        << ToolCase{three, {"extract", "x.ini", "0", ""}, "Extracted '..\\..\\Game\\Config\\A.ini' to 'A.ini' (3 bytes)\n", "", 0}
        << QStringList{"A.ini", "x.ini"} << Files();
    QTest::newRow("extract replaces an old file")
        << ToolCase{withFiles(three, {{"A.ini", "old and longer"}}), {"extract", "x.ini", "0"},
                    "Extracted '..\\..\\Game\\Config\\A.ini' to 'A.ini' (3 bytes)\n", "", 0}
        << QStringList{"A.ini", "x.ini"} << Files{{"A.ini", "a=1"}};
    QTest::newRow("extract to a directory")
        << ToolCase{withFiles(three, {{"d/", ""}}), {"extract", "x.ini", "0", "d"}, "", "Error: Cannot write file: d\n", 1}
        << QStringList{"d/", "x.ini"} << Files();
    QTest::newRow("extract through a plain file")
        << ToolCase{withFiles(three, {{"f.ini", "keep"}}), {"extract", "x.ini", "0", "f.ini/x"}, "",
                    "Error: Cannot write file: f.ini/x\n", 1}
        << QStringList{"f.ini", "x.ini"} << Files{{"f.ini", "keep"}};
    QTest::newRow("extract default output under a drive")
        << ToolCase{{{"d.ini", archive({{"C:x.ini", "d"}})}}, {"extract", "d.ini", "0"}, "", "Error: Cannot write file: C:x.ini\n", 1}
        << QStringList{"d.ini"} << Files();
    QTest::newRow("extract default output of a step")
        << ToolCase{{{"d.ini", archive({{"..\\a\\..", "d"}})}}, {"extract", "d.ini", "0"}, "", "Error: Cannot write file: ..\n", 1}
        << QStringList{"d.ini"} << Files();
    QTest::newRow("extract from a missing archive")
        << ToolCase{{}, {"extract", "gone.ini", "0"}, "", "Error: File not found: gone.ini\n", 1} << QStringList() << Files();

    // a first argument that is no command word
    QTest::newRow("drop folder")
        << ToolCase{exampleFolder("coalesced_ini"), {"coalesced_ini"}, "Packed 1 files (3 bytes) to coalesced.ini\n", "", 0}
        << QStringList{"coalesced.ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"}
        << Files{{"coalesced.ini", example}};
    QTest::newRow("drop folder my_mod_int")
        << ToolCase{exampleFolder("my_mod_int"), {"my_mod_int"}, "Packed 1 files (3 bytes) to my_mod.int\n", "", 0}
        << QStringList{"my_mod.int", "my_mod_int/", "my_mod_int/A.ini", "my_mod_int/temp"} << Files{{"my_mod.int", example}};
    QTest::newRow("drop mixed-case folder")
        << ToolCase{exampleFolder("Mods/Coalesced_INI"), {"Mods\\Coalesced_INI"}, "Packed 1 files (3 bytes) to coalesced.ini\n", "", 0}
        << QStringList{"Mods/", "Mods/Coalesced_INI/", "Mods/Coalesced_INI/A.ini", "Mods/Coalesced_INI/temp", "coalesced.ini"}
        << Files{{"coalesced.ini", example}};
    QTest::newRow("drop folder exact match first")
        << ToolCase{withFiles(exampleFolder("abc_ini"), {{"ABC_ini/temp", "..\\B.ini\n"}, {"ABC_ini/B.ini", "b"}}), {"abc_ini"},
                    "Packed 1 files (3 bytes) to abc.ini\n", "", 0}
        << QStringList{"ABC_ini/", "ABC_ini/B.ini", "ABC_ini/temp", "abc.ini", "abc_ini/", "abc_ini/A.ini", "abc_ini/temp"}
        << Files{{"abc.ini", example}};
    QTest::newRow("drop folder first of several case matches")
        << ToolCase{withFiles(exampleFolder("Abc_ini"), {{"aBc_ini/temp", "..\\B.ini\n"}, {"aBc_ini/B.ini", "b"}}), {"ABC_INI"},
                    "Packed 1 files (3 bytes) to abc.ini\n", "", 0}
        << QStringList{"Abc_ini/", "Abc_ini/A.ini", "Abc_ini/temp", "aBc_ini/", "aBc_ini/B.ini", "aBc_ini/temp", "abc.ini"}
        << Files{{"abc.ini", example}};
    QTest::newRow("drop folder mods")
        << ToolCase{{{"mods/temp", "..\\a.ini\n..\\Game\\b.INI\n"}, {"mods/a.ini", "a"}, {"mods/Game/b.INI", "b"}}, {"mods"},
                    "Packed 2 files (2 bytes) to mods.ini\n", "", 0}
        << QStringList{"mods.ini", "mods/", "mods/Game/", "mods/Game/b.INI", "mods/a.ini", "mods/temp"} << Files();
    QTest::newRow("drop folder mods with a language folder")
        << ToolCase{{{"Mods/temp", "..\\a.ini\n..\\Game\\INT\\b.int\n"}, {"Mods/a.ini", "a"}, {"Mods/Game/INT/b.int", "b"}},
                    {"Mods"}, "Packed 2 files (2 bytes) to mods.int\n", "", 0}
        << QStringList{"Mods/", "Mods/Game/", "Mods/Game/INT/", "Mods/Game/INT/b.int", "Mods/a.ini", "Mods/temp", "mods.int"}
        << Files();
    QTest::newRow("drop folder _ini")
        << ToolCase{exampleFolder("_ini"), {"_ini"}, "Packed 1 files (3 bytes) to _ini.ini\n", "", 0}
        << QStringList{"_ini.ini", "_ini/", "_ini/A.ini", "_ini/temp"} << Files();
    QTest::newRow("drop folder ending in a separator")
        << ToolCase{exampleFolder("coalesced_ini"), {"coalesced_ini\\"}, "Packed 1 files (3 bytes) to .ini\n", "", 0}
        << QStringList{".ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"} << Files{{".ini", example}};
    QTest::newRow("drop several folders, only the first counts")
        << ToolCase{withFiles(exampleFolder("a_ini"), exampleFolder("b_ini")), {"a_ini", "b_ini"},
                    "Packed 1 files (3 bytes) to a.ini\n", "", 0}
        << QStringList{"a.ini", "a_ini/", "a_ini/A.ini", "a_ini/temp", "b_ini/", "b_ini/A.ini", "b_ini/temp"} << Files();
    QTest::newRow("drop folder that does not load")
        << ToolCase{{{"bad_ini/x.txt", "x"}, {"bad_ini/temp", "..\\x.txt\n"}}, {"bad_ini"}, "",
                    "Error: No config/localization files found in directory\n", 1}
        << QStringList{"bad_ini/", "bad_ini/temp", "bad_ini/x.txt"} << Files();
    QTest::newRow("drop folder whose output is a directory")
        << ToolCase{withFiles(exampleFolder("c_ini"), {{"c.ini/", ""}}), {"c_ini"}, "", "Error: Cannot write output file: c.ini\n", 1}
        << QStringList{"c.ini/", "c_ini/", "c_ini/A.ini", "c_ini/temp"} << Files();
    QTest::newRow("drop file")
        << ToolCase{{{"Coalesced.ini", example}}, {"Coalesced.ini"}, "Extracted 1 files (3 bytes) to %CWD%/coalesced_ini\n", "", 0}
        << QStringList{"Coalesced.ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"} << Files();
    QTest::newRow("drop file in a folder")
        << ToolCase{{{"Game/Coalesced_INT.bin", example}}, {"GAME/coalesced_int.bin"},
                    "Extracted 1 files (3 bytes) to %CWD%/coalesced_int_bin\n", "", 0}
        << QStringList{"Game/", "Game/Coalesced_INT.bin", "coalesced_int_bin/", "coalesced_int_bin/A.ini", "coalesced_int_bin/temp"}
        << Files();
    QTest::newRow("drop unreadable file")
        << ToolCase{{{"notes.txt", "[x]"}}, {"notes.txt"}, "", "Error: File too small to be a valid coalesced file\n", 1}
        << QStringList{"notes.txt"} << Files();
    QTest::newRow("unknown command")
        << ToolCase{{}, {"foo", "bar"}, helpText(), "Error: Unknown command: foo\n", 1} << QStringList() << Files();
    QTest::newRow("unknown command is shown lower-cased")
        << ToolCase{{}, {"Pak"}, helpText(), "Error: Unknown command: pak\n", 1} << QStringList() << Files();
}

void TestPackExtract::run()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestPackExtract::extractToOwnDescriptor()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /proc/self/fd");
#else
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("x.ini"), threeEntries));
    // Standard output a pipe, then a regular file that the shell opened: both keep what they are.
    const ToolResult piped = runTool(dir.path(), {"extract", "x.ini", "1", "/proc/self/fd/1"});
    QCOMPARE(piped.exitCode, 0);
    QCOMPARE(piped.out, QByteArray("b=22Extracted '..\\..\\Game\\Localization\\INT\\B.int' to '/proc/self/fd/1' (4 bytes)\n"));

    RunLimits toFile;
    toFile.standardOutputFile = dir.filePath("captured.txt");
    const ToolResult redirected = runTool(dir.path(), {"extract", "x.ini", "0", "/proc/self/fd/1"}, toFile);
    QCOMPARE(redirected.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("captured.txt")),
             QByteArray("a=1Extracted '..\\..\\Game\\Config\\A.ini' to '/proc/self/fd/1' (3 bytes)\n"));
    QCOMPARE(listTree(dir.path()), (QStringList{"captured.txt", "x.ini"}));
#endif
}

void TestPackExtract::fullCircle_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("unpack and pack") << false;
    QTest::newRow("dropped file and folder") << true;
}

// One leading step per name is what the loader writes back, so such an archive comes back
// byte for byte.
void TestPackExtract::fullCircle()
{
    QFETCH(bool, dropped);
    Corpus::Shape shape;
    shape.leadingSteps = "..\\";
    shape.game = "BIOGame";
    const QByteArray original = Corpus::gameArchive(shape);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.ini"), original));
    const QStringList unpack = dropped ? QStringList{"Coalesced.ini"} : QStringList{"unpack", "Coalesced.ini", "coalesced_ini"};
    ToolResult result = runTool(dir.path(), unpack);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QFile::rename(dir.filePath("Coalesced.ini"), dir.filePath("original.ini")));
    const QStringList pack = dropped ? QStringList{"COALESCED_INI"} : QStringList{"pack", "coalesced_ini", "coalesced.ini"};
    result = runTool(dir.path(), pack);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith("Packed 330 files ("));
    QVERIFY(readFile(dir.filePath("coalesced.ini")) == original);
}

void TestPackExtract::fullDiskKeepsOldOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("pack") << QStringList{"pack", "in", "out.ini"} << QByteArray("Error: Cannot write output file: out.ini\n");
    QTest::newRow("drop") << QStringList{"out_ini"} << QByteArray("Error: Cannot write output file: out.ini\n");
    QTest::newRow("extract") << QStringList{"extract", "big.ini", "0", "out.ini"} << QByteArray("Error: Cannot write file: out.ini\n");
}

void TestPackExtract::fullDiskKeepsOldOutput()
{
#ifndef Q_OS_UNIX
    QSKIP("needs RLIMIT_FSIZE");
#endif
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    const QByteArray big(300000, 'b');
    const Files files{{"in/temp", "..\\big.ini\n"}, {"in/big.ini", big}, {"out_ini/temp", "..\\big.ini\n"},
                      {"out_ini/big.ini", big}, {"big.ini", archive({{"..\\big.ini", big}})}, {"out.ini", "old output"}};
    RunLimits limits;
    limits.fileSize = 100000;
    const auto dir = runToolCase({files, args, "", err, 1}, limits);
    QCOMPARE(readFile(dir->filePath("out.ini")), QByteArray("old output"));
    QCOMPARE(listTree(dir->path()), (QStringList{"big.ini", "in/", "in/big.ini", "in/temp", "out.ini", "out_ini/",
                                                 "out_ini/big.ini", "out_ini/temp"}));
}

QTEST_GUILESS_MAIN(TestPackExtract)
#include "tst_packextract.moc"
