/*
 * Runs the command-line tool on small archives built in memory and compares its standard output,
 * standard error, exit code and resulting files with exact expectations. Most cases are table
 * rows: run_data() pairs the input files, arguments and expected results, and run() hands each row
 * to a shared helper. The other tests chain several runs or provoke write errors, working in a
 * temporary folder of their own. They share the entry constants, gameArchive() and
 * maxPlayersPatch, so changing one byte of these shifts expected output, sizes and patch line
 * numbers in many places.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
const QByteArray intName = "..\\..\\UDKGame\\Localization\\INT\\UDKGame.int";
// Uses CRLF and ends with a line break inside [UTGame.UTBot]. Tests rely on that: appending
// "+ExtraTags=Fast\r\n" to this text gives that section a third value. The plus sign belongs to
// the key, so the key +ExtraTags occurs twice here.
const QByteArray game = "[Engine.GameInfo]\r\nDefaultGame=UTGame.UTDeathmatch\r\nMaxPlayers=16\r\nbAdminCanPause=false\r\n"
                        "\r\n[UTGame.UTBot]\r\n+ExtraTags=Slow\r\n+ExtraTags=Brave\r\n";
// Differs from the game entry on purpose-relevant points: LF line endings and no line break after
// the last line. The rows that read bSmoothFrameRate or add a section behind it depend on the
// unfinished last line.
const QByteArray engine = "[Core.System]\nPaths=..\\Content\n[Engine.Engine]\nbSmoothFrameRate=True";
// "[Messages]\nQuit=Möchten\n" in UTF-16LE with a byte-order mark.
const QByteArray localized = QByteArray("\xFF\xFE[\0M\0e\0s\0s\0a\0g\0e\0s\0]\0\n\0Q\0u\0i\0t\0=\0M\0\xF6\0c\0h\0t\0e\0n\0\n\0", 50);

// The order of entries matters, because rows address an entry by its index: "0" means
// DefaultGame.ini. The third entry is UTF-16LE, so the archive mixes 8-bit and 16-bit contents.
QByteArray gameArchive()
{
    return archive({{gameName, game}, {engineName, engine}, {intName, localized}});
}

// Works on a copy and replaces every occurrence of the bytes. If the searched bytes do not occur,
// the text comes back unchanged without a message, so edits to the constants must keep the
// searched strings present and unique.
QByteArray with(const QByteArray &text, const QByteArray &from, const QByteArray &to)
{
    QByteArray result = text;
    return result.replace(from, to);
}

const QByteArray maxPlayersPatch = "inibale patch 1\n"
                                   "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                                   "[Engine.GameInfo]\n"
                                   " DefaultGame=UTGame.UTDeathmatch\n"
                                   "-MaxPlayers=16\n"
                                   "+MaxPlayers=32\n"
                                   " bAdminCanPause=false\n";

} // namespace

// Qt Test finds the private slots through the meta-object and takes the rows of a test from the
// slot with the same name plus _data. Renaming one of such a pair without the other separates the
// test from its rows.
class TestEditCommands : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
    void diffThenApplyGivesTheModdedArchive();
    void unwritableOutputKeepsTheArchive_data();
    void unwritableOutputKeepsTheArchive();
    void largeAndEmptyEntriesPassUnchanged();
    void fullDiskKeepsTheArchive();
};

void TestEditCommands::run_data()
{
    // The column names must match the variables that run() fetches. A ToolCase holds, in this
    // order, the input files, the arguments, the expected standard output, the expected standard
    // error and the exit code.
    QTest::addColumn<ToolCase>("c");
    // The tree column names the files expected in the folder after the run, in sorted order, so an
    // output file that should not appear makes a row fail. The written column gives expected
    // contents for selected files.
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const Files one{{"a.ini", gameArchive()}};
    const QStringList justA{"a.ini"};

    // get
    QTest::newRow("get") << ToolCase{one, {"get", "a.ini", "DefaultGame.ini", "engine.gameinfo", "maxplayers"}, "16\n", "", 0}
                         << justA << Files{{"a.ini", gameArchive()}};
    // A key with several values prints one per line in file order: Slow, then Brave. The entry is
    // chosen by index 0 and the plus sign is typed as part of the key.
    QTest::newRow("get every value in order")
        << ToolCase{one, {"get", "a.ini", "0", "UTGame.UTBot", "+ExtraTags"}, "Slow\nBrave\n", "", 0} << justA << Files();
    QTest::newRow("get a last line without ending")
        << ToolCase{one, {"get", "a.ini", "Config\\DefaultEngine.ini", "Engine.Engine", "bSmoothFrameRate"}, "True\n", "", 0}
        << justA << Files();
    // The expected string is split after \xB6 because the following c is a hexadecimal digit:
    // written in one literal, the escape would be read as \xB6c.
    QTest::newRow("get from UTF-16LE, printed as UTF-8")
        << ToolCase{one, {"get", "a.ini", "UDKGame.int", "Messages", "Quit"}, "M\xC3\xB6" "chten\n", "", 0} << justA << Files();
    // Paths does exist in DefaultEngine.ini, under [Core.System], so this also shows that the
    // search stays within the named entry and section.
    QTest::newRow("get: no such key")
        << ToolCase{one, {"get", "a.ini", "DefaultGame.ini", "Engine.GameInfo", "Paths"}, "",
                    "Error: Key not found: [Engine.GameInfo] Paths\n", 1}
        << justA << Files();
    // Game.ini is the tail of DefaultGame.ini, but names match by whole path components. The error
    // names the entry although S and K do not exist either, so the entry is looked up first.
    QTest::newRow("get: part of a component is no name")
        << ToolCase{one, {"get", "a.ini", "Game.ini", "S", "K"}, "", "Error: Entry not found: Game.ini\n", 1} << justA << Files();
    QTest::newRow("get: ambiguous")
        << ToolCase{{{"a.ini", archive({{"..\\A\\X.ini", "[S]\nK=1\n"}, {"..\\B\\X.ini", "[S]\nK=2\n"}})}},
                    {"get", "a.ini", "X.ini", "S", "K"}, "", "Error: Ambiguous entry name: X.ini (2 entries: ..\\A\\X.ini, ..\\B\\X.ini)\n", 1}
        << justA << Files();
    QTest::newRow("get: usage") << ToolCase{one, {"get", "a.ini", "0", "S"}, "",
                                            "Error: Usage: inibale get <file> <entry> <section> <key>\n", 1}
                                << justA << Files();
    QTest::newRow("get --help") << ToolCase{{}, {"get", "--help"},
                                            "Usage: inibale get <file> <entry> <section> <key>\nPrint the values of a key\n", "", 0}
                                << QStringList() << Files();
    {
        using namespace SectionedBytes;
        SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}};
        // The two values need opposite treatment when printed. Name holds a real line break, shown
        // as \n. Path holds a backslash followed by the letter n, shown as \\n so that it is not
        // taken for a line break; the backslash before Content stays single.
        file.sections = {SectionedSection{wide(QStringLiteral("DevilGame.AI")),
                                          {pair(QStringLiteral("Name"), QStringLiteral("Value\nline two")),
                                           pair(QStringLiteral("Path"), QStringLiteral("..\\Content\\new"))}}};
        // Qualified because the plain name archive also refers to the ArchiveBytes function
        // through the using declaration at the top.
        const QByteArray sectioned = SectionedBytes::archive({file}, Order::Big);
        QTest::newRow("get from a sectioned archive, with escapes")
            << ToolCase{{{"s.bin", sectioned}}, {"get", "s.bin", "DevilAI.ini", "DevilGame.AI", "Name"}, "Value\\nline two\n", "", 0}
            << QStringList{"s.bin"} << Files();
        SectionedFile changed = file;
        // The value here contains a real line break between Maps and x. It is the expected result
        // of the set row below, where the argument spells that break as backslash and n.
        changed.sections[0].pairs[1].value.text = QStringLiteral("..\\Maps\nx");
        // A value whose line breaks an editor turned from CRLF into LF, and one changed on purpose.
        SectionedFile breaks = file;
        breaks.sections[0].pairs[0].value.text = QStringLiteral("Value\r\nline two");
        SectionedFile edited = file;
        // Compared with breaks, this differs in both pairs: Name has LF instead of CRLF because it
        // comes straight from file, and Path has a new value. One of the two changed pairs
        // therefore differs only in line breaks.
        edited.sections[0].pairs[1].value.text = QStringLiteral("..\\Maps");
        const QByteArray crlf = SectionedBytes::archive({breaks}, Order::Little);
        const QByteArray both = SectionedBytes::archive({edited}, Order::Little);
        // Name is a context line and carries the CRLF of the old archive, not the LF of the new
        // one. That lets the same patch match the old archive when it is applied further down.
        const QByteArray pathPatch = "inibale patch 1\n=== ..\\..\\DevilGame\\Config\\DevilAI.ini\n[DevilGame.AI]\n"
                                     " Name=Value\\r\\nline two\n-Path=..\\Content\\\\new\n+Path=..\\Maps\n";
        // The exit code stays 1 because the Path change remains after the line-break pair is left
        // out.
        QTest::newRow("diff --ignore-line-breaks of sectioned archives")
            << ToolCase{{{"old.bin", crlf}, {"new.bin", both}}, {"diff", "--ignore-line-breaks", "old.bin", "new.bin"}, pathPatch,
                        "Warning: Left out 1 pair that differs only in line breaks\n", 1}
            << QStringList{"new.bin", "old.bin"} << Files();
        // Most changed pairs differ only in line breaks: diff says how to leave them out.
        SectionedFile moreBreaks = breaks;
        // Tip differs only in line breaks between the two archives and Url is equal in both.
        // Together with Name and Path this gives three changed pairs, two of them differing only
        // in line breaks.
        moreBreaks.sections[0].pairs.append(pair(QStringLiteral("Tip"), QStringLiteral("a\r\nb")));
        moreBreaks.sections[0].pairs.append(pair(QStringLiteral("Url"), QStringLiteral("x")));
        SectionedFile moreEdited = edited;
        moreEdited.sections[0].pairs.append(pair(QStringLiteral("Tip"), QStringLiteral("a\nb")));
        moreEdited.sections[0].pairs.append(pair(QStringLiteral("Url"), QStringLiteral("x")));
        const QByteArray threeOld = SectionedBytes::archive({moreBreaks}, Order::Little);
        const QByteArray threeNew = SectionedBytes::archive({moreEdited}, Order::Little);
        const QByteArray breaksPatch = "inibale patch 1\n=== ..\\..\\DevilGame\\Config\\DevilAI.ini\n[DevilGame.AI]\n"
                                       "-Name=Value\\r\\nline two\n+Name=Value\\nline two\n-Path=..\\Content\\\\new\n+Path=..\\Maps\n"
                                       "-Tip=a\\r\\nb\n+Tip=a\\nb\n Url=x\n";
        // The note goes to standard error, so the patch on standard output stays usable. Without
        // the option, the line-break pairs are still written as ordinary changes.
        QTest::newRow("diff: 2 of 3 changed pairs differ only in line breaks")
            << ToolCase{{{"old.bin", threeOld}, {"new.bin", threeNew}}, {"diff", "old.bin", "new.bin"}, breaksPatch,
                        "Note: 2 of 3 changed pairs differ only in line breaks (--ignore-line-breaks leaves them out)\n", 1}
            << QStringList{"new.bin", "old.bin"} << Files();
        QTest::newRow("diff: 1 of 1 changed pair differs only in line breaks")
            << ToolCase{{{"old.bin", crlf}, {"new.bin", SectionedBytes::archive({file}, Order::Little)}}, {"diff", "old.bin", "new.bin"},
                        "inibale patch 1\n=== ..\\..\\DevilGame\\Config\\DevilAI.ini\n[DevilGame.AI]\n"
                        "-Name=Value\\r\\nline two\n+Name=Value\\nline two\n Path=..\\Content\\\\new\n",
                        "Note: 1 of 1 changed pair differs only in line breaks (--ignore-line-breaks leaves them out)\n", 1}
            << QStringList{"new.bin", "old.bin"} << Files();
        // One of two is exactly half, not a majority, so the note is absent. This row and the 2 of
        // 3 row fix the threshold from both sides.
        QTest::newRow("diff: 1 of 2 changed pairs differ only in line breaks, no note")
            << ToolCase{{{"old.bin", crlf}, {"new.bin", both}}, {"diff", "old.bin", "new.bin", "-o", "p.patch"}, "", "", 1}
            << QStringList{"new.bin", "old.bin", "p.patch"} << Files();
        // Tip, now treated as unchanged, appears as the context after Path, again with the old
        // CRLF. Url is not printed because one unchanged pair on each side of a change is enough.
        QTest::newRow("diff --ignore-line-breaks: no note")
            << ToolCase{{{"old.bin", threeOld}, {"new.bin", threeNew}}, {"diff", "old.bin", "new.bin", "--ignore-line-breaks"},
                        "inibale patch 1\n=== ..\\..\\DevilGame\\Config\\DevilAI.ini\n[DevilGame.AI]\n"
                        " Name=Value\\r\\nline two\n-Path=..\\Content\\\\new\n+Path=..\\Maps\n Tip=a\\r\\nb\n",
                        "Warning: Left out 2 pairs that differ only in line breaks\n", 1}
            << QStringList{"new.bin", "old.bin"} << Files();
        // The expected result keeps the CRLF in Name: applying the patch changes Path and leaves
        // the context pair as the archive had it.
        SectionedFile applied = breaks;
        applied.sections[0].pairs[1].value.text = QStringLiteral("..\\Maps");
        QTest::newRow("apply to a sectioned archive")
            << ToolCase{{{"old.bin", crlf}, {"p.patch", pathPatch}}, {"apply", "old.bin", "p.patch"},
                        "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to old.bin\n", "", 0}
            << QStringList{"old.bin", "p.patch"} << Files{{"old.bin", SectionedBytes::archive({applied}, Order::Little)}};
        // The argument contains a backslash and n, which set turns into a line break and warns
        // about. The report prints both the new and the old value in escaped form, so the old Path
        // shows a doubled backslash before new.
        QTest::newRow("set in a sectioned archive")
            << ToolCase{{{"s.bin", sectioned}}, {"set", "s.bin", "0", "DevilGame.AI", "Path", "..\\Maps\\nx"},
                        "Set [DevilGame.AI] Path=..\\Maps\\nx in ..\\..\\DevilGame\\Config\\DevilAI.ini (was ..\\Content\\\\new)\n",
                        "Warning: \\n in the value is stored as a line break (write \\\\n for a backslash and n)\n", 0}
            << QStringList{"s.bin"} << Files{{"s.bin", SectionedBytes::archive({changed}, Order::Big)}};
    }

    // With "-" as the target, the entry's bytes go to standard output, so the report has to go to
    // standard error to keep them apart. The name matches in spite of its different case.
    QTest::newRow("extract by the last components of a name")
        << ToolCase{one, {"extract", "a.ini", "config\\defaultengine.ini", "-"}, engine,
                    "Extracted '..\\..\\UDKGame\\Config\\DefaultEngine.ini' to '-' (" + QByteArray::number(engine.size())
                        + " bytes)\n",
                    0}
        << justA << Files();
    QTest::newRow("extract: ambiguous")
        << ToolCase{{{"a.ini", archive({{"..\\A\\X.ini", "1"}, {"..\\B\\X.ini", "2"}})}}, {"extract", "a.ini", "x.ini"}, "",
                    "Error: Ambiguous entry name: x.ini (2 entries: ..\\A\\X.ini, ..\\B\\X.ini)\n", 1}
        << justA << Files();

    // set
    const QByteArray set32 = archive({{gameName, with(game, "MaxPlayers=16", "MaxPlayers=32")}, {engineName, engine},
                                      {intName, localized}});
    QTest::newRow("set in place")
        << ToolCase{one, {"set", "a.ini", "DefaultGame.ini", "Engine.GameInfo", "MaxPlayers", "32"},
                    "Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n", "", 0}
        << justA << Files{{"a.ini", set32}};
    // With -o the input archive must stay as it was; the change appears in b.ini alone.
    QTest::newRow("set to another file")
        << ToolCase{one, {"set", "a.ini", "DefaultGame.ini", "Engine.GameInfo", "MaxPlayers", "32", "-o", "b.ini"},
                    "Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n", "", 0}
        << QStringList{"a.ini", "b.ini"} << Files{{"a.ini", gameArchive()}, {"b.ini", set32}};
    // The first added \n ends the entry's unfinished last line and the second leaves a blank line
    // before the new section. The added lines use LF like the rest of this entry.
    QTest::newRow("set adds a pair and its section; a key may begin with -")
        << ToolCase{one, {"set", "a.ini", "DefaultEngine.ini", "MyMod", "-x", "x"},
                    "Added [MyMod] -x=x to ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n", "", 0}
        << justA
        << Files{{"a.ini", archive({{gameName, game}, {engineName, engine + "\n\n[MyMod]\n-x=x\n"}, {intName, localized}})}};
    const QByteArray little = archive({{gameName, game}, {engineName, engine}}, ArchiveBytes::Order::Little);
    // The rewritten archive must keep the byte order of the one it was read from.
    QTest::newRow("set in a little-endian archive")
        << ToolCase{{{"l.ini", little}}, {"set", "l.ini", "0", "Engine.GameInfo", "MaxPlayers", "32"},
                    "Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n", "", 0}
        << QStringList{"l.ini"}
        << Files{{"l.ini", archive({{gameName, with(game, "MaxPlayers=16", "MaxPlayers=32")}, {engineName, engine}},
                                   ArchiveBytes::Order::Little)}};
    // With two values there is no single one to replace, so set refuses and leaves the archive
    // alone instead of picking one.
    QTest::newRow("set: several values")
        << ToolCase{one, {"set", "a.ini", "0", "UTGame.UTBot", "+ExtraTags", "Fast"}, "",
                    "Error: Key has 2 values in [UTGame.UTBot]: +ExtraTags\n", 1}
        << justA << Files{{"a.ini", gameArchive()}};
    QTest::newRow("set: beyond Windows-1252")
        << ToolCase{one, {"set", "a.ini", "0", "Engine.GameInfo", "MaxPlayers", "\u65E5"}, "",
                    "Error: Value cannot be stored in ..\\..\\UDKGame\\Config\\DefaultGame.ini: U+65E5 cannot be stored in "
                    "this 8-bit entry\n",
                    1}
        << justA << Files{{"a.ini", gameArchive()}};
    // The argument holds a real line break. In a flat entry a pair is one line of text, so the
    // part after the break would become a line of its own.
    QTest::newRow("set: a line break in a flat entry")
        << ToolCase{one, {"set", "a.ini", "0", "Engine.GameInfo", "MaxPlayers", "1\n2"}, "",
                    "Error: Value cannot be stored in ..\\..\\UDKGame\\Config\\DefaultGame.ini: a value of this entry cannot "
                    "hold a line break\n",
                    1}
        << justA << Files{{"a.ini", gameArchive()}};
    const QByteArray setUsage = "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]\n";
    QTest::newRow("set: -o without output") << ToolCase{one, {"set", "a.ini", "0", "S", "K", "V", "-o"}, "",
                                                      "Error: Option needs a value: -o\n" + setUsage, 1}
                                            << justA << Files{{"a.ini", gameArchive()}};
    QTest::newRow("set: a stray word") << ToolCase{one, {"set", "a.ini", "0", "S", "K", "V", "x", "y"}, "", setUsage, 1}
                                       << justA << Files{{"a.ini", gameArchive()}};
    // The leading count of 4 corresponds to the two entries named in the warning, but just one
    // follows it. The pair to set lies in the readable entry, and the command still refuses, since
    // rewriting would drop what could not be read.
    QTest::newRow("set: damaged archive is not written")
        << ToolCase{{{"d.ini", ArchiveBytes::int32(4) + ArchiveBytes::entry("..\\A.ini", "[S]\nK=1\n")}},
                    {"set", "d.ini", "0", "S", "K", "2"}, "",
                    "Warning: Archive damaged: 1 of 2 entries could be read: d.ini\nError: A damaged archive is not changed: d.ini\n",
                    1}
        << QStringList{"d.ini"} << Files{{"d.ini", ArchiveBytes::int32(4) + ArchiveBytes::entry("..\\A.ini", "[S]\nK=1\n")}};

    // diff
    const Files two{{"a.ini", gameArchive()}, {"b.ini", set32}};
    // The exit codes of diff tell three outcomes apart: 0 for no differences to carry, 1 for
    // differences and 2 for an error. The other commands here return 1 for errors.
    QTest::newRow("diff") << ToolCase{two, {"diff", "a.ini", "b.ini"}, maxPlayersPatch, "", 1} << QStringList{"a.ini", "b.ini"}
                          << Files();
    QTest::newRow("diff to a file")
        << ToolCase{two, {"diff", "a.ini", "b.ini", "-o", "mod.patch"}, "", "", 1}
        << QStringList{"a.ini", "b.ini", "mod.patch"} << Files{{"mod.patch", maxPlayersPatch}};
    QTest::newRow("diff: the same") << ToolCase{one, {"diff", "a.ini", "a.ini"}, "inibale patch 1\n", "", 0} << justA << Files();
    // A comment line is the sole difference. The patch consists of its header and the exit code is
    // 0, so the warning is what tells the user that the archives are not identical.
    QTest::newRow("diff: what a patch cannot carry")
        << ToolCase{{{"a.ini", gameArchive()}, {"b.ini", archive({{gameName, "; mine\r\n" + game}, {engineName, engine}, {intName, localized}})}},
                    {"diff", "a.ini", "b.ini"}, "inibale patch 1\n",
                    "Warning: ..\\..\\UDKGame\\Config\\DefaultGame.ini: comments or blank lines differ (a patch does not carry "
                    "them)\n",
                    0}
        << QStringList{"a.ini", "b.ini"} << Files();
    // A removed entry needs just its --- line, while an added one follows its +++ line with its
    // whole contents as plus lines.
    QTest::newRow("diff: entries added and removed")
        << ToolCase{{{"a.ini", gameArchive()}, {"b.ini", archive({{gameName, game}, {intName, localized}, {"..\\New.ini", "[N]\r\nK=1\r\n"}})}},
                    {"diff", "a.ini", "b.ini"},
                    "inibale patch 1\n--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n+++ ..\\New.ini\n[N]\n+K=1\n", "", 1}
        << QStringList{"a.ini", "b.ini"} << Files();
    // The count is reported even when it is 0, which confirms that the option was active and
    // changed nothing.
    QTest::newRow("diff: --ignore-line-breaks says how many")
        << ToolCase{two, {"diff", "--ignore-line-breaks", "a.ini", "b.ini"}, maxPlayersPatch,
                    "Warning: Left out 0 pairs that differ only in line breaks\n", 1}
        << QStringList{"a.ini", "b.ini"} << Files();
    QTest::newRow("diff: missing file") << ToolCase{one, {"diff", "a.ini", "nope.ini"}, "", "Error: File not found: nope.ini\n", 2}
                                        << justA << Files();
    const QByteArray diffUsage = "Error: Usage: inibale diff [--ignore-line-breaks] <old> <new> [-o <patch>]\n";
    QTest::newRow("diff: usage") << ToolCase{one, {"diff", "a.ini"}, "", diffUsage, 2} << justA << Files();
    QTest::newRow("diff: an option after the archives")
        << ToolCase{one, {"diff", "a.ini", "a.ini", "--ignore-line-breaks"}, "inibale patch 1\n",
                    "Warning: Left out 0 pairs that differ only in line breaks\n", 0}
        << justA << Files();

    // apply
    const QByteArray tagsPatch = "inibale patch 1\r\n=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\r\n[UTGame.UTBot]\r\n++ExtraTags=Fast\r\n";
    // In tagsPatch the first plus marks an addition and the second belongs to the key +ExtraTags.
    // That patch has CRLF line endings, unlike maxPlayersPatch, and both forms must be accepted.
    const QByteArray both = archive({{gameName, with(game, "MaxPlayers=16", "MaxPlayers=32") + "+ExtraTags=Fast\r\n"},
                                     {engineName, engine}, {intName, localized}});
    // The minus and plus lines for MaxPlayers count together as one change.
    QTest::newRow("apply in place")
        << ToolCase{{{"a.ini", gameArchive()}, {"mod.patch", maxPlayersPatch}}, {"apply", "a.ini", "mod.patch"},
                    "mod.patch: 1 change in 1 entry\nApplied 1 of 1 patch to a.ini\n", "", 0}
        << QStringList{"a.ini", "mod.patch"} << Files{{"a.ini", set32}};
    QTest::newRow("apply two in order to another file")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", maxPlayersPatch}, {"2.patch", tagsPatch}},
                    {"apply", "a.ini", "1.patch", "2.patch", "-o", "out.ini"}, "1.patch: 1 change in 1 entry\n2.patch: 1 change in 1 entry\nApplied 2 of 2 patches to out.ini\n", "", 0}
        << QStringList{"1.patch", "2.patch", "a.ini", "out.ini"} << Files{{"a.ini", gameArchive()}, {"out.ini", both}};
    // The output file is written although no change was needed, so a script that goes on with
    // out.ini finds it. The patch counts as 0 of 1 applied, and the exit code is still 0.
    QTest::newRow("apply: already applied is written all the same")
        << ToolCase{{{"a.ini", set32}, {"mod.patch", maxPlayersPatch}}, {"apply", "a.ini", "mod.patch", "-o", "out.ini"},
                    "mod.patch: already applied\nApplied 0 of 1 patch to out.ini\n", "Warning: Patch already applied: mod.patch\n", 0}
        << QStringList{"a.ini", "mod.patch", "out.ini"} << Files{{"out.ini", set32}};
    QTest::newRow("apply: two patches change one pair differently")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", maxPlayersPatch}, {"2.patch", with(maxPlayersPatch, "=32", "=24")}},
                    {"apply", "a.ini", "1.patch", "2.patch"}, "",
                    "Error: Patch does not apply: 2.patch, line 5: not found in [Engine.GameInfo]: MaxPlayers=16 (the entry has "
                    "MaxPlayers=32, set by 1.patch, line 6)\n", 1}
        << QStringList{"1.patch", "2.patch", "a.ini"} << Files{{"a.ini", gameArchive()}};
    // The first patch is valid, yet nothing is reported or written for it: a parse error in a
    // later patch stops the whole command.
    QTest::newRow("apply: malformed patch")
        << ToolCase{{{"a.ini", gameArchive()}, {"1.patch", maxPlayersPatch}, {"2.patch", "inibale patch 1\n[S]\n"}},
                    {"apply", "a.ini", "1.patch", "2.patch"}, "",
                    "Error: Cannot parse 2.patch, line 2: a section before the first entry line\n", 1}
        << QStringList{"1.patch", "2.patch", "a.ini"} << Files{{"a.ini", gameArchive()}};
    QTest::newRow("apply: missing patch")
        << ToolCase{one, {"apply", "a.ini", "nope.patch"}, "", "Error: File not found: nope.patch\n", 1} << justA
        << Files{{"a.ini", gameArchive()}};
    // Without a patch, the one on standard input: here the null device, which holds none.
    QTest::newRow("apply: -o anywhere takes the next word, leaving the patch on standard input")
        << ToolCase{one, {"apply", "a.ini", "-o", "out.ini"}, "", "Error: Cannot parse -, line 1: expected \"inibale patch 1\"\n", 1}
        << justA << Files();
    QTest::newRow("apply: usage") << ToolCase{one, {"apply"}, "",
                                              "Error: Usage: inibale apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]\n", 1}
                                  << justA << Files();
}

void TestEditCommands::run()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

// Checks that diff and apply are inverse down to the byte. The modded archive covers a changed
// pair, an added value, a changed UTF-16 character, a removed entry and an added entry in one
// patch.
void TestEditCommands::diffThenApplyGivesTheModdedArchive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray modded = archive({{gameName, with(game, "bAdminCanPause=false", "bAdminCanPause=true") + "+ExtraTags=Fast\r\n"},
                                       {intName, with(localized, QByteArray("\xF6\0", 2), QByteArray("\xFC\0", 2))},
                                       {"..\\..\\UDKGame\\Config\\MyMod.ini", "[MyMod.Settings]\r\nEnabled=true\r\n"}});
    QVERIFY(createFiles(dir.path(), {{"game.ini", gameArchive()}, {"modded.ini", modded}}));
    const ToolResult diff = runTool(dir.path(), {"diff", "game.ini", "modded.ini", "-o", "mod.patch"});
    QCOMPARE(diff.err, QByteArray());
    // Exit code 1 is the successful outcome here, as the archives differ.
    QCOMPARE(diff.exitCode, 1);
    const ToolResult apply = runTool(dir.path(), {"apply", "game.ini", "mod.patch", "-o", "out.ini"});
    QCOMPARE(apply.err, QByteArray());
    QCOMPARE(apply.exitCode, 0);
    // Comparing whole files also covers entry order, line endings and the byte-order mark, which a
    // comparison of values would miss.
    QCOMPARE(readFile(dir.filePath("out.ini")), modded);
    const ToolResult again = runTool(dir.path(), {"apply", "out.ini", "mod.patch"});
    // The entry the patch removes is gone already: that part counts as in place, and says so.
    QCOMPARE(again.err, QByteArray("Warning: mod.patch, line 10: no entry ..\\..\\UDKGame\\Config\\DefaultEngine.ini to remove\n"
                                   "Warning: Patch already applied: mod.patch\n"));
    QCOMPARE(readFile(dir.filePath("out.ini")), modded);
}

void TestEditCommands::unwritableOutputKeepsTheArchive_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("set") << QStringList{"set", "a.ini", "0", "Engine.GameInfo", "MaxPlayers", "32", "-o", "out"};
    QTest::newRow("apply") << QStringList{"apply", "a.ini", "mod.patch", "-o", "out"};
}

void TestEditCommands::unwritableOutputKeepsTheArchive()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder where the output file is expected.
    QVERIFY(createFiles(dir.path(), {{"a.ini", gameArchive()}, {"mod.patch", maxPlayersPatch}, {"out/", ""}}));
    const ToolResult result = runTool(dir.path(), args);
    // Only the start is compared, because the reason in parentheses comes from the system and
    // varies.
    QVERIFY2(result.err.startsWith("Error: Cannot write output file: out ("), result.err.constData());
    // Empty output shows that neither command reports success before its file has been written.
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("a.ini")), gameArchive());
    // The listing must match exactly, so a leftover temporary file or a removed folder would also
    // fail the test.
    QCOMPARE(listTree(dir.path()), (QStringList{"a.ini", "mod.patch", "out/"}));
}

void TestEditCommands::largeAndEmptyEntriesPassUnchanged()
{
    // Unchanged contents are copied from the archive itself: small ones many at a time, ones
    // larger than that span on their own, empty ones not at all.
    QByteArray large(3 << 20, 'x');
    // Puts a digit at the start of each 4096-byte block of the 3 MiB entry. The digits run 0, 6,
    // 2, 8, 4 and repeat after 20480 bytes, so a block that is copied from a neighbouring position
    // shows up, which equal bytes would hide.
    for (int i = 0; i < large.size(); i += 4096)
        large[i] = char('0' + i % 10);
    const QList<QPair<QByteArray, QByteArray>> before{{"..\\Empty.ini", ""}, {"..\\Large.int", large}, {gameName, game},
                                                     {"..\\Small.ini", "[S]\nK=1\n"}, {"..\\Empty2.ini", ""}};
    QList<QPair<QByteArray, QByteArray>> after = before;
    // Index 3 is Small.ini in the list above; it must stay the entry named in the set command.
    // Large and empty entries lie on both sides of it, so contents before and after the change are
    // covered.
    after[3].second = "[S]\nK=2\n";
    for (const ArchiveBytes::Order order : {ArchiveBytes::Order::Big, ArchiveBytes::Order::Little}) {
        QTemporaryDir dir;
        QVERIFY(createFiles(dir.path(), {{"a.ini", archive(before, order)}}));
        const ToolResult result = runTool(dir.path(), {"set", "a.ini", "Small.ini", "S", "K", "2"});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.out, QByteArray("Set [S] K=2 in ..\\Small.ini (was 1)\n"));
        QCOMPARE(readFile(dir.filePath("a.ini")), archive(after, order));
    }
}

void TestEditCommands::fullDiskKeepsTheArchive()
{
    // The 300000-byte entry makes the archive larger than the file size limit used below, while
    // the patch touches just the small entry.
    const QByteArray big = archive({{gameName, game}, {"..\\Big.ini", QByteArray(300000, 'b')}});
    const Files files{{"a.ini", big}, {"mod.patch", maxPlayersPatch}};
#ifdef Q_OS_WIN
    // wine cannot fill a disk: replacing the archive fails instead because this process holds it.
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    // The hold lasts until the end of the function, so it covers the tool's run and also the
    // checks after it, which read the archive while it is held.
    ScopedFileHold cause(dir.filePath("a.ini"));
    QVERIFY(cause.isHeld());
    const ToolResult result = runTool(dir.path(), {"apply", "a.ini", "mod.patch"});
#else
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    RunLimits limits;
    // The limit applies to the tool's run alone, after the input files exist. At 100000 it is
    // below the size of Big.ini, so writing the new archive must fail partway.
    limits.fileSize = 100000;
    const ToolResult result = runTool(dir.path(), {"apply", "a.ini", "mod.patch"}, limits);
#endif
    QVERIFY2(result.err.startsWith("Error: Cannot write output file: a.ini ("), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("a.ini")), big);
    // A partly written file must not remain beside the untouched archive.
    QCOMPARE(listTree(dir.path()), (QStringList{"a.ini", "mod.patch"}));
}

// Provides main() with a core application and no GUI, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestEditCommands)
#include "tst_editcommands.moc"
