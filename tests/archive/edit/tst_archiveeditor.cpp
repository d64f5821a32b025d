/*
 * Loads small archives from memory, applies patches to them through ArchiveEditor and compares the
 * bytes written back with an archive built from the expected entries. Most tests are table-driven:
 * a _data function fills rows of patch text and expected outcome, and its partner loads, applies,
 * commits and compares for each row. The order is load, applyPatch one or more times, then commit,
 * after which the CoalescedFile holds the result. Patches that must fail are checked for the line
 * and reason they report, and for leaving the archive as it was. The last test goes the other way
 * and diffs two archives, checking which differences come back as warnings instead of patch parts.
 */
#include "archive/coalescedfile.h"
#include "archive/edit/archivediff.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/patch.h"
#include "common/archivebytes.h"
#include "common/archivetesting.h"
#include "common/sectionedbytes.h"

#include <QTest>

using ArchiveBytes::archive;
using ArchiveTesting::bytesOf;

namespace {

// The three sample contents differ on purpose: this one is 8-bit text with CRLF, the next 8-bit
// with LF, the third UTF-16LE with LF. Expected results below depend on which of them an edit
// touches or an added entry copies. This one ends in [UTGame.UTBot], so a pair added to that
// section lands at the very end of the text.
const QByteArray game = "[Engine.GameInfo]\r\nDefaultGame=UTGame.UTDeathmatch\r\nMaxPlayers=16\r\nbAdminCanPause=false\r\n"
                        "\r\n[UTGame.UTBot]\r\n+ExtraTags=Slow\r\n";
const QByteArray engine = "[Core.System]\nPaths=..\\Content\n";
// The length is given because the text holds zero bytes, at which a plain literal would be cut
// off: 2 bytes of byte-order mark and 4 characters of 2 bytes make 10.
const QByteArray unicode = QByteArray("\xFF\xFE[\0S\0]\0\n\0", 10);

// The order matters: DefaultGame.ini is the first .ini entry, so added .ini entries get CRLF,
// although DefaultEngine.ini uses LF.
QByteArray threeEntries()
{
    return archive({{"..\\..\\UDKGame\\Config\\DefaultGame.ini", game},
                    {"..\\..\\UDKGame\\Config\\DefaultEngine.ini", engine},
                    {"..\\..\\UDKGame\\Localization\\INT\\UDKGame.int", unicode}});
}

Patch parsed(const QByteArray &text)
{
    Patch patch;
    if (const Failure failure = PatchText::parse("inibale patch 1\n" + text, &patch))
        qWarning("%s", qPrintable(failure.cause()));
    return patch;
}

} // namespace

// Qt Test runs each private slot as a test, and calls the slot of the same name with _data first
// to fill its table. Renaming one of such a pair without the other leaves the test without its
// rows.
class TestArchiveEditor : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void entriesAndSectionsByThousands_data();
    void entriesAndSectionsByThousands();
    void doesNotApply_data();
    void doesNotApply();
    void patchesInOrderAndConflicts();
    void changedTextsBetweenPartsAreTheSame_data();
    void changedTextsBetweenPartsAreTheSame();
    void sectionedKeepsKindsOfUntouchedStrings();
    void diffWarnsWhatAPatchCannotCarry_data();
    void diffWarnsWhatAPatchCannotCarry();
};

// Each row gives a patch for the three sample entries, whether the editor must report it as
// applied already, and the whole list of entries expected afterwards, in order. That flag is true
// only when no part had anything left to do; one part that changes something makes it false.
void TestArchiveEditor::apply_data()
{
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<bool>("alreadyApplied");
    QTest::addColumn<QList<QPair<QByteArray, QByteArray>>>("entries");

    const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
    const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
    const QByteArray intName = "..\\..\\UDKGame\\Localization\\INT\\UDKGame.int";
    // Only the one value differs, so comparing with this also shows that the other lines and their
    // CRLF endings stay untouched.
    QByteArray changed = game;
    changed.replace("MaxPlayers=16", "MaxPlayers=32");
    QTest::newRow("change, entry named ignoring case")
        << QByteArray("=== ..\\..\\udkgame\\config\\defaultgame.ini\n[engine.gameinfo]\n DefaultGame=UTGame.UTDeathmatch\n"
                      "-MaxPlayers=16\n+MaxPlayers=32\n")
        << false << QList<QPair<QByteArray, QByteArray>>{{gameName, changed}, {engineName, engine}, {intName, unicode}};
    QTest::newRow("remove") << QByteArray("--- " + engineName + "\n") << false
                            << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {intName, unicode}};
    // The second removal finds the entry gone, which counts as in place and is no error. The first
    // did change the archive, so the patch as a whole is not reported as applied already.
    QTest::newRow("removed twice") << QByteArray("--- " + engineName + "\n--- " + engineName + "\n") << false
                                   << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {intName, unicode}};
    QTest::newRow("removed already") << QByteArray("--- ..\\Gone.ini\n") << true
                                     << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode}};
    // An added entry takes the encoding and line ending of the first entry of its extension.
    QTest::newRow("add an .ini: CRLF like DefaultGame.ini")
        << QByteArray("+++ ..\\..\\UDKGame\\Config\\MyMod.ini\n[A]\n+K=\xC3\xA9\n[B]\n+L=2\n") << false
        << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode},
                                                 {"..\\..\\UDKGame\\Config\\MyMod.ini", "[A]\r\nK=\xE9\r\n\r\n[B]\r\nL=2\r\n"}};
    // The patch is UTF-8, so the three bytes E6 97 A5 are the one character U+65E5, stored here as
    // E5 65. The entry is 18 bytes: 2 of byte-order mark and 8 characters of 2 bytes.
    QTest::newRow("add an .int: UTF-16LE with LF like UDKGame.int")
        << QByteArray("+++ ..\\..\\UDKGame\\Localization\\INT\\MyMod.int\n[T]\n+K=\xE6\x97\xA5\n") << false
        << QList<QPair<QByteArray, QByteArray>>{
               {gameName, game}, {engineName, engine}, {intName, unicode},
               {"..\\..\\UDKGame\\Localization\\INT\\MyMod.int", QByteArray("\xFF\xFE[\0T\0]\0\n\0K\0=\0\xE5\x65\n\0", 18)}};
    // No entry ends in .deu, so there is none to copy from and the defaults apply.
    QTest::newRow("add another extension: 8-bit and CRLF")
        << QByteArray("+++ ..\\X.deu\n[T]\n+K=1\n") << false
        << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode},
                                                 {"..\\X.deu", "[T]\r\nK=1\r\n"}};
    // The section is written [core.system] in the patch and [Core.System] in the entry: names of
    // sections match whatever their case, and the entry's LF endings do not count as a difference.
    QTest::newRow("added already: the entry holds exactly those pairs")
        << QByteArray("+++ " + engineName + "\n[core.system]\n+Paths=..\\Content\n") << true
        << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode}};
    // MaxPlayers=8 is nowhere in the entry, but the line that would replace it, MaxPlayers=16,
    // already stands after the context line, so the hunk counts as done.
    QTest::newRow("every part in place")
        << QByteArray("=== " + gameName + "\n[Engine.GameInfo]\n DefaultGame=UTGame.UTDeathmatch\n-MaxPlayers=8\n+MaxPlayers=16\n"
                      "--- ..\\Gone.ini\n")
        << true << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode}};
    // A part in place is no conflict: the others apply.
    QTest::newRow("some parts in place, some not")
        << QByteArray("=== " + gameName + "\n[UTGame.UTBot]\n++ExtraTags=Slow\n--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n")
        << false << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {intName, unicode}};
    QTest::newRow("an entry to remove that is gone, another that is there")
        << QByteArray("--- ..\\Gone.ini\n--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n") << false
        << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {intName, unicode}};
    // A file name alone is enough when one entry has it, and forward slashes and other case match
    // too.
    QTest::newRow("entries named as the command line names them")
        << QByteArray("=== defaultgame.ini\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n--- ../../udkgame/config/DefaultEngine.ini\n")
        << false << QList<QPair<QByteArray, QByteArray>>{{gameName, changed}, {intName, unicode}};
    // With no parts there is nothing left to do, hence true.
    QTest::newRow("an empty patch is applied already")
        << QByteArray() << true << QList<QPair<QByteArray, QByteArray>>{{gameName, game}, {engineName, engine}, {intName, unicode}};
}

void TestArchiveEditor::apply()
{
    QFETCH(QByteArray, patch);
    QFETCH(bool, alreadyApplied);
    using Entries = QList<QPair<QByteArray, QByteArray>>;
    // The alias is needed because the comma inside the type would split the macro's arguments. It
    // must name the same type the column was added with.
    QFETCH(Entries, entries);
    CoalescedFile file;
    QVERIFY(file.loadFromData(threeEntries()));
    ArchiveEditor editor(&file);
    // Starts as the opposite of what is expected, so an applyPatch that never sets it fails the
    // next comparison.
    bool applied = !alreadyApplied;
    QVERIFY2(editor.applyPatch(parsed(patch), &applied), qPrintable(editor.errorString()));
    QCOMPARE(applied, alreadyApplied);
    QVERIFY(editor.commit());
    // Compares the whole archive, so entries the patch does not name are checked as well, along
    // with their order.
    QCOMPARE(bytesOf(file), archive(entries));
}

// Entries are found by name as a patch removes and adds them, and sections as it appends them,
// many thousands in one patch.
void TestArchiveEditor::entriesAndSectionsByThousands_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("after");

    using Entries = QList<QPair<QByteArray, QByteArray>>;
    const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
    const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
    const QByteArray intName = "..\\..\\UDKGame\\Localization\\INT\\UDKGame.int";
    const Entries three{{gameName, game}, {engineName, engine}, {intName, unicode}};

    QByteArray patch;
    Entries added = three;
    // The patch and the expected entries are built side by side. The additions are expected after
    // the three sample entries, in patch order, with the CRLF of DefaultGame.ini.
    for (int i = 0; i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i);
        patch += "+++ ..\\Mod\\Added" + n + ".ini\n[S]\n+K=" + n + "\n";
        added.append({"..\\Mod\\Added" + n + ".ini", "[S]\r\nK=" + n + "\r\n"});
    }
    QTest::newRow("20,000 entries added") << archive(three) << patch << archive(added);
    QByteArray removal;
    for (int i = 0; i < 20000; ++i)
        removal += "--- ..\\Mod\\Added" + QByteArray::number(i) + ".ini\n";
    // The row above turned round: removing what it added must give the three entries back exactly.
    QTest::newRow("20,000 entries removed") << archive(added) << removal << archive(three);

    patch = "=== " + engineName + "\n";
    QByteArray sections = engine;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i);
        patch += "[S" + n + "]\n+K=" + n + "\n";
        // The leading line end makes a blank line before each new section, since the text before
        // it already ends in one. DefaultEngine.ini uses LF, so the additions do too.
        sections += "\n[S" + n + "]\nK=" + n + "\n";
    }
    QTest::newRow("20,000 sections added to one entry")
        << archive(three) << patch << archive({{gameName, game}, {engineName, sections}, {intName, unicode}});

    // The removal must be known to the lookup by name before the next part runs, or the addition
    // would fail because the entry exists. The new entry goes to the end, is spelled as in the
    // patch and takes CRLF from DefaultGame.ini.
    QTest::newRow("an entry removed, one of its name added")
        << archive(three) << QByteArray("--- " + engineName + "\n+++ ..\\..\\udkgame\\config\\defaultengine.ini\n[A]\n+K=1\n")
        << archive({{gameName, game}, {intName, unicode}, {"..\\..\\udkgame\\config\\defaultengine.ini", "[A]\r\nK=1\r\n"}});
    // X.ini and x.ini are one name when case is ignored. Once the first is gone, the same name
    // must lead to the second, which has moved from index 2 to index 1.
    QTest::newRow("of two entries of one name the first removed, the second changed")
        << archive({{"X.ini", "[S]\nK=1\n"}, {"Y.ini", "[S]\nK=0\n"}, {"x.ini", "[S]\nK=2\n"}})
        << QByteArray("--- X.ini\n=== X.ini\n[S]\n-K=2\n+K=3\n")
        << archive({{"Y.ini", "[S]\nK=0\n"}, {"x.ini", "[S]\nK=3\n"}});
}

void TestArchiveEditor::entriesAndSectionsByThousands()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, after);
    CoalescedFile file;
    QVERIFY(file.loadFromData(before));
    ArchiveEditor editor(&file);
    // Each row changes something, so the flag starts true and must come back false.
    bool applied = true;
    QVERIFY2(editor.applyPatch(parsed(patch), &applied), qPrintable(editor.errorString()));
    QVERIFY(!applied);
    QVERIFY(editor.commit());
    // QVERIFY reports only that the archives differ, without printing any of their bytes.
    QVERIFY(bytesOf(file) == after);
}

// The line is the one in the patch that could not be carried out, counted with the header that
// parsed() adds: the entry's line for a bad name, the section's line for a missing section, the
// pair's line for a pair not found.
void TestArchiveEditor::doesNotApply_data()
{
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
    QTest::newRow("no such entry") << QByteArray("=== ..\\Nope.ini\n[S]\n+K=1\n") << 2 << QStringLiteral("no entry ..\\Nope.ini");
    QTest::newRow("entry to add exists")
        << QByteArray("+++ " + gameName + "\n[S]\n+K=1\n") << 2 << QStringLiteral("entry exists: ") + QString::fromLatin1(gameName);
    QTest::newRow("line not found")
        << QByteArray("=== " + gameName + "\n[Engine.GameInfo]\n-MaxPlayers=8\n+MaxPlayers=32\n") << 4
        << QStringLiteral("not found in [Engine.GameInfo]: MaxPlayers=8 (the entry has MaxPlayers=16)");
    QTest::newRow("section not found") << QByteArray("=== " + gameName + "\n[Nope]\n-K=1\n+K=2\n") << 3
                                       << QStringLiteral("no section [Nope]");
    // All or nothing: the first part would apply, the second does not.
    QTest::newRow("a later part fails")
        << QByteArray("--- ..\\..\\UDKGame\\Config\\DefaultEngine.ini\n=== " + gameName + "\n[Engine.GameInfo]\n-X=1\n+X=2\n")
        << 5 << QStringLiteral("not found in [Engine.GameInfo]: X=1");
    // The short name fits the end of both names, ignoring case, so the editor refuses to choose
    // and lists both in archive order.
    QTest::newRow("a short name of two entries")
        << QByteArray("=== Config\\Default.ini\n[S]\n+K=1\n") << 2
        << QStringLiteral("Ambiguous entry name: Config\\Default.ini (2 entries: ..\\A\\Config\\Default.ini, "
                          "..\\B\\config\\default.ini)");
    // U+65E5 has no place in the 8-bit names of this archive, so the addition is refused when the
    // patch is applied and not left to fail at commit.
    QTest::newRow("a name the flat layout cannot hold")
        << QByteArray("+++ ..\\\xE6\x97\xA5.ini\n[S]\n+K=1\n") << 2
        << QStringLiteral("the name cannot be stored in this archive: ..\\\u65E5.ini");
}

void TestArchiveEditor::doesNotApply()
{
    QFETCH(QByteArray, patch);
    QFETCH(int, line);
    QFETCH(QString, reason);
    CoalescedFile file;
    const QByteArray twoDefaults = archive({{"..\\A\\Config\\Default.ini", "[S]\r\n"}, {"..\\B\\config\\default.ini", "[S]\r\n"}});
    // Only the patch with the short name contains "Default.ini"; "DefaultGame.ini" and
    // "DefaultEngine.ini" do not contain that text, so the other rows get the usual three entries.
    QVERIFY(file.loadFromData(patch.contains("Default.ini") ? twoDefaults : threeEntries()));
    ArchiveEditor editor(&file);
    bool applied = false;
    QVERIFY(!editor.applyPatch(parsed(patch), &applied));
    QCOMPARE(editor.errorLine(), line);
    QCOMPARE(editor.errorString(), reason);
    // Committing after a failed patch still succeeds and must write the archive unchanged, which
    // shows that no part of the failed patch was kept.
    QVERIFY(editor.commit());
    QCOMPARE(bytesOf(file), patch.contains("Default.ini") ? twoDefaults : threeEntries());
}

// One editor takes several patches before a single commit, and each sees what the earlier ones
// changed. Applying the first again is reported as applied already; a rival fails without undoing
// the others.
void TestArchiveEditor::patchesInOrderAndConflicts()
{
    CoalescedFile file;
    QVERIFY(file.loadFromData(threeEntries()));
    ArchiveEditor editor(&file);
    const QByteArray head = "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n[Engine.GameInfo]\n DefaultGame=UTGame.UTDeathmatch\n";
    const Patch first = parsed(head + "-MaxPlayers=16\n+MaxPlayers=32\n");
    // The first plus is the patch's mark for an added line, the second belongs to the key: the
    // line added is +ExtraTags=Fast.
    const Patch second = parsed("=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n[UTGame.UTBot]\n++ExtraTags=Fast\n");
    const Patch rival = parsed(head + "-MaxPlayers=16\n+MaxPlayers=24\n");
    bool applied = false;
    QVERIFY(editor.applyPatch(first, &applied));
    QVERIFY(!applied);
    QVERIFY(editor.applyPatch(second, &applied));
    QVERIFY(!applied);
    QVERIFY(editor.applyPatch(first, &applied));
    QVERIFY(applied);
    // Two patches that change the same pair differently: the second names the line it looked for.
    QVERIFY(!editor.applyPatch(rival, &applied));
    QCOMPARE(editor.errorLine(), 5);
    QCOMPARE(editor.errorString(), QStringLiteral("not found in [Engine.GameInfo]: MaxPlayers=16 (the entry has MaxPlayers=32)"));
    // Both accepted patches must be in the result, although the last call to applyPatch failed.
    QVERIFY(editor.commit());
    QByteArray expected = game;
    expected.replace("MaxPlayers=16", "MaxPlayers=32");
    expected += "+ExtraTags=Fast\r\n";
    QCOMPARE(bytesOf(file), archive({{"..\\..\\UDKGame\\Config\\DefaultGame.ini", expected},
                                     {"..\\..\\UDKGame\\Config\\DefaultEngine.ini", engine},
                                     {"..\\..\\UDKGame\\Localization\\INT\\UDKGame.int", unicode}}));
}

// Each row is an entry's raw content and the hunks to apply to it, chosen for texts whose bytes
// are hard to give back exactly: mixed or missing line endings and bytes that do not decode.
void TestArchiveEditor::changedTextsBetweenPartsAreTheSame_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("hunk");
    QTest::newRow("CRLF") << game << QByteArray("[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n+Added=1\n");
    QTest::newRow("LF, last line without ending") << QByteArray("[S]\nA=1\nB=2") << QByteArray("[S]\n+C=3\n");
    QTest::newRow("first ending LF, then CRLF") << QByteArray("[S]\nA=1\r\nB=2\r\n") << QByteArray("[T]\n+C=3\n");
    QTest::newRow("a lone CR") << QByteArray("[S]\r\nA=1\rx\r\n") << QByteArray("[S]\n+B=\xC3\xA9\n");
    // 0x81 and 0x8D stand for no character in Windows-1252, while the added euro sign, E2 82 AC in
    // the patch, does have a byte there.
    QTest::newRow("Windows-1252, unassigned bytes") << QByteArray("[S]\nA=\x81\x8D\n") << QByteArray("[S]\n+B=\xE2\x82\xAC\n");
    // After the byte-order mark, C3 opens a two-byte character that 28 cannot finish, so this line
    // has no valid decoding.
    QTest::newRow("UTF-8 with bytes that are not") << QByteArray("\xEF\xBB\xBF[S]\nA=\xC3\x28\n") << QByteArray("[S]\n+B=2\n");
    // 10 bytes of whole characters and one left over, 11 in all.
    QTest::newRow("UTF-16LE with an odd byte") << QByteArray("\xFF\xFE[\0S\0]\0\n\0x", 11) << QByteArray("[T]\n+K=\xE6\x97\xA5\n");
    // The new section's name is U+00FF U+00FE, which Windows-1252 stores as FF FE, the same bytes
    // that open a UTF-16LE text.
    QTest::newRow("Windows-1252, the characters of a byte-order mark")
        << QByteArray("[S]\nA=1\n") << QByteArray("[S]\n-A=1\n") + QByteArray("[\xC3\xBF\xC3\xBE]\n+B=2\n");
}

// Between the parts and patches of one call, a changed text is held in a smaller form: the text
// made of it again is the one the change left, lines, endings and the patch that set each line.
void TestArchiveEditor::changedTextsBetweenPartsAreTheSame()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, hunk);
    CoalescedFile file;
    QVERIFY(file.loadFromData(archive({{"A.ini", content}})));
    const Patch patch = parsed("=== A.ini\n" + hunk);
    // The expected text is made without the editor: the hunks are applied straight to one
    // EntryText that stays in memory throughout.
    EntryText expected = EntryText::fromFlat(content);
    TextEdit::Source source;
    // Index and name must match what the editor records for the first patch it is given, as the
    // loop at the end compares the patch index and line of every line.
    source.patch = 0;
    source.names = QStringList{QStringLiteral("a.patch")};
    for (const PatchHunk &part : patch.entries.at(0).hunks) {
        const Failure failure = TextEdit::applyHunk(&expected, part, nullptr, source);
        QVERIFY2(!failure, qPrintable(failure.what()));
    }
    ArchiveEditor editor(&file);
    bool applied = false;
    QVERIFY2(editor.applyPatch(patch, QStringLiteral("a.patch"), &applied), qPrintable(editor.errorString()));
    EntryText text;
    // Asked for before any commit, so this is the text the editor holds between patches.
    QVERIFY(editor.text(0, &text));
    QCOMPARE(text.toFlat(), expected.toFlat());
    QCOMPARE(text.encoding(), expected.encoding());
    QCOMPARE(text.usualEnding(), expected.usualEnding());
    // Checked before the loop, which counts by one text and reads the same index from the other.
    QCOMPARE(text.lineCount(), expected.lineCount());
    for (qsizetype i = 0; i < text.lineCount(); ++i) {
        QCOMPARE(text.line(i).text, expected.line(i).text);
        // Equal bytes are not enough: the stored form, role and patch origin of a line do not show
        // in toFlat.
        QCOMPARE(text.line(i).stored, expected.line(i).stored);
        QCOMPARE(text.line(i).ending, expected.line(i).ending);
        QCOMPARE(text.line(i).role, expected.line(i).role);
        QCOMPARE(text.line(i).patchIndex, expected.line(i).patchIndex);
        QCOMPARE(text.line(i).patchLine, expected.line(i).patchLine);
    }
}

void TestArchiveEditor::sectionedKeepsKindsOfUntouchedStrings()
{
    using namespace SectionedBytes;
    // Mostly Narrow strings, with Wide ones and every empty form among them.
    SectionedFile config{narrow(QStringLiteral("..\\..\\Game\\Config\\A.ini")), {}};
    // E and N both have empty values, but one is of the Empty kind and the other Narrow with no
    // characters. They are stored differently, so the comparison of bytes tells them apart.
    config.sections = {SectionedSection{narrow(QStringLiteral("S")),
                                        {pair(narrow(QStringLiteral("A")), narrow(QStringLiteral("1"))),
                                         pair(wide(QStringLiteral("W")), wide(QStringLiteral("x"))),
                                         pair(narrow(QStringLiteral("E")), empty()),
                                         pair(narrow(QStringLiteral("N")), narrow(QString()))}}};
    QList<SectionedFile> files{config};
    CoalescedFile file;
    QVERIFY(file.loadFromData(SectionedBytes::archive(files, Order::Little)));
    ArchiveEditor editor(&file);
    bool applied = false;
    // The doubled backslash leaves an escape in the patch text, which the parser turns into the
    // one character U+65E5. New stands before the context line A=1, so it is inserted ahead of
    // that pair.
    QVERIFY(editor.applyPatch(parsed("=== ..\\..\\Game\\Config\\A.ini\n[S]\n+New=\\u65E5\n A=1\n-W=x\n+W=y\n"), &applied));
    QVERIFY(editor.commit());
    // Added strings take the usual kinds (Narrow, or Wide where Narrow cannot hold them).
    files[0].sections[0].pairs.insert(0, pair(narrow(QStringLiteral("New")), wide(QStringLiteral("\u65E5"))));
    // W was at index 1 and is at 2 after the insertion. Only its text changes: the value stays
    // Wide, although y would fit Narrow.
    files[0].sections[0].pairs[2].value.text = QStringLiteral("y");
    QCOMPARE(bytesOf(file), SectionedBytes::archive(files, Order::Little));
}

// Each row has two archives, the exact warnings expected from their diff, and the number of
// entries the patch must have. Zero parts with a warning means that the archives differ only in
// ways a patch cannot express.
void TestArchiveEditor::diffWarnsWhatAPatchCannotCarry_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("updated");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<int>("parts");

    const QByteArray a = "..\\..\\Game\\Config\\A.ini";
    const QByteArray b = "..\\..\\Game\\Config\\B.ini";
    const QString an = QString::fromLatin1(a) + QLatin1String(": ");
    QTest::newRow("same") << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "[S]\nK=1\n"}}) << QStringList() << 0;
    QTest::newRow("comments and blank lines")
        << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "; new\n[S]\n\nK=1\n"}})
        << QStringList{an + QStringLiteral("comments or blank lines differ (a patch does not carry them)")} << 0;
    QTest::newRow("line endings") << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "[S]\r\nK=1\r\n"}})
                                  << QStringList{an + QStringLiteral("line endings differ (a patch does not carry them)")} << 0;
    QTest::newRow("encoding") << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "\xEF\xBB\xBF[S]\nK=1\n"}})
                              << QStringList{an + QStringLiteral("the encoding differs (a patch does not carry it)")} << 0;
    // The warning concerns the whole archive, so no entry name stands before its colon.
    QTest::newRow("layout") << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "[S]\nK=1\n"}}, ArchiveBytes::Order::Little)
                            << QStringList{QStringLiteral(": the layout differs (flat, big-endian against flat, little-endian; "
                                                          "a patch does not carry it)")}
                            << 0;
    // Both entries changed places, but only one is reported as moved.
    QTest::newRow("order of entries") << archive({{a, "x"}, {b, "y"}}) << archive({{b, "y"}, {a, "x"}})
                                      << QStringList{QString::fromLatin1(b)
                                                     + QStringLiteral(": stands elsewhere in the order of entries (a patch does not carry it)")}
                                      << 0;
    QTest::newRow("section inserted before another")
        << archive({{a, "[S]\nK=1\n"}}) << archive({{a, "[New]\nX=1\n[S]\nK=1\n"}})
        << QStringList() << 1;
    // The two [S] sections are alike in the old archive, so a patch cannot say which of them gets
    // L=2. The part is still made, and the warning tells that it may land in the other one.
    QTest::newRow("change in a section that occurs again alike")
        << archive({{a, "[S]\nK=1\n[S]\nK=1\n"}}) << archive({{a, "[S]\nK=1\n[S]\nK=1\nL=2\n"}})
        << QStringList{an + QStringLiteral("a change in [S] cannot be placed exactly")} << 1;
    // The added entry becomes a part with its pairs, while its comment is lost, hence one part and
    // one warning.
    QTest::newRow("entry added with a comment")
        << archive({{a, "[S]\r\nK=1\r\n"}}) << archive({{a, "[S]\r\nK=1\r\n"}, {b, "; mine\r\n[T]\r\nX=1\r\n"}})
        << QStringList{QString::fromLatin1(b) + QStringLiteral(": comments or blank lines differ (a patch does not carry them)")}
        << 1;
}

void TestArchiveEditor::diffWarnsWhatAPatchCannotCarry()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, updated);
    QFETCH(QStringList, warnings);
    QFETCH(int, parts);
    CoalescedFile oldFile, newFile;
    QVERIFY(oldFile.loadFromData(old));
    QVERIFY(newFile.loadFromData(updated));
    ArchiveDiff diff;
    // The result is true on failure, so the negation checks that the diff was made; warnings are
    // no failure.
    QVERIFY(!diffArchives(oldFile, newFile, TextDiff::Options(), &diff));
    QCOMPARE(diff.warnings, warnings);
    QCOMPARE(diff.patch.entries.size(), parts);
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code for the class, which is needed because Q_OBJECT is used in a source file
// and not a header.
QTEST_GUILESS_MAIN(TestArchiveEditor)
#include "tst_archiveeditor.moc"
