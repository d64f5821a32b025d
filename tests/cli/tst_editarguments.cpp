/*
 * Runs the tool on small archives, patches and folders in temporary folders and compares standard
 * output, standard error, the exit code and what is left on disk. The rows of the _data methods
 * carry the words typed and the expected results, and the method of the same name plays one row.
 * The options, usageErrors, escapes and loadMessages tests hand a ToolCase to the shared runners;
 * outputs and nothingToDoLeavesTheArchive set up their folder themselves, because they need links
 * or a file time before the tool starts. The archives and patches shared by the rows are the
 * constants below, and they fit together: patch32 is exactly what turns game into set32.
 */
#include "archive/samefile.h"
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// How the commands take their words and how get, set, diff and apply treat the files they are
// given: options anywhere for diff and apply, none for list, info, unpack, pack and extract, usage
// errors that say what is wrong, outputs that would destroy an input refused, "-o -" as standard
// output, messages that name their file, escapes that set stores, and an apply with nothing to
// do that leaves the archive alone.

using ArchiveBytes::archive;

namespace {

// The name as the archive stores it, with backslashes and leading "..\" steps. The tool's messages
// and the patches repeat it in this form, while unpack drops the leading steps and writes
// UDKGame/Config/DefaultGame.ini.
const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";

// An archive with one entry, so index 0 is its only valid index and an expected archive can be
// written as just the text it should hold.
QByteArray gameArchive(const QByteArray &text)
{
    return archive({{gameName, text}});
}

// The text is 34 bytes: 17 for the section line, 13 for the pair and 2 for each of the two line
// ends. The sizes that the list and unpack rows expect come from this.
const QByteArray game = gameArchive("[Engine.GameInfo]\r\nMaxPlayers=16\r\n");
const QByteArray set32 = gameArchive("[Engine.GameInfo]\r\nMaxPlayers=32\r\n");
// Serves both ways: apply reads it, and the diff rows expect it byte for byte as the result of
// comparing game with set32. Its lines end in "\n" although the entry's own end in "\r\n".
const QByteArray patch32 = "inibale patch 1\n"
                           "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                           "[Engine.GameInfo]\n"
                           "-MaxPlayers=16\n"
                           "+MaxPlayers=32\n";
// Only adds a line, so it applies whether or not patch32 went first, and a row can tell from the
// result that both patches were used.
const QByteArray pausePatch = "inibale patch 1\n"
                              "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                              "[Engine.GameInfo]\n"
                              "+bAdminCanPause=true\n";

// The usage lines follow a line that names the problem, or stand alone when only the number of
// arguments is wrong, as for diff with three archives.
const QByteArray applyUsage = "Error: Usage: inibale apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n";
const QByteArray diffUsage = "Error: Usage: inibale diff [--ignore-line-breaks] <old> <new> [-o <patch>]\n";
const QByteArray setUsage = "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n";
// Given --ignore-line-breaks, diff reports the number of pairs left out even when it is 0. The
// line goes to standard error, so the patch on standard output stays exact.
const QByteArray leftOut = "Warning: Left out 0 pairs that differ only in line breaks\n";

// How a row gives the output a second name for one of its files.
enum class Link { None, Symbolic, Hard };

} // namespace

// addColumn<Link> and QFETCH pass the value through Qt's metatype system, which learns of the enum
// here. The macro has to stand outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(Link)

class TestEditArguments : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows of a test by name: options_data fills the table, then options runs
    // once for each row. Renaming one of a pair without the other leaves the test without its
    // columns.
    void options_data();
    void options();
    void usageErrors_data();
    void usageErrors();
    void outputs_data();
    void outputs();
    void escapes_data();
    void escapes();
    void loadMessages_data();
    void loadMessages();
    void nothingToDoLeavesTheArchive_data();
    void nothingToDoLeavesTheArchive();
};

void TestEditArguments::options_data()
{
    // A ToolCase holds, in this order, the files to create, the words after the program's name,
    // standard output, standard error and the exit code.
    QTest::addColumn<ToolCase>("c");
    // The full listing of the folder after the run, sorted, with folders ending in "/". An output
    // that should not have been written shows up here.
    QTest::addColumn<QStringList>("tree");
    // The files whose contents are compared after the run. A row may leave out files that stand in
    // the tree, as those with an empty Files() do.
    QTest::addColumn<Files>("written");

    // The two archives differ in one value, so diff finds something to report and exits 1; its
    // usage errors exit 2.
    const Files archives{{"a.bin", game}, {"b.bin", set32}};
    const Files patches{{"a.bin", game}, {"p.patch", patch32}, {"q.patch", pausePatch}};
    const QStringList patchTree{"a.bin", "p.patch", "q.patch"};
    // patch32 changes its line where it stands and pausePatch adds its own at the end of the
    // section, which gives this order of lines.
    const QByteArray both = gameArchive("[Engine.GameInfo]\r\nMaxPlayers=32\r\nbAdminCanPause=true\r\n");

    // "-o" takes the next word as its value, so the archive is a.bin and not out.bin. With an
    // output of its own, the apply leaves a.bin at 16 players.
    QTest::newRow("apply: an option before the archive")
        << ToolCase{patches, {"apply", "-o", "out.bin", "a.bin", "p.patch"}, "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.bin\n", "", 0}
        << QStringList{"a.bin", "out.bin", "p.patch", "q.patch"} << Files{{"a.bin", game}, {"out.bin", set32}};
    // The word after the value of "-o" is a patch again: q.patch counts as the second of 2, and
    // out.bin holds the changes of both.
    QTest::newRow("apply: an option between the patches")
        << ToolCase{patches, {"apply", "a.bin", "p.patch", "-o", "out.bin", "q.patch"},
                    "p.patch: 1 change in 1 entry\nq.patch: 1 change in 1 entry\nApplied 2 of 2 patches to out.bin\n", "", 0}
        << QStringList{"a.bin", "out.bin", "p.patch", "q.patch"} << Files{{"a.bin", game}, {"out.bin", both}};
    // Without "--" the name -p.patch would be taken for an option. No "-o" is given, so a.bin
    // itself is changed.
    QTest::newRow("apply: -- ends the options")
        << ToolCase{{{"a.bin", game}, {"-p.patch", patch32}}, {"apply", "a.bin", "--", "-p.patch"},
                    "-p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"-p.patch", "a.bin"} << Files{{"a.bin", set32}};
    // After "--" the patches are p.patch, -o and out.bin. The first that does not exist ends the
    // run, and although p.patch alone would apply, a.bin keeps its old value: nothing is written
    // unless all patches can be read.
    QTest::newRow("apply: -o after -- is a patch's name")
        << ToolCase{patches, {"apply", "a.bin", "p.patch", "--", "-o", "out.bin"}, "", "Error: File not found: -o\n", 1}
        << patchTree << Files{{"a.bin", game}};
    // The line that names the unknown word comes before the usage line. For apply a usage error
    // exits 1, for diff 2.
    QTest::newRow("apply: an unknown option")
        << ToolCase{patches, {"apply", "--force", "a.bin", "p.patch"}, "", "Error: Unknown option: --force\n" + applyUsage, 1}
        << patchTree << Files{{"a.bin", game}};
    // The archive and the patch are missing too, but the unknown option is what gets reported.
    QTest::newRow("apply: an unknown option and nothing else")
        << ToolCase{patches, {"apply", "-x"}, "", "Error: Unknown option: -x\n" + applyUsage, 1} << patchTree
        << Files{{"a.bin", game}};
    // Standard input is empty here.
    QTest::newRow("apply: a dash alone is the patch on standard input")
        << ToolCase{patches, {"apply", "a.bin", "-"}, "", "Error: Cannot parse -, line 1: expected \"inibale patch 1\"\n", 1}
        << patchTree
        << Files{{"a.bin", game}};
    // Neither value wins: the second "-o" is an error, and the tree shows that neither x nor y was
    // written.
    QTest::newRow("apply: -o twice")
        << ToolCase{patches, {"apply", "a.bin", "p.patch", "-o", "x", "-o", "y"}, "", "Error: Option given twice: -o\n" + applyUsage, 1}
        << patchTree << Files{{"a.bin", game}};
    // "-o" is the last word, so there is nothing left for it to take. The archive is not changed
    // in place instead.
    QTest::newRow("apply: -o without its output")
        << ToolCase{patches, {"apply", "a.bin", "p.patch", "-o"}, "", "Error: Option needs a value: -o\n" + applyUsage, 1}
        << patchTree << Files{{"a.bin", game}};

    // Both options follow the archives. The patch goes to p.patch and standard output stays empty;
    // exit code 1 means that the archives differ, not that the run failed.
    QTest::newRow("diff: options after the archives")
        << ToolCase{archives, {"diff", "a.bin", "b.bin", "-o", "p.patch", "--ignore-line-breaks"}, "", leftOut, 1}
        << QStringList{"a.bin", "b.bin", "p.patch"} << Files{{"p.patch", patch32}};
    // Without "-o" the patch goes to standard output, and the warning stays apart from it on
    // standard error.
    QTest::newRow("diff: an option between the archives")
        << ToolCase{archives, {"diff", "a.bin", "--ignore-line-breaks", "b.bin"}, patch32, leftOut, 1}
        << QStringList{"a.bin", "b.bin"} << Files();
    // The patch is the same as for a.bin, since it names the entries and not the archives
    // compared.
    QTest::newRow("diff: -- ends the options")
        << ToolCase{{{"-a.bin", game}, {"b.bin", set32}}, {"diff", "--", "-a.bin", "b.bin"}, patch32, "", 1}
        << QStringList{"-a.bin", "b.bin"} << Files();
    // --reverse is an option of apply; diff does not accept the options of other commands.
    QTest::newRow("diff: an unknown option")
        << ToolCase{archives, {"diff", "a.bin", "b.bin", "--reverse"}, "", "Error: Unknown option: --reverse\n" + diffUsage, 2}
        << QStringList{"a.bin", "b.bin"} << Files();
    // --ignore-line-breaks has no short form, so "-i" is refused and not taken for the start of
    // the long word.
    QTest::newRow("diff: the short word of a long option")
        << ToolCase{archives, {"diff", "-i", "a.bin", "b.bin"}, "", "Error: Unknown option: -i\n" + diffUsage, 2}
        << QStringList{"a.bin", "b.bin"} << Files();
    QTest::newRow("diff: -o without its patch")
        << ToolCase{archives, {"diff", "a.bin", "b.bin", "-o"}, "", "Error: Option needs a value: -o\n" + diffUsage, 2}
        << QStringList{"a.bin", "b.bin"} << Files();
    // Each word is valid by itself and only their number is wrong, so the usage line comes without
    // a line before it.
    QTest::newRow("diff: three archives")
        << ToolCase{archives, {"diff", "a.bin", "b.bin", "a.bin"}, "", diffUsage, 2} << QStringList{"a.bin", "b.bin"}
        << Files();

    // get and set take their fixed arguments as they are.
    const QByteArray dashes = gameArchive("[Engine.GameInfo]\r\n-Old=gone\r\n");
    // Dashes at the start of a key are part of the key here. The same word given to apply or diff
    // would be read as an option.
    QTest::newRow("get: a key that begins with -")
        << ToolCase{{{"a.bin", dashes}}, {"get", "a.bin", "0", "Engine.GameInfo", "-Old"}, "gone\n", "", 0}
        << QStringList{"a.bin"} << Files();
    // The value "-1" is the fifth fixed argument, so it is stored as it is, and the message shows
    // the old value after "was".
    QTest::newRow("set: a key and a value that begin with -")
        << ToolCase{{{"a.bin", dashes}}, {"set", "a.bin", "0", "Engine.GameInfo", "-Old", "-1"},
                    "Set [Engine.GameInfo] -Old=-1 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was gone)\n", "", 0}
        << QStringList{"a.bin"} << Files{{"a.bin", gameArchive("[Engine.GameInfo]\r\n-Old=-1\r\n")}};
    // Only the word right after the command asks for help: the fifth fixed argument is the value.
    QTest::newRow("set: a value -h")
        << ToolCase{{{"a.bin", dashes}}, {"set", "a.bin", "0", "Engine.GameInfo", "-Old", "-h"},
                    "Set [Engine.GameInfo] -Old=-h in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was gone)\n", "", 0}
        << QStringList{"a.bin"} << Files{{"a.bin", gameArchive("[Engine.GameInfo]\r\n-Old=-h\r\n")}};
    // Option parsing begins after the fifth fixed argument, the value 32; from there on an unknown
    // word that begins with "--" is refused and the archive keeps its value.
    QTest::newRow("set: an unknown option after the fixed arguments")
        << ToolCase{{{"a.bin", game}}, {"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "32", "--force"}, "",
                    "Error: Unknown option: --force\n" + setUsage, 1}
        << QStringList{"a.bin"} << Files{{"a.bin", game}};

    // The commands without options take a word after "--" as it is.
    QTest::newRow("list: -- ends the options")
        << ToolCase{{{"-a.bin", game}}, {"list", "--", "-a.bin"},
                    "Index      Size  Filename\n-----  --------  " + QByteArray(50, '-') + "\n"
                    "    0        34  ..\\..\\UDKGame\\Config\\DefaultGame.ini\n\nTotal: 1 files, 34 bytes\n", "", 0}
        << QStringList{"-a.bin"} << Files();
    // A dash followed by a digit is not an option, so "-1" reaches the check of the index. The
    // archive has one entry, hence the range 0-0.
    QTest::newRow("extract: -1 is an index, - standard output")
        << ToolCase{{{"a.bin", game}}, {"extract", "a.bin", "-1", "-"}, "", "Error: Index -1 out of range (0-0)\n", 1}
        << QStringList{"a.bin"} << Files();
    // Without "--" the folder -out is an unknown option, as a row of usageErrors shows. The tree
    // also has the file temp, which unpack writes beside the entries.
    QTest::newRow("unpack: a folder after --")
        << ToolCase{{{"a.bin", game}}, {"unpack", "a.bin", "--", "-out"}, "Extracted 1 files (34 bytes) to %CWD%/-out\n", "", 0}
        << QStringList{"-out/", "-out/UDKGame/", "-out/UDKGame/Config/", "-out/UDKGame/Config/DefaultGame.ini", "-out/temp", "a.bin"}
        << Files{{"-out/UDKGame/Config/DefaultGame.ini", "[Engine.GameInfo]\r\nMaxPlayers=16\r\n"}};
}

void TestEditArguments::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    // What is wrong, without the "Error: " that usageErrors puts before it.
    QTest::addColumn<QByteArray>("problem");
    // The usage without "Error: Usage: inibale ", which usageErrors adds too.
    QTest::addColumn<QByteArray>("usage");
    // 1 for most commands, but 2 for find and diff, whose exit code 1 is no usage error.
    QTest::addColumn<int>("exitCode");

    // These must match the tool's own usage lines letter for letter, so a new option of a command
    // has to be added here as well as in the constants above.
    const QByteArray list = "list <file>";
    const QByteArray unpack = "unpack <file> [output_dir]";
    const QByteArray pack = "pack <input_dir> <output_file>";
    const QByteArray extract = "extract <file> <index|name> [output]";
    const QByteArray set = "set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]";
    const QByteArray apply = "apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]";
    const QByteArray find = "find <file> <text> [--entry <entry>] [--section <section>] [--key]";
    const QByteArray diff = "diff [--ignore-line-breaks] <old> <new> [-o <patch>]";
    const QByteArray forced = "Unknown option: --force";

    // The commands without options: a word that begins with "--", or "-" and a letter, is one.
    QTest::newRow("list --force") << QStringList{"list", "--force"} << forced << list << 1;
    // A word after the file is checked as well, and the unknown option is reported, not the
    // surplus argument.
    QTest::newRow("list, an option after the file") << QStringList{"list", "a.bin", "--force"} << forced << list << 1;
    QTest::newRow("info -x") << QStringList{"info", "-x"} << QByteArray("Unknown option: -x") << QByteArray("info <file>") << 1;
    QTest::newRow("unpack --force") << QStringList{"unpack", "a.bin", "--force"} << forced << unpack << 1;
    // "-out" is a dash and a letter, so it counts as an option although a folder's name is
    // expected there; "--" before it makes it a name.
    QTest::newRow("unpack, an option for the folder") << QStringList{"unpack", "a.bin", "-out"}
                                                      << QByteArray("Unknown option: -out") << unpack << 1;
    QTest::newRow("pack --force") << QStringList{"pack", "--force", "f", "out.bin"} << forced << pack << 1;
    QTest::newRow("extract --force") << QStringList{"extract", "a.bin", "0", "--force"} << forced << extract << 1;
    // Help is asked for only by the word right after the command. Here "-h" comes later and is an
    // unknown option like any other.
    QTest::newRow("extract -h after the file") << QStringList{"extract", "a.bin", "-h"} << QByteArray("Unknown option: -h")
                                               << extract << 1;

    // set takes its five fixed arguments as they stand, but not one of its own options there.
    const QByteArray early = "Options of set come after its value: ";
    // The first five words after the command are -b, a.bin, 0, Engine.GameInfo and MaxPlayers.
    // Taken as they stand, "-b" would be the file and every argument would shift by one place.
    QTest::newRow("set -b first") << QStringList{"set", "-b", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "32"}
                                  << early + "-b" << set << 1;
    // Exactly five words, so their number gives nothing away: without this error "-o" would be the
    // section, out.bin the key and 32 the value.
    QTest::newRow("set -o before the value")
        << QStringList{"set", "a.bin", "0", "-o", "out.bin", "32"} << early + "-o" << set << 1;
    // Here an option of set stands where the value belongs and is refused, whereas "-h", which is
    // not one of its options, is stored as a value in a row of options_data.
    QTest::newRow("set --backup as the value")
        << QStringList{"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "--backup"} << early + "--backup" << set << 1;
    // Only three words follow the command, yet the message is about the misplaced option and not
    // about the missing arguments.
    QTest::newRow("set -b with too few arguments") << QStringList{"set", "a.bin", "0", "-b"} << early + "-b" << set << 1;
    // With the five fixed arguments complete, "-h" is the sixth word and is read as an option,
    // which set does not have.
    QTest::newRow("set -h after the value") << QStringList{"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "32", "-h"}
                                            << QByteArray("Unknown option: -h") << set << 1;
    // The short and the long word are the same option. The message names the second one as it was
    // typed.
    QTest::newRow("set -b twice") << QStringList{"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "32", "-b", "--backup"}
                                  << QByteArray("Option given twice: --backup") << set << 1;

    // A folder is changed where it is; it is named as typed.
    const QStringList folderSet{"set", "f\\", "0", "Engine.GameInfo", "MaxPlayers", "32"};
    // The fixture has a real unpacked folder f, so "-o" is the only thing wrong. The message keeps
    // the trailing backslash.
    QTest::newRow("set -o with a folder") << folderSet + QStringList{"-o", "out.bin"}
                                          << QByteArray("-o cannot be given with a folder: f\\") << set << 1;
    // Standard output is refused for a folder as well, and the check does not depend on "-o"
    // coming after the folder.
    QTest::newRow("apply -o with a folder") << QStringList{"apply", "-o", "-", "f", "p.patch"}
                                            << QByteArray("-o cannot be given with a folder: f") << apply << 1;
    QTest::newRow("apply --dry-run twice") << QStringList{"apply", "-n", "a.bin", "p.patch", "--dry-run"}
                                           << QByteArray("Option given twice: --dry-run") << apply << 1;
    QTest::newRow("find --key twice") << QStringList{"find", "a.bin", "Max", "--key", "--key"}
                                      << QByteArray("Option given twice: --key") << find << 2;
    // Comparing a.bin with itself would be a valid run without the "-h", so the error can only
    // come from that word.
    QTest::newRow("diff -h after the command") << QStringList{"diff", "a.bin", "-h", "a.bin"}
                                               << QByteArray("Unknown option: -h") << diff << 2;
}

// A usage error says first what is wrong, then the command's usage, and touches no file.
void TestEditArguments::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, problem);
    QFETCH(QByteArray, usage);
    QFETCH(int, exitCode);

    // A usable archive, patch and unpacked folder are in place, so a command that missed its usage
    // error would find something to work on, and the change would show. f/temp lists the entry's
    // stored name, as in a folder that unpack wrote.
    const Files files{{"a.bin", game}, {"p.patch", patch32}, {"f/temp", gameName + "\n"},
                      {"f/UDKGame/Config/DefaultGame.ini", "[Engine.GameInfo]\r\nMaxPlayers=16\r\n"}};
    QStringList tree{"a.bin", "f/", "f/UDKGame/", "f/UDKGame/Config/", "f/UDKGame/Config/DefaultGame.ini", "f/temp", "p.patch"};
    // The input files are passed as the expected contents too, which makes the comparison prove
    // that none of them was touched.
    runToolCaseAndCompareFiles(ToolCase{files, args, "", "Error: " + problem + "\nError: Usage: inibale " + usage + "\n", exitCode},
                               tree, files);
}

// Plays a row: the runner checks the output and exit code held in the ToolCase, then the folder's
// listing and the contents of the files named in written.
void TestEditArguments::options()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestEditArguments::outputs_data()
{
    QTest::addColumn<Files>("files");
    // Which kind of link to make under the name link.bin before the tool runs; None makes no link.
    QTest::addColumn<Link>("link");
    // The file in the folder that link.bin leads to; empty when the row makes no link.
    QTest::addColumn<QString>("linkTarget");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    // Contents to compare after the run. outputs reads each key as a file, so folders must not be
    // listed here.
    QTest::addColumn<Files>("after");

    // The empty folder sub is there so that the path sub\..\a.bin has a real folder to pass
    // through.
    const Files files{{"a.bin", game}, {"b.bin", set32}, {"p.patch", patch32}, {"sub/", ""}};
    const Files untouched{{"a.bin", game}, {"b.bin", set32}, {"p.patch", patch32}};
    // Adds a row in which the output is one of the inputs: nothing on standard output, an error
    // that shows the output as it was typed, and all files unchanged. The exit code is 2 for diff
    // and 1 for apply.
    auto refused = [&](const char *tag, Link link, const QString &target, const QStringList &args, const QString &shown,
                       int exitCode) {
        QTest::newRow(tag) << files << link << target << args << QByteArray()
                           << "Error: Output is an input: " + shown.toUtf8() + "\n" << exitCode << untouched;
    };
    const QStringList diff{"diff", "a.bin", "b.bin", "-o"};
    const QStringList apply{"apply", "a.bin", "p.patch", "-o"};
    refused("diff -o its old archive", Link::None, QString(), diff + QStringList{"a.bin"}, "a.bin", 2);
    // "./b.bin" and "b.bin" differ as text but name one file, so comparing the words typed would
    // not be enough.
    refused("diff -o its new archive, written otherwise", Link::None, QString(), diff + QStringList{"./b.bin"}, "./b.bin", 2);
    // Backslashes separate folders on every platform here, and the path has to be resolved through
    // sub before it turns out to be a.bin.
    refused("diff -o its old archive, with backslashes", Link::None, QString(), diff + QStringList{"sub\\..\\a.bin"},
            "sub\\..\\a.bin", 2);
    // The link has a path of its own; only following it shows that the output is b.bin.
    refused("diff -o a symbolic link to its new archive", Link::Symbolic, "b.bin", diff + QStringList{"link.bin"},
            "link.bin", 2);
    // A hard link has nothing to follow and its path stays different however it is resolved. Only
    // the identity of the file on disk tells that both names are the old archive.
    refused("diff -o a second name of its old archive", Link::Hard, "a.bin", diff + QStringList{"link.bin"}, "link.bin", 2);
    if (!caseSensitiveFileSystem())
        refused("diff -o its old archive in other letter case", Link::None, QString(), diff + QStringList{"A.BIN"}, "A.BIN", 2);
    // For apply the patches are inputs that must not be overwritten, while its archive may be, as
    // the rows on applying in place show.
    refused("apply -o its patch", Link::None, QString(), apply + QStringList{"p.patch"}, "p.patch", 1);
    refused("apply -o a second name of its patch", Link::Hard, "p.patch", apply + QStringList{"link.bin"}, "link.bin", 1);
    // No "-o" is given: the output is the archive itself, and the same file is also named as the
    // patch. The refusal comes before any attempt to report it as a malformed patch.
    refused("apply of the archive onto itself", Link::None, QString(), {"apply", "a.bin", "a.bin"}, "a.bin", 1);

    // An output that is the archive itself is allowed and changes it, and the message names it as
    // typed, ./a.bin.
    QTest::newRow("apply -o the archive, written otherwise, is in place")
        << files << Link::None << QString() << apply + QStringList{"./a.bin"} << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to ./a.bin\n")
        << QByteArray() << 0 << Files{{"a.bin", set32}, {"p.patch", patch32}};
    // Reading either name afterwards gives the new contents, so the change went through the link
    // to a.bin.
    QTest::newRow("apply -o a symbolic link to the archive is in place")
        << files << Link::Symbolic << "a.bin" << apply + QStringList{"link.bin"}
        << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to link.bin\n") << QByteArray() << 0 << Files{{"a.bin", set32}, {"link.bin", set32}};

    // Standard output gets exactly the patch or the archive; a line that says what was done goes
    // to standard error.
    QTest::newRow("diff -o -") << files << Link::None << QString() << diff + QStringList{"-"} << patch32 << QByteArray() << 1
                               << untouched;
    // The name shown for standard output in the summary is "-". The archive a.bin keeps its old
    // contents because the output is elsewhere.
    QTest::newRow("apply -o -") << files << Link::None << QString() << apply + QStringList{"-"} << set32
                                << QByteArray("p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to -\n") << 0 << untouched;
    // For set, too, the line that tells of the change moves to standard error, leaving standard
    // output with the bytes of the archive alone.
    QTest::newRow("set -o -")
        << files << Link::None << QString()
        << QStringList{"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "32", "-o", "-"} << set32
        << QByteArray("Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n") << 0
        << untouched;
}

// Creates the row's files, adds the link if there is one, notes the listing, runs the tool and
// compares. The listing is taken before the run because these rows expect no new names, only
// changed contents at most.
void TestEditArguments::outputs()
{
    QFETCH(Files, files);
    QFETCH(Link, link);
    QFETCH(QString, linkTarget);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(Files, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), files));
    QStringList tree = listTree(dir.path());
    if (link != Link::None) {
        const QString target = dir.filePath(linkTarget);
        const QString name = dir.filePath(QStringLiteral("link.bin"));
        // A system may not allow the link, for example a symbolic link on Windows without the
        // right to make one. The row is then skipped and does not count as a failure.
        const bool made = link == Link::Symbolic ? makeSymbolicLink(target, name) : makeHardLink(target, name);
        if (!made)
            QSKIP("the system makes no such link here");
        // Listed again so that link.bin belongs to the names expected after the run.
        tree = listTree(dir.path());
    }
    const ToolResult result = runTool(dir.path(), args);
    QVERIFY(result.finished);
    // QCOMPARE leaves the method at the first difference, so comparing standard error first makes
    // a failure show the tool's own message.
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, exitCode);
    // Nothing was added beside the inputs: no patch, no file named "-", no lock left behind.
    QCOMPARE(listTree(dir.path()), tree);
    // A key that is a symbolic link is read through it, so link.bin gives the contents of its
    // target.
    for (auto it = after.begin(); it != after.end(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());
    // Contents alone would not show whether the link had been replaced by an ordinary file with
    // the same bytes.
    if (link == Link::Symbolic)
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link.bin"))).isSymLink());
}

void TestEditArguments::escapes_data()
{
    // The value as typed on the command line. In the C++ literals each backslash is doubled, so
    // "\\n" is a backslash and an n.
    QTest::addColumn<QString>("value");
    // The text that a sectioned entry holds afterwards; a flat entry keeps the typed value
    // instead.
    QTest::addColumn<QString>("stored");
    // Standard error for the sectioned entry, one line for each different escape that stands for a
    // control character.
    QTest::addColumn<QByteArray>("warnings");

    // The escape is passed with its backslash, and escape + 1 skips it. For a typed \n the line
    // reads: \n in the value is stored as a line break (write \\n for a backslash and n).
    auto warning = [](const char *escape, const char *meaning) {
        return QByteArray("Warning: ") + escape + " in the value is stored as " + meaning + " (write \\" + escape
               + " for a backslash and " + (escape + 1) + ")\n";
    };
    const QByteArray lineBreak = warning("\\n", "a line break");
    const QByteArray carriageReturn = warning("\\r", "a carriage return");

    // The \n of "\new" becomes a line break, while \f is no escape and keeps its backslash: the
    // stored text is C:, a line break, then ew\folder.
    QTest::newRow("a path holding \\n") << QStringLiteral("C:\\new\\folder") << QStringLiteral("C:\new\\folder") << lineBreak;
    // The warnings come in the order in which the escapes first appear, here \r before \n.
    QTest::newRow("\\r\\n, in the order they stand")
        << QStringLiteral("one\\r\\ntwo") << QStringLiteral("one\r\ntwo") << carriageReturn + lineBreak;
    // Three escapes are typed and three characters stored, but \n is reported once, at its first
    // place, so two warnings result.
    QTest::newRow("each escape once") << QStringLiteral("\\n\\r\\n") << QStringLiteral("\n\r\n") << lineBreak + carriageReturn;
    // The two backslashes are read as a pair that stands for one, which leaves the n an ordinary
    // letter: C:\new is stored and nothing is reported.
    QTest::newRow("a doubled backslash before n") << QStringLiteral("C:\\\\new") << QStringLiteral("C:\\new") << QByteArray();
    QTest::newRow("a tab") << QStringLiteral("a\\u0009b") << QStringLiteral("a\tb") << warning("\\u0009", "a tab");
    // Both spellings store a line break, yet each gets its own warning, since repeats are told by
    // the text typed and not by the character meant.
    QTest::newRow("a line break written as \\u, in either case")
        << QStringLiteral("\\u000A\\u000a") << QStringLiteral("\n\n")
        << warning("\\u000A", "a line break") + warning("\\u000a", "a line break");
    // A control character without a name of its own is shown by its code, in upper case although
    // 001f was typed.
    QTest::newRow("another control character")
        << QStringLiteral("\\u001f") << QStringLiteral("\x1f") << warning("\\u001f", "the control character U+001F");
    // Written as an escape, but it stands for a printable letter, so the change is made without a
    // warning.
    QTest::newRow("a letter written as \\u") << QStringLiteral("\\u0041") << QStringLiteral("A") << QByteArray();
    QTest::newRow("escapes of printable characters") << QStringLiteral("\\=\\;\\[") << QStringLiteral("=;[") << QByteArray();
    // "\M" is no escape, so the backslash stays and typical relative paths can be typed without
    // doubling.
    QTest::newRow("a backslash that begins no escape") << QStringLiteral("..\\Maps") << QStringLiteral("..\\Maps") << QByteArray();
}

// In a sectioned entry a value is the text unpack writes, escapes and all; set stores what they
// stand for and says so for those that stand for control characters.
void TestEditArguments::escapes()
{
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QFETCH(QByteArray, warnings);

    using namespace SectionedBytes;
    // A sectioned archive with a single pair, Path=old, built from the test's own structures, so
    // the expected result can be built the same way.
    SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}};
    file.sections = {SectionedSection{wide(QStringLiteral("DevilGame.AI")), {pair(QStringLiteral("Path"), QStringLiteral("old"))}}};
    // A copy that differs in this one value. The tool's archive is compared with its bytes, so any
    // other change to the file fails the row.
    SectionedFile changed = file;
    changed.sections[0].pairs[0].value.text = stored;
    // The message on standard output repeats the value as typed, escapes included, while the
    // archive gets the stored form.
    const ToolCase c{{{"s.bin", SectionedBytes::archive({file}, Order::Big)}},
                     {"set", "s.bin", "0", "DevilGame.AI", "Path", value},
                     "Set [DevilGame.AI] Path=" + value.toUtf8() + " in ..\\..\\DevilGame\\Config\\DevilAI.ini (was old)\n",
                     warnings,
                     0};
    runToolCaseAndCompareFiles(c, {"s.bin"}, {{"s.bin", SectionedBytes::archive({changed}, Order::Big)}});
    // A failed comparison inside a helper only returns from the helper. Without this check the
    // flat case would run as well and add failures of its own.
    if (QTest::currentTestFailed())
        return;

    // A flat entry has no escapes: the value is stored as typed, without a word.
    const QByteArray flat = gameArchive("[S]\r\nK=1\r\n");
    // The same value goes into a flat entry, and the empty standard error shows that the warnings
    // belong to sectioned entries alone.
    const ToolCase flatCase{{{"a.bin", flat}}, {"set", "a.bin", "0", "S", "K", value},
                            "Set [S] K=" + value.toUtf8() + " in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 1)\n", "", 0};
    // The bytes after "K=" are the typed ones: a typed \n stays two characters and does not break
    // the line.
    runToolCaseAndCompareFiles(flatCase, {"a.bin"}, {{"a.bin", gameArchive("[S]\r\nK=" + value.toUtf8() + "\r\n")}});
}

void TestEditArguments::loadMessages_data()
{
    QTest::addColumn<ToolCase>("c");

    const QByteArray noArchive = "abcd";
    const QByteArray plain = "[Core.System]\r\nPaths=..\\Content\r\n";
    // A count of 4 promises two entries, as a name and a text are counted separately, but the
    // bytes end after the first. This gives the "1 of 2 entries" in the messages.
    const QByteArray cut = ArchiveBytes::int32(4) + ArchiveBytes::entry("..\\A.ini", "[S]\nK=1\n");
    // One folder for all rows: files that are no archive in different ways, a whole archive, one
    // cut short (cut.bin) and one with 4 bytes too many (junk.bin).
    const Files files{{"mod.bin", noArchive}, {"plain.ini", plain}, {"small.bin", "ab"}, {"a.bin", game},
                      {"p.patch", patch32}, {"cut.bin", cut}, {"junk.bin", game + "junk"}, {"sub/mod.bin", noArchive}};
    // The rows append the file's name as it was typed, so that a command given several files says
    // which one it could not read.
    const QByteArray unrecognised = "Error: Unrecognised coalesced file layout: ";
    QTest::newRow("get") << ToolCase{files, {"get", "mod.bin", "0", "S", "K"}, "", unrecognised + "mod.bin\n", 1};
    // The file is found through a path with a backslash, and the message does not rewrite it with
    // "/".
    QTest::newRow("get, as typed") << ToolCase{files, {"get", "sub\\mod.bin", "0", "S", "K"}, "", unrecognised + "sub\\mod.bin\n", 1};
    QTest::newRow("set") << ToolCase{files, {"set", "mod.bin", "0", "S", "K", "V"}, "", unrecognised + "mod.bin\n", 1};
    // The name shown is that of the archive read, not of the output, and loadMessages checks that
    // no out.bin appears.
    QTest::newRow("set -o") << ToolCase{files, {"set", "mod.bin", "0", "S", "K", "V", "-o", "out.bin"}, "",
                                        unrecognised + "mod.bin\n", 1};
    // diff reads two archives, and this row and the next put the unreadable one on either side.
    // Its exit code for trouble is 2, since 1 says that the archives differ.
    QTest::newRow("diff, the old archive") << ToolCase{files, {"diff", "mod.bin", "a.bin"}, "", unrecognised + "mod.bin\n", 2};
    QTest::newRow("diff, the new archive")
        << ToolCase{files, {"diff", "a.bin", "plain.ini"}, "",
                    "Error: This appears to be a normal INI file, not a coalesced file: plain.ini\n", 2};
    // small.bin has 2 bytes, fewer than the 4 of the count at the start of an archive.
    QTest::newRow("apply") << ToolCase{files, {"apply", "small.bin", "p.patch"}, "",
                                       "Error: File too small to be a valid coalesced file: small.bin\n", 1};
    QTest::newRow("apply, a missing archive")
        << ToolCase{files, {"apply", "gone.bin", "p.patch"}, "", "Error: File not found: gone.bin\n", 1};
    // sub is a folder but holds only mod.bin, without the file temp that an unpacked folder has.
    QTest::newRow("apply, a folder that unpack did not write")
        << ToolCase{files, {"apply", "sub", "p.patch"}, "", "Error: Not an unpacked folder: sub\n", 1};
    // The entry before the damage can be read, so its value is still printed; the exit code 1
    // tells a script that the archive is not whole.
    QTest::newRow("get, a damaged archive")
        << ToolCase{files, {"get", "cut.bin", "0", "S", "K"}, "1\n",
                    "Warning: Archive damaged: 1 of 2 entries could be read: cut.bin\n", 1};
    // All entries were read and the value is right, but bytes that were not read still count as
    // damage and make the command exit 1.
    QTest::newRow("get, bytes after the last entry")
        << ToolCase{files, {"get", "junk.bin", "0", "Engine.GameInfo", "MaxPlayers"}, "16\n",
                    "Warning: Archive damaged: 4 bytes after the last entry were not read: junk.bin\n", 1};
    // Unlike get, apply would have to write the archive again, and the entry that could not be
    // read would be lost. It stops after the warning.
    QTest::newRow("apply, a damaged archive")
        << ToolCase{files, {"apply", "cut.bin", "p.patch"}, "",
                    "Warning: Archive damaged: 1 of 2 entries could be read: cut.bin\n"
                    "Error: A damaged archive is not changed: cut.bin\n",
                    1};
    // The commands that read one archive keep their words.
    QTest::newRow("list keeps its words") << ToolCase{files, {"list", "mod.bin"}, "", "Error: Unrecognised coalesced file layout\n", 1};
    // These messages carry no file name, unlike those of get and apply for the same cut.bin. The 8
    // bytes are the two lines of 4 bytes each, written to standard output.
    QTest::newRow("extract keeps its words")
        << ToolCase{files, {"extract", "cut.bin", "0", "-"}, "[S]\nK=1\n",
                    "Warning: Archive damaged: 1 of 2 entries could be read\nExtracted '..\\A.ini' to '-' (8 bytes)\n", 1};
}

// Runs the row's ToolCase, then compares the folder with the files that were put into it. The
// expected listing is built from c.files, so a file added to the fixture needs no change here, but
// a new folder does.
void TestEditArguments::loadMessages()
{
    QFETCH(ToolCase, c);
    const auto dir = runToolCase(c);
    if (QTest::currentTestFailed())
        return;
    // Nothing was written, and every file is as it was.
    QStringList tree;
    for (auto it = c.files.begin(); it != c.files.end(); ++it) {
        tree.append(it.key());
        if (!it.key().endsWith(u'/'))
            QCOMPARE(readFile(dir->filePath(it.key())), it.value());
    }
    // c.files names only sub/mod.bin, while listTree also lists the folder that holds it.
    tree.append(QStringLiteral("sub/"));
    // listTree gives its names sorted, and "sub/" was appended last although it belongs before
    // sub/mod.bin.
    tree.sort();
    QCOMPARE(listTree(dir->path()), tree);
}

void TestEditArguments::nothingToDoLeavesTheArchive_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("in place") << QStringList{"apply", "a.bin", "p.patch"} << QByteArray("p.patch: already applied\nApplied 0 of 1 patch to a.bin\n");
    // Naming the archive as the output is the same as giving no output, so the file must stay
    // untouched here too.
    QTest::newRow("-o the archive") << QStringList{"apply", "a.bin", "p.patch", "-o", "a.bin"}
                                    << QByteArray("p.patch: already applied\nApplied 0 of 1 patch to a.bin\n");
    // The same patch given twice is reported twice and counted as two patches, neither of them
    // applied.
    QTest::newRow("-o the archive, written otherwise")
        << QStringList{"apply", "a.bin", "p.patch", "p.patch", "-o", "./a.bin"}
        << QByteArray("p.patch: already applied\np.patch: already applied\nApplied 0 of 2 patches to ./a.bin\n");
}

// An apply whose every patch is in place already and that would write the archive over itself
// leaves the file as it is: the same file, with the same time.
void TestEditArguments::nothingToDoLeavesTheArchive()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The archive already holds the new value 32, so patch32 has nothing left to change.
    QVERIFY(createFiles(dir.path(), {{"a.bin", set32}, {"p.patch", patch32}}));
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    // A time long past, so that any write during the test would move it visibly, and in whole
    // seconds, which coarser file systems can store.
    const QDateTime past(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        // Changing the time needs an open file, and ReadWrite opens it without emptying it. The
        // block closes the file before the tool runs.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // A second name sees the same file only while the archive is not replaced by a new one.
    const QString twin = dir.filePath(QStringLiteral("twin"));
    // May fail where the file system has no hard links. The checks of the time and contents still
    // run then; only the one with the twin is left out.
    const bool linked = makeHardLink(path, twin);

    const ToolResult result = runTool(dir.path(), args);
    QVERIFY(result.finished);
    // One warning for each time the patch is named: two for the row that gives p.patch twice, one
    // for the others.
    const QByteArray warnings = args.count(QStringLiteral("p.patch")) == 2
                                    ? "Warning: Patch already applied: p.patch\nWarning: Patch already applied: p.patch\n"
                                    : "Warning: Patch already applied: p.patch\n";
    QCOMPARE(result.err, warnings);
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(path), set32);
    // Matching contents would not show a rewrite with the same bytes; the old time does.
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), past);
    // Had the tool written a new file and renamed it over a.bin, twin would still be the old file
    // and the two names would no longer match, even if the time had been carried over.
    if (linked)
        QVERIFY(isSameFile(path, twin));
    // Also shows that no temporary or backup file stayed behind. The expected names depend on
    // whether the link could be made.
    QCOMPARE(listTree(dir.path()), linked ? (QStringList{"a.bin", "p.patch", "twin"}) : (QStringList{"a.bin", "p.patch"}));
}

// Makes a main with a QCoreApplication, enough for a test without windows. The include below it is
// needed because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestEditArguments)
#include "tst_editarguments.moc"
