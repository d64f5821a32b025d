/*
 * Data-driven Qt test that parses a patch text, turns it round with PatchReverse and runs the
 * result through ArchiveEditor against an archive built in memory. Each row supplies the archive,
 * the patch and what should come out; the test body takes one row through parsing, reversing,
 * applying and committing, and stops early where the reverse is refused. The rows share no state,
 * since the patch, file and editor are built anew for each.
 */
#include "archive/coalescedfile.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/patch.h"
#include "archive/edit/patchreverse.h"
#include "common/archivebytes.h"
#include "common/archivetesting.h"

#include <QTest>

// Each patch's reverse applied to what the patch made: what it added goes, what it removed comes
// back, judged as a patch is (in place when already taken out, a conflict where the text changed
// since).

using ArchiveBytes::archive;
using ArchiveTesting::bytesOf;

namespace {

// Wraps the text as an archive with the single entry A.ini, the name the "=== A.ini" headers in
// the rows refer to.
QByteArray one(const QByteArray &content)
{
    return archive({{"A.ini", content}});
}

} // namespace

class TestPatchReverse : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two slots by name: the _data slot fills the table, then reverse() runs
    // once per row. Renaming one without the other breaks the pairing.
    void reverse_data();
    void reverse();
};

void TestPatchReverse::reverse_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("patch");
    // The archive afterwards; empty when the reverse does not apply.
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("takenOut");
    // Problems, else warnings, as "line <n>: <text>".
    QTest::addColumn<QStringList>("notes");

    QTest::newRow("a changed value goes back")
        << one("[S]\r\nK=1\r\nV=2\r\n") << QByteArray("=== A.ini\n[S]\n K=1\n-V=1\n+V=2\n")
        << one("[S]\r\nK=1\r\nV=1\r\n") << false << QStringList();
    // The patch text uses bare \n while the entry uses \r\n, and V=2 ends the entry without a line
    // break. After the reverse V=1 gets \r\n and W=1, now last, has no ending.
    QTest::newRow("a line that took another's place gives it back, with its ending")
        << one("[S]\r\nK=1\r\nV=2") << QByteArray("=== A.ini\n[S]\n K=1\n-V=1\n-W=1\n+V=2\n")
        << one("[S]\r\nK=1\r\nV=1\r\nW=1") << false << QStringList();
    QTest::newRow("a removed pair comes back after its context")
        << one("[S]\nA=1\nC=3\n") << QByteArray("=== A.ini\n[S]\n A=1\n-B=2\n C=3\n")
        << one("[S]\nA=1\nB=2\nC=3\n") << false << QStringList();
    // The first [S] is empty and the second holds B=1, so the expected bytes pin A=1 to the first
    // one rather than to the last.
    QTest::newRow("pairs a hunk took all of come back into the occurrence they left empty")
        << one("[S]\n\n[T]\nX=1\n\n[S]\nB=1\n") << QByteArray("=== A.ini\n[S]\n-A=1\n")
        << one("[S]\nA=1\n\n[T]\nX=1\n\n[S]\nB=1\n") << false << QStringList();
    QTest::newRow("+ lines go from the end of the last occurrence")
        << one("[S]\nA=1\n\n[T]\nX=1\n\n[S]\nA=1\nB=2\nC=3\n") << QByteArray("=== A.ini\n[S]\n+B=2\n+C=3\n")
        << one("[S]\nA=1\n\n[T]\nX=1\n\n[S]\nA=1\n") << false << QStringList();
    // B=2 is still present, but A=1 follows it, so it is not at the end where + lines are added.
    // The entry must stay byte for byte as it was.
    QTest::newRow("+ lines that no longer end the occurrence are taken out")
        << one("[S]\nB=2\nA=1\n") << QByteArray("=== A.ini\n[S]\n+B=2\n")
        << one("[S]\nB=2\nA=1\n") << true << QStringList();
    QTest::newRow("an appended section without pairs goes")
        << one("[S]\nA=1\n\n[T]\n") << QByteArray("=== A.ini\n[T]\n") << one("[S]\nA=1\n") << false << QStringList();
    QTest::newRow("an appended section goes with the blank line before it")
        << one("[S]\r\nA=1\r\n\r\n[New]\r\nK=V\r\n") << QByteArray("=== A.ini\n[New]\n+K=V\n")
        << one("[S]\r\nA=1\r\n") << false << QStringList();
    QTest::newRow("a section that holds more than the patch added stays")
        << one("[S]\nA=1\n\n[New]\nOwn=1\nK=V\n") << QByteArray("=== A.ini\n[New]\n+K=V\n")
        << one("[S]\nA=1\n\n[New]\nOwn=1\n") << false << QStringList();
    QTest::newRow("inserted sections go, the blank lines that stood there come back")
        << one("[A]\nX=1\n\n[New]\nN=1\n\n[B]\nY=1\n")
        << QByteArray("=== A.ini\n@ after [A]\n X=1\n-\n-\n+\n+[New]\n+N=1\n+\n@ before [B]\n Y=1\n")
        << one("[A]\nX=1\n\n\n[B]\nY=1\n") << false << QStringList();
    QTest::newRow("a removed section comes back with its comment")
        << one("[A]\nX=1\n\n[B]\nY=1\n")
        << QByteArray("=== A.ini\n@ after [A]\n X=1\n-\n-[Old]\n-; kept\n-O=1\n-\n+\n@ before [B]\n Y=1\n")
        << one("[A]\nX=1\n\n[Old]\n; kept\nO=1\n\n[B]\nY=1\n") << false << QStringList();
    QTest::newRow("a run at the end of the entry")
        << one("[A]\nX=1\n\n[A]\nX=2\n")
        << QByteArray("=== A.ini\n@ after [A]\n X=1\n+\n+[A]\n+X=2\n@ at the end\n")
        << one("[A]\nX=1\n") << false << QStringList();
    // The run quotes X=1 as its anchor while the target holds X=2, because the first hunk changed
    // that line. The run must still be found, and without a warning.
    QTest::newRow("a run whose anchor another hunk changed")
        << one("[A]\nX=2\n\n[B]\nY=1\n")
        << QByteArray("=== A.ini\n[A]\n-X=1\n+X=2\n@ after [A]\n X=1\n-\n-[Old]\n-O=1\n-\n+\n@ before [B]\n Y=1\n")
        << one("[A]\nX=1\n\n[Old]\nO=1\n\n[B]\nY=1\n") << false << QStringList();
    QTest::newRow("a run taken out already")
        << one("[A]\nX=1\n\n[Old]\nO=1\n\n[B]\nY=1\n")
        << QByteArray("=== A.ini\n@ after [A]\n X=1\n-\n-[Old]\n-O=1\n-\n+\n@ before [B]\n Y=1\n")
        << one("[A]\nX=1\n\n[Old]\nO=1\n\n[B]\nY=1\n") << true << QStringList();
    QTest::newRow("a run whose lines changed since")
        << one("[A]\nX=1\n\n[New]\nN=2\n\n[B]\nY=1\n")
        << QByteArray("=== A.ini\n@ after [A]\n X=1\n-\n+\n+[New]\n+N=1\n+\n@ before [B]\n Y=1\n") << QByteArray()
        << false << QStringList{QStringLiteral("line 3: the lines of the run do not stand between [A] and [B]")};
    QTest::newRow("an added entry goes")
        << archive({{"A.ini", "[S]\nA=1\n"}, {"New.ini", "[X]\r\nY=1\r\n\r\n[Z]\r\nW=1\r\n"}})
        << QByteArray("+++ New.ini\n[X]\n+Y=1\n[Z]\n+W=1\n") << one("[S]\nA=1\n") << false << QStringList();
    QTest::newRow("an added entry that changed since stays")
        << archive({{"A.ini", "[S]\nA=1\n"}, {"New.ini", "[X]\r\nY=2\r\n"}}) << QByteArray("+++ New.ini\n[X]\n+Y=1\n")
        << QByteArray() << false << QStringList{QStringLiteral("line 2: New.ini holds other than the patch added")};
    QTest::newRow("an added entry that is gone is taken out")
        << one("[S]\nA=1\n") << QByteArray("+++ New.ini\n[X]\n+Y=1\n") << one("[S]\nA=1\n") << true << QStringList();
    // V went from 1 to 2 to 3, so the second part has to be undone first: 3 to 2, then 2 to 1. In
    // the forward order the first part would look for V=2 and meet V=3.
    QTest::newRow("the parts of a patch last first")
        << one("[S]\nV=3\n") << QByteArray("=== A.ini\n[S]\n-V=1\n+V=2\n=== A.ini\n[S]\n-V=2\n+V=3\n")
        << one("[S]\nV=1\n") << false << QStringList();
    QTest::newRow("a context that changed since")
        << one("[S]\nK=9\nV=2\n") << QByteArray("=== A.ini\n[S]\n K=1\n-V=1\n+V=2\n") << one("[S]\nK=9\nV=1\n") << false
        << QStringList{QStringLiteral("line 4: context changed: K=1 is now K=9")};
    QTest::newRow("partly taken out: the rest goes")
        << one("[S]\nV=1\nW=2\n") << QByteArray("=== A.ini\n[S]\n-V=1\n+V=2\n[S]\n-W=1\n+W=2\n") << one("[S]\nV=1\nW=1\n") << false
        << QStringList{QStringLiteral("line 3: already in place")};
    // One entry removal refuses the whole patch, the reversible +B=1 included, and both --- lines
    // are reported, not just the first.
    QTest::newRow("an entry to remove cannot be reversed")
        << one("[S]\nA=1\n") << QByteArray("=== A.ini\n[S]\n+B=1\n--- B.ini\n--- C.ini\n") << QByteArray() << false
        << QStringList{QStringLiteral("line 5: cannot be reversed"), QStringLiteral("line 6: cannot be reversed")};
}

void TestPatchReverse::reverse()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, expected);
    QFETCH(bool, takenOut);
    QFETCH(QStringList, notes);
    Patch forward;
    const Failure failure = PatchText::parse("inibale patch 1\n" + patch, &forward);
    QVERIFY2(!failure, qPrintable(failure.cause()));
    Patch reversed;
    QList<int> unreversible;
    QStringList said;
    // Refused before any archive is loaded. The line numbers are put into the same "line <n>:
    // <text>" form as the editor's notes, so that one column serves both outcomes.
    if (!PatchReverse::reverse(forward, &reversed, &unreversible)) {
        for (int line : std::as_const(unreversible))
            said.append(QStringLiteral("line %1: cannot be reversed").arg(line));
        QCOMPARE(said, notes);
        QVERIFY(expected.isEmpty());
        return;
    }
    CoalescedFile file;
    QVERIFY(file.loadFromData(target));
    ArchiveEditor editor(&file);
    bool alreadyApplied = false;
    const bool applied = editor.applyPatch(reversed, QStringLiteral("p.patch"), &alreadyApplied);
    // Warnings come before notes, and the list comparison is sensitive to order, so a row
    // expecting both must list them that way.
    for (const ArchiveEditor::PatchNote &note : applied ? editor.warnings() + editor.notes() : editor.problems())
        said.append(QStringLiteral("line %1: %2").arg(note.line).arg(note.text));
    QCOMPARE(said, notes);
    // An empty expected array stands for refusal, so a row cannot use it to mean an archive with
    // nothing in it.
    QCOMPARE(applied, !expected.isEmpty());
    if (!applied)
        return;
    QCOMPARE(alreadyApplied, takenOut);
    // The bytes are read from file, not from the editor, so the commit has to come before the
    // comparison.
    QVERIFY(editor.commit());
    QCOMPARE(bytesOf(file), expected);
}

// Supplies main() without needing a GUI. The .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPatchReverse)
#include "tst_patchreverse.moc"
