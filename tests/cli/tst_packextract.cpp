/*
 * Runs the command-line tool on small folders and archives and checks its output text, exit code
 * and the files it leaves, for packing, extracting one entry, and a bare path given as the first
 * argument. Most expectations are rows of one table, each a ToolCase with the expected folder
 * listing and file contents, which a single test function passes to the shared runner. The other
 * tests build their own folders for what a plain row cannot set up: redirected output, memory,
 * file size and descriptor limits, FIFOs, and a pack after an unpack. Those with many inputs share
 * a generator that returns both the folder and the archive it must pack into.
 */
#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;
using ArchiveBytes::int32;

namespace {

// An unpacked folder of the 25-byte example.
Files exampleFolder(const QString &dir)
{
    // The file temp is the order file: it holds one stored name per line, and pack follows it. The
    // name keeps its leading step, yet the file itself sits directly in the folder, so ..\A.ini is
    // read from dir/A.ini.
    return {{dir + "/temp", "..\\A.ini\n"}, {dir + "/A.ini", "x=1"}};
}

// The contents are 3, 4 and 5 bytes long, so the byte count in a status line also tells which
// entry was taken. Rows for damaged archives cut 12 bytes off the end, which spoils only the third
// entry and leaves 3 + 4 = 7 bytes of content readable.
const QByteArray threeEntries = archive({{"..\\..\\Game\\Config\\A.ini", "a=1"},
                                         {"..\\..\\Game\\Localization\\INT\\B.int", "b=22"},
                                         {"..\\..\\Game\\Config\\C.ini", "c=333"}});

} // namespace

// Qt Test calls the private slots in the order declared. A slot whose name ends in _data is not a
// test itself: it fills the table for the slot of the same name without the ending, which then
// runs once per row.
class TestPackExtract : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void extractToStandardOutput_data();
    void extractToStandardOutput();
    void fullCircle_data();
    void fullCircle();
    void packTakesLittleMemory();
    void fullDiskKeepsOldOutput_data();
    void fullDiskKeepsOldOutput();
    void packFailureLeavesOutputAsItWas_data();
    void packFailureLeavesOutputAsItWas();
    void packHoldsFewFilesOpen();
    void packToFifo_data();
    void packToFifo();
    void packToStandardOutput();
};

// A ToolCase holds, in order, the files to create, the arguments, the expected standard output,
// the expected standard error and the exit code. A key ending in a slash stands for a directory,
// both in the files to create and in the expected listing.
void TestPackExtract::run_data()
{
    QTest::addColumn<ToolCase>("c");
    // The listing is the complete content of the working folder after the run, so a stray
    // temporary file fails the row. Entries stand in character order, with capitals before small
    // letters and a dot before a slash: mods.ini comes before mods/.
    QTest::addColumn<QStringList>("tree");
    // Only files named here have their content compared. An empty Files() is therefore no claim
    // that nothing was written; the listing makes that claim.
    QTest::addColumn<Files>("written");

    const QByteArray example = ArchiveBytes::example();
    const Files three{{"x.ini", threeEntries}};
    const QByteArray usagePack = "Error: Usage: inibale pack <input_dir> <output_file>\n";
    const QByteArray usageExtract = "Error: Usage: inibale extract <file> <index|name> [output]\n";

    // pack
    QTest::newRow("pack usage") << ToolCase{{}, {"pack", "dir"}, "", usagePack, 1} << QStringList() << Files();
    QTest::newRow("pack")
        << ToolCase{exampleFolder("coalesced_ini"), {"pack", "coalesced_ini", "out.ini"},
                    "Packed 1 files (3 bytes) to out.ini\n", "", 0}
        << QStringList{"coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp", "out.ini"}
        << Files{{"out.ini", example}};
    // The in/temp given second replaces the one from exampleFolder, so two names are listed and 3
    // + 3 = 6 bytes are packed. The backslash in the output path works as a separator on every
    // platform, while the status line repeats the path unchanged.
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
    // The reason in parentheses is the platform's own wording, so it comes from a helper instead
    // of being written into the row.
    QTest::newRow("pack folder without order file")
        << ToolCase{{{"in/A.ini", "x"}}, {"pack", "in", "out.ini"}, "",
                    "Error: Failed to open temp file: in/temp (" + missingFileReason() + ")\n", 1}
        << QStringList{"in/", "in/A.ini"} << Files();
    QTest::newRow("pack output is a directory")
        << ToolCase{withFiles(exampleFolder("in"), {{"out.ini/", ""}}), {"pack", "in", "out.ini"}, "",
                    "Error: Cannot write output file: out.ini (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"in/", "in/A.ini", "in/temp", "out.ini/"} << Files();
    // The output path needs f.ini to be a folder, but it is a plain file. The row also compares
    // its content, since a failed pack must not truncate or replace it.
    QTest::newRow("pack output through a plain file")
        << ToolCase{withFiles(exampleFolder("in"), {{"f.ini", "keep"}}), {"pack", "in", "f.ini\\x"}, "",
                    "Error: Cannot write output file: f.ini\\x (" + fileAsFolderReason() + ")\n", 1}
        << QStringList{"f.ini", "in/", "in/A.ini", "in/temp"} << Files{{"f.ini", "keep"}};
    // A byte order mark, CR LF line ends and an empty line must not become part of a name or count
    // as an entry. The four lines' worth of text gives two entries, whose stored names carry
    // neither the mark nor a carriage return.
    QTest::newRow("pack order file saved by Notepad")
        << ToolCase{{{"in/temp", "\xEF\xBB\xBF..\\..\\Game\\A.ini\r\n\r\n..\\B.int\r\n"}, {"in/Game/A.ini", "a"}, {"in/B.int", "b"}},
                    {"pack", "in", "out.ini"}, "Packed 2 files (2 bytes) to out.ini\n", "", 0}
        << QStringList{"in/", "in/B.int", "in/Game/", "in/Game/A.ini", "in/temp", "out.ini"}
        << Files{{"out.ini", archive({{"..\\..\\Game\\A.ini", "a"}, {"..\\B.int", "b"}})}};
    // Leading steps, from none to three and with either slash, are ignored when looking for the
    // file but stored as they are. All five files therefore lie directly in the folder, while the
    // archive holds five different prefixes.
    QTest::newRow("pack keeps every name as listed")
        << ToolCase{{{"in/temp", "A.ini\n..\\B.ini\n..\\..\\C.ini\n..\\..\\..\\D.ini\n../E.ini\n"}, {"in/A.ini", "a"},
                     {"in/B.ini", "b"}, {"in/C.ini", "c"}, {"in/D.ini", "d"}, {"in/E.ini", "e"}},
                    {"pack", "in", "out.ini"}, "Packed 5 files (5 bytes) to out.ini\n", "", 0}
        << QStringList{"in/", "in/A.ini", "in/B.ini", "in/C.ini", "in/D.ini", "in/E.ini", "in/temp", "out.ini"}
        << Files{{"out.ini", archive({{"A.ini", "a"}, {"..\\B.ini", "b"}, {"..\\..\\C.ini", "c"}, {"..\\..\\..\\D.ini", "d"},
                                      {"../E.ini", "e"}})}};
    // The order file is UTF-8, where the first letter takes the two bytes C3 9C; the archive
    // stores it as the single byte DC. The literals are split after the escape because b and e are
    // hex digits, and an unsplit literal would read them as part of the escape.
    QTest::newRow("pack 8-bit name")
        << ToolCase{{{"in/temp", "..\\\xC3\x9C" "ber.deu\n"}, {"in/\xC3\x9C" "ber.deu", "u"}}, {"pack", "in", "out.ini"},
                    "Packed 1 files (1 bytes) to out.ini\n", "", 0}
        << QStringList{"in/", "in/temp", "in/\u00DCber.deu", "out.ini"}
        << Files{{"out.ini", archive({{"..\\\xDC" "ber.deu", "u"}})}};
    // The euro sign, U+20AC, has no single-byte form here, so the name is refused. It is listed
    // second, after an entry that packs without trouble, so the old output must survive a failure
    // that comes after a good entry.
    QTest::newRow("pack name that cannot be stored keeps the old output")
        << ToolCase{{{"in/temp", "..\\a.ini\n..\\\xE2\x82\xAC.ini\n"}, {"in/a.ini", "a"}, {"in/\xE2\x82\xAC.ini", "e"}, {"out.ini", "old"}},
                    {"pack", "in", "out.ini"}, "", "Error: Entry name cannot be stored: ..\\\xE2\x82\xAC.ini\n", 1}
        << QStringList{"in/", "in/a.ini", "in/temp", "in/\u20AC.ini", "out.ini"} << Files{{"out.ini", "old"}};
    // The name is 1024 bytes long and no such file is created, yet the message is about storing
    // the name and not about a missing file: the name is judged before the file is looked for.
    QTest::newRow("pack name too long keeps the old output")
        << ToolCase{{{"in/temp", "..\\a.ini\n" + QByteArray(1024, 'n') + "\n"}, {"in/a.ini", "a"}, {"out.ini", "old"}},
                    {"pack", "in", "out.ini"}, "", "Error: Entry name cannot be stored: " + QByteArray(1024, 'n') + "\n", 1}
        << QStringList{"in/", "in/a.ini", "in/temp", "out.ini"} << Files{{"out.ini", "old"}};
    // These are names that Windows reserves, reads as something else or cannot hold, and they are
    // refused on every platform. The message ends without a reason in parentheses, unlike the one
    // for a file that is merely missing, so an ordinary open error would fail the row.
    for (const char *name : {"CON", "Game\\nul.ini", "a:b.ini", "x.ini.", "x.ini ", "a?.ini"}) {
        QTest::addRow("pack refuses %s", name)
            << ToolCase{{{"in/temp", "..\\a.ini\n..\\" + QByteArray(name) + "\n"}, {"in/a.ini", "a"}},
                        {"pack", "in", "out.ini"}, "",
                        "Error: Cannot open file: in/" + QByteArray(name).replace('\\', '/') + "\n", 1}
            << QStringList{"in/", "in/a.ini", "in/temp"} << Files();
    }
    // The two blanks before the parenthesis are right: the empty file name stands between them.
    QTest::newRow("pack empty output")
        << ToolCase{exampleFolder("in"), {"pack", "in", ""}, "", "Error: Cannot write output file:  (No file name given)\n", 1}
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
    // Blanks around an index and a leading plus sign are accepted, so +0 is index 0 and not a
    // search for an entry of that name.
    QTest::newRow("extract index with plus sign")
        << ToolCase{three, {"extract", "x.ini", "+0", "a.txt"}, "Extracted '..\\..\\Game\\Config\\A.ini' to 'a.txt' (3 bytes)\n", "", 0}
        << QStringList{"a.txt", "x.ini"} << Files();
    // A minus sign still makes a number, so -1 is reported as out of range instead of being looked
    // up as a name.
    QTest::newRow("extract -1") << ToolCase{three, {"extract", "x.ini", "-1"}, "", "Error: Index -1 out of range (0-2)\n", 1}
                                << QStringList{"x.ini"} << Files();
    QTest::newRow("extract past the end") << ToolCase{three, {"extract", "x.ini", "3"}, "", "Error: Index 3 out of range (0-2)\n", 1}
                                          << QStringList{"x.ini"} << Files();
    // The archive is nothing but a zero count. The message gives the range as 0 to count - 1,
    // which for no entries prints as 0--1: a dash followed by the number -1.
    QTest::newRow("extract on an empty archive")
        << ToolCase{{{"e.ini", int32(0)}}, {"extract", "e.ini", "0"}, "", "Error: Index 0 out of range (0--1)\n", 1}
        << QStringList{"e.ini"} << Files();
    // Text that is not wholly a decimal integer, or is too large for one, is looked up as an entry
    // name. 99999999999 does not fit in 32 bits, so it ends as a name that was not found and not
    // as a wrapped index.
    for (const char *word : {"12abc", "0x10", "1,000", "99999999999", ""}) {
        QTest::addRow("extract '%s' is a name", word)
            << ToolCase{three, {"extract", "x.ini", QString::fromLatin1(word)}, "",
                        "Error: Entry not found: " + QByteArray(word) + "\n", 1}
            << QStringList{"x.ini"} << Files();
    }
    // The lookup ignores letter case, but the status line and the default output name use the
    // spelling stored in the archive: b.INT finds the entry and B.int is written.
    QTest::newRow("extract by name ignores case")
        << ToolCase{three, {"extract", "x.ini", "..\\..\\game\\localization\\int\\b.INT"},
                    "Extracted '..\\..\\Game\\Localization\\INT\\B.int' to 'B.int' (4 bytes)\n", "", 0}
        << QStringList{"B.int", "x.ini"} << Files{{"B.int", "b=22"}};
    QTest::newRow("extract output with backslashes")
        << ToolCase{withFiles(three, {{"out/", ""}}), {"extract", "x.ini", "0", "out\\e.ini"},
                    "Extracted '..\\..\\Game\\Config\\A.ini' to 'out\\e.ini' (3 bytes)\n", "", 0}
        << QStringList{"out/", "out/e.ini", "x.ini"} << Files{{"out/e.ini", "a=1"}};
    // Both the entry name and the output name contain text that looks like a QString::arg
    // placeholder. If the message were built by successive arg() calls, %1 or %3 coming from a
    // name could be replaced by a later value.
    QTest::newRow("extract shows names as they are")
        << ToolCase{{{"p.ini", archive({{"..\\a%1%2.ini", "p"}})}}, {"extract", "p.ini", "0", "%3.txt"},
                    "Extracted '..\\a%1%2.ini' to '%3.txt' (1 bytes)\n", "", 0}
        << QStringList{"%3.txt", "p.ini"} << Files{{"%3.txt", "p"}};
    QTest::newRow("extract empty output means the default")
        << ToolCase{three, {"extract", "x.ini", "0", ""}, "Extracted '..\\..\\Game\\Config\\A.ini' to 'A.ini' (3 bytes)\n", "", 0}
        << QStringList{"A.ini", "x.ini"} << Files();
    // The old content is 14 bytes and the new one 3, so writing over the file without shortening
    // it would leave a tail behind and fail the comparison.
    QTest::newRow("extract replaces an old file")
        << ToolCase{withFiles(three, {{"A.ini", "old and longer"}}), {"extract", "x.ini", "0"},
                    "Extracted '..\\..\\Game\\Config\\A.ini' to 'A.ini' (3 bytes)\n", "", 0}
        << QStringList{"A.ini", "x.ini"} << Files{{"A.ini", "a=1"}};
    QTest::newRow("extract to a directory")
        << ToolCase{withFiles(three, {{"d/", ""}}), {"extract", "x.ini", "0", "d"}, "",
                    "Error: Cannot write file: d (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"d/", "x.ini"} << Files();
    QTest::newRow("extract through a plain file")
        << ToolCase{withFiles(three, {{"f.ini", "keep"}}), {"extract", "x.ini", "0", "f.ini/x"}, "",
                    "Error: Cannot write file: f.ini/x (" + fileAsFolderReason() + ")\n", 1}
        << QStringList{"f.ini", "x.ini"} << Files{{"f.ini", "keep"}};
    // The default output is the part after the last separator, here C:x.ini, which on Windows
    // means a file relative to the current folder of drive C. It is refused on every platform,
    // again without a system reason.
    QTest::newRow("extract default output under a drive")
        << ToolCase{{{"d.ini", archive({{"C:x.ini", "d"}})}}, {"extract", "d.ini", "0"}, "", "Error: Cannot write file: C:x.ini\n", 1}
        << QStringList{"d.ini"} << Files();
    // The final component of this name is .. itself, which would be the parent folder. It is
    // reported like any other directory given as output, and nothing is written outside the
    // working folder.
    QTest::newRow("extract default output of a step")
        << ToolCase{{{"d.ini", archive({{"..\\a\\..", "d"}})}}, {"extract", "d.ini", "0"}, "",
                    "Error: Cannot write file: .. (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"d.ini"} << Files();
    // A dash means standard output only when it is typed as the output argument. When it comes
    // from the entry name as the default, a file called - is created.
    QTest::newRow("extract entry named - to a file")
        << ToolCase{{{"d.ini", archive({{"..\\Game\\-", "dash"}})}}, {"extract", "d.ini", "0"},
                    "Extracted '..\\Game\\-' to '-' (4 bytes)\n", "", 0}
        << QStringList{"-", "d.ini"} << Files{{"-", "dash"}};
    // The entry name is not used as a path once an output is given, so a name with a colon in it
    // can still be extracted.
    QTest::newRow("extract keeps a name Windows cannot hold")
        << ToolCase{{{"d.ini", archive({{"..\\a:b.ini", "c"}})}}, {"extract", "d.ini", "0", "out.ini"},
                    "Extracted '..\\a:b.ini' to 'out.ini' (1 bytes)\n", "", 0}
        << QStringList{"d.ini", "out.ini"} << Files{{"out.ini", "c"}};
    // Entry 1 lies before the damage and is written in full. The warning and exit code 1 still
    // tell a script that the archive was not whole.
    QTest::newRow("extract from a damaged archive")
        << ToolCase{{{"d.ini", threeEntries.chopped(12)}}, {"extract", "d.ini", "1", "b.int"},
                    "Extracted '..\\..\\Game\\Localization\\INT\\B.int' to 'b.int' (4 bytes)\n",
                    "Warning: Archive damaged: 2 of 3 entries could be read\n", 1}
        << QStringList{"b.int", "d.ini"} << Files{{"b.int", "b=22"}};
    QTest::newRow("extract from a missing archive")
        << ToolCase{{}, {"extract", "gone.ini", "0"}, "", "Error: File not found: gone.ini\n", 1} << QStringList() << Files();

    // a first argument that is no command word
    QTest::newRow("drop folder")
        << ToolCase{exampleFolder("coalesced_ini"), {"coalesced_ini"}, "Packed 1 files (3 bytes) to coalesced.ini\n", "", 0}
        << QStringList{"coalesced.ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"}
        << Files{{"coalesced.ini", example}};
    // Only the last underscore is turned into the dot, so my_mod_int gives my_mod.int and the
    // first underscore stays.
    QTest::newRow("drop folder my_mod_int")
        << ToolCase{exampleFolder("my_mod_int"), {"my_mod_int"}, "Packed 1 files (3 bytes) to my_mod.int\n", "", 0}
        << QStringList{"my_mod.int", "my_mod_int/", "my_mod_int/A.ini", "my_mod_int/temp"} << Files{{"my_mod.int", example}};
    // The folder is found through its backslash path, but the output goes to the working folder,
    // not into Mods, and its name is lower-cased.
    QTest::newRow("drop mixed-case folder")
        << ToolCase{exampleFolder("Mods/Coalesced_INI"), {"Mods\\Coalesced_INI"}, "Packed 1 files (3 bytes) to coalesced.ini\n", "", 0}
        << QStringList{"Mods/", "Mods/Coalesced_INI/", "Mods/Coalesced_INI/A.ini", "Mods/Coalesced_INI/temp", "coalesced.ini"}
        << Files{{"coalesced.ini", example}};
    // Names that differ only in letter case need a file system that holds both (not Windows's).
    if (caseSensitiveFileSystem())
    QTest::newRow("drop folder exact match first")
        << ToolCase{withFiles(exampleFolder("abc_ini"), {{"ABC_ini/temp", "..\\B.ini\n"}, {"ABC_ini/B.ini", "b"}}), {"abc_ini"},
                    "Packed 1 files (3 bytes) to abc.ini\n", "", 0}
        << QStringList{"ABC_ini/", "ABC_ini/B.ini", "ABC_ini/temp", "abc.ini", "abc_ini/", "abc_ini/A.ini", "abc_ini/temp"}
        << Files{{"abc.ini", example}};
    // The typed name matches neither folder exactly, so the first in character order wins, and
    // Abc_ini sorts before aBc_ini. Both would give abc.ini, so it is the 3 bytes and the content
    // that show which folder was packed.
    if (caseSensitiveFileSystem())
    QTest::newRow("drop folder first of several case matches")
        << ToolCase{withFiles(exampleFolder("Abc_ini"), {{"aBc_ini/temp", "..\\B.ini\n"}, {"aBc_ini/B.ini", "b"}}), {"ABC_INI"},
                    "Packed 1 files (3 bytes) to abc.ini\n", "", 0}
        << QStringList{"Abc_ini/", "Abc_ini/A.ini", "Abc_ini/temp", "aBc_ini/", "aBc_ini/B.ini", "aBc_ini/temp", "abc.ini"}
        << Files{{"abc.ini", example}};
    // The folder name has no ending to turn into an extension, so the extension depends on what is
    // inside. With .ini files alone, whatever their case, it is .ini; the next row adds an INT
    // folder with a .int file and gets .int.
    QTest::newRow("drop folder mods")
        << ToolCase{{{"mods/temp", "..\\a.ini\n..\\Game\\b.INI\n"}, {"mods/a.ini", "a"}, {"mods/Game/b.INI", "b"}}, {"mods"},
                    "Packed 2 files (2 bytes) to mods.ini\n", "", 0}
        << QStringList{"mods.ini", "mods/", "mods/Game/", "mods/Game/b.INI", "mods/a.ini", "mods/temp"} << Files();
    QTest::newRow("drop folder mods with a language folder")
        << ToolCase{{{"Mods/temp", "..\\a.ini\n..\\Game\\INT\\b.int\n"}, {"Mods/a.ini", "a"}, {"Mods/Game/INT/b.int", "b"}},
                    {"Mods"}, "Packed 2 files (2 bytes) to mods.int\n", "", 0}
        << QStringList{"Mods/", "Mods/Game/", "Mods/Game/INT/", "Mods/Game/INT/b.int", "Mods/a.ini", "Mods/temp", "mods.int"}
        << Files();
    // Nothing would be left in front of the dot if the ending were converted, so the whole name is
    // kept and .ini is added.
    QTest::newRow("drop folder _ini")
        << ToolCase{exampleFolder("_ini"), {"_ini"}, "Packed 1 files (3 bytes) to _ini.ini\n", "", 0}
        << QStringList{"_ini.ini", "_ini/", "_ini/A.ini", "_ini/temp"} << Files();
    // After the trailing separator the last path component is empty, so the output is named by its
    // extension alone. The folder is still found and packed.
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
        << ToolCase{withFiles(exampleFolder("c_ini"), {{"c.ini/", ""}}), {"c_ini"}, "",
                    "Error: Cannot write output file: c.ini (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"c.ini/", "c_ini/", "c_ini/A.ini", "c_ini/temp"} << Files();
    QTest::newRow("drop file")
        << ToolCase{{{"Coalesced.ini", example}}, {"Coalesced.ini"}, "Extracted 1 files (3 bytes) to %CWD%/coalesced_ini\n", "", 0}
        << QStringList{"Coalesced.ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"} << Files();
    QTest::newRow("drop several files, only the first counts")
        << ToolCase{{{"a.ini", example}, {"b.ini", example}}, {"a.ini", "b.ini", "more"},
                    "Extracted 1 files (3 bytes) to %CWD%/a_ini\n", "", 0}
        << QStringList{"a.ini", "a_ini/", "a_ini/A.ini", "a_ini/temp", "b.ini"} << Files();
    // Both archives would unpack to coalesced_ini. The order file shows which was read: it lists
    // A.ini, from the file whose case matches the argument, and not Other.ini.
    if (caseSensitiveFileSystem())
    QTest::newRow("drop file as typed beside a case twin")
        << ToolCase{{{"Coalesced.ini", example}, {"coalesced.ini", archive({{"..\\Other.ini", "o"}})}}, {"Coalesced.ini"},
                    "Extracted 1 files (3 bytes) to %CWD%/coalesced_ini\n", "", 0}
        << QStringList{"Coalesced.ini", "coalesced.ini", "coalesced_ini/", "coalesced_ini/A.ini", "coalesced_ini/temp"}
        << Files{{"coalesced_ini/temp", "..\\A.ini\n"}};
    // Both folders would pack to mod.ini; the 3 bytes come from Mod_ini, while mod_ini holds only
    // 1 byte.
    if (caseSensitiveFileSystem())
    QTest::newRow("drop folder as typed beside a case twin")
        << ToolCase{withFiles(exampleFolder("Mod_ini"), {{"mod_ini/temp", "..\\B.ini\n"}, {"mod_ini/B.ini", "b"}}), {"Mod_ini"},
                    "Packed 1 files (3 bytes) to mod.ini\n", "", 0}
        << QStringList{"Mod_ini/", "Mod_ini/A.ini", "Mod_ini/temp", "mod.ini", "mod_ini/", "mod_ini/B.ini", "mod_ini/temp"}
        << Files{{"mod.ini", example}};
    // The entries that can be read are unpacked, and the order file lists just those two. Packing
    // the folder again would then not ask for the third file.
    QTest::newRow("drop damaged file")
        << ToolCase{{{"D.ini", threeEntries.chopped(12)}}, {"D.ini"}, "Extracted 2 files (7 bytes) to %CWD%/d_ini\n",
                    "Warning: Archive damaged: 2 of 3 entries could be read\n", 1}
        << QStringList{"D.ini", "d_ini/", "d_ini/Game/", "d_ini/Game/Config/", "d_ini/Game/Config/A.ini", "d_ini/Game/Localization/",
                       "d_ini/Game/Localization/INT/", "d_ini/Game/Localization/INT/B.int", "d_ini/temp"}
        << Files{{"d_ini/temp", "..\\..\\Game\\Config\\A.ini\n..\\..\\Game\\Localization\\INT\\B.int\n"}};
    // These 16 bytes are enough to pass the size check and are then rejected by their layout. The
    // 3-byte notes.txt further down is rejected for its size.
    QTest::newRow("drop file that is no archive")
        << ToolCase{{{"notes.bin", "root:x:0:0:root\n"}}, {"notes.bin"}, "", "Error: Unrecognised coalesced file layout\n", 1}
        << QStringList{"notes.bin"} << Files();
    // The path is matched without regard to case, in the folder part as well. The unpacked folder
    // goes into the working folder and takes its name from the last component as typed, with the
    // dot turned into an underscore.
    QTest::newRow("drop file in a folder")
        << ToolCase{{{"Game/Coalesced_INT.bin", example}}, {"GAME/coalesced_int.bin"},
                    "Extracted 1 files (3 bytes) to %CWD%/coalesced_int_bin\n", "", 0}
        << QStringList{"Game/", "Game/Coalesced_INT.bin", "coalesced_int_bin/", "coalesced_int_bin/A.ini", "coalesced_int_bin/temp"}
        << Files();
    QTest::newRow("drop unreadable file")
        << ToolCase{{{"notes.txt", "[x]"}}, {"notes.txt"}, "", "Error: File too small to be a valid coalesced file\n", 1}
        << QStringList{"notes.txt"} << Files();
    // The argument is neither a command nor an existing path. The help text goes to standard
    // output and the error to standard error, so the two can be checked separately.
    QTest::newRow("unknown command")
        << ToolCase{{}, {"foo", "bar"}, helpText(), "Error: Unknown command: foo\n", 1} << QStringList() << Files();
    QTest::newRow("unknown command is shown lower-cased")
        << ToolCase{{}, {"Pak"}, helpText(), "Error: Unknown command: pak\n", 1} << QStringList() << Files();
}

void TestPackExtract::run()
{
    // QFETCH finds a column by the variable's name and type, so these must stay in step with the
    // addColumn calls.
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestPackExtract::extractToStandardOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::newRow("-") << "-";
#ifdef Q_OS_LINUX
    // This path leads to whatever the tool's standard output is at that moment. The tool has to
    // write through it, since replacing the target with a new file would lose a pipe or the
    // shell's file.
    QTest::newRow("/proc/self/fd/1") << "/proc/self/fd/1";
#endif
}

// Standard output a pipe, then a regular file that the shell opened: both keep what they are and
// get exactly the entry's bytes; the status line goes to standard error.
void TestPackExtract::extractToStandardOutput()
{
    QFETCH(QString, output);
    QTemporaryDir dir;
    // The length is given because the text contains zero bytes, where a plain literal would end.
    // The bytes are a UTF-16 mark and text with CR LF, so stopping at a zero byte or translating
    // line ends would change them.
    const QByteArray binary("\xFF\xFE[\0x\0\r\0\n\0", 10);
    QVERIFY(writeFile(dir.filePath("x.ini"), archive({{"..\\..\\Game\\Localization\\JPN\\B.jpn", binary}})));
    const QByteArray status = "Extracted '..\\..\\Game\\Localization\\JPN\\B.jpn' to '" + output.toUtf8() + "' (10 bytes)\n";
    const ToolResult piped = runTool(dir.path(), {"extract", "x.ini", "0", output});
    QCOMPARE(piped.err, status);
    QCOMPARE(piped.out, binary);
    QCOMPARE(piped.exitCode, 0);

    RunLimits toFile;
    toFile.standardOutputFile = dir.filePath("captured.jpn");
    const ToolResult redirected = runTool(dir.path(), {"extract", "x.ini", "0", output}, toFile);
    QCOMPARE(redirected.err, status);
    QCOMPARE(redirected.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("captured.jpn")), binary);
    // The listing shows that no file called - was made and that no temporary file stayed behind.
    QCOMPARE(listTree(dir.path()), (QStringList{"captured.jpn", "x.ini"}));
}

void TestPackExtract::fullCircle_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("game");
    // Two ways of calling times four prefixes give eight rows.
    for (const bool dropped : {false, true}) {
        const char *how = dropped ? "dropped" : "commands";
        QTest::addRow("%s, no step", how) << dropped << QByteArray() << QByteArray("UDKGame");
        QTest::addRow("%s, one step", how) << dropped << QByteArray("..\\") << QByteArray("BIOGame");
        QTest::addRow("%s, two steps", how) << dropped << QByteArray("..\\..\\") << QByteArray("UTGame");
        QTest::addRow("%s, three steps", how) << dropped << QByteArray("..\\..\\..\\") << QByteArray("UDKGame");
    }
}

// Names are stored as the order file lists them, so an archive comes back byte for byte
// whatever the number of leading steps its names have.
void TestPackExtract::fullCircle()
{
    QFETCH(bool, dropped);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, game);
    Corpus::Shape shape;
    shape.leadingSteps = steps;
    shape.game = game;
    const QByteArray original = Corpus::gameArchive(shape);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.ini"), original));
    const QStringList unpack = dropped ? QStringList{"Coalesced.ini"} : QStringList{"unpack", "Coalesced.ini", "coalesced_ini"};
    ToolResult result = runTool(dir.path(), unpack);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Where letter case is ignored, Coalesced.ini and coalesced.ini are one file. Moving the
    // original away first means that the file compared below can only be the one pack wrote.
    QVERIFY(QFile::rename(dir.filePath("Coalesced.ini"), dir.filePath("original.ini")));
    // The dropped form types the folder in capitals although unpack made it in small letters, so
    // the row also covers finding the folder by case and lower-casing the output name.
    const QStringList pack = dropped ? QStringList{"COALESCED_INI"} : QStringList{"pack", "coalesced_ini", "coalesced.ini"};
    result = runTool(dir.path(), pack);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith("Packed 330 files ("));
    // The comparison is inside QVERIFY, so a mismatch is reported without printing two large
    // archives.
    QVERIFY(readFile(dir.filePath("coalesced.ini")) == original);
}

// Memory, not time: a folder whose one file is larger than the address space the tool may use
// still packs, since files are streamed into the output.
void TestPackExtract::packTakesLittleMemory()
{
#if !defined(Q_OS_UNIX)
    QSKIP("needs RLIMIT_AS, which this system does not have");
#elif defined(INIBALE_SANITIZED)
    QSKIP("needs RLIMIT_AS, which the sanitizers' shadow memory does not fit under");
#endif
    QTemporaryDir dir;
    const QByteArray big(128 << 20, 'b');
    // The files after the big one are read ahead while it streams, but never whole.
    const QByteArray next(40 << 20, 'n');
    // The two files after the big one make 80 MiB together. Held whole, they would leave only 16
    // MiB of the 96 MiB limit for everything else in the process. The total is 3 + 134217728 + 2 *
    // 41943040 = 218103811 bytes.
    QVERIFY(createFiles(dir.path(), {{"in/temp", "..\\a.ini\n..\\..\\Game\\Big.int\n..\\Next.int\n..\\Last.int\n"},
                                     {"in/a.ini", "a=1"}, {"in/Game/Big.int", big}, {"in/Next.int", next}, {"in/Last.int", next}}));
    RunLimits limits;
    // The limit is below the 128 MiB file, so reading that file whole, or mapping it whole, cannot
    // succeed.
    limits.addressSpace = 96ll << 20;
    const ToolResult result = runTool(dir.path(), {"pack", "in", "out.ini"}, limits);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("Packed 4 files (218103811 bytes) to out.ini\n"));
    QCOMPARE(result.exitCode, 0);
    QVERIFY(readFile(dir.filePath("out.ini"))
            == archive({{"..\\a.ini", "a=1"}, {"..\\..\\Game\\Big.int", big}, {"..\\Next.int", next}, {"..\\Last.int", next}}));
}

void TestPackExtract::fullDiskKeepsOldOutput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");
    // The message before its cause, which is the platform's.
    QTest::newRow("pack") << QStringList{"pack", "in", "out.ini"} << QByteArray("Error: Cannot write output file: out.ini");
    // The folder out_ini packs to out.ini, so the three commands have the same old file to
    // preserve.
    QTest::newRow("drop") << QStringList{"out_ini"} << QByteArray("Error: Cannot write output file: out.ini");
    QTest::newRow("extract") << QStringList{"extract", "big.ini", "0", "out.ini"} << QByteArray("Error: Cannot write file: out.ini");
}

void TestPackExtract::fullDiskKeepsOldOutput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    // The content is three times the file size limit set below, so the write fails part of the way
    // through and not at the start.
    const QByteArray big(300000, 'b');
    const Files files{{"in/temp", "..\\big.ini\n"}, {"in/big.ini", big}, {"out_ini/temp", "..\\big.ini\n"},
                      {"out_ini/big.ini", big}, {"big.ini", archive({{"..\\big.ini", big}})}, {"out.ini", "old output"}};
#ifdef Q_OS_WIN
    // No file size limit there, and wine cannot fill a disk: the output is written in full, and
    // replacing the old one fails because this process holds it open.
    auto dir = std::make_unique<QTemporaryDir>();
    QVERIFY(createFiles(dir->path(), files));
    {
        // The hold has to begin after the files are created, and it ends with this block, before
        // out.ini is read again and the temporary folder is removed.
        ScopedFileHold cause(dir->filePath("out.ini"));
        QVERIFY(cause.isHeld());
        const ToolResult result = runTool(dir->path(), args);
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err, err + " (" + heldFileReplaceReason() + ")\n");
        QCOMPARE(result.exitCode, 1);
    }
#else
    RunLimits limits;
    limits.fileSize = 100000;
    // The returned folder outlives the run, so the checks after the #endif apply to both
    // platforms' branches.
    const auto dir = runToolCase({files, args, "", err + " (" + fileSizeLimitReason() + ")\n", 1}, limits);
#endif
    QCOMPARE(readFile(dir->filePath("out.ini")), QByteArray("old output"));
    QCOMPARE(listTree(dir->path()), (QStringList{"big.ini", "in/", "in/big.ini", "in/temp", "out.ini", "out_ini/",
                                                 "out_ini/big.ini", "out_ini/temp"}));
}

namespace {

// A folder of count files, as unpack leaves one, with the archive it packs into and the sum of
// the files' sizes.
Files manyFiles(int count, QByteArray *packed, qint64 *contentBytes = nullptr)
{
    Files files;
    QList<QPair<QByteArray, QByteArray>> entries;
    QByteArray order;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "..\\..\\Game\\Config\\Default" + QByteArray::number(i) + ".ini";
        // The digits are repeated 1 + i % 40 times so that sizes differ between neighbours. For i
        // = 45 that is six times 45, or 12 digits, and the file has 10 + 4 + 12 + 1 = 27 bytes.
        const QByteArray content = "[Section]\nKey=" + QByteArray::number(i).repeated(1 + i % 40) + "\n";
        entries.append({name, content});
        order += name + '\n';
        files.insert(QStringLiteral("in/Game/Config/Default%1.ini").arg(i), content);
        if (contentBytes)
            *contentBytes += content.size();
    }
    files.insert(QStringLiteral("in/temp"), order);
    if (packed)
        *packed = archive(entries);
    return files;
}

} // namespace

void TestPackExtract::packFailureLeavesOutputAsItWas_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QByteArray>("err");
    const QByteArray gone = " (" + missingFileReason() + ")\n";
    const QByteArray folder = " (" + folderAsFileReason() + ")\n";
    QTest::newRow("missing file") << QStringList{"in/Game/Config/Default120.ini"} << QStringList()
                                  << "Error: Cannot open file: in/Game/Config/Default120.ini" + gone;
    QTest::newRow("folder where a file goes") << QStringList() << QStringList{"in/Game/Config/Default7.ini"}
                                              << "Error: Cannot open file: in/Game/Config/Default7.ini" + folder;
    // Past the first few hundred files, files are read ahead by several threads; the first
    // problem in archive order is the one shown.
    QTest::newRow("first of two problems")
        << QStringList{"in/Game/Config/Default1450.ini"} << QStringList{"in/Game/Config/Default1300.ini"}
        << "Error: Cannot open file: in/Game/Config/Default1300.ini" + folder;
    // Files 1203 and 1204 are next to each other, so they may be met at nearly the same time, yet
    // the lower one must be named on every run.
    QTest::newRow("first of many problems")
        << QStringList{"in/Game/Config/Default1203.ini", "in/Game/Config/Default1204.ini", "in/Game/Config/Default1499.ini"}
        << QStringList() << "Error: Cannot open file: in/Game/Config/Default1203.ini" + gone;
}

// A problem with any input leaves the old output as it was and no temporary file beside it.
void TestPackExtract::packFailureLeavesOutputAsItWas()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, err);
    Files files = manyFiles(1500, nullptr);
    // Only the files are taken away; the order file still lists their names, and that is what
    // makes pack look for them.
    for (const QString &path : removed)
        files.remove(path);
    for (const QString &path : folders) {
        files.remove(path);
        // The slash at the end makes createFiles put a directory where the listed file should be.
        files.insert(path + u'/', QByteArray());
    }
    files.insert(QStringLiteral("out.ini"), "old output");
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    // The listing is taken after creation and compared after the run, so it covers the odd folders
    // as well as any leftover temporary file.
    const QStringList before = listTree(dir.path());
    const ToolResult result = runTool(dir.path(), {"pack", "in", "out.ini"});
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("out.ini")), QByteArray("old output"));
    QCOMPARE(listTree(dir.path()), before);
}

// Never more than a few inputs are open at once: under a descriptor limit far below the number
// of files the folder still packs.
void TestPackExtract::packHoldsFewFilesOpen()
{
#ifndef Q_OS_UNIX
    QSKIP("needs ulimit -n, which this system does not have");
#endif
    QByteArray packed;
    qint64 contentBytes = 0;
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), manyFiles(1500, &packed, &contentBytes)));
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.setStandardInputFile(QProcess::nullDevice());
    // The argument after the command text becomes $0, which passes the tool's path without quoting
    // trouble. The limit is inherited through exec, and since exec replaces the shell, the exit
    // code read below is the tool's own.
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -n 100 && exec \"$0\" pack in out.ini"),
                                            QStringLiteral(INIBALE_TOOL)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.readAllStandardOutput(), "Packed 1500 files (" + QByteArray::number(contentBytes) + " bytes) to out.ini\n");
    QCOMPARE(shell.exitCode(), 0);
    QVERIFY(readFile(dir.filePath("out.ini")) == packed);
}

void TestPackExtract::packToFifo_data()
{
    QTest::addColumn<bool>("goodInput");
    QTest::newRow("every input whole") << true;
    QTest::newRow("an input missing") << false;
}

// A FIFO cannot be replaced, so it is written in place; it gets the archive only once every
// input was read, and nothing at all when one cannot be.
void TestPackExtract::packToFifo()
{
    QFETCH(bool, goodInput);
    QTemporaryDir dir;
    QByteArray packed;
    Files files = manyFiles(300, &packed);
    // The missing file is the last of 300, so 299 good inputs come before it. Any output sent
    // before the whole input was checked would turn up in the received file.
    if (!goodInput)
        files.remove(QStringLiteral("in/Game/Config/Default299.ini"));
    QVERIFY(createFiles(dir.path(), files));
    if (!makeFifo(dir.filePath("out.ini")))
        QSKIP("no FIFOs here");
    // The reader writes to a file: a pipe back to this process would fill up while it waits.
    QProcess reader;
    reader.setStandardOutputFile(dir.filePath("received"));
    // Opening a FIFO waits for the other end, so the reader is started before the tool. cat
    // finishes when the writer closes the FIFO, and timeout ends it after 50 seconds if no writer
    // ever comes.
    reader.start(QStringLiteral("timeout"), {QStringLiteral("50"), QStringLiteral("cat"), dir.filePath("out.ini")});
    QVERIFY(reader.waitForStarted(10000));
    const ToolResult result = runTool(dir.path(), {"pack", "in", "out.ini"});
    QVERIFY(reader.waitForFinished(50000));
    if (goodInput) {
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QVERIFY(readFile(dir.filePath("received")) == packed);
    } else {
        QCOMPARE(result.err, "Error: Cannot open file: in/Game/Config/Default299.ini (" + missingFileReason() + ")\n");
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readFile(dir.filePath("received")), QByteArray(""));
    }
    // The FIFO must still be one afterwards; renaming a finished temporary file over it would have
    // left a regular file here.
    QVERIFY(isFifo(dir.filePath("out.ini")));
}

// Standard output that the shell sent to a file is written through its descriptor, with exactly
// the archive's bytes: the status line goes to standard error.
void TestPackExtract::packToStandardOutput()
{
#ifndef Q_OS_UNIX
    QSKIP("/dev/stdout is a Unix name");
#endif
    QTemporaryDir dir;
    QByteArray packed;
    qint64 contentBytes = 0;
    QVERIFY(createFiles(dir.path(), manyFiles(50, &packed, &contentBytes)));
    RunLimits toFile;
    toFile.standardOutputFile = dir.filePath("captured.ini");
    const ToolResult result = runTool(dir.path(), {"pack", "in", "/dev/stdout"}, toFile);
    QCOMPARE(result.err, "Packed 50 files (" + QByteArray::number(contentBytes) + " bytes) to /dev/stdout\n");
    QCOMPARE(result.exitCode, 0);
    // The status line would be part of this file if it went to standard output, so comparing the
    // whole content also checks that the two streams are kept apart.
    QVERIFY(readFile(dir.filePath("captured.ini")) == packed);
}

// This main creates a QCoreApplication, so the test needs no display. The moc output is included
// here because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPackExtract)
#include "tst_packextract.moc"
