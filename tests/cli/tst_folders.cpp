/*
 * Runs the command-line tool on small unpacked folders built in temporary directories and compares
 * its output, exit codes and the bytes left on disk. An unpacked folder here is an order file,
 * temp, that lists one entry name per line, with the entries' files beside it. One table-driven
 * test covers messages and simple edits. The others check a failed write, an edit that changes
 * nothing, and a folder and an archive taken through the same change to the same bytes. The tests
 * share only the two constants below, so they can run in any order.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\n";

} // namespace

class TestFolders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with messages() by the _data suffix and runs that slot once for each row.
    void messages_data();
    void messages();
    void aFileThatCannotBeWrittenChangesNone();
    void nothingToDoWritesNothing();
    void editedSectionedTextStaysAsTheModderWroteIt();
};

void TestFolders::messages_data()
{
    QTest::addColumn<ToolCase>("c");
    // Despite its name, this holds the contents expected after the run: rows that edit list the
    // new bytes, and an empty Files() compares nothing.
    QTest::addColumn<Files>("unchanged");
    const Files unpacked{{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}};
    QTest::newRow("get") << ToolCase{unpacked, {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"}, "16\n", "", 0} << unpacked;
    QTest::newRow("a folder without an order file")
        << ToolCase{{{"f/x.ini", game}}, {"get", "f", "0", "S", "K"}, "", "Error: Not an unpacked folder: f\n", 1}
        << Files{{"f/x.ini", game}};
    // The same error gives exit code 2 from find and diff, but 1 from get.
    QTest::newRow("find: a folder without an order file")
        << ToolCase{{{"f/x.ini", game}}, {"find", "f", "k"}, "", "Error: Not an unpacked folder: f\n", 2} << Files();
    QTest::newRow("diff: a folder without an order file")
        << ToolCase{{{"f/x.ini", game}, {"a.ini", archive({{gameName, game}})}}, {"diff", "a.ini", "f"}, "",
                    "Error: Not an unpacked folder: f\n", 2}
        << Files();
    QTest::newRow("set -o with a folder target is a usage error")
        << ToolCase{unpacked, {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32", "-o", "x.ini"}, "",
                    "Error: -o cannot be given with a folder: f\n"
                    "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n", 1}
        << unpacked;
    QTest::newRow("apply -o with a folder target is a usage error")
        << ToolCase{Files{{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}, {"p.patch", "inibale patch 1\n"}},
                    {"apply", "f", "p.patch", "-o", "x.ini"}, "",
                    "Error: -o cannot be given with a folder: f\n"
                    "Error: Usage: inibale apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n", 1}
        << unpacked;
    // Both lines lead to the one file f/A.ini, so a change to entry 0 would change entry 1 as
    // well; set refuses and both files keep their bytes.
    const Files shared{{"f/temp", "..\\A.ini\n..\\A.ini\n"}, {"f/A.ini", game}};
    QTest::newRow("entries that share a file") << ToolCase{shared, {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"}, "",
                                                           "Error: Entries share a file: ..\\A.ini\n", 1}
                                               << shared;
    // The byte order mark belongs to the file, not to the first name: entry 0 is reported without
    // it, and the order file keeps both the mark and its \r\n.
    QTest::newRow("set in a folder, CRLF order file kept")
        << ToolCase{{{"f/temp", "\xEF\xBB\xBF" + gameName + "\r\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}},
                    {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"},
                    "Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n", "", 0}
        << Files{{"f/temp", "\xEF\xBB\xBF" + gameName + "\r\n"}, {"f/UDKGame/Config/DefaultGame.ini", "[Engine.GameInfo]\r\nMaxPlayers=32\r\n"}};
    // The last line has to be ended before a name is added, or the two names would run together as
    // ..\B.ini..\New\C.ini. The new file gets \r\n although the patch itself uses \n.
    QTest::newRow("an entry added to a CRLF order file without a last line end")
        << ToolCase{{{"f/temp", gameName + "\r\n..\\B.ini"}, {"f/UDKGame/Config/DefaultGame.ini", game}, {"f/B.ini", "[B]\nK=1\n"},
                     {"p.patch", "inibale patch 1\n+++ ..\\New\\C.ini\n[C]\n+K=2\n"}},
                    {"apply", "f", "p.patch"}, "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to f\n", "", 0}
        << Files{{"f/temp", gameName + "\r\n..\\B.ini\r\n..\\New\\C.ini\r\n"}, {"f/New/C.ini", "[C]\r\nK=2\r\n"}};
    // The search text players finds MaxPlayers, so part of a key is enough and case is ignored;
    // --entry accepts the bare file name.
    QTest::newRow("find in one entry of a folder")
        << ToolCase{unpacked, {"find", "f", "players", "--entry", "DefaultGame.ini"},
                    gameName + ": [Engine.GameInfo] MaxPlayers=16\n", "", 0}
        << unpacked;
    // Removal and addition count as 2 changes but name 1 entry. The old section is gone from
    // A.ini, B.ini keeps its bytes, and the order file comes out with \n although it went in with
    // \r\n.
    QTest::newRow("an entry removed and added again moves to the end of the order file")
        << ToolCase{{{"f/temp", "..\\A.ini\r\n..\\B.ini\r\n"}, {"f/A.ini", game}, {"f/B.ini", "[B]\nK=1\n"},
                     {"p.patch", "inibale patch 1\n--- ..\\A.ini\n+++ ..\\A.ini\n[N]\n+K=2\n"}},
                    {"apply", "f", "p.patch"}, "p.patch: 2 changes in 1 entry\nApplied 1 of 1 patch to f\n", "", 0}
        << Files{{"f/temp", "..\\B.ini\n..\\A.ini\n"}, {"f/A.ini", "[N]\nK=2\n"}, {"f/B.ini", "[B]\nK=1\n"}};
}

void TestFolders::messages()
{
    QFETCH(ToolCase, c);
    QFETCH(Files, unchanged);
    const auto dir = runToolCase(c);
    // Only the files a row lists are read, so an unexpected extra file would not fail here.
    for (auto it = unchanged.cbegin(); it != unchanged.cend(); ++it)
        QCOMPARE(readFile(dir->filePath(it.key())), it.value());
}

// Every new file is written whole before the first is put in place; when one cannot be, none is.
void TestFolders::aFileThatCannotBeWrittenChangesNone()
{
#ifdef Q_OS_WIN
    QSKIP("wine cannot fill a disk");
#else
    const QByteArray big(300000, 'b');
    // A.ini comes first and its new text is 34 bytes, well under the limit; Big.ini needs 300008.
    // The failure thus comes when a good new A.ini could already have been put in place.
    const Files files{{"f/temp", "..\\A.ini\n..\\Big.ini\n"}, {"f/A.ini", game}, {"f/Big.ini", "[S]\nK=1\n" + big},
                      {"p.patch", "inibale patch 1\n=== ..\\A.ini\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n"
                                  "=== ..\\Big.ini\n[S]\n-K=1\n+K=2\n"}};
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    RunLimits limits;
    limits.fileSize = 100000;
    const ToolResult result = runTool(dir.path(), {"apply", "f", "p.patch"}, limits);
    QCOMPARE(result.err, "Error: Cannot write file: f/Big.ini (" + fileSizeLimitReason() + ")\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("f/A.ini")), game);
    QCOMPARE(readFile(dir.filePath("f/Big.ini")), "[S]\nK=1\n" + big);
    // The exact listing also shows that no partly written file is left behind.
    QCOMPARE(listTree(dir.filePath("f")), (QStringList{"A.ini", "Big.ini", "temp"}));
#endif
}

// A change that leaves every text as it was touches no file of the folder.
void TestFolders::nothingToDoWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game},
                                     {"p.patch", "inibale patch 1\n=== " + gameName + "\n[Engine.GameInfo]\n MaxPlayers=16\n"}}));
    // Keyed by path relative to f. listTree() gives subfolders too, so a file replaced inside
    // UDKGame/Config/ can also show in that folder's own time.
    QHash<QString, QDateTime> times;
    for (const QString &path : listTree(dir.filePath("f")))
        times.insert(path, QFileInfo(dir.filePath("f/" + path)).lastModified());
    // Without a pause, a rewrite could fall within the same timestamp step as the creation and go
    // unnoticed.
    QTest::qSleep(20);
    const ToolResult set = runTool(dir.path(), {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "16"});
    QCOMPARE(set.exitCode, 0);
    const ToolResult apply = runTool(dir.path(), {"apply", "f", "p.patch"});
    QCOMPARE(apply.exitCode, 0);
    // QHash returns its keys in no fixed order, while listTree() sorts its paths.
    QStringList before = times.keys();
    before.sort();
    QCOMPARE(listTree(dir.filePath("f")), before);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QCOMPARE(QFileInfo(dir.filePath("f/" + it.key())).lastModified(), it.value());
}

// A sectioned file the modder saved as UTF-8 with a comment is read as pack reads it, and kept as
// it is when a change is elsewhere; pack then gives what the change on the packed folder gives.
void TestFolders::editedSectionedTextStaysAsTheModderWroteIt()
{
    using namespace SectionedBytes;
    SectionedFile ai{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}};
    ai.sections = {SectionedSection{wide(QStringLiteral("AI")), {pair(QStringLiteral("Radius"), QStringLiteral("1200"))}}};
    SectionedFile menu{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilMenu.ini")), {}};
    // The value holds a real line feed, which the text form has to show as the two characters \n;
    // the find below searches for those two characters.
    menu.sections = {SectionedSection{wide(QStringLiteral("Menu")), {pair(QStringLiteral("Quit"), QStringLiteral("Bye\nnow"))}}};
    QTemporaryDir dir;
    // Qualified because the plain name would also find ArchiveBytes::archive from the top of the
    // file.
    QVERIFY(createFiles(dir.path(), {{"a.bin", SectionedBytes::archive({ai, menu}, Order::Little)}}));
    QCOMPARE(runTool(dir.path(), {"unpack", "a.bin", "f"}).exitCode, 0);
    const QByteArray edited = "; my radius\n[AI]\nRadius=1500\n";
    QVERIFY(writeFile(dir.filePath("f/DevilGame/Config/DevilAI.ini"), edited));
    // Packed after the edit and before the set, so packed.bin holds Radius 1500 with the old Quit
    // and can serve as the starting point for both routes below.
    QCOMPARE(runTool(dir.path(), {"pack", "f", "packed.bin"}).exitCode, 0);
    QCOMPARE(runTool(dir.path(), {"get", "f", "DevilAI.ini", "AI", "Radius"}).out, QByteArray("1500\n"));
    QCOMPARE(runTool(dir.path(), {"find", "f", "\\n"}).out,
             QByteArray("..\\..\\DevilGame\\Config\\DevilMenu.ini: [Menu] Quit=Bye\\nnow\n"));
    // The output goes to set.bin so that packed.bin stays unchanged as the old side of the diffs
    // at the end.
    QCOMPARE(runTool(dir.path(), {"set", "packed.bin", "DevilMenu.ini", "Menu", "Quit", "Later", "-o", "set.bin"}).exitCode, 0);
    QCOMPARE(runTool(dir.path(), {"set", "f", "DevilMenu.ini", "Menu", "Quit", "Later"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("f/DevilGame/Config/DevilAI.ini")), edited);
    QCOMPARE(runTool(dir.path(), {"pack", "f", "repacked.bin"}).exitCode, 0);
    // Setting then packing must equal packing then setting, byte for byte.
    QCOMPARE(readFile(dir.filePath("repacked.bin")), readFile(dir.filePath("set.bin")));
    const ToolResult diff = runTool(dir.path(), {"diff", "packed.bin", "f"});
    QCOMPARE(diff.out, runTool(dir.path(), {"diff", "packed.bin", "set.bin"}).out);
}

// QTEST_GUILESS_MAIN needs no display. The class is declared in a .cpp file, so its moc output has
// to be included after it.
QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
