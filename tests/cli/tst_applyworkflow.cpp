/*
 * Runs the built command-line tool on small archives and patches in temporary folders, and
 * compares its standard output, standard error, exit code and the files left behind. Constants at
 * the top build the archives byte for byte as they should look before and after each patch, so a
 * row pairs a starting set of files with arguments and expected results. Most tests are tables of
 * such rows handed to a shared helper. Those that need several runs in one folder, a failing disk,
 * a link or a terminal drive the tool step by step.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

// A modder's apply: a dry run first, the real one keeping the game's original, a patch piped in,
// a line for each patch, the same by dropping the archive with its patches onto the tool, and
// the mod taken out again.

using ArchiveBytes::archive;

namespace {

// In the archives built from these names the game entry comes first and the engine entry second,
// so the set command reaches them as entries 0 and 1.
const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
const QByteArray modName = "..\\..\\UDKGame\\Config\\MyMod.ini";
// The plus sign before ExtraTags belongs to the entry's own text. A patch that adds such a line
// therefore writes two: one to mark the addition and one that lands in the entry.
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\nbAdminCanPause=false\r\n\r\n"
                        "[UTGame.UTBot]\r\n+ExtraTags=Slow\r\n+ExtraTags=Brave\r\n";
const QByteArray engine = "[Engine.Engine]\r\nbSmoothFrameRate=true\r\nMaxSmoothedFrameRate=62\r\n";
// Built from the constants above it. Constants of one source file that need code to run are
// initialized from top to bottom, so a constant must stay below the ones it uses.
const QByteArray original = archive({{gameName, game}, {engineName, engine}});

// Works on a copy and replaces every occurrence, leaving the text as it is when there is none.
// Callers that mean a single value pass something found once, such as =62 in the engine entry; the
// rows that need CRLF rely on every line end being changed.
QByteArray with(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    QByteArray result = text;
    return result.replace(from, to);
}

// One change in one entry.
const QByteArray fpsPatch = "inibale patch 1\n"
                            "=== ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                            "[Engine.Engine]\n"
                            "-MaxSmoothedFrameRate=62\n"
                            "+MaxSmoothedFrameRate=120\n";
// The rest of the entry, its CRLF line ends included, must survive the patch, though the patch
// itself is written with LF.
const QByteArray fpsEngine = with(engine, "=62", "=120");
const QByteArray withFps = archive({{gameName, game}, {engineName, fpsEngine}});

// Three hunks in two entries.
const QByteArray modPatch = "inibale patch 1\n"
                            "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                            "[Engine.GameInfo]\n"
                            "-MaxPlayers=16\n"
                            "+MaxPlayers=32\n"
                            "[UTGame.UTBot]\n"
                            "++ExtraTags=Fast\n"
                            "=== ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                            "[Engine.Engine]\n"
                            "+bUseVSync=false\n";
// The added tag goes to the end of the text because [UTGame.UTBot] is the last section and its
// existing tags keep their order. Appending to the constant is enough to express that.
const QByteArray modGame = with(game, "=16", "=32") + "+ExtraTags=Fast\r\n";
// Both added lines end in CRLF like the lines around them, although the patch has LF. The next
// constant holds the same two results on top of the fps change, which is what applying both
// patches must give in either order, since they touch different lines.
const QByteArray withMod = archive({{gameName, modGame}, {engineName, engine + "bUseVSync=false\r\n"}});
const QByteArray withFpsAndMod = archive({{gameName, modGame}, {engineName, fpsEngine + "bUseVSync=false\r\n"}});

// An entry removed and one added.
const QByteArray entriesPatch = "inibale patch 1\n"
                                "--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                                "+++ ..\\..\\UDKGame\\Config\\MyMod.ini\n"
                                "[MyMod.Settings]\n"
                                "+Enabled=true\n";
// The removed engine entry is gone and the new one follows the game entry. Its text gets CRLF line
// ends as well.
const QByteArray withEntries = archive({{gameName, game}, {modName, "[MyMod.Settings]\r\nEnabled=true\r\n"}});

// The value fps.patch changes, changed otherwise.
const QByteArray rivalPatch = with(fpsPatch, "=120", "=90");

// The words follow the number: 1 change in 1 entry, 3 changes in 2 entries. In mod.patch the pair
// of lines replacing MaxPlayers counts as one change, the added tag as the second and the added
// bUseVSync as the third.
const QByteArray fpsLine = "fps.patch: 1 change in 1 entry\n";
const QByteArray modLine = "mod.patch: 3 changes in 2 entries\n";
// The count at the start is 4 but a single entry follows it, and the tool is expected to report
// this as 1 of 2 entries read.
const QByteArray damaged = ArchiveBytes::int32(4) + ArchiveBytes::entry(gameName, game);

// The lines of a run's standard error that say what went wrong or might have.
QByteArray problems(const QByteArray &err)
{
    // Lets a dry run be compared with a real run. Lines such as those of -o - also go to standard
    // error but differ between the two, so only errors and warnings are kept. Splitting drops the
    // line end, which is put back for each line kept.
    QByteArray lines;
    for (const QByteArray &line : err.split('\n')) {
        if (line.startsWith("Error: ") || line.startsWith("Warning: "))
            lines += line + '\n';
    }
    return lines;
}

} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data is no test itself: it
// fills the table for the slot it is named after, which then runs once for each row.
class TestApplyWorkflow : public QObject
{
    Q_OBJECT

private slots:
    void dryRun_data();
    void dryRun();
    void linePerPatch_data();
    void linePerPatch();
    void backup_data();
    void backup();
    void backupKeptOnceNeverOverwritten();
    void backupThatCannotBeWrittenChangesNothing_data();
    void backupThatCannotBeWrittenChangesNothing();
    void failedSaveLeavesNoBackup();
    void changedEntriesPutAsideLeaveNothing_data();
    void changedEntriesPutAsideLeaveNothing();
    void backupOfALinkLiesBesideItsTarget();
    void standardInput_data();
    void standardInput();
    void drop_data();
    void drop();
    void reverse_data();
    void reverse();
    void reverseTwice();
    void noPatchFromATerminal();
};

void TestApplyWorkflow::dryRun_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");

    // All five files lie in the folder even when a row names one patch. The unnamed ones take part
    // in the comparison of the folder before and after.
    const Files patches{{"a.bin", original}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}, {"entries.patch", entriesPatch},
                        {"rival.patch", rivalPatch}};
    QTest::newRow("one patch") << patches << QStringList{"apply", "-n", "a.bin", "fps.patch"}
                               << QByteArray("fps.patch: would make 1 change in 1 entry\n") << QByteArray() << 0;
    QTest::newRow("--dry-run after the files, patches in order")
        << patches << QStringList{"apply", "a.bin", "fps.patch", "mod.patch", "--dry-run"}
        << QByteArray("fps.patch: would make 1 change in 1 entry\nmod.patch: would make 3 changes in 2 entries\n")
        << QByteArray() << 0;
    // Removing an entry is one change and adding one is another, however many lines the added
    // entry has.
    QTest::newRow("entries removed and added")
        << patches << QStringList{"apply", "a.bin", "-n", "entries.patch"}
        << QByteArray("entries.patch: would make 2 changes in 2 entries\n") << QByteArray() << 0;
    // A patch whose result is already in place is no failure: it gives a warning and exit code 0,
    // and the line for it still goes to standard output.
    QTest::newRow("already applied")
        << Files{{"a.bin", withFps}, {"fps.patch", fpsPatch}} << QStringList{"apply", "-n", "a.bin", "fps.patch"}
        << QByteArray("fps.patch: already applied\n") << QByteArray("Warning: Patch already applied: fps.patch\n") << 0;
    QTest::newRow("a conflict with the patch before")
        << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "rival.patch"}
        << QByteArray("fps.patch: would make 1 change in 1 entry\n")
        << QByteArray("Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                      "(the entry has MaxSmoothedFrameRate=120, set by fps.patch, line 5)\n")
        << 1;
    QTest::newRow("every patch judged, the one after a conflict too")
        << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "rival.patch", "mod.patch"}
        << QByteArray("fps.patch: would make 1 change in 1 entry\nmod.patch: would make 3 changes in 2 entries\n")
        << QByteArray("Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                      "(the entry has MaxSmoothedFrameRate=120, set by fps.patch, line 5)\n")
        << 1;
    QTest::newRow("a malformed patch")
        << withFiles(patches, {{"bad.patch", "inibale patch 1\n[S]\n"}}) << QStringList{"apply", "-n", "a.bin", "bad.patch"}
        << QByteArray() << QByteArray("Error: Cannot parse bad.patch, line 2: a section before the first entry line\n") << 1;
    // The patches before the missing one still get their line, and the run ends with 1 all the
    // same.
    QTest::newRow("a missing patch") << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "gone.patch"}
                                     << QByteArray("fps.patch: would make 1 change in 1 entry\n")
                                     << QByteArray("Error: File not found: gone.patch\n") << 1;
    QTest::newRow("-o another file, not written")
        << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "-o", "out.bin"}
        << QByteArray("fps.patch: would make 1 change in 1 entry\n") << QByteArray() << 0;
    // With the archive meant for standard output, the lines for the patches move to standard
    // error, so that standard output stays free for its bytes.
    QTest::newRow("-o -: the line where the real run's status goes")
        << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "-o", "-"} << QByteArray()
        << QByteArray("fps.patch: would make 1 change in 1 entry\n") << 0;
    QTest::newRow("--backup keeps nothing")
        << patches << QStringList{"apply", "-n", "-b", "a.bin", "fps.patch"}
        << QByteArray("fps.patch: would make 1 change in 1 entry\n") << QByteArray() << 0;
    // Refused before any patch is judged, hence no line for fps.patch. Writing there would replace
    // the patch with an archive.
    QTest::newRow("an output that is an input")
        << patches << QStringList{"apply", "-n", "a.bin", "fps.patch", "-o", "fps.patch"} << QByteArray()
        << QByteArray("Error: Output is an input: fps.patch\n") << 1;
    // Two lines are expected: the warning tells how much could be read, and the error says that
    // such an archive is not changed. Writing it back from what could be read would lose the rest.
    QTest::newRow("a damaged archive")
        << withFiles(patches, {{"d.bin", damaged}}) << QStringList{"apply", "-n", "d.bin", "fps.patch"} << QByteArray()
        << QByteArray("Warning: Archive damaged: 1 of 2 entries could be read: d.bin\nError: A damaged archive is not changed: d.bin\n")
        << 1;
}

// A dry run says what the real run would do, leaves every file as it was (no lock file, no
// backup, no output), and ends as the real run then does.
void TestApplyWorkflow::dryRun()
{
    QFETCH(Files, files);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), files));
    // Taken after the files are made and before the tool runs, so that a leftover lock file,
    // backup or output shows up as a difference in the list.
    const QStringList before = listTree(dir.path());
    const ToolResult dry = runTool(dir.path(), args);
    QCOMPARE(dry.err, err);
    QCOMPARE(dry.out, out);
    QCOMPARE(dry.exitCode, exitCode);
    QCOMPARE(listTree(dir.path()), before);
    // The list of names would not show a file rewritten under its own name, so the bytes are
    // compared as well.
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(dir.filePath(it.key())), it.value());

    // The same arguments without either spelling of the dry-run option, run in the same folder.
    // That is possible because the checks above have shown every file to be as it was made.
    QStringList realArgs = args;
    realArgs.removeAll(QStringLiteral("-n"));
    realArgs.removeAll(QStringLiteral("--dry-run"));
    const ToolResult real = runTool(dir.path(), realArgs);
    // Whole outputs cannot be compared, as the real run speaks of changes made and ends with a
    // line of totals. Errors, warnings and the exit code have to agree.
    QCOMPARE(problems(real.err), problems(err));
    QCOMPARE(real.exitCode, exitCode);
}

void TestApplyWorkflow::linePerPatch_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const Files patches{{"a.bin", original}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}, {"entries.patch", entriesPatch}};
    // The folder after a run that writes in place: no lock file, no temporary file, and no backup
    // either, since none of these rows asks for one.
    const QStringList tree{"a.bin", "entries.patch", "fps.patch", "mod.patch"};
    QTest::newRow("hunks of pairs in two entries")
        << ToolCase{patches, {"apply", "a.bin", "mod.patch"}, modLine + "Applied 1 of 1 patch to a.bin\n", "", 0} << tree
        << Files{{"a.bin", withMod}};
    // Each patch starts from the result of the one before it, and the archive is reported once,
    // after the last.
    QTest::newRow("two patches, in order")
        << ToolCase{patches, {"apply", "a.bin", "fps.patch", "mod.patch"}, fpsLine + modLine + "Applied 2 of 2 patches to a.bin\n",
                    "", 0}
        << tree << Files{{"a.bin", withFpsAndMod}};
    QTest::newRow("an entry removed and one added")
        << ToolCase{patches, {"apply", "a.bin", "entries.patch"},
                    "entries.patch: 2 changes in 2 entries\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << tree << Files{{"a.bin", withEntries}};
    // Removes the engine entry and adds one of the same name holding a single pair. The two steps
    // count as two changes, but the entry is counted once. The expected archive has no
    // bSmoothFrameRate, as nothing of the old text is carried over.
    const QByteArray replacePatch = "inibale patch 1\n"
                                    "--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                                    "+++ ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n"
                                    "[Engine.Engine]\n"
                                    "+MaxSmoothedFrameRate=120\n";
    QTest::newRow("an entry removed and added again: two changes in one entry")
        << ToolCase{withFiles(patches, {{"new.patch", replacePatch}}), {"apply", "a.bin", "new.patch"},
                    "new.patch: 2 changes in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"a.bin", "entries.patch", "fps.patch", "mod.patch", "new.patch"}
        << Files{{"a.bin", archive({{gameName, game}, {engineName, "[Engine.Engine]\r\nMaxSmoothedFrameRate=120\r\n"}})}};
    // A section inserted between two others is one run.
    const QByteArray runPatch = "inibale patch 1\n"
                                "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                                "[Engine.GameInfo]\n"
                                "-MaxPlayers=16\n"
                                "+MaxPlayers=32\n"
                                " bAdminCanPause=false\n"
                                "@ after [Engine.GameInfo]\n"
                                " MaxPlayers=16\n"
                                " bAdminCanPause=false\n"
                                "+\n"
                                "+[Engine.AccessControl]\n"
                                "+IPPolicies=ACCEPT;*\n"
                                "+\n"
                                "@ before [UTGame.UTBot]\n"
                                " +ExtraTags=Slow\n"
                                " +ExtraTags=Brave\n";
    // First sets MaxPlayers to 32, then finds the blank line before [UTGame.UTBot] and puts the
    // new section there. The result has one blank line before the new section and one after it.
    const QByteArray runGame = with(with(game, "=16", "=32"), "\r\n\r\n[UTGame", "\r\n\r\n[Engine.AccessControl]\r\nIPPolicies=ACCEPT;*\r\n\r\n[UTGame");
    // The context lines of the run quote MaxPlayers=16 although the hunk above them sets 32. The
    // patch must still apply, so its context describes the entry as it was before the patch. The
    // pair and the whole inserted run make two changes.
    QTest::newRow("a hunk of pairs and a run of sections in one entry")
        << ToolCase{withFiles(patches, {{"run.patch", runPatch}}), {"apply", "a.bin", "run.patch"},
                    "run.patch: 2 changes in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"a.bin", "entries.patch", "fps.patch", "mod.patch", "run.patch"}
        << Files{{"a.bin", archive({{gameName, runGame}, {engineName, engine}})}};
    // The total counts patches that changed something, so 1 of 2. The patch already in place stops
    // neither the next one nor the writing of the archive.
    QTest::newRow("one already applied, one not")
        << ToolCase{{{"a.bin", withFps}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}},
                    {"apply", "a.bin", "fps.patch", "mod.patch"},
                    "fps.patch: already applied\n" + modLine + "Applied 1 of 2 patches to a.bin\n",
                    "Warning: Patch already applied: fps.patch\n", 0}
        << QStringList{"a.bin", "fps.patch", "mod.patch"} << Files{{"a.bin", withFpsAndMod}};
    // The second time, the patch is judged against the result of the first and finds its 120 in
    // place. It is then reported as already applied, not as a conflict over the missing 62.
    QTest::newRow("one patch twice: the second is in place")
        << ToolCase{patches, {"apply", "a.bin", "fps.patch", "fps.patch", "-o", "out.bin"},
                    fpsLine + "fps.patch: already applied\nApplied 1 of 2 patches to out.bin\n",
                    "Warning: Patch already applied: fps.patch\n", 0}
        << QStringList{"a.bin", "entries.patch", "fps.patch", "mod.patch", "out.bin"} << Files{{"a.bin", original}, {"out.bin", withFps}};
    // Standard output must hold the archive and nothing else, byte for byte, or a program reading
    // it from a pipe would get a damaged file.
    QTest::newRow("-o -: the lines on standard error, before the last")
        << ToolCase{patches, {"apply", "a.bin", "fps.patch", "-o", "-"}, withFps, fpsLine + "Applied 1 of 1 patch to -\n", 0}
        << tree << Files{{"a.bin", original}};
    // Unlike the dry run of the same two patches, the real run prints no line for fps.patch:
    // nothing was written, so no change may be reported as made.
    QTest::newRow("a conflict: no lines, nothing written")
        << ToolCase{withFiles(patches, {{"rival.patch", rivalPatch}}), {"apply", "a.bin", "fps.patch", "rival.patch"}, "",
                    "Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                    "(the entry has MaxSmoothedFrameRate=120, set by fps.patch, line 5)\n", 1}
        << QStringList{"a.bin", "entries.patch", "fps.patch", "mod.patch", "rival.patch"} << Files{{"a.bin", original}};
}

void TestApplyWorkflow::linePerPatch()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestApplyWorkflow::backup_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const Files files{{"a.bin", original}, {"fps.patch", fpsPatch}};
    // The backup takes the archive's full name with .orig added, in the same folder.
    const QStringList kept{"a.bin", "a.bin.orig", "fps.patch"};
    const QByteArray applied = fpsLine + "Applied 1 of 1 patch to a.bin\n";
    // Entry 1 in the arguments is the engine entry, and the message gives its full name together
    // with the value replaced.
    const QByteArray set = "Set [Engine.Engine] MaxSmoothedFrameRate=120 in " + engineName + " (was 62)\n";
    QTest::newRow("apply -b") << ToolCase{files, {"apply", "-b", "a.bin", "fps.patch"}, applied, "", 0} << kept
                              << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    QTest::newRow("apply --backup after the files")
        << ToolCase{files, {"apply", "a.bin", "fps.patch", "--backup"}, applied, "", 0} << kept
        << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    // The output is spelled differently but is the same file, so this counts as a change in place
    // and the original is kept. The status line repeats the path as it was typed.
    QTest::newRow("apply -b -o the archive itself")
        << ToolCase{files, {"apply", "a.bin", "fps.patch", "-b", "-o", "./a.bin"}, fpsLine + "Applied 1 of 1 patch to ./a.bin\n",
                    "", 0}
        << kept << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    // The backslash works as a separator on every platform, and the backup lands in the folder of
    // the archive, not in the one the tool runs in.
    QTest::newRow("apply -b in a folder, as typed with a backslash")
        << ToolCase{{{"Game/a.bin", original}, {"fps.patch", fpsPatch}}, {"apply", "-b", "Game\\a.bin", "fps.patch"},
                    fpsLine + "Applied 1 of 1 patch to Game\\a.bin\n", "", 0}
        << QStringList{"Game/", "Game/a.bin", "Game/a.bin.orig", "fps.patch"}
        << Files{{"Game/a.bin", withFps}, {"Game/a.bin.orig", original}};
    QTest::newRow("set -b") << ToolCase{files, {"set", "a.bin", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120", "-b"},
                                        set, "", 0}
                            << kept << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    QTest::newRow("set --backup -o the archive itself")
        << ToolCase{files, {"set", "a.bin", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120", "--backup", "-o", "a.bin"}, set,
                    "", 0}
        << kept << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    // Typed before the value, -b would otherwise be taken for a key and the archive changed without
    // its original kept.
    QTest::newRow("set: -b among the fixed arguments is refused")
        << ToolCase{files, {"set", "a.bin", "1", "Engine.Engine", "-b", "1"}, "",
                    "Error: Options of set come after its value: -b\n"
                    "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n", 1}
        << QStringList{"a.bin", "fps.patch"} << Files{{"a.bin", original}};
    // Nothing is changed in place: nothing to keep.
    QTest::newRow("apply -b -o another file")
        << ToolCase{files, {"apply", "-b", "a.bin", "fps.patch", "-o", "out.bin"}, fpsLine + "Applied 1 of 1 patch to out.bin\n",
                    "", 0}
        << QStringList{"a.bin", "fps.patch", "out.bin"} << Files{{"a.bin", original}, {"out.bin", withFps}};
    // As with another file as output, the archive itself is not touched, so asking for a backup
    // has no effect.
    QTest::newRow("apply -b -o -")
        << ToolCase{files, {"apply", "-b", "a.bin", "fps.patch", "-o", "-"}, withFps, fpsLine + "Applied 1 of 1 patch to -\n", 0}
        << QStringList{"a.bin", "fps.patch"} << Files{{"a.bin", original}};
    QTest::newRow("set -b -o another file")
        << ToolCase{files, {"set", "a.bin", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120", "-b", "-o", "out.bin"}, set, "", 0}
        << QStringList{"a.bin", "fps.patch", "out.bin"} << Files{{"a.bin", original}, {"out.bin", withFps}};
    // The backup belongs to a write. With no patch left to apply there is no write, and a backup
    // made here would keep the modded archive under the name meant for the original.
    QTest::newRow("apply -b, already applied: the archive stays, nothing kept")
        << ToolCase{{{"a.bin", withFps}, {"fps.patch", fpsPatch}}, {"apply", "-b", "a.bin", "fps.patch"},
                    "fps.patch: already applied\nApplied 0 of 1 patch to a.bin\n", "Warning: Patch already applied: fps.patch\n", 0}
        << QStringList{"a.bin", "fps.patch"} << Files{{"a.bin", withFps}};
    // The message ends without naming a patch as the source of 120, because the value was in the
    // archive from the start and no patch of this run set it.
    QTest::newRow("apply -b, a conflict: nothing kept")
        << ToolCase{{{"a.bin", withFps}, {"rival.patch", rivalPatch}}, {"apply", "-b", "a.bin", "rival.patch"}, "",
                    "Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                    "(the entry has MaxSmoothedFrameRate=120)\n", 1}
        << QStringList{"a.bin", "rival.patch"} << Files{{"a.bin", withFps}};
    // The existing file holds text that is no archive, which shows that it is neither replaced nor
    // checked. The run goes on without a warning.
    QTest::newRow("an existing .orig stays as it is")
        << ToolCase{withFiles(files, {{"a.bin.orig", "the game's own"}}), {"apply", "-b", "a.bin", "fps.patch"}, applied, "", 0}
        << kept << Files{{"a.bin", withFps}, {"a.bin.orig", "the game's own"}};
}

void TestApplyWorkflow::backup()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

// However many mods go in, with set or apply, the .orig is the archive as it was before the first.
void TestApplyWorkflow::backupKeptOnceNeverOverwritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", original}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}}));
    // Read again after every step; each comparison is with the very first archive, not with the
    // state before that step.
    const QString backup = dir.filePath(QStringLiteral("a.bin.orig"));
    ToolResult result = runTool(dir.path(), {"apply", "-b", "a.bin", "fps.patch"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(backup), original);
    // By now the archive holds the fps change. A backup made afresh here would contain withFps,
    // and the comparison below would fail.
    result = runTool(dir.path(), {"apply", "a.bin", "mod.patch", "-b"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(dir.filePath("a.bin")), withFpsAndMod);
    QCOMPARE(readFile(backup), original);
    result = runTool(dir.path(), {"set", "a.bin", "0", "Engine.GameInfo", "MaxPlayers", "64", "-b"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(readFile(backup), original);
    // No second backup under another name either: three changes with -b leave a single .orig.
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "a.bin.orig", "fps.patch", "mod.patch"}));
    // The backup is a file of its own: nothing done to the archive reaches it.
    QVERIFY(writeFile(dir.filePath("a.bin"), "overwritten in place"));
    // If the backup were a hard link to the archive, both names would share their bytes and a
    // write in place would show up here.
    QCOMPARE(readFile(backup), original);
}

void TestApplyWorkflow::backupThatCannotBeWrittenChangesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("apply") << QStringList{"apply", "-b", "a.bin", "fps.patch"} << QByteArray();
    QTest::newRow("set") << QStringList{"set", "a.bin", "1", "Engine.Engine", "MaxSmoothedFrameRate", "120", "-b"} << QByteArray();
    // Has no -b: dropping an archive with a patch keeps the original without being asked, so it
    // must fail in the same way.
    QTest::newRow("drop") << QStringList{"a.bin", "fps.patch"} << QByteArray();
}

// A folder where the backup would go: the reason, and the archive as it was.
void TestApplyWorkflow::backupThatCannotBeWrittenChangesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The slash at the end of the name asks for a folder. It takes the place of the backup, so no
    // file can be created there.
    QVERIFY(createFiles(dir.path(), {{"a.bin", original}, {"fps.patch", fpsPatch}, {"a.bin.orig/", ""}}));
    const ToolResult result = runTool(dir.path(), args);
    // Why a folder cannot be written as a file is worded differently from system to system, so the
    // reason comes from a helper.
    QCOMPARE(result.err, "Error: Cannot write backup file: a.bin.orig (" + folderAsOutputReason() + ")\n");
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, 1);
    // The backup has to succeed before the archive is replaced. In the other order this run would
    // leave a changed archive with no copy of the original.
    QCOMPARE(readFile(dir.filePath("a.bin")), original);
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "a.bin.orig/", "fps.patch"}));
}

// The new archive cannot be written: the archive is as it was, and no backup is left beside it.
void TestApplyWorkflow::failedSaveLeavesNoBackup()
{
    // The large third entry takes the archive past 300000 bytes, well above the limit of 100000
    // set below. The patch itself fits and applies, so the run fails while writing.
    const QByteArray big = archive({{gameName, game}, {engineName, engine}, {"..\\Big.ini", QByteArray(300000, 'b')}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", big}, {"fps.patch", fpsPatch}}));
#ifdef Q_OS_WIN
    // wine cannot fill a disk: replacing the archive fails instead because this process holds it.
    ScopedFileHold cause(dir.filePath("a.bin"));
    // Without the hold the tool would simply succeed, so the test stops here if it could not be
    // taken.
    QVERIFY(cause.isHeld());
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "a.bin", "fps.patch"});
#else
    RunLimits limits;
    // Stands in for a full disk: the tool cannot write a file larger than this.
    limits.fileSize = 100000;
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "a.bin", "fps.patch"}, limits);
#endif
    // Only the start is compared, because the reason in brackets is the system's. The message has
    // to name the output and not the backup.
    QVERIFY2(result.err.startsWith("Error: Cannot write output file: a.bin ("), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("a.bin")), big);
    // Shows two things at once: the backup is gone again, and no half-written temporary file stays
    // behind.
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "fps.patch"}));
}

void TestApplyWorkflow::changedEntriesPutAsideLeaveNothing_data()
{
    QTest::addColumn<QByteArray>("tempFolder");
    QTest::addColumn<qint64>("fileSize");
    // A negative size means no limit, and the test expects success for it. The folder named
    // missing in the next row is never created, which leaves the tool without a place for its
    // temporary file.
    QTest::newRow("read again by the next patch") << QByteArray("tmp") << qint64(-1);
    QTest::newRow("no temporary folder to put them in") << QByteArray("missing") << qint64(-1);
    QTest::newRow("the disk fills while they are put aside") << QByteArray("tmp") << qint64(100000);
}

// The bytes of a changed entry wait in the temporary folder between patches and until the archive
// is written, in a file that has no name there; where they cannot, they wait in memory, and a disk
// that fills gives what the write of the archive says.
void TestApplyWorkflow::changedEntriesPutAsideLeaveNothing()
{
#ifdef Q_OS_WIN
    QSKIP("wine cannot fill a disk");
#else
    QFETCH(QByteArray, tempFolder);
    QFETCH(qint64, fileSize);
    const QByteArray bigName = "..\\Big.ini";
    const QByteArray big(300000, 'b');
    // The entry is large enough to exceed the limit of the last row. The patches lead K from 1 to
    // 2 and from 2 to 3, so the second applies only if it reads what the first one left; the value
    // 3 in the result proves it.
    const QByteArray before = archive({{gameName, game}, {bigName, "[S]\nK=1\n" + big}, {engineName, engine}});
    const QByteArray after = archive({{gameName, game}, {bigName, "[S]\nK=3\n" + big}, {engineName, engine}});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", before}, {"tmp/keep", ""},
                                     {"one.patch", "inibale patch 1\n=== " + bigName + "\n[S]\n-K=1\n+K=2\n"},
                                     {"two.patch", "inibale patch 1\n=== " + bigName + "\n[S]\n-K=2\n+K=3\n"}}));
    // The tool inherits the environment of this process, so the variable is changed just for the
    // one run. It is put back before the first comparison, since a failed comparison leaves the
    // function and would leave the changed value to later tests.
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QString::fromUtf8(tempFolder))));
    RunLimits limits;
    limits.fileSize = fileSize;
    const ToolResult result = runTool(dir.path(), {"apply", "a.bin", "one.patch", "two.patch", "-o", "b.bin"}, limits);
    qputenv("TMPDIR", savedTemp);
    // What should be in the folder when the run fails. The file tmp/keep is there from the start,
    // so anything else listed under tmp would have been left by the tool.
    QStringList left{"a.bin", "one.patch", "tmp/", "tmp/keep", "two.patch"};
    if (fileSize < 0) {
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.out, QByteArray("one.patch: 1 change in 1 entry\ntwo.patch: 1 change in 1 entry\nApplied 2 of 2 patches to b.bin\n"));
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(dir.filePath("b.bin")), after);
        // Goes between a.bin and one.patch, because the list is compared in sorted order.
        left.insert(1, "b.bin");
    } else {
        // The failure is reported for the output file even if the limit was already reached while
        // entries were put aside. The user learns about the file asked for, not about a temporary
        // one.
        QVERIFY2(result.err.startsWith("Error: Cannot write output file: b.bin ("), result.err.constData());
        QCOMPARE(result.exitCode, 1);
    }
    // Written to another file or not at all, the source archive keeps its bytes in all three rows.
    QCOMPARE(readFile(dir.filePath("a.bin")), before);
    QCOMPARE(listTree(dir.path()), left);
#endif
}

// The file a link points to is the one replaced, so its original lies beside it.
void TestApplyWorkflow::backupOfALinkLiesBesideItsTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"Game/Coalesced.bin", original}, {"fps.patch", fpsPatch}}));
    // Creating links can be refused by the system or the account, and then there is nothing to
    // test.
    if (!makeSymbolicLink(dir.filePath("Game/Coalesced.bin"), dir.filePath("link.bin")))
        QSKIP("No symbolic links here");
    const ToolResult result = runTool(dir.path(), {"apply", "-b", "link.bin", "fps.patch"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("Game/Coalesced.bin")), withFps);
    QCOMPARE(readFile(dir.filePath("Game/Coalesced.bin.orig")), original);
    // Renaming a new file over link.bin would turn the link into a plain file and leave the game's
    // archive unchanged. The link has to stay, with the change in the file behind it.
    QVERIFY(QFileInfo(dir.filePath("link.bin")).isSymLink());
    // There is no link.bin.orig, neither as a file nor as a link.
    QCOMPARE(listTree(dir.path()), (QStringList{"Game/", "Game/Coalesced.bin", "Game/Coalesced.bin.orig", "fps.patch", "link.bin"}));
}

void TestApplyWorkflow::standardInput_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    // The patch fps.patch is missing from the folder on purpose: most rows pass its text through
    // standard input, so the change can have come from nowhere else.
    const Files files{{"a.bin", original}, {"mod.patch", modPatch}};
    const QStringList tree{"a.bin", "mod.patch"};
    QTest::newRow("a patch from standard input, named -")
        << ToolCase{files, {"apply", "a.bin", "-"}, "-: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0} << fpsPatch
        << tree << Files{{"a.bin", withFps}};
    // The dash stands before mod.patch, and the lines come in that order.
    QTest::newRow("in its place among the patches")
        << ToolCase{files, {"apply", "a.bin", "-", "mod.patch"},
                    "-: 1 change in 1 entry\n" + modLine + "Applied 2 of 2 patches to a.bin\n", "", 0}
        << fpsPatch << tree << Files{{"a.bin", withFpsAndMod}};
    // A pipe may add a mark at the start and change the line ends. Neither may hide the first line
    // of the patch or end up in the entry, so the result has to equal withFps exactly.
    QTest::newRow("with a byte-order mark and CRLF")
        << ToolCase{files, {"apply", "a.bin", "-", "-o", "out.bin"}, "-: 1 change in 1 entry\nApplied 1 of 1 patch to out.bin\n",
                    "", 0}
        << "\xEF\xBB\xBF" + with(fpsPatch, "\n", "\r\n") << QStringList{"a.bin", "mod.patch", "out.bin"} << Files{{"out.bin", withFps}};
    // After two dashes, arguments are no longer options, yet a single dash still means standard
    // input and not a file of that name.
    QTest::newRow("after --, still standard input")
        << ToolCase{files, {"apply", "a.bin", "--", "-"}, "-: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << fpsPatch << tree << Files{{"a.bin", withFps}};
    QTest::newRow("a dry run") << ToolCase{files, {"apply", "-n", "a.bin", "-"}, "-: would make 1 change in 1 entry\n", "", 0}
                               << fpsPatch << tree << Files{{"a.bin", original}};
    QTest::newRow("the archive to standard output")
        << ToolCase{files, {"apply", "a.bin", "-", "-o", "-"}, withFps, "-: 1 change in 1 entry\nApplied 1 of 1 patch to -\n", 0}
        << fpsPatch << tree << Files{{"a.bin", original}};
    QTest::newRow("malformed") << ToolCase{files, {"apply", "a.bin", "-"}, "", "Error: Cannot parse -, line 2: a section before the "
                                                                             "first entry line\n", 1}
                               << QByteArray("inibale patch 1\n[S]\n") << tree << Files{{"a.bin", original}};
    QTest::newRow("a conflict")
        << ToolCase{withFiles(files, {{"fps.patch", fpsPatch}}), {"apply", "a.bin", "fps.patch", "-"}, "",
                    "Error: Patch does not apply: -, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                    "(the entry has MaxSmoothedFrameRate=120, set by fps.patch, line 5)\n", 1}
        << rivalPatch << QStringList{"a.bin", "fps.patch", "mod.patch"} << Files{{"a.bin", original}};
    // Leaving out the patch has the same effect as naming the dash, and the output is the same
    // too.
    QTest::newRow("no patch named: the one on standard input")
        << ToolCase{files, {"apply", "a.bin"}, "-: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0} << fpsPatch << tree
        << Files{{"a.bin", withFps}};
    QTest::newRow("no patch named, with options")
        << ToolCase{files, {"apply", "-n", "a.bin", "-o", "out.bin"}, "-: would make 1 change in 1 entry\n", "", 0} << fpsPatch << tree
        << Files{{"a.bin", original}};
    // Empty input is read as a patch and fails on its missing first line. It must not pass for a
    // run without patches that succeeds and does nothing.
    QTest::newRow("no patch named, and standard input empty")
        << ToolCase{files, {"apply", "a.bin"}, "", "Error: Cannot parse -, line 1: expected \"inibale patch 1\"\n", 1}
        << QByteArray("") << tree << Files{{"a.bin", original}};
    // Standard input can be read to its end once, so a second dash would find nothing. The run is
    // refused as a whole, and mod.patch between the two is not applied either.
    QTest::newRow("twice") << ToolCase{files, {"apply", "a.bin", "-", "mod.patch", "-"}, "",
                                       "Error: Only one patch can be read from standard input\n", 1}
                           << fpsPatch << tree << Files{{"a.bin", original}};
}

void TestApplyWorkflow::standardInput()
{
    QFETCH(ToolCase, c);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    RunLimits limits;
    // Given to the tool as its standard input, including the empty one, so no row depends on what
    // the test program itself was started with.
    limits.standardInput = input;
    runToolCaseAndCompareFiles(c, tree, written, limits);
}

void TestApplyWorkflow::drop_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const Files files{{"a.bin", original}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}};
    const QByteArray dropError = "Error: Drop the archive together with the patch\n";
    // Called with paths alone and no command word, as a desktop passes files dropped on a program.
    // The backup is expected although no option asks for it.
    QTest::newRow("an archive and a patch")
        << ToolCase{files, {"a.bin", "fps.patch"}, fpsLine + "Applied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"a.bin", "a.bin.orig", "fps.patch", "mod.patch"} << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    // The archive is found wherever it stands among the dropped items, and the patches keep their
    // order around it: mod.patch before fps.patch.
    QTest::newRow("patches before and after the archive, applied in the order dropped")
        << ToolCase{files, {"mod.patch", "a.bin", "fps.patch"}, modLine + fpsLine + "Applied 2 of 2 patches to a.bin\n", "", 0}
        << QStringList{"a.bin", "a.bin.orig", "fps.patch", "mod.patch"}
        << Files{{"a.bin", withFpsAndMod}, {"a.bin.orig", original}};
    // Neither name gives the kind of file away: the archive ends in .ini and the patch in .txt.
    // What the files contain has to decide.
    QTest::newRow("a patch known by its first line, after a byte-order mark and with CRLF")
        << ToolCase{{{"Coalesced.ini", original}, {"fps.txt", "\xEF\xBB\xBF" + with(fpsPatch, "\n", "\r\n")}},
                    {"Coalesced.ini", "fps.txt"}, "fps.txt: 1 change in 1 entry\nApplied 1 of 1 patch to Coalesced.ini\n", "", 0}
        << QStringList{"Coalesced.ini", "Coalesced.ini.orig", "fps.txt"}
        << Files{{"Coalesced.ini", withFps}, {"Coalesced.ini.orig", original}};
    // Added only where names differing in case are different files. Elsewhere A.BIN opens a.bin
    // anyway and the search would not be tested. The status line shows the name found, not the one
    // given.
    if (caseSensitiveFileSystem())
    QTest::newRow("paths found without regard to letter case")
        << ToolCase{files, {"A.BIN", "FPS.PATCH"}, fpsLine + "Applied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"a.bin", "a.bin.orig", "fps.patch", "mod.patch"} << Files{{"a.bin", withFps}, {"a.bin.orig", original}};
    // Dropped names are paths even when they look like options, so -a.bin must not be rejected as
    // an unknown one.
    QTest::newRow("paths that begin with a dash")
        << ToolCase{{{"-a.bin", original}, {"-fps.patch", fpsPatch}}, {"-a.bin", "-fps.patch"},
                    "-fps.patch: 1 change in 1 entry\nApplied 1 of 1 patch to -a.bin\n", "", 0}
        << QStringList{"-a.bin", "-a.bin.orig", "-fps.patch"} << Files{{"-a.bin", withFps}, {"-a.bin.orig", original}};
    QTest::newRow("already applied: the archive stays, nothing kept")
        << ToolCase{{{"a.bin", withFps}, {"fps.patch", fpsPatch}}, {"a.bin", "fps.patch"},
                    "fps.patch: already applied\nApplied 0 of 1 patch to a.bin\n", "Warning: Patch already applied: fps.patch\n", 0}
        << QStringList{"a.bin", "fps.patch"} << Files{{"a.bin", withFps}};
    // Here the patch comes before the archive, and the refusal is the same as for apply.
    QTest::newRow("a conflict: nothing written, nothing kept")
        << ToolCase{{{"a.bin", withFps}, {"rival.patch", rivalPatch}}, {"rival.patch", "a.bin"}, "",
                    "Error: Patch does not apply: rival.patch, line 4: not found in [Engine.Engine]: MaxSmoothedFrameRate=62 "
                    "(the entry has MaxSmoothedFrameRate=120)\n", 1}
        << QStringList{"a.bin", "rival.patch"} << Files{{"a.bin", withFps}};
    // The archive already holds the fps change when this drop begins. The kept file must stay the
    // one from before it, so that it still leads back to the unmodded game.
    QTest::newRow("the .orig of an earlier drop stays")
        << ToolCase{{{"a.bin", withFps}, {"a.bin.orig", original}, {"mod.patch", modPatch}}, {"a.bin", "mod.patch"},
                    modLine + "Applied 1 of 1 patch to a.bin\n", "", 0}
        << QStringList{"a.bin", "a.bin.orig", "mod.patch"} << Files{{"a.bin", withFpsAndMod}, {"a.bin.orig", original}};
    // Without an archive there is nothing to patch. The help goes to standard output, the hint to
    // standard error, and the exit code is 1.
    QTest::newRow("a patch alone") << ToolCase{files, {"fps.patch"}, helpText(), dropError, 1}
                                   << QStringList{"a.bin", "fps.patch", "mod.patch"} << Files{{"a.bin", original}};
    QTest::newRow("patches alone") << ToolCase{files, {"fps.patch", "mod.patch"}, helpText(), dropError, 1}
                                   << QStringList{"a.bin", "fps.patch", "mod.patch"} << Files{{"a.bin", original}};

    // Not one archive and patches: only the first item counts, as ever.
    QTest::newRow("two archives and a patch: the first is unpacked")
        << ToolCase{withFiles(files, {{"b.bin", original}}), {"a.bin", "b.bin", "fps.patch"},
                    "Extracted 2 files (" + QByteArray::number(game.size() + engine.size()) + " bytes) to %CWD%/a_bin\n", "", 0}
        << QStringList{"a.bin", "a_bin/", "a_bin/UDKGame/", "a_bin/UDKGame/Config/", "a_bin/UDKGame/Config/DefaultEngine.ini",
                       "a_bin/UDKGame/Config/DefaultGame.ini", "a_bin/temp", "b.bin", "fps.patch", "mod.patch"}
        << Files{{"a.bin", original}};
    // The same kinds of items as in the row above, but the first one decides: a patch leads to the
    // error, an archive to unpacking.
    QTest::newRow("a patch first, with two archives: a patch alone")
        << ToolCase{withFiles(files, {{"b.bin", original}}), {"fps.patch", "a.bin", "b.bin"}, helpText(), dropError, 1}
        << QStringList{"a.bin", "b.bin", "fps.patch", "mod.patch"} << Files{{"a.bin", original}};
    // One folder among the items is enough to leave the patch unapplied. The target folder is the
    // archive's name with the dot turned into an underscore, and the byte count is the sum of the
    // two entry texts without names or lengths.
    QTest::newRow("an archive, a patch and a folder: the archive is unpacked")
        << ToolCase{withFiles(files, {{"mods/", ""}}), {"a.bin", "fps.patch", "mods"},
                    "Extracted 2 files (" + QByteArray::number(game.size() + engine.size()) + " bytes) to %CWD%/a_bin\n", "", 0}
        << QStringList{"a.bin", "a_bin/", "a_bin/UDKGame/", "a_bin/UDKGame/Config/", "a_bin/UDKGame/Config/DefaultEngine.ini",
                       "a_bin/UDKGame/Config/DefaultGame.ini", "a_bin/temp", "fps.patch", "mod.patch", "mods/"}
        << Files{{"a.bin", original}};
    // A path with no file behind it cannot be recognized as a patch, so the archive counts as
    // dropped alone. No error is expected for the missing file.
    QTest::newRow("an archive and a patch that is not there: the archive is unpacked")
        << ToolCase{files, {"a.bin", "gone.patch"},
                    "Extracted 2 files (" + QByteArray::number(game.size() + engine.size()) + " bytes) to %CWD%/a_bin\n", "", 0}
        << QStringList{"a.bin", "a_bin/", "a_bin/UDKGame/", "a_bin/UDKGame/Config/", "a_bin/UDKGame/Config/DefaultEngine.ini",
                       "a_bin/UDKGame/Config/DefaultGame.ini", "a_bin/temp", "fps.patch", "mod.patch"}
        << Files{{"a.bin", original}};
}

void TestApplyWorkflow::drop()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestApplyWorkflow::reverse_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QStringList tree{"a.bin", "fps.patch", "mod.patch"};
    // Both patches are in the archive here. Rows that need another state put their own a.bin in
    // place of this one.
    const Files modded{{"a.bin", withFpsAndMod}, {"fps.patch", fpsPatch}, {"mod.patch", modPatch}};
    QTest::newRow("-R takes a patch out")
        << ToolCase{withFiles(modded, {{"a.bin", withFps}}), {"apply", "-R", "a.bin", "fps.patch"},
                    fpsLine + "Applied 1 of 1 patch to a.bin\n", "", 0}
        << QByteArray() << tree << Files{{"a.bin", original}};
    // Patches are named in the order they went in and taken out in the opposite one, so that each
    // finds the state it had left behind. The lines follow the order of the work: mod.patch, then
    // fps.patch.
    QTest::newRow("--reverse after the files: the last patch first")
        << ToolCase{modded, {"apply", "a.bin", "fps.patch", "mod.patch", "--reverse"},
                    modLine + fpsLine + "Applied 2 of 2 patches to a.bin\n", "", 0}
        << QByteArray() << tree << Files{{"a.bin", original}};
    // The entry already holds the 62 that reversing would restore, so there is nothing to do: a
    // warning, exit code 0 and 0 of 1 patches counted.
    QTest::newRow("a patch never applied is taken out already")
        << ToolCase{withFiles(modded, {{"a.bin", original}}), {"apply", "-R", "a.bin", "fps.patch"},
                    "fps.patch: already taken out\nApplied 0 of 1 patch to a.bin\n", "Warning: Patch already taken out: fps.patch\n", 0}
        << QByteArray() << tree << Files{{"a.bin", original}};
    QTest::newRow("a value changed since: a conflict, nothing written")
        << ToolCase{withFiles(modded, {{"a.bin", archive({{gameName, game}, {engineName, with(engine, "=62", "=90")}})}}),
                    {"apply", "-R", "a.bin", "fps.patch"}, "",
                    "Error: Patch does not apply: fps.patch, line 5: not found in [Engine.Engine]: MaxSmoothedFrameRate=120 "
                    "(the entry has MaxSmoothedFrameRate=90)\n", 1}
        << QByteArray() << tree << Files{{"a.bin", archive({{gameName, game}, {engineName, with(engine, "=62", "=90")}})}};
    QTest::newRow("an entry to remove cannot be reversed")
        << ToolCase{{{"a.bin", withEntries}, {"entries.patch", entriesPatch}}, {"apply", "a.bin", "entries.patch", "-R"}, "",
                    "Error: Patch cannot be reversed: entries.patch, line 2\n", 1}
        << QByteArray() << QStringList{"a.bin", "entries.patch"} << Files{{"a.bin", withEntries}};
    const QByteArray addPatch = "inibale patch 1\n+++ " + modName + "\n[MyMod.Settings]\n+Enabled=true\n";
    // The state after the patch above has been applied: the new entry stands last, behind the two
    // original ones.
    const QByteArray withModEntry = archive({{gameName, game}, {engineName, engine}, {modName, "[MyMod.Settings]\r\nEnabled=true\r\n"}});
    const QByteArray changedModEntry = with(withModEntry, "Enabled=true", "Enabled=false");
    // The entry disappears as a whole, not just its pairs, and the archive has to equal the
    // original byte for byte.
    QTest::newRow("an added entry goes")
        << ToolCase{{{"a.bin", withModEntry}, {"add.patch", addPatch}}, {"apply", "-R", "a.bin", "add.patch"},
                    "add.patch: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << QByteArray() << QStringList{"a.bin", "add.patch"} << Files{{"a.bin", original}};
    QTest::newRow("an added entry that changed since stays")
        << ToolCase{{{"a.bin", changedModEntry}, {"add.patch", addPatch}}, {"apply", "-R", "a.bin", "add.patch"}, "",
                    "Error: Patch does not apply: add.patch, line 2: " + modName + " holds other than the patch added\n", 1}
        << QByteArray() << QStringList{"a.bin", "add.patch"} << Files{{"a.bin", changedModEntry}};
    // A run as diff writes it: with the blank line it replaces.
    const QByteArray runPatch = "inibale patch 1\n"
                                "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                                "[Engine.GameInfo]\n"
                                "-MaxPlayers=16\n"
                                "+MaxPlayers=32\n"
                                " bAdminCanPause=false\n"
                                "@ after [Engine.GameInfo]\n"
                                " MaxPlayers=16\n"
                                " bAdminCanPause=false\n"
                                "-\n"
                                "+\n"
                                "+[Engine.AccessControl]\n"
                                "+IPPolicies=ACCEPT;*\n"
                                "+\n"
                                "@ before [UTGame.UTBot]\n"
                                " +ExtraTags=Slow\n"
                                " +ExtraTags=Brave\n";
    // The starting point this time. Taking the patch out must turn the section with its two blank
    // lines back into the single blank line, which the minus line of the run records.
    const QByteArray runGame = with(with(game, "=16", "=32"), "\r\n\r\n[UTGame", "\r\n\r\n[Engine.AccessControl]\r\nIPPolicies=ACCEPT;*\r\n\r\n[UTGame");
    // The context still quotes MaxPlayers=16 while the archive holds 32, set by the first hunk of
    // the same patch. Reversing has to see through that as applying does.
    QTest::newRow("a run of sections and a hunk of pairs in one entry")
        << ToolCase{{{"a.bin", archive({{gameName, runGame}, {engineName, engine}})}, {"run.patch", runPatch}},
                    {"apply", "-R", "a.bin", "run.patch"}, "run.patch: 2 changes in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << QByteArray() << QStringList{"a.bin", "run.patch"} << Files{{"a.bin", original}};
    // A dry run lists the patches in the order they would be taken out, the last one named first.
    QTest::newRow("-n -R writes nothing")
        << ToolCase{modded, {"apply", "-n", "-R", "a.bin", "fps.patch", "mod.patch"},
                    "mod.patch: would make 3 changes in 2 entries\nfps.patch: would make 1 change in 1 entry\n", "", 0}
        << QByteArray() << tree << Files{{"a.bin", withFpsAndMod}};
    // There is no .orig yet, so the backup holds the archive as this run found it, with both
    // patches in it, and not the game's original.
    QTest::newRow("-R -b keeps the modded archive once")
        << ToolCase{modded, {"apply", "-R", "-b", "a.bin", "mod.patch"}, modLine + "Applied 1 of 1 patch to a.bin\n", "", 0}
        << QByteArray() << QStringList{"a.bin", "a.bin.orig", "fps.patch", "mod.patch"}
        << Files{{"a.bin", withFps}, {"a.bin.orig", withFpsAndMod}};
    QTest::newRow("-R -o another file")
        << ToolCase{modded, {"apply", "a.bin", "mod.patch", "-o", "out.bin", "-R"}, modLine + "Applied 1 of 1 patch to out.bin\n",
                    "", 0}
        << QByteArray() << QStringList{"a.bin", "fps.patch", "mod.patch", "out.bin"}
        << Files{{"a.bin", withFpsAndMod}, {"out.bin", withFps}};
    // The text on standard input is the patch as it was applied. It is turned around by the tool,
    // so the same text serves both directions.
    QTest::newRow("-R with the patch on standard input")
        << ToolCase{withFiles(modded, {{"a.bin", withFps}}), {"apply", "-R", "a.bin", "-"},
                    "-: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << fpsPatch << tree << Files{{"a.bin", original}};
    QTest::newRow("-R without a patch: the one on standard input")
        << ToolCase{withFiles(modded, {{"a.bin", withFps}}), {"apply", "-R", "a.bin"},
                    "-: 1 change in 1 entry\nApplied 1 of 1 patch to a.bin\n", "", 0}
        << fpsPatch << tree << Files{{"a.bin", original}};
    QTest::newRow("-n -R of a patch taken out already")
        << ToolCase{withFiles(modded, {{"a.bin", original}}), {"apply", "-n", "-R", "a.bin", "fps.patch"},
                    "fps.patch: already taken out\n", "Warning: Patch already taken out: fps.patch\n", 0}
        << QByteArray() << tree << Files{{"a.bin", original}};
    // One of two taken out already: the other goes, and the line of each says which.
    QTest::newRow("-R of two, one taken out already")
        << ToolCase{withFiles(modded, {{"a.bin", withFps}}), {"apply", "-R", "a.bin", "fps.patch", "mod.patch"},
                    "mod.patch: already taken out\nfps.patch: 1 change in 1 entry\nApplied 1 of 2 patches to a.bin\n",
                    "Warning: Patch already taken out: mod.patch\n", 0}
        << QByteArray() << tree << Files{{"a.bin", original}};
}

// Taking a mod out twice: the second run says it is out already and leaves the archive's file
// exactly as the first left it.
void TestApplyWorkflow::reverseTwice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", original}, {"fps.patch", fpsPatch}}));
    // The starting state is made by the tool itself, so the test covers the whole round: in, out,
    // and out again.
    const ToolResult applied = runTool(dir.path(), {"apply", "a.bin", "fps.patch"});
    QCOMPARE(applied.out, fpsLine + "Applied 1 of 1 patch to a.bin\n");
    const ToolResult first = runTool(dir.path(), {"apply", "-R", "a.bin", "fps.patch"});
    QCOMPARE(first.out, fpsLine + "Applied 1 of 1 patch to a.bin\n");
    QCOMPARE(first.err, QByteArray());
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("a.bin")), original);
    // Read after the first removal has finished, as the mark for whether the second one writes the
    // file again.
    const QDateTime written = QFileInfo(dir.filePath("a.bin")).lastModified();
    const ToolResult second = runTool(dir.path(), {"apply", "-R", "a.bin", "fps.patch"});
    QCOMPARE(second.out, QByteArray("fps.patch: already taken out\nApplied 0 of 1 patch to a.bin\n"));
    QCOMPARE(second.err, QByteArray("Warning: Patch already taken out: fps.patch\n"));
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(readFile(dir.filePath("a.bin")), original);
    // The bytes alone would not tell an untouched file from one rewritten with the same content;
    // the time of the last change does.
    QCOMPARE(QFileInfo(dir.filePath("a.bin")).lastModified(), written);
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "fps.patch"}));
}

// Nobody types a patch into a terminal: there, apply without a patch is the usage error.
void TestApplyWorkflow::noPatchFromATerminal()
{
#ifdef Q_OS_UNIX
    // Opens the controlling side of a new pseudo-terminal. O_NOCTTY keeps it from becoming the
    // terminal that controls the test program.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // Access has to be granted and the pair unlocked before the other side can be opened by its
    // path.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
        QSKIP("No pseudo-terminal here");
    // The name returned by ptsname lives in a buffer that a later call may overwrite, so it is
    // copied at once.
    const QString terminalPath = QString::fromLocal8Bit(ptsname(terminal));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", original}}));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.setProgram(QStringLiteral(INIBALE_TOOL));
    process.setArguments({"apply", "a.bin"});
    // The tool gets the terminal's other side as its standard input. The same arguments with piped
    // input apply the patch, so the kind of input alone makes the difference.
    process.setStandardInputFile(terminalPath);
    process.start();
    // Waits up to 60 seconds, so a tool that sits waiting for typed text fails the test instead of
    // hanging it. The controlling side stays open until then, because closing it earlier would end
    // the terminal's input.
    QVERIFY(process.waitForFinished(60000));
    ::close(terminal);
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.readAllStandardError(), QByteArray("Error: Usage: inibale apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n"));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(readFile(dir.filePath("a.bin")), original);
    QCOMPARE(listTree(dir.path()), QStringList{"a.bin"});
#else
    QSKIP("A console for standard input is not made here");
#endif
}

void TestApplyWorkflow::reverse()
{
    QFETCH(ToolCase, c);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    RunLimits limits;
    // Empty for the rows that name their patches as files. The two rows that read the patch from
    // standard input fill it with fps.patch's text.
    limits.standardInput = input;
    runToolCaseAndCompareFiles(c, tree, written, limits);
}

// Starts the tests without a graphical application, so they run where there is no display. The
// include after it brings in the code moc generates for the class, which is needed because the
// class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestApplyWorkflow)
#include "tst_applyworkflow.moc"
