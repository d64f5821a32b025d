/*
 * Runs the inibale tool on small made-up archives and compares its standard output, error output
 * and exit code with exact expected text. The cases are mostly rows of a table: a data function
 * adds them, Qt Test calls the function of the same base name once per row, and that function
 * fetches the columns by name and passes them on as a ToolCase. The rows cover help and version
 * words, list and info on whole, damaged and unrecognised files, and surplus arguments. Two
 * further tests use extreme inputs: a very long list, and absurd length fields read under a memory
 * limit.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::entry;
using ArchiveBytes::int32;

namespace {

// Rows under this header put the index right-aligned in 5 columns and the size in 8, with two
// spaces after each, which is why index 0 with size 3 is written as four spaces, 0, nine spaces,
// 3.
const QByteArray listHeader = "Index      Size  Filename\n"
                              "-----  --------  --------------------------------------------------\n";

} // namespace

class TestListInfo : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void tooManyArguments_data();
    void tooManyArguments();
    void sixDigitIndexWidensRow();
    void bogusLengthsCostNoMemory_data();
    void bogusLengthsCostNoMemory();
};

// Fills the table for run(). A ToolCase lists, in order, the files to create, the words after the
// program name, the expected standard output, the expected error output and the exit code.
void TestListInfo::run_data()
{
    QTest::addColumn<ToolCase>("c");

    const QByteArray help = helpText();
    const Files example{{"x.ini", ArchiveBytes::example()}};
    // An archive without entries is just its count, four zero bytes; the stray byte row further
    // down shows that one byte more is no longer recognised.
    const Files empty{{"e.ini", int32(0)}};

    // The same text is a failure here and a success when asked for: exit code 1 without arguments,
    // 0 for the help words below.
    QTest::newRow("no arguments") << ToolCase{{}, {}, help, "", 1};
    for (const char *word : {"help", "-h", "--help", "HELP", "-H"})
        QTest::addRow("%s", word) << ToolCase{{}, {QString::fromLatin1(word)}, help, "", 0};
    for (const char *word : {"version", "-v", "--version", "Version"})
        QTest::addRow("%s", word) << ToolCase{{}, {QString::fromLatin1(word), "extra"}, "1.2 inibale\n", "", 0};
    QTest::newRow("list without file") << ToolCase{{}, {"list"}, "", "Error: Usage: inibale list <file>\n", 1};
    QTest::newRow("info without file") << ToolCase{{}, {"info"}, "", "Error: Usage: inibale info <file>\n", 1};
    const QList<QPair<const char *, QByteArray>> commandHelp = {
        {"list", "Usage: inibale list <file>\nList files in archive\n"},
        {"info", "Usage: inibale info <file>\nShow archive metadata\n"},
        {"unpack", "Usage: inibale unpack <file> [output_dir]\nExtract all INI files\n"},
        {"pack", "Usage: inibale pack <input_dir> <output_file>\nPack directory into coalesced file\n"},
        {"extract", "Usage: inibale extract <file> <index|name> [output]\nExtract single file\n"}};
    // Five commands with two flags make ten rows. The command goes in as capitals, so the row for
    // list runs LIST --help x, which also shows that the command word ignores letter case and that
    // the word after the flag is not looked at.
    for (const auto &[command, text] : commandHelp) {
        for (const char *flag : {"--help", "-h"}) {
            QTest::addRow("%s %s", command, flag) << ToolCase{{}, {QString::fromLatin1(command).toUpper(), flag, "x"}, text, "", 0};
        }
    }
    // Only exactly --help or -h, and only right after the command word, asks for help; any other
    // word that looks like an option is none of these commands' options.
    QTest::newRow("list -H is an unknown option")
        << ToolCase{{}, {"list", "-H"}, "", "Error: Unknown option: -H\nError: Usage: inibale list <file>\n", 1};
    QTest::newRow("list --HELP is an unknown option")
        << ToolCase{{}, {"list", "--HELP"}, "", "Error: Unknown option: --HELP\nError: Usage: inibale list <file>\n", 1};
    // No x.ini is created here, yet the error is about the option: the words are checked before
    // the file is opened.
    QTest::newRow("a later --help is an unknown option")
        << ToolCase{{}, {"extract", "x.ini", "--help"}, "",
                    "Error: Unknown option: --help\nError: Usage: inibale extract <file> <index|name> [output]\n", 1};
    QTest::newRow("help ignores further words") << ToolCase{{}, {"help", "list", "x.ini"}, help, "", 0};
    QTest::newRow("-h ignores further words") << ToolCase{{}, {"-h", "a", "b", "c", "d"}, help, "", 0};
    QTest::newRow("help --help is the help") << ToolCase{{}, {"help", "--help"}, help, "", 0};
    QTest::newRow("version -h is the version") << ToolCase{{}, {"version", "-h"}, "1.2 inibale\n", "", 0};
    // A name ending in a slash makes a folder. A lone folder argument is otherwise packed, so
    // without this precedence LIST could be taken for the folder where file names ignore letter
    // case.
    QTest::newRow("command word beats a folder")
        << ToolCase{{{"list/", ""}}, {"LIST"}, "", "Error: Usage: inibale list <file>\n", 1};

    QTest::newRow("list example")
        << ToolCase{example, {"list", "x.ini"}, listHeader + "    0         3  ..\\A.ini\n\nTotal: 1 files, 3 bytes\n", "", 0};
    QTest::newRow("list empty archive") << ToolCase{empty, {"list", "e.ini"}, listHeader + "\nTotal: 0 files, 0 bytes\n", "", 0};
    QTest::newRow("list path with backslashes")
        << ToolCase{{{"sub/x.ini", ArchiveBytes::example()}}, {"list", "sub\\x.ini"},
                    listHeader + "    0         3  ..\\A.ini\n\nTotal: 1 files, 3 bytes\n", "", 0};
    // A name byte is one character: U+00C3 U+00B6 for the two bytes of a UTF-8 "ö", printed as UTF-8.
    QTest::newRow("list 8-bit names")
        << ToolCase{{{"n.ini", ArchiveBytes::archive({{"..\\M\xC3\xB6.ini", "12345678901"}, {"..\\\xDC" "ber.deu", ""}})}},
                    {"list", "n.ini"},
                    listHeader + "    0        11  ..\\M\xC3\x83\xC2\xB6.ini\n    1         0  ..\\\xC3\x9C" "ber.deu\n\nTotal: 2 files, 11 bytes\n",
                    "", 0};
    // A sectioned file's name may be any text: characters beyond one byte, and beyond the basic
    // plane, are printed as UTF-8, and the rows after them as before.
    {
        const QString japanese = QString::fromUtf8("..\\..\\DevilGame\\Localization\\JPN\\\xE6\x97\xA5\xE6\x9C\xAC.jpn");
        // F0 9F 98 80 is U+1F600, held in a QString as two surrogates; converting them one at a
        // time would not give these four bytes back.
        const QString emoji = QString::fromUtf8("..\\..\\DevilGame\\Config\\x\xF0\x9F\x98\x80.ini");
        const QString plain = QStringLiteral("..\\..\\DevilGame\\Config\\A.ini");
        QList<SectionedFile> files;
        for (const QString &name : {japanese, emoji, plain})
            files.append({SectionedBytes::wide(name), {{SectionedBytes::wide("S"), {SectionedBytes::pair("K", "V")}}}});
        QTest::newRow("list names beyond one byte")
            << ToolCase{{{"w.bin", SectionedBytes::archive(files, ArchiveBytes::Order::Big)}},
                        {"list", "w.bin"},
                        listHeader + "    0        22  " + japanese.toUtf8() + "\n    1        22  " + emoji.toUtf8()
                            + "\n    2        22  " + plain.toUtf8() + "\n\nTotal: 3 files, 66 bytes\n",
                        "", 0};
    }
    for (const QStringList &args : {QStringList{"list", "passwd"}, QStringList{"info", "passwd"}, QStringList{"unpack", "passwd", "0"},
                                    QStringList{"extract", "passwd", "0"}}) {
        QTest::addRow("%s of a file that is no archive", qPrintable(args.first()))
            << ToolCase{{{"passwd", "root:x:0:0:root:/root:/bin/bash\n"}}, args, "", "Error: Unrecognised coalesced file layout\n", 1};
    }
    // Five zero bytes: the count of 0 uses up four and the fifth belongs to nothing. The 16 zero
    // bytes after a real entry further down are taken as padding instead.
    QTest::newRow("empty archive with a stray byte")
        << ToolCase{{{"e.ini", int32(0) + QByteArray(1, '\0')}}, {"list", "e.ini"}, "", "Error: Unrecognised coalesced file layout\n", 1};
    QTest::newRow("four bytes promising entries")
        << ToolCase{{{"c.ini", int32(4)}}, {"list", "c.ini"}, "", "Error: Unrecognised coalesced file layout\n", 1};
    // The last entry takes 19 bytes: 4 for the name's length, 9 for the name and its NUL, 4 for
    // the content's length, 2 for "z" and its NUL. Cutting 10 leaves 9 of them, so the archive
    // ends inside the third name while the first two entries stay whole.
    const QByteArray cut = ArchiveBytes::archive({{"..\\A.ini", "x=1"}, {"..\\B.ini", "y=22"}, {"..\\C.ini", "z"}}).chopped(10);
    const QByteArray damaged = "Warning: Archive damaged: 2 of 3 entries could be read\n";
    // The readable entries are listed and counted, 3 + 4 = 7 bytes, while the warning and exit
    // code 1 tell a script that the list is incomplete.
    QTest::newRow("list damaged archive")
        << ToolCase{{{"d.ini", cut}}, {"list", "d.ini"}, listHeader + "    0         3  ..\\A.ini\n    1         4  ..\\B.ini\n\nTotal: 2 files, 7 bytes\n", damaged, 1};
    QTest::newRow("info damaged archive")
        << ToolCase{{{"d.ini", cut}}, {"info", "d.ini"},
                    "Archive Information:\n  File: d.ini\n  Entries: 2\n  Total content size: 7 bytes\n"
                    "  Smallest: 3 bytes (..\\A.ini)\n  Largest: 4 bytes (..\\B.ini)\n  Average: 3 bytes\n",
                    damaged, 1};
    QTest::newRow("padding is no damage")
        << ToolCase{{{"p.ini", ArchiveBytes::example() + QByteArray(16, '\0')}}, {"list", "p.ini"},
                    listHeader + "    0         3  ..\\A.ini\n\nTotal: 1 files, 3 bytes\n", "", 0};
    QTest::newRow("list missing file") << ToolCase{{}, {"list", "missing.ini"}, "", "Error: File not found: missing.ini\n", 1};
    QTest::newRow("list empty path") << ToolCase{{}, {"list", ""}, "", "Error: File not found: \n", 1};
    QTest::newRow("list directory") << ToolCase{{{"d/", ""}}, {"list", "d"}, "", "Error: Cannot open file: d (" + folderAsFileReason() + ")\n", 1};
    // The text starts with a bracket like the INI file in the next row, but the size is judged
    // first.
    QTest::newRow("list three bytes")
        << ToolCase{{{"s.ini", "[ab"}}, {"list", "s.ini"}, "", "Error: File too small to be a valid coalesced file\n", 1};
    QTest::newRow("info normal ini")
        << ToolCase{{{"n.ini", "[Core]\nx=1\n"}}, {"info", "n.ini"}, "",
                    "Error: This appears to be a normal INI file, not a coalesced file\n", 1};

    QTest::newRow("info example")
        << ToolCase{example, {"info", "x.ini"},
                    "Archive Information:\n  File: x.ini\n  Entries: 1\n  Total content size: 3 bytes\n"
                    "  Smallest: 3 bytes (..\\A.ini)\n  Largest: 3 bytes (..\\A.ini)\n  Average: 3 bytes\n",
                    "", 0};
    QTest::newRow("info shows the path as typed")
        << ToolCase{{{"sub/x.ini", ArchiveBytes::example()}}, {"info", "sub\\x.ini"},
                    "Archive Information:\n  File: sub\\x.ini\n  Entries: 1\n  Total content size: 3 bytes\n"
                    "  Smallest: 3 bytes (..\\A.ini)\n  Largest: 3 bytes (..\\A.ini)\n  Average: 3 bytes\n",
                    "", 0};
    QTest::newRow("info empty archive")
        << ToolCase{empty, {"info", "e.ini"}, "Archive Information:\n  File: e.ini\n  Entries: 0\n  Total content size: 0 bytes\n", "", 0};
    // No size exceeds 0, so the largest is shown with an empty name, while the smallest names the
    // first entry.
    QTest::newRow("info all entries empty")
        << ToolCase{{{"z.ini", ArchiveBytes::archive({{"..\\a.ini", ""}, {"..\\b.ini", ""}})}}, {"info", "z.ini"},
                    "Archive Information:\n  File: z.ini\n  Entries: 2\n  Total content size: 0 bytes\n"
                    "  Smallest: 0 bytes (..\\a.ini)\n  Largest: 0 bytes ()\n  Average: 0 bytes\n",
                    "", 0};
    // Sizes 1, 1, 2, 2: a.ini and c.ini are the first of their size, and 6 / 4 is cut to 1.
    QTest::newRow("info ties go to the earliest, average truncates")
        << ToolCase{{{"t.ini", ArchiveBytes::archive({{"..\\a.ini", "1"}, {"..\\b.ini", "2"}, {"..\\c.ini", "34"}, {"..\\d.ini", "56"}})}},
                    {"info", "t.ini"},
                    "Archive Information:\n  File: t.ini\n  Entries: 4\n  Total content size: 6 bytes\n"
                    "  Smallest: 1 bytes (..\\a.ini)\n  Largest: 2 bytes (..\\c.ini)\n  Average: 1 bytes\n",
                    "", 0};
}

void TestListInfo::run()
{
    QFETCH(ToolCase, c);
    runToolCase(c);
}

void TestListInfo::tooManyArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("usage");

    // Each command would succeed with one word fewer, so the extra word alone makes it fail.
    QTest::newRow("list") << QStringList{"list", "x.ini", "y.ini"} << QByteArray("list <file>");
    QTest::newRow("info") << QStringList{"info", "x.ini", "x.ini"} << QByteArray("info <file>");
    QTest::newRow("unpack") << QStringList{"unpack", "x.ini", "out", "more"} << QByteArray("unpack <file> [output_dir]");
    QTest::newRow("pack") << QStringList{"pack", "in", "out.ini", "more"} << QByteArray("pack <input_dir> <output_file>");
    QTest::newRow("extract") << QStringList{"extract", "x.ini", "0", "out.ini", "more"}
                             << QByteArray("extract <file> <index|name> [output]");
    QTest::newRow("command word in capitals") << QStringList{"LIST", "x.ini", "y.ini"} << QByteArray("list <file>");
    QTest::newRow("an empty word counts") << QStringList{"list", "x.ini", ""} << QByteArray("list <file>");
    // The word -1 is counted as an operand; were it read as an option, the error would be about an
    // unknown option.
    QTest::newRow("a dash and a digit counts") << QStringList{"info", "x.ini", "-1"} << QByteArray("info <file>");
}

void TestListInfo::tooManyArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, usage);

    const Files files{{"x.ini", ArchiveBytes::example()}, {"in/temp", "..\\A.ini\n"}, {"in/A.ini", "x=1"}};
    // The expected tree names neither out nor out.ini, so the refusal has to come before anything
    // is written.
    runToolCaseAndCompareFiles(ToolCase{files, args, "", "Error: Usage: inibale " + usage + "\n", 1},
                               {"in/", "in/A.ini", "in/temp", "x.ini"}, files);
}

void TestListInfo::sixDigitIndexWidensRow()
{
    // Indices start at 0, so 100001 entries are needed for the last row to reach 100000.
    QList<QPair<QByteArray, QByteArray>> entries(100001, {"..\\a.ini", ""});
    entries.last().second = QByteArray(123, 'x');
    const QByteArray archive = ArchiveBytes::archive(entries);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("big.ini"), archive));
    const ToolResult result = runTool(dir.path(), {"list", "big.ini"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.startsWith(listHeader + "    0         0  ..\\a.ini\n"));
    // Index 99999 just fills the five columns; 100000 takes a sixth and pushes the rest of its row
    // right by one, with no digit cut off.
    QVERIFY(result.out.endsWith("\n99999         0  ..\\a.ini\n100000       123  ..\\a.ini\n\nTotal: 100001 files, 123 bytes\n"));
}

void TestListInfo::bogusLengthsCostNoMemory_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("count of 2^31-1") << int32(0x7fffffff) + entry("..\\A.ini", "x=1")
                                     << QByteArray() << QByteArray("Error: Unrecognised coalesced file layout\n") << 1;
    // The count is twice the number of entries, here 2 for one. The name's 9 bytes are eight
    // characters and a NUL; the content promises 2147483647 bytes and has 3.
    QTest::newRow("content length of 2^31-1") << int32(2) + int32(9) + "..\\A.ini" + '\0' + int32(0x7fffffff) + "x=1"
                                              << QByteArray() << QByteArray("Error: Unrecognised coalesced file layout\n") << 1;
    QTest::newRow("name length of 2^31-1") << int32(2) + int32(0x7fffffff) + "..\\A.ini"
                                           << QByteArray() << QByteArray("Error: Unrecognised coalesced file layout\n") << 1;
}

// Memory, not time: under an address-space limit far below what any of these lengths would
// allocate, the tool still loads the file.
void TestListInfo::bogusLengthsCostNoMemory()
{
#if !defined(Q_OS_UNIX)
    // QSKIP leaves the function, so the code below is compiled here but not run.
    QSKIP("needs RLIMIT_AS, which this system does not have");
#elif defined(INIBALE_SANITIZED)
    QSKIP("needs RLIMIT_AS, which the sanitizers' shadow memory does not fit under");
#endif
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    RunLimits limits;
    // 96 MiB is 100663296 bytes, less than a twentieth of the 2147483647 that a bogus length
    // claims.
    limits.addressSpace = 96ll << 20;
    runToolCase({{{"bogus.ini", bytes}}, {"list", "bogus.ini"}, out, err, exitCode}, limits);
}

// The test class is declared in a source file, so the generated moc code has to be included after
// it. A main without a GUI is enough for starting processes.
QTEST_GUILESS_MAIN(TestListInfo)
#include "tst_listinfo.moc"
