/*
 * Checks that patch text becomes a Patch and that a Patch becomes the same text again.
 * PatchText::parse() fills a tree of entries, hunks and lines, or returns a failure that carries a
 * line and a cause; PatchText::render() goes the other way. Hand-written texts are parsed and the
 * tree is inspected field by field, and some are rendered and parsed once more to compare.
 * canWrite() is checked apart, for lines whose written form would be read as something else. The
 * tests share no state; a function ending in _data fills the rows of the test whose name it
 * extends.
 */
#include "archive/edit/patch.h"

#include <QTest>

class TestPatchText : public QObject
{
    Q_OBJECT

private slots:
    void parsesEveryPart();
    void parsesRunsOfSections();
    void acceptsByteOrderMarkAndCrlf();
    void malformed_data();
    void malformed();
    void renderReadsBack();
    void linesThatCannotBeWritten_data();
    void linesThatCannotBeWritten();
};

// Puts the three kinds of entry into one patch, so it also shows that a new entry line ends the
// entry before it.
void TestPatchText::parsesEveryPart()
{
    const QByteArray text = "inibale patch 1\n"
                            "# a comment\n"
                            "=== ..\\..\\UDKGame\\Config\\DefaultGame.ini\n"
                            "[Engine.GameInfo]\n"
                            " DefaultGame=UTGame.UTDeathmatch\n"
                            "-MaxPlayers=16\n"
                            "+MaxPlayers=32\n"
                            "\n"
                            "[UTGame.UTBot]\n"
                            "++ExtraTags=Fast\n"
                            "+++ ..\\..\\UDKGame\\Config\\MyMod.ini\n"
                            "[MyMod.Settings]\n"
                            "+Enabled=true\n"
                            "--- ..\\..\\UDKGame\\Config\\Unused.ini\n";
    Patch patch;
    const Failure failure = PatchText::parse(text, &patch);
    QVERIFY2(!failure, qPrintable(failure.cause()));
    QCOMPARE(patch.entries.size(), 3);
    const PatchEntry &change = patch.entries.at(0);
    QCOMPARE(change.action, PatchEntry::Action::Change);
    QCOMPARE(change.name, QStringLiteral("..\\..\\UDKGame\\Config\\DefaultGame.ini"));
    // Line numbers count from 1 over the whole patch, header and comment included, so the === line
    // after them is 3.
    QCOMPARE(change.lineNumber, 3);
    QCOMPARE(change.hunks.size(), 2);
    QCOMPARE(change.hunks.at(0).section, QStringLiteral("Engine.GameInfo"));
    // The context, - and + lines make three; the blank line that follows them in the patch adds
    // none.
    QCOMPARE(change.hunks.at(0).lines.size(), 3);
    QCOMPARE(change.hunks.at(0).lines.at(1).op, PatchLine::Op::Remove);
    // The text is what follows the one op character, so it can be compared with a line of the
    // entry directly.
    QCOMPARE(change.hunks.at(0).lines.at(1).text, QStringLiteral("MaxPlayers=16"));
    QCOMPARE(change.hunks.at(0).lines.at(1).lineNumber, 6);
    // "++ExtraTags" adds a pair whose key is "+ExtraTags".
    QCOMPARE(change.hunks.at(1).lines.at(0).op, PatchLine::Op::Add);
    QCOMPARE(change.hunks.at(1).lines.at(0).text, QStringLiteral("+ExtraTags=Fast"));
    // The hunk for UTGame.UTBot has neither a context nor a - line, which is what addsOnly() asks
    // for. Such a hunk names no line to stand beside.
    QVERIFY(change.hunks.at(1).addsOnly());
    QCOMPARE(patch.entries.at(1).action, PatchEntry::Action::Add);
    QCOMPARE(patch.entries.at(1).hunks.at(0).lines.at(0).text, QStringLiteral("Enabled=true"));
    QCOMPARE(patch.entries.at(2).action, PatchEntry::Action::Remove);
    QCOMPARE(patch.entries.at(2).name, QStringLiteral("..\\..\\UDKGame\\Config\\Unused.ini"));
}

// Mixes one hunk of pairs with three runs of sections: one between two anchors, one from the start
// and one up to the end. A run opens with "@ after" or "@ at the start" and closes with "@ before"
// or "@ at the end".
void TestPatchText::parsesRunsOfSections()
{
    const QByteArray text = "inibale patch 1\n"
                            "=== Levels.ini\n"
                            "[Map.Dock]\n"
                            "-NextMap=Tower\n"
                            "+NextMap=DLC1\n"
                            "@ after [Map.Dock]\n"
                            " MapName=Dock\n"
                            " NextMap=Tower\n"
                            "-[Map.Old]\n"
                            "-MapName=Old\n"
                            "+\n"
                            "+; new maps\n"
                            "+[Map.DLC1]\n"
                            "++Paths=x\n"
                            "@ before [Credits]\n"
                            " Movie=Credits.bik\n"
                            "@ at the start\n"
                            "+[Intro]\n"
                            "@ before [Map.Dock]\n"
                            " MapName=Dock\n"
                            " NextMap=Tower\n"
                            "@ after [Credits]\n"
                            " Movie=Credits.bik\n"
                            "-[Epilogue]\n"
                            "@ at the end\n";
    Patch patch;
    const Failure failure = PatchText::parse(text, &patch);
    QVERIFY2(!failure, qPrintable(QString::number(failure.line()) + failure.cause()));
    QCOMPARE(patch.entries.size(), 1);
    const QList<PatchHunk> &hunks = patch.entries.at(0).hunks;
    // The opening and closing @ lines belong to one hunk, so the seven headings in this entry (one
    // [Section] and six @ lines) give 1 + 3 hunks.
    QCOMPARE(hunks.size(), 4);
    QVERIFY(!hunks.at(0).isSections());
    const PatchHunk &run = hunks.at(1);
    QVERIFY(run.isSections());
    QVERIFY(!run.addsOnly());
    // A run takes its section name from the anchor before it. The run from the start has none, so
    // there the anchor after it gives the name, as hunks.at(2) shows below.
    QCOMPARE(run.section, QStringLiteral("Map.Dock"));
    QCOMPARE(run.lineNumber, 6);
    QVERIFY(run.after.exists);
    QCOMPARE(run.after.sectionLine, QStringLiteral("[Map.Dock]"));
    // The context lines directly under "@ after" are the anchor's pairs; they are kept apart from
    // run.lines, which holds just what the run removes and adds.
    QCOMPARE(run.after.pairs.size(), 2);
    QCOMPARE(run.after.pairs.at(1).text, QStringLiteral("NextMap=Tower"));
    QCOMPARE(run.after.pairs.at(1).lineNumber, 8);
    QCOMPARE(run.lines.size(), 6);
    QCOMPARE(run.lines.at(0).op, PatchLine::Op::Remove);
    QCOMPARE(run.lines.at(0).text, QStringLiteral("[Map.Old]"));
    // "+" alone is a blank line, and any line may stand there: comments, sections, pairs.
    QCOMPARE(run.lines.at(2).op, PatchLine::Op::Add);
    QCOMPARE(run.lines.at(2).text, QString());
    QCOMPARE(run.lines.at(3).text, QStringLiteral("; new maps"));
    QCOMPARE(run.lines.at(5).text, QStringLiteral("+Paths=x"));
    QCOMPARE(run.before.sectionLine, QStringLiteral("[Credits]"));
    QCOMPARE(run.before.lineNumber, 15);
    QCOMPARE(run.before.pairs.size(), 1);
    // "@ at the start" and "@ at the end" leave their anchor with exists false, which tells the
    // edge of the entry from a section.
    QVERIFY(!hunks.at(2).after.exists);
    QCOMPARE(hunks.at(2).section, QStringLiteral("Map.Dock"));
    QVERIFY(hunks.at(2).before.exists);
    QVERIFY(hunks.at(3).after.exists);
    QVERIFY(!hunks.at(3).before.exists);
    // Written back, the patch reads the same.
    Patch again;
    QVERIFY(!PatchText::parse(PatchText::render(patch), &again));
    QCOMPARE(PatchText::render(again), PatchText::render(patch));
    // Comparing with the input is stricter than comparing two renders: a line that render()
    // dropped would be absent from both renders and go unnoticed.
    QCOMPARE(PatchText::render(again), text);
}

// The mark must be skipped before the first line is compared with the header, and the CR of each
// CRLF must not end up in names or values.
void TestPatchText::acceptsByteOrderMarkAndCrlf()
{
    Patch patch;
    // The hex escape \xBF ends by itself before the "i", which is no hex digit. \xC3\xA9 is the
    // UTF-8 form of U+00E9.
    QVERIFY(!PatchText::parse("\xEF\xBB\xBFinibale patch 1\r\n=== A.ini\r\n[S]\r\n-K=\xC3\xA9\r\n", &patch));
    QCOMPARE(patch.entries.at(0).name, QStringLiteral("A.ini"));
    QCOMPARE(patch.entries.at(0).hunks.at(0).lines.at(0).text, QStringLiteral("K=\u00e9"));
}

// Each row gives a text, the line the failure must name, counted from 1, and the exact cause. The
// causes are compared whole, so rewording one in the parser means changing it here too.
void TestPatchText::malformed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QString header = QStringLiteral("expected \"inibale patch 1\"");
    QTest::newRow("empty") << QByteArray() << 1 << header;
    QTest::newRow("another first line") << QByteArray("inibale patch 2\n") << 1 << header;
    // Comments are allowed after the header but not ahead of it.
    QTest::newRow("first line after a comment") << QByteArray("# x\ninibale patch 1\n") << 1 << header;
    QTest::newRow("section before an entry")
        << QByteArray("inibale patch 1\n[S]\n") << 2 << QStringLiteral("a section before the first entry line");
    QTest::newRow("change before an entry")
        << QByteArray("inibale patch 1\n+K=V\n") << 2 << QStringLiteral("a change line before the first entry line");
    QTest::newRow("change before a section")
        << QByteArray("inibale patch 1\n=== A.ini\n K=V\n") << 3 << QStringLiteral("a change line before the first [Section]");
    QTest::newRow("unknown line")
        << QByteArray("inibale patch 1\n=== A.ini\n[S]\nK=V\n") << 4
        << QStringLiteral("a line must begin with a space, -, +, [, @, #, ===, +++ or ---");
    // The space after === is part of the marker; without it the line falls through to the message
    // for unknown lines.
    QTest::newRow("entry line without its space")
        << QByteArray("inibale patch 1\n===A.ini\n") << 2
        << QStringLiteral("a line must begin with a space, -, +, [, @, #, ===, +++ or ---");
    QTest::newRow("section not closed")
        << QByteArray("inibale patch 1\n=== A.ini\n[S\n") << 3 << QStringLiteral("a section line must end in ]");
    QTest::newRow("section closed before trailing text")
        << QByteArray("inibale patch 1\n=== A.ini\n[S] x\n") << 3 << QStringLiteral("a section line must end in ]");
    QTest::newRow("context line under +++")
        << QByteArray("inibale patch 1\n+++ A.ini\n[S]\n K=V\n") << 4
        << QStringLiteral("an entry to add holds only sections and + lines");
    QTest::newRow("- line under +++")
        << QByteArray("inibale patch 1\n+++ A.ini\n[S]\n+K=V\n-K=W\n") << 5
        << QStringLiteral("an entry to add holds only sections and + lines");
    QTest::newRow("section under ---")
        << QByteArray("inibale patch 1\n--- A.ini\n[S]\n") << 3 << QStringLiteral("an entry to remove holds no sections");
    QTest::newRow("not a pair") << QByteArray("inibale patch 1\n=== A.ini\n[S]\n+Key\n") << 4
                                << QStringLiteral("expected Key=Value");
    const QString unclosed = QStringLiteral("a run of sections ends in \"@ before [Section]\" or \"@ at the end\"");
    QTest::newRow("run not closed at the end")
        << QByteArray("inibale patch 1\n=== A.ini\n@ after [S]\n K=V\n-[T]\n") << 3 << unclosed;
    QTest::newRow("run not closed before a section")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n+[T]\n[S]\n") << 5 << unclosed;
    QTest::newRow("run not closed before an entry")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n+[T]\n=== B.ini\n") << 5 << unclosed;
    QTest::newRow("run closed without being opened")
        << QByteArray("inibale patch 1\n=== A.ini\n@ before [S]\n") << 3
        << QStringLiteral("\"@ before\" and \"@ at the end\" close a run of sections that \"@ after\" or \"@ at the start\" opened");
    // The section name must stand in brackets, as in "@ after [S]".
    QTest::newRow("unknown @ line")
        << QByteArray("inibale patch 1\n=== A.ini\n@ after S\n") << 3
        << QStringLiteral("expected \"@ after [Section]\", \"@ before [Section]\", \"@ at the start\" or \"@ at the end\"");
    QTest::newRow("run under +++")
        << QByteArray("inibale patch 1\n+++ A.ini\n@ at the start\n") << 3
        << QStringLiteral("only an entry to change (===) holds a run of sections");
    QTest::newRow("run before an entry")
        << QByteArray("inibale patch 1\n@ at the start\n") << 2 << QStringLiteral("a run of sections before the first entry line");
    // Once the run has its first - or + line, the anchor before it is complete and a context line
    // has no place until "@ before".
    QTest::newRow("context line among the run's lines")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n+[T]\n K=V\n") << 5
        << QStringLiteral("a run of sections holds - and + lines; its anchors hold the \" \" lines");
    // The edges of an entry are not sections, so there are no pairs that could identify them.
    QTest::newRow("pair lines of the start")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n K=V\n") << 4
        << QStringLiteral("the start and the end of an entry hold no pair lines");
    QTest::newRow("an anchor line that is no pair")
        << QByteArray("inibale patch 1\n=== A.ini\n@ after [S]\n K\n") << 4 << QStringLiteral("expected Key=Value");
    QTest::newRow("removed lines begin with a pair")
        << QByteArray("inibale patch 1\n=== A.ini\n@ after [S]\n-K=V\n") << 4
        << QStringLiteral("the pair lines a run removes follow the section line of their occurrence");
    QTest::newRow("removed lines begin with a blank line and a pair")
        << QByteArray("inibale patch 1\n=== A.ini\n@ after [S]\n-\n-; note\n-K=V\n") << 6
        << QStringLiteral("the pair lines a run removes follow the section line of their occurrence");
    QTest::newRow("a line after the end")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n+[T]\n@ at the end\n+[U]\n") << 6
        << QStringLiteral("a change line after \"@ at the end\"");
    // After "@ before" only the anchor's context lines may follow; a further change needs a run of
    // its own.
    QTest::newRow("+ line after @ before")
        << QByteArray("inibale patch 1\n=== A.ini\n@ at the start\n+[T]\n@ before [U]\n+[V]\n") << 6
        << QStringLiteral("a - or + line after \"@ before\" belongs to a run that an \"@ after\" opens");
    // The byte 0xF6 does not occur in UTF-8. The line that holds it is named, not just the text as
    // a whole.
    QTest::newRow("not UTF-8") << QByteArray("inibale patch 1\n=== A.ini\n[S]\n+K=M\xF6\n") << 4
                               << QStringLiteral("not UTF-8 text");
}

// what() is the same general message for every row, while line() and cause() tell them apart.
void TestPatchText::malformed()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);
    Patch patch;
    const Failure failure = PatchText::parse(text, &patch);
    QVERIFY(failure);
    QCOMPARE(failure.what(), ParseFailure::cannotParse());
    QCOMPARE(failure.line(), line);
    QCOMPARE(failure.cause(), reason);
    // Parsing is all or nothing: entries read before the bad line must not reach the caller, who
    // could otherwise apply half a patch.
    QVERIFY(patch.entries.isEmpty());
}

// Starts from a Patch built in code rather than from text, so render() is checked against literal
// bytes and not merely against parse().
void TestPatchText::renderReadsBack()
{
    Patch patch;
    PatchHunk hunk;
    hunk.section = QStringLiteral("Engine.GameInfo");
    // The line numbers are 0 because these lines were read from no text, and the rendered bytes do
    // not depend on them. The - and + in the texts belong to the keys.
    hunk.lines = {{PatchLine::Op::Context, QStringLiteral("A=1"), 0},
                  {PatchLine::Op::Remove, QStringLiteral("-Paths=\u65E5"), 0},
                  {PatchLine::Op::Add, QStringLiteral("+Paths=x"), 0}};
    patch.entries = {{PatchEntry::Action::Change, QStringLiteral("..\\A.ini"), 0, {hunk}},
                     {PatchEntry::Action::Remove, QStringLiteral("..\\B.ini"), 0, {}}};
    const QByteArray text = PatchText::render(patch);
    // Op and key prefix stand side by side: Remove with "-Paths" gives "--Paths". It cannot be
    // taken for an entry line, which needs three dashes and a space. The output is UTF-8, so
    // U+65E5 becomes E6 97 A5.
    QCOMPARE(text, QByteArray("inibale patch 1\n=== ..\\A.ini\n[Engine.GameInfo]\n A=1\n--Paths=\xE6\x97\xA5\n++Paths=x\n"
                              "--- ..\\B.ini\n"));
    Patch back;
    QVERIFY(!PatchText::parse(text, &back));
    QCOMPARE(back.entries.at(0).hunks.at(0).lines.at(1).text, QStringLiteral("-Paths=\u65E5"));
    QCOMPARE(back.entries.at(1).action, PatchEntry::Action::Remove);

    // A name that ends in a CR of its own (a CR CR LF line in a patch) survives being written.
    const QByteArray crName("inibale patch 1\r\n--- ..\\C.ini\r\r\n");
    QVERIFY(!PatchText::parse(crName, &back));
    QCOMPARE(back.entries.at(0).name, QStringLiteral("..\\C.ini\r"));
    Patch again;
    // Written with a bare LF, the name's own CR would join it to form a CRLF and be lost on
    // reading, so render() has to prevent that.
    QVERIFY(!PatchText::parse(PatchText::render(back), &again));
    QCOMPARE(again.entries.at(0).name, back.entries.at(0).name);
}

// A line is writable when its op character followed by its text reads back as the same op and
// text.
void TestPatchText::linesThatCannotBeWritten_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("writable");
    QTest::newRow("plain") << int(PatchLine::Op::Add) << QStringLiteral("K=V") << true;
    // Op and text join to "+++ K=V", which would open an entry to add named "K=V". The next row is
    // the same with "---".
    QTest::newRow("reads as +++") << int(PatchLine::Op::Add) << QStringLiteral("++ K=V") << false;
    QTest::newRow("reads as ---") << int(PatchLine::Op::Remove) << QStringLiteral("-- K=V") << false;
    // The op of a context line is a space, so " == K=V" cannot begin with an entry marker.
    QTest::newRow("context is never an entry line") << int(PatchLine::Op::Context) << QStringLiteral("== K=V") << true;
    // Followed by a line feed, the CR would be read as part of the line ending and the value would
    // come back without it.
    QTest::newRow("CR at the end reads as CRLF") << int(PatchLine::Op::Add) << QStringLiteral("K=V\r") << false;
}

void TestPatchText::linesThatCannotBeWritten()
{
    QFETCH(int, op);
    QFETCH(QString, text);
    QFETCH(bool, writable);
    QCOMPARE(PatchText::canWrite(PatchLine::Op(op), text), writable);
}

// Runs the tests on a QCoreApplication, without a GUI. The .moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestPatchText)
#include "tst_patchtext.moc"
