/*
 * Runs a command line tool on small archives and patch texts built in memory, and compares its
 * output, messages, exit status and the files it leaves with expected bytes. Shared fixtures
 * describe one base archive of two entries, and most cases derive their input and expected result
 * from it by a small text replacement. Three of the tests are tables: a data function fills rows,
 * and the test function hands each row to a shared helper. The last test instead chains diff,
 * apply and diff in one temporary directory. Expected messages quote patch line numbers, so adding
 * or removing a line in a shared patch text shifts them in many rows.
 */
#include "common/archivebytes.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

// The rules a modder relies on when patches meet: runs of whole sections, diff's exit status,
// every problem of apply at once with what stands, mods that meet, and contexts that changed.

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray levelsName = "..\\..\\UDKGame\\Config\\DefaultLevels.ini";
// Archive text ends its lines with CR LF, while the patch texts below use a bare LF. The expected
// results therefore also check that added lines arrive with CR LF. The leading + of the ExtraTags
// pairs belongs to the pair itself, so a patch removes one with "-+ExtraTags=" and adds one with
// "++ExtraTags=".
const QByteArray game = "[Engine.GameInfo]\r\nDefaultGame=UTGame.UTDeathmatch\r\nMaxPlayers=16\r\nbAdminCanPause=false\r\n"
                        "\r\n[UTGame.UTBot]\r\n+ExtraTags=Slow\r\n+ExtraTags=Brave\r\n";
const QByteArray levels = "[Map.Dock]\r\nMapName=Dock\r\nNextMap=Tower\r\n\r\n[Map.Old]\r\nMapName=Old\r\n\r\n"
                          "[Credits]\r\nMovie=Credits.bik\r\n";

// Replaces every occurrence, and returns the text unchanged when from does not occur. Pick a from
// that is unique in the text, such as "=16" in game; a misspelt one fails silently and leaves the
// row testing the plain fixture.
QByteArray with(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    QByteArray result = text;
    return result.replace(from, to);
}

// The entry order, game before levels, is part of the expected bytes. The defaults let a row name
// just the text it changes, though a changed levels text needs the game text spelled out first.
QByteArray gameArchive(const QByteArray &gameText = game, const QByteArray &levelsText = levels)
{
    return archive({{gameName, gameText}, {levelsName, levelsText}});
}

QByteArray patch(const QByteArray &body)
{
    return "inibale patch 1\n" + body;
}

const QByteArray fps = patch("=== " + gameName + "\n[Engine.GameInfo]\n DefaultGame=UTGame.UTDeathmatch\n-MaxPlayers=16\n"
                             "+MaxPlayers=32\n bAdminCanPause=false\n");
// Map.Old goes, Map.New comes in its place.
const QByteArray sections = patch("=== " + levelsName + "\n@ after [Map.Dock]\n MapName=Dock\n NextMap=Tower\n-\n-[Map.Old]\n"
                                  "-MapName=Old\n-\n+\n+[Map.New]\n+MapName=New\n+\n@ before [Credits]\n Movie=Credits.bik\n");
// Has to stay below levels and with(), as constants of one source file are initialised in the
// order they are defined.
const QByteArray newLevels = with(levels, "[Map.Old]\r\nMapName=Old\r\n", "[Map.New]\r\nMapName=New\r\n");

} // namespace

// Qt Test calls a slot named with _data before the slot of the same name and then runs that slot
// once for each row. The class is declared in a .cpp file, so the .moc include at the end is
// needed for Q_OBJECT to link.
class TestPatchRules : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void entryNames_data();
    void entryNames();
    void partsInPlace_data();
    void partsInPlace();
    void diffOfTheResultIsTheSame();
};

// Columns are the case, the names of the files that should exist afterwards, and the contents to
// compare. A ToolCase holds the input files, the arguments, the expected standard output, the
// expected error output and the exit status, in that order.
void TestPatchRules::run_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QStringList withOut{"a.ini", "out.ini", "p.patch"};
    // For failures: out.ini missing from this list is how a row states that a failed apply writes
    // no output file.
    const QStringList withoutOut{"a.ini", "p.patch"};
    auto onA = [](const QByteArray &archiveBytes, const QByteArray &patchText) {
        return Files{{"a.ini", archiveBytes}, {"p.patch", patchText}};
    };
    const QStringList applyP{"apply", "a.ini", "p.patch", "-o", "out.ini"};

    // Runs of whole sections.
    QTest::newRow("runs: a section removed, another inserted in its place")
        << ToolCase{onA(gameArchive(), sections), applyP, "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n", "", 0} << withOut
        << Files{{"out.ini", gameArchive(game, newLevels)}};
    // Applying a patch a second time is a success: the status is 0 and out.ini is still written,
    // with the same bytes as the input. Only the count of 0 and the warning tell it from a real
    // change.
    QTest::newRow("runs: already applied")
        << ToolCase{onA(gameArchive(game, newLevels), sections), applyP, "p.patch: already applied\nApplied 0 of 1 patch to out.ini\n",
                    "Warning: Patch already applied: p.patch\n", 0}
        << withOut << Files{{"out.ini", gameArchive(game, newLevels)}};
    QTest::newRow("runs: a removed section that is not as the patch says")
        << ToolCase{onA(gameArchive(game, with(levels, "MapName=Old", "MapName=Older")), sections), applyP, "",
                    "Error: Patch does not apply: p.patch, line 8: not found in [Map.Old]: MapName=Old "
                    "(the entry has MapName=Older)\n", 1}
        << withoutOut << Files();
    // The pairs listed under an "@ after" anchor are strict: a changed NextMap stops the patch. A
    // changed context pair within a section only gives a warning, as the rows on changed contexts
    // below show.
    QTest::newRow("runs: an anchor that changed")
        << ToolCase{onA(gameArchive(game, with(levels, "NextMap=Tower", "NextMap=Bridge")), sections), applyP, "",
                    "Error: Patch does not apply: p.patch, line 5: not found in [Map.Dock]: NextMap=Tower "
                    "(the entry has NextMap=Bridge)\n", 1}
        << withoutOut << Files();
    QTest::newRow("runs: a section between that the patch does not name")
        << ToolCase{onA(gameArchive(game, with(levels, "[Credits]", "[Map.Extra]\r\n\r\n[Credits]")), sections), applyP, "",
                    "Error: Patch does not apply: p.patch, line 14: not found after [Map.Old]: [Credits] "
                    "([Map.Extra] stands there)\n", 1}
        << withoutOut << Files();

    // diff's exit status.
    QTest::newRow("diff: the same")
        << ToolCase{{{"a.ini", gameArchive()}, {"b.ini", gameArchive()}}, {"diff", "a.ini", "b.ini"}, "inibale patch 1\n", "", 0}
        << QStringList{"a.ini", "b.ini"} << Files();
    // The replacement puts the comment where the blank line before [UTGame.UTBot] was. The
    // archives differ in bytes but not in pairs, so the status stays 0 and the patch is just its
    // header.
    QTest::newRow("diff: only comments differ")
        << ToolCase{{{"a.ini", gameArchive()}, {"b.ini", gameArchive(with(game, "\r\n[UTGame", "; bots\r\n[UTGame"))}},
                    {"diff", "a.ini", "b.ini"}, "inibale patch 1\n",
                    "Warning: " + gameName + ": comments or blank lines differ (a patch does not carry them)\n", 0}
        << QStringList{"a.ini", "b.ini"} << Files();
    // The patch is as empty as in the row above, yet the status is 1: the second entry of the same
    // name differs in a pair (K=1 against K=2). A caller cannot take an empty patch to mean that
    // the archives are the same.
    QTest::newRow("diff: pairs that no patch carries differ")
        << ToolCase{{{"a.ini", archive({{gameName, game}, {gameName, "[S]\r\nK=1\r\n"}})},
                     {"b.ini", archive({{gameName, game}, {gameName, "[S]\r\nK=2\r\n"}})}},
                    {"diff", "a.ini", "b.ini"}, "inibale patch 1\n",
                    "Warning: " + gameName + ": an earlier entry has the same name, and a patch changes only the first\n", 1}
        << QStringList{"a.ini", "b.ini"} << Files();
    // diff has to print the very text that the apply rows above take as input, anchors and blank
    // lines included, which ties the two commands to one format.
    QTest::newRow("diff: sections inserted and removed")
        << ToolCase{{{"a.ini", gameArchive()}, {"b.ini", gameArchive(game, newLevels)}}, {"diff", "a.ini", "b.ini"},
                    with(sections, "\n+\n@ before", "\n+\n@ before"), "", 1}
        << QStringList{"a.ini", "b.ini"} << Files();

    // Every problem at once, with what stands.
    QTest::newRow("apply: every part that does not apply, in patch order")
        << ToolCase{onA(gameArchive(), patch("=== " + gameName + "\n[Engine.GameInfo]\n-MaxPlayers=8\n+MaxPlayers=32\n"
                                             "[UTGame.UTBot]\n-+ExtraTags=Fast\n++ExtraTags=Quick\n[Nope]\n-K=1\n")),
                    applyP, "",
                    "Error: Patch does not apply: p.patch, line 4: not found in [Engine.GameInfo]: MaxPlayers=8 "
                    "(the entry has MaxPlayers=16)\n"
                    "Error: Patch does not apply: p.patch, line 7: not found in [UTGame.UTBot]: +ExtraTags=Fast "
                    "(the entry has +ExtraTags=Slow, +ExtraTags=Brave)\n"
                    "Error: Patch does not apply: p.patch, line 9: no section [Nope]\n", 1}
        << withoutOut << Files();
    // 2.patch still expects 16, but 1.patch has made it 32, so the message says which patch and
    // line set it. Without -o the target is a.ini itself, and it must keep its old bytes although
    // 1.patch alone would have applied.
    QTest::newRow("apply: problems of two patches, each judged on what the one before made")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", fps}, {"2.patch", with(fps, "=32", "=24")},
                     {"3.patch", patch("=== ..\\Nope.ini\n[S]\n-K=1\n")}},
                    {"apply", "a.ini", "1.patch", "2.patch", "3.patch"}, "",
                    "Error: Patch does not apply: 2.patch, line 5: not found in [Engine.GameInfo]: MaxPlayers=16 "
                    "(the entry has MaxPlayers=32, set by 1.patch, line 6)\n"
                    "Error: Patch does not apply: 3.patch, line 2: no entry ..\\Nope.ini\n", 1}
        << QStringList{"1.patch", "2.patch", "3.patch", "a.ini"} << Files{{"a.ini", gameArchive()}};
    // An entry to remove that is gone counts as in place, as it always has: with the rest in
    // place the patch is already applied, with the rest pending the rest applies.
    QTest::newRow("apply: an entry to remove that is gone")
        << ToolCase{onA(gameArchive(with(game, "=16", "=32")), patch("--- ..\\Gone.ini\n") + fps.mid(16)), applyP,
                    "p.patch: already applied\nApplied 0 of 1 patch to out.ini\n",
                    "Warning: p.patch, line 2: no entry ..\\Gone.ini to remove\nWarning: Patch already applied: p.patch\n", 0}
        << withOut << Files{{"out.ini", gameArchive(with(game, "=16", "=32"))}};
    // The entry that is gone is not counted: the summary speaks of one change in one entry, which
    // is MaxPlayers.
    QTest::newRow("apply: an entry to remove that is gone, the rest pending")
        << ToolCase{onA(gameArchive(), patch("--- ..\\Gone.ini\n") + fps.mid(16)), applyP,
                    "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n",
                    "Warning: p.patch, line 2: no entry ..\\Gone.ini to remove\n", 0}
        << withOut << Files{{"out.ini", gameArchive(with(game, "=16", "=32"))}};

    // Mods that meet.
    QTest::newRow("apply: a second value for a key that had one")
        << ToolCase{onA(gameArchive(), patch("=== " + gameName + "\n[Engine.GameInfo]\n bAdminCanPause=false\n+MaxPlayers=24\n")),
                    applyP, "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n",
                    "Warning: p.patch, line 5: [Engine.GameInfo] MaxPlayers now has 2 values\n", 0}
        << withOut << Files{{"out.ini", gameArchive(with(game, "false\r\n", "false\r\nMaxPlayers=24\r\n"))}};
    const QByteArray addsNew = patch("=== " + gameName + "\n[Engine.GameInfo]\n bAdminCanPause=false\n+bNew=1\n");
    // Both patches insert directly after bAdminCanPause, so the later one lands above the earlier:
    // bNew=2 comes before bNew=1 in the result.
    QTest::newRow("apply: two patches add the same new key")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", addsNew}, {"2.patch", with(addsNew, "=1", "=2")}},
                    {"apply", "a.ini", "1.patch", "2.patch", "-o", "out.ini"}, "1.patch: 1 change in 1 entry\n2.patch: 1 change in 1 entry\nApplied 2 of 2 patches to out.ini\n",
                    "Warning: 2.patch, line 5: [Engine.GameInfo] bNew now has 2 values\n", 0}
        << QStringList{"1.patch", "2.patch", "a.ini", "out.ini"}
        << Files{{"out.ini", gameArchive(with(game, "false\r\n", "false\r\nbNew=2\r\nbNew=1\r\n"))}};
    // The pair starts with +, so a further value is normal and gives no warning. With no context
    // line in the patch, it goes to the end of the section.
    QTest::newRow("apply: one more value of an array says nothing")
        << ToolCase{onA(gameArchive(), patch("=== " + gameName + "\n[UTGame.UTBot]\n++ExtraTags=Fast\n")), applyP,
                    "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n", "", 0}
        << withOut << Files{{"out.ini", gameArchive(game + "+ExtraTags=Fast\r\n")}};

    // Contexts that changed in an update.
    const QByteArray updated = with(game, "UTDeathmatch", "UTTeamGame");
    // DefaultGame occurs once in the section, so the context can still be matched by its key. The
    // patch applies, the new value of the context is kept, and the warning shows both.
    QTest::newRow("apply: a context whose value changed")
        << ToolCase{onA(gameArchive(updated), fps), applyP, "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n",
                    "Warning: p.patch, line 4: context changed: DefaultGame=UTGame.UTDeathmatch is now "
                    "DefaultGame=UTGame.UTTeamGame\n", 0}
        << withOut << Files{{"out.ini", gameArchive(with(updated, "=16", "=32"))}};
    // Unlike a context, a removed pair must match by value. Finding 20 where the patch says 16 is
    // a conflict, so the change someone else made is not overwritten.
    QTest::newRow("apply: the value a patch changes changed")
        << ToolCase{onA(gameArchive(with(game, "=16", "=20")), fps), applyP, "",
                    "Error: Patch does not apply: p.patch, line 5: not found in [Engine.GameInfo]: MaxPlayers=16 "
                    "(the entry has MaxPlayers=20)\n", 1}
        << withoutOut << Files();
    QTest::newRow("apply: already applied, with a context that changed")
        << ToolCase{onA(gameArchive(with(updated, "=16", "=32")), fps), applyP, "p.patch: already applied\nApplied 0 of 1 patch to out.ini\n",
                    "Warning: p.patch, line 4: context changed: DefaultGame=UTGame.UTDeathmatch is now "
                    "DefaultGame=UTGame.UTTeamGame\nWarning: Patch already applied: p.patch\n", 0}
        << withOut << Files{{"out.ini", gameArchive(with(updated, "=16", "=32"))}};
    // With two DefaultGame pairs, neither with the value of the patch, there is no telling which
    // one the context meant, so the match by key is given up and the patch fails.
    QTest::newRow("apply: a key twice in the section is no changed context")
        << ToolCase{onA(gameArchive(with(updated, "MaxPlayers=16", "DefaultGame=Other\r\nMaxPlayers=16")), fps), applyP, "",
                    "Error: Patch does not apply: p.patch, line 4: not found in [Engine.GameInfo]: DefaultGame=UTGame.UTDeathmatch "
                    "(the entry has DefaultGame=UTGame.UTTeamGame, DefaultGame=Other)\n", 1}
        << withoutOut << Files();
}

void TestPatchRules::run()
{
    // QFETCH finds a column by the variable's name, so name and type must agree with the addColumn
    // calls of the data function.
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

// "===" and "---" name an entry as the command line's <entry> does; "+++" adds the name as written.
void TestPatchRules::entryNames_data()
{
    // body is the patch without its header. An empty result means that the apply should fail and
    // leave no out.ini. Literals for these columns are wrapped in QByteArray because Qt Test
    // stores a bare string literal as a QString, which does not fit the column type.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("result");

    const QByteArray modGameName = "..\\..\\UDKGame\\Config\\Mod\\DefaultGame.ini";
    const QByteArray modGame = "[S]\r\nK=1\r\n";
    // Builds the expected archive in the entry order that entryNames() starts from. Passing false
    // leaves out the levels entry, which is the result of a "---" that removed it.
    const auto three = [&](const QByteArray &gameText, bool withLevels) {
        QList<QPair<QByteArray, QByteArray>> entries{{gameName, gameText}};
        if (withLevels)
            entries.append({levelsName, levels});
        entries.append({modGameName, modGame});
        return archive(entries);
    };
    // Starts with a line feed because it is appended straight to the "===" line, which it has to
    // end.
    const QByteArray change = "\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n";
    const QByteArray changed = three(with(game, "=16", "=32"), true);
    const QByteArray applied = "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n";
    const QByteArray ambiguous = "Ambiguous entry name: DefaultGame.ini (2 entries: " + gameName + ", " + modGameName + ")\n";

    // Config\DefaultGame.ini is unique because the other entry of that file name ends in
    // Mod\DefaultGame.ini. The bare DefaultGame.ini fits both and is refused as ambiguous further
    // down.
    QTest::newRow("===: a unique short name") << "=== Config\\DefaultGame.ini" + change << applied << QByteArray() << 0 << changed;
    QTest::newRow("===: / for \\") << "=== ../../UDKGame/Config/DefaultGame.ini" + change << applied << QByteArray() << 0 << changed;
    QTest::newRow("===: any letter case") << "=== CONFIG/defaultgame.INI" + change << applied << QByteArray() << 0 << changed;
    QTest::newRow("===: ambiguous")
        << "=== DefaultGame.ini" + change << QByteArray() << "Error: Patch does not apply: p.patch, line 2: " + ambiguous << 1
        << QByteArray();
    // Game.ini is the tail of DefaultGame.ini as text, but a short name has to match whole path
    // components.
    QTest::newRow("===: part of a component is no name")
        << "=== Game.ini" + change << QByteArray() << QByteArray("Error: Patch does not apply: p.patch, line 2: no entry Game.ini\n")
        << 1 << QByteArray();
    QTest::newRow("---: a unique short name")
        << QByteArray("--- defaultlevels.ini\n") << applied << QByteArray() << 0 << three(game, false);
    QTest::newRow("---: / for \\, any letter case")
        << QByteArray("--- udkgame/config/DEFAULTLEVELS.ini\n") << applied << QByteArray() << 0 << three(game, false);
    QTest::newRow("---: ambiguous")
        << QByteArray("--- DefaultGame.ini\n") << QByteArray() << "Error: Patch does not apply: p.patch, line 2: " + ambiguous << 1
        << QByteArray();
    // Levels.ini matches nothing for the same reason. Under "===" that is an error, under "---" it
    // only warns, since an entry that is not there needs no removing.
    QTest::newRow("---: no match is gone already")
        << QByteArray("--- Levels.ini\n") << QByteArray("p.patch: already applied\nApplied 0 of 1 patch to out.ini\n")
        << QByteArray("Warning: p.patch, line 2: no entry Levels.ini to remove\nWarning: Patch already applied: p.patch\n") << 0
        << three(game, true);
    // A short name of an entry that exists is a new name all the same.
    QTest::newRow("+++: the name as written")
        << QByteArray("+++ Config/DefaultLevels.ini\n[N]\n+K=1\n") << applied << QByteArray() << 0
        << archive({{gameName, game}, {levelsName, levels}, {modGameName, modGame}, {"Config/DefaultLevels.ini", "[N]\r\nK=1\r\n"}});
}

void TestPatchRules::entryNames()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, result);
    // Must hold the same three entries as three(game, true) in the data function, as the row for
    // an entry that is gone expects this archive back unchanged.
    const QByteArray start = archive({{gameName, game}, {levelsName, levels},
                                      {"..\\..\\UDKGame\\Config\\Mod\\DefaultGame.ini", "[S]\r\nK=1\r\n"}});
    const ToolCase c{{{"a.ini", start}, {"p.patch", patch(body)}}, {"apply", "a.ini", "p.patch", "-o", "out.ini"}, out, err, exitCode};
    if (result.isEmpty())
        runToolCaseAndCompareFiles(c, {"a.ini", "p.patch"}, {});
    else
        runToolCaseAndCompareFiles(c, {"a.ini", "out.ini", "p.patch"}, {{"out.ini", result}});
}

// A part that stands already, in the archive or by an earlier patch of the call, is no conflict:
// it is noted, and the rest of the patch applies.
void TestPatchRules::partsInPlace_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QByteArray dock = "=== " + levelsName + "\n[Map.Dock]\n-NextMap=Tower\n+NextMap=Cellar\n";
    const QByteArray both = fps + dock;
    const QByteArray fpsAndDock = gameArchive(with(game, "=16", "=32"), with(levels, "=Tower", "=Cellar"));
    QTest::newRow("in the archive")
        << ToolCase{{{"a.ini", gameArchive(with(game, "=16", "=32"))}, {"p.patch", both}}, {"apply", "a.ini", "p.patch", "-o", "out.ini"},
                    "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to out.ini\n", "Note: p.patch, line 3: already in place\n", 0}
        << QStringList{"a.ini", "out.ini", "p.patch"} << Files{{"out.ini", fpsAndDock}};
    // Compare the row above where 2.patch wants 24 after 1.patch made it 32: that is a conflict.
    // Here both want 32, so the part is in place, and the note names the patch and line that set
    // it.
    QTest::newRow("set by an earlier patch")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", fps}, {"2.patch", both}}, {"apply", "a.ini", "1.patch", "2.patch", "-o", "out.ini"},
                    "1.patch: 1 change in 1 entry\n2.patch: 1 change in 1 entry\nApplied 2 of 2 patches to out.ini\n",
                    "Note: 2.patch, line 3: already in place, set by 1.patch, line 6\n", 0}
        << QStringList{"1.patch", "2.patch", "a.ini", "out.ini"} << Files{{"out.ini", fpsAndDock}};
    // -n writes nothing, but 2.patch is still judged on what 1.patch would have made, so the note
    // is the same as in a real run.
    QTest::newRow("a dry run says the same")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", fps}, {"2.patch", both}}, {"apply", "-n", "a.ini", "1.patch", "2.patch"},
                    "1.patch: would make 1 change in 1 entry\n2.patch: would make 1 change in 1 entry\n",
                    "Note: 2.patch, line 3: already in place, set by 1.patch, line 6\n", 0}
        << QStringList{"1.patch", "2.patch", "a.ini"} << Files{{"a.ini", gameArchive()}};
    const QByteArray add = patch("+++ ..\\New.ini\n[N]\n+K=1\n");
    // For an added entry the note points at the "+++" line, as the whole entry is the part. The
    // fps body after it still applies.
    QTest::newRow("an entry an earlier patch added")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", add}, {"2.patch", add + fps.mid(16)}},
                    {"apply", "a.ini", "1.patch", "2.patch", "-o", "out.ini"},
                    "1.patch: 1 change in 1 entry\n2.patch: 1 change in 1 entry\nApplied 2 of 2 patches to out.ini\n",
                    "Note: 2.patch, line 2: already in place, set by 1.patch, line 2\n", 0}
        << QStringList{"1.patch", "2.patch", "a.ini", "out.ini"}
        << Files{{"out.ini", archive({{gameName, with(game, "=16", "=32")}, {levelsName, levels}, {"..\\New.ini", "[N]\r\nK=1\r\n"}})}};
    // One missing section is enough to stop the whole patch: the NextMap change could have been
    // made, yet nothing is written.
    QTest::newRow("among parts that do not apply: still a conflict")
        << ToolCase{{{"a.ini", gameArchive(with(game, "=16", "=32"))}, {"p.patch", both + "[Nope]\n-K=1\n"}},
                    {"apply", "a.ini", "p.patch", "-o", "out.ini"}, "",
                    "Note: p.patch, line 3: already in place\nError: Patch does not apply: p.patch, line 12: no section [Nope]\n", 1}
        << QStringList{"a.ini", "p.patch"} << Files();
    // When no part is left to apply, the single warning for the patch replaces the notes on its
    // parts.
    QTest::newRow("every part in place: already applied, no notes")
        << ToolCase{{{"a.ini", fpsAndDock}, {"p.patch", both}}, {"apply", "a.ini", "p.patch", "-o", "out.ini"},
                    "p.patch: already applied\nApplied 0 of 1 patch to out.ini\n", "Warning: Patch already applied: p.patch\n", 0}
        << QStringList{"a.ini", "out.ini", "p.patch"} << Files{{"out.ini", fpsAndDock}};
}

void TestPatchRules::partsInPlace()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

// A DLC-shaped update: sections inserted before the last ones (one of two blank lines before
// them gone), one removed, a value changed, and pairs added after a comment block. diff of the
// patched archive against the update says the same, as the pairs are the same; only the
// comment block stands elsewhere.
void TestPatchRules::diffOfTheResultIsTheSame()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = archive({{levelsName, "[Map.Dock]\r\nNextMap=Tower\r\n\r\n[Map.Cellar]\r\nMapName=Cellar\r\n\r\n"
                                                 "[Map.Tower]\r\nMapName=Tower\r\n\r\n\r\n[Credits]\r\nMovie=Credits.bik\r\n"},
                                    {gameName, "[Engine.PlayerInput]\r\nBindings=W\r\nBindings=S\r\n; Gamepad\r\n; below\r\n\r\n[End]\r\n"}});
    const QByteArray update = archive({{levelsName, "[Map.Dock]\r\nNextMap=DLC1\r\n\r\n[Map.Tower]\r\nMapName=Tower\r\n\r\n"
                                                    "[Map.DLC1]\r\nMapName=DLC1\r\n\r\n[Map.DLC2]\r\nMapName=DLC2\r\n\r\n"
                                                    "[Credits]\r\nMovie=Credits.bik\r\n"},
                                       {gameName, "[Engine.PlayerInput]\r\nBindings=W\r\nBindings=S\r\n; Gamepad\r\n; below\r\nBindings=A\r\n"
                                                  "Bindings=B\r\n\r\n[End]\r\n"}});
    // QVERIFY and QCOMPARE return from the function on failure, so a later step does not run on
    // the files of a failed one.
    QVERIFY(createFiles(dir.path(), {{"old.bin", old}, {"new.bin", update}}));
    const ToolResult diff = runTool(dir.path(), {"diff", "old.bin", "new.bin", "-o", "dlc.patch"});
    // The added pairs follow the pair line before them, ahead of the comment block.
    QCOMPARE(diff.err, "Warning: " + gameName + ": comments or blank lines differ (a patch does not carry them)\n");
    // Status 1 is not a failure here: diff found differences, and dlc.patch holds them.
    QCOMPARE(diff.exitCode, 1);
    const ToolResult apply = runTool(dir.path(), {"apply", "old.bin", "dlc.patch", "-o", "patched.bin"});
    // Applying to the archive the patch was made from must be silent, without even a warning on
    // contexts.
    QCOMPARE(apply.err, QByteArray());
    QCOMPARE(apply.exitCode, 0);
    // Bindings=A and Bindings=B now stand right after Bindings=S and above "; Gamepad", while the
    // update has them below "; below". The order of the pairs is equal, so the patch is empty and
    // the status 0, with the warning as the one trace of the moved comments.
    const ToolResult again = runTool(dir.path(), {"diff", "patched.bin", "new.bin"});
    QCOMPARE(again.out, QByteArray("inibale patch 1\n"));
    QCOMPARE(again.err, "Warning: " + gameName + ": comments or blank lines differ (a patch does not carry them)\n");
    QCOMPARE(again.exitCode, 0);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPatchRules)
#include "tst_patchrules.moc"
