/*
 * Checks edits to the text of an archive entry: hunks of pairs, runs of whole sections, single
 * values, and the comparison of two texts. Bytes or a SectionedFile become an EntryText, TextEdit
 * changes it, and toFlat() or toSectioned() turns it back to be compared with the expected result.
 * Runs need a fixed order, which applyAll() keeps: locate them in the unchanged text, mark them,
 * apply the hunks of pairs, then replace the runs. setStoredValue() and
 * ArchiveText::sectionedValues() work without making the text and are measured against the route
 * through it. Refused hunks and values must leave the text as it was.
 */
#include "archive/coalescedfile.h"
#include "archive/edit/archivetext.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"
#include "archive/edit/textdiff.h"
#include "archive/edit/textedit.h"
#include "common/sectionedbytes.h"
#include "common/sectionedtesting.h"

#include <QTest>

namespace {

// A hunk written as a patch writes it: "[Section]" then one line per change.
PatchHunk hunk(const QString &section, const QStringList &lines)
{
    PatchHunk result;
    result.section = section;
    result.lineNumber = 1;
    int number = 2;
    for (const QString &line : lines) {
        // front() needs a non-empty string, so a line must hold at least its op character.
        // Whatever is neither a space nor a dash is taken as an addition.
        const QChar op = line.front();
        const PatchLine::Op kind = op == u' ' ? PatchLine::Op::Context : op == u'-' ? PatchLine::Op::Remove : PatchLine::Op::Add;
        // Just the first character is cut off: "++Tags=x" adds a pair whose key is "+Tags".
        result.lines.append({kind, line.mid(1), number++});
    }
    return result;
}

// The hunks of a patch of one entry, "=== A.ini" and the lines given.
QList<PatchHunk> hunksOf(const QByteArray &lines)
{
    Patch patch;
    const Failure failure = PatchText::parse("inibale patch 1\n=== A.ini\n" + lines, &patch);
    // A bad patch is only logged here. A failed parse leaves no entries, value(0) then yields a
    // default entry, and the caller notices through its check for an empty list.
    if (failure || patch.entries.size() != 1)
        qWarning("line %d: %s", failure.line(), qPrintable(failure.cause()));
    return patch.entries.value(0).hunks;
}

// The three steps of an entry's change: runs found first, hunks of pairs in order, runs replaced.
Failure applyAll(EntryText *text, const QList<PatchHunk> &hunks)
{
    // The outline is taken once, from the text before any change, and serves the search for every
    // run.
    const TextEdit::Outline outline = TextEdit::outline(*text);
    QList<TextEdit::RunPlace> places;
    QList<const PatchHunk *> runs;
    for (const PatchHunk &hunk : hunks) {
        if (!hunk.isSections())
            continue;
        TextEdit::RunPlace place;
        // A run that is not found ends the work before the text has been touched. The later steps
        // may return with part of the changes made.
        if (const Failure notFound = TextEdit::locateRun(*text, outline, hunk, &place))
            return notFound;
        // places and runs grow in step, one of each per run and in patch order. runs points into
        // hunks, which must therefore outlive it.
        places.append(place);
        runs.append(&hunk);
    }
    // The marks keep hold of the places while the hunks of pairs add and remove lines; line
    // positions noted earlier would shift.
    TextEdit::markRuns(text, places);
    for (const PatchHunk &hunk : hunks) {
        if (hunk.isSections())
            continue;
        if (const Failure notApplied = TextEdit::applyHunk(text, hunk))
            return notApplied;
    }
    return TextEdit::applyRuns(text, runs);
}

} // namespace

class TestTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void sectionedValuesAreTheTextsValues_data();
    void sectionedValuesAreTheTextsValues();
    void untouchedTextComesBackByteForByte_data();
    void untouchedTextComesBackByteForByte();
    void linesAndRoles();
    void applyHunk_data();
    void applyHunk();
    void hunkDoesNotApply_data();
    void hunkDoesNotApply();
    void runs_data();
    void runs();
    void sectionedTextHoldsNoCharacterItEscapes();
    void inPlace_data();
    void inPlace();
    void values();
    void setValue_data();
    void setValue();
    void setRefusesWhatTheEntryCannotHold_data();
    void setRefusesWhatTheEntryCannotHold();
    void sectionedKeepsKinds();
    void storedSetIsTheTextsSet_data();
    void storedSetIsTheTextsSet();
    void sectionedKeyEndsAtFirstUnescapedEquals();
    void ignoreLineBreaks();
};

// Each row holds something that a decoder or line splitter could normalize away: missing or mixed
// line endings, bytes without a character, half a code unit.
void TestTextEdit::untouchedTextComesBackByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("LF, last line without ending") << QByteArray("[S]\nA=1\nB=2");
    // A CR without an LF is part of the text, not an ending. In "B=2\r\r\n" the first CR belongs
    // to the line and the last two bytes end it.
    QTest::newRow("CRLF and a lone CR") << QByteArray("[S]\r\nA=1\rx\r\nB=2\r\r\n");
    // The bytes 81, 8D, 8F, 90 and 9D have no character in Windows-1252, yet must come back as the
    // same bytes.
    QTest::newRow("Windows-1252 with unassigned bytes") << QByteArray("[S]\nA=M\xF6\x80\x81\x8D\x8F\x90\x9D\n");
    // C3 must be followed by a continuation byte, which 28 is not, and FF does not occur in UTF-8.
    // The BOM still marks the entry as UTF-8, so the bad bytes have to be carried along.
    QTest::newRow("invalid UTF-8 after a BOM") << QByteArray("\xEF\xBB\xBF[S]\nA=\xC3\x28\xFF\n");
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // It is 2 bytes of BOM and 8 code units: 2 + 8 * 2 = 18.
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\x1F\x04", 18);
    QTest::newRow("UTF-16LE with an odd byte") << QByteArray("\xFF\xFE[\0S\0]\0\n\0x", 11);
    // The bytes 0A 30 are the single character U+300A, so lines must be split by code unit and not
    // by byte. The literal is in two parts because the "A" would otherwise continue the hex escape
    // \xFE.
    QTest::newRow("UTF-16LE: 0x0A in a code unit is no line feed") << QByteArray("\xFF\xFE" "A\0=\0\x0A\x30\n\0", 10);
}

void TestTextEdit::untouchedTextComesBackByteForByte()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(EntryText::fromFlat(bytes).toFlat(), bytes);
}

// One text of eight lines, each a different case for finding the line's role or its ending.
void TestTextEdit::linesAndRoles()
{
    const EntryText text = EntryText::fromFlat(QByteArray("; c\n[S]  \n Key =V=W\nnot a pair\n\t\n[T\n;x=1\r\nA=1\rB\r"));
    QCOMPARE(text.lineCount(), 8);
    // Blanks after the closing bracket still leave a section line, but "[T" without its bracket is
    // none. ";x=1" is a comment although it holds an =.
    const LineRole roles[] = {LineRole::Other, LineRole::Section, LineRole::Pair, LineRole::Other,
                              LineRole::Other, LineRole::Other, LineRole::Other, LineRole::Pair};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(text.line(i).role, roles[i]);
    QCOMPARE(EntryText::sectionName(text.line(1).text), QStringView(u"S"));
    // The key keeps its blanks, so a line can be written back as it stood; comparing names is
    // where trailing blanks are ignored. The value starts after the first =, so a later = belongs
    // to it.
    QCOMPARE(text.pairKey(text.line(2).text), QStringView(u" Key "));
    QCOMPARE(text.pairValue(text.line(2).text), QStringView(u"V=W"));
    QCOMPARE(text.line(6).ending, LineEnding::CrLf);
    // A lone CR belongs to its line, also at the very end.
    QCOMPARE(text.line(7).text, QStringLiteral("A=1\rB\r"));
    QCOMPARE(text.line(7).ending, LineEnding::None);
    // Six lines end in LF, one in CRLF and the last in nothing.
    QCOMPARE(text.usualEnding(), LineEnding::Lf);
    // Names match without regard to ASCII letter case and trailing blanks. A leading + counts, and
    // letters beyond ASCII, such as U+00C9 and U+00E9, are compared exactly.
    QVERIFY(sameIniName(u"Engine.GameInfo  \t", u"engine.gameinfo"));
    QVERIFY(!sameIniName(u"+Paths", u"Paths"));
    QVERIFY(!sameIniName(u"\u00C9", u"\u00E9"));
}

// The hunk's lines are written with their op character, as in a patch. The expected bytes are the
// whole entry, so a change outside the hunk's place fails the row too.
void TestTextEdit::applyHunk_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("after");

    // B=3 takes over the ending of the line it replaces, here none, so the entry still ends
    // without a line break.
    QTest::newRow("value replaced keeps the ending")
        << QByteArray("[S]\r\nA=1\r\nB=2") << "S" << QStringList{" A=1", "-B=2", "+B=3"} << QByteArray("[S]\r\nA=1\r\nB=3");
    // An added line follows the matched line before it directly. The comment that stood between
    // A=1 and B=2 therefore comes after X=1.
    QTest::newRow("added after the line before it")
        << QByteArray("[S]\nA=1\n;c\nB=2\n") << "S" << QStringList{" A=1", "+X=1", " B=2"}
        << QByteArray("[S]\nA=1\nX=1\n;c\nB=2\n");
    // With no matched line before it, the addition goes directly ahead of the first matched line,
    // below the comment.
    QTest::newRow("added before the first matched line")
        << QByteArray("[S]\n;c\nA=1\n") << "S" << QStringList{"+X=1", " A=1"} << QByteArray("[S]\n;c\nX=1\nA=1\n");
    QTest::newRow("added lines keep their order")
        << QByteArray("[S]\nA=1\n") << "S" << QStringList{"-A=1", "+A=2", "+B=2", "+C=2"} << QByteArray("[S]\nA=2\nB=2\nC=2\n");
    // The new pair goes after A=1 and not after the blank line, which keeps separating the two
    // sections.
    QTest::newRow("adds only: after the section's last pair")
        << QByteArray("[S]\nA=1\n\n[T]\nB=1\n") << "S" << QStringList{"++Tags=x"}
        << QByteArray("[S]\nA=1\n+Tags=x\n\n[T]\nB=1\n");
    // Without a context line there is nothing to choose an occurrence by, so the last one is
    // taken. The "s" also shows that section names match in either letter case.
    QTest::newRow("adds only: to the last occurrence")
        << QByteArray("[S]\nA=1\n[T]\n[S]\nB=1\n") << "s" << QStringList{"+C=1"} << QByteArray("[S]\nA=1\n[T]\n[S]\nB=1\nC=1\n");
    // There is no pair to follow, so the line goes directly below the header and ahead of the
    // comment, with the entry's CRLF.
    QTest::newRow("adds only: after the header of an empty section")
        << QByteArray("[S]\r\n; only a comment\r\n") << "S" << QStringList{"+C=1"}
        << QByteArray("[S]\r\nC=1\r\n; only a comment\r\n");
    // The old last line must first get an ending, or the two pairs would run together as one line.
    // The added line gets one as well.
    QTest::newRow("added after a last line without an ending")
        << QByteArray("[S]\r\nA=1") << "S" << QStringList{" A=1", "+B=2"} << QByteArray("[S]\r\nA=1\r\nB=2\r\n");
    // A missing section is created when the hunk only adds. The unfinished last line is ended
    // first, then a blank line separates the new section.
    QTest::newRow("section appended after a blank line")
        << QByteArray("[S]\nA=1") << "New" << QStringList{"+B=2"} << QByteArray("[S]\nA=1\n\n[New]\nB=2\n");
    // The blank line already there serves as the separator; no second one is added.
    QTest::newRow("section appended after a blank last line")
        << QByteArray("[S]\nA=1\n\n") << "New" << QStringList{"+B=2"} << QByteArray("[S]\nA=1\n\n[New]\nB=2\n");
    // An empty entry shows no ending to follow, so CRLF is used, and no blank line is put ahead of
    // the first section.
    QTest::newRow("section appended to an empty entry") << QByteArray() << "New" << QStringList{"+B=2"}
                                                       << QByteArray("[New]\r\nB=2\r\n");
    // The first [S] holds A=1 but no B=1, so the lines match in the second one and B=1 is removed
    // there.
    QTest::newRow("first occurrence where the lines stand")
        << QByteArray("[S]\nA=1\n[S]\nA=1\nB=1\n") << "S" << QStringList{" A=1", "-B=1"} << QByteArray("[S]\nA=1\n[S]\nA=1\n");
    QTest::newRow("comments between matched lines do not count")
        << QByteArray("[S]\nA=1\n; c\nB=1\n") << "S" << QStringList{" A=1", "-B=1", "+B=2"}
        << QByteArray("[S]\nA=1\n; c\nB=2\n");
    // Matched lines need not be neighbours, only in order: A=1 and B=1 are found around New=1,
    // which stays.
    QTest::newRow("a key added between them by an update")
        << QByteArray("[S]\nA=1\nNew=1\nB=1\n") << "S" << QStringList{" A=1", "-B=1", "+B=2"}
        << QByteArray("[S]\nA=1\nNew=1\nB=2\n");
    // Taking the leftmost lines would pair the first A=1 with the first B=1, across X=1. The
    // second A=1 and B=1 stand together, so that B=1 is the one removed.
    QTest::newRow("consecutive wins over leftmost")
        << QByteArray("[S]\nA=1\nX=1\nB=1\nA=1\nB=1\n") << "S" << QStringList{" A=1", "-B=1"}
        << QByteArray("[S]\nA=1\nX=1\nB=1\nA=1\n");
    // U+65E5 is stored as E5 65, low byte first. The added line takes 5 code units, so 12 bytes
    // grow to 22.
    QTest::newRow("UTF-16LE")
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0", 12) << "S" << QStringList{"+A=\u65E5"}
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\xE5\x65\r\0\n\0", 22);
    // The odd byte is no part of a character and must stay behind what is added. The digit 1 is
    // written as \x31 because "\01" would be one octal escape.
    QTest::newRow("UTF-16LE with an odd last byte: it stays last")
        << QByteArray("\xFF\xFE[\0S\0]\0x", 9) << "S" << QStringList{"+A=1"}
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\x31\0\r\0\n\0x", 23);
    // U+20AC and U+00E9 both have a Windows-1252 byte, 80 and E9; a character without one is
    // refused, as hunkDoesNotApply_data() shows.
    QTest::newRow("Windows-1252") << QByteArray("[S]\nA=1\n") << "S" << QStringList{"-A=1", "+A=\u20AC\u00E9"}
                                  << QByteArray("[S]\nA=\x80\xE9\n");
}

void TestTextEdit::applyHunk()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, after);
    EntryText text = EntryText::fromFlat(before);
    const Failure failure = TextEdit::applyHunk(&text, hunk(section, lines));
    QVERIFY2(!failure, qPrintable(failure.what()));
    QCOMPARE(text.toFlat(), after);
}

// The line is that of the hunk's line at fault, where 1 is the section line and 2 the first
// change.
void TestTextEdit::hunkDoesNotApply_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no section") << QByteArray("[S]\nA=1\n") << "T" << QStringList{"-A=1"} << 1
                                << QStringLiteral("no section [T]");
    QTest::newRow("line not found") << QByteArray("[S]\nA=1\nB=2\n") << "S" << QStringList{" A=1", "-B=3", "+B=4"} << 3
                                    << QStringLiteral("not found in [S]: B=3 (the entry has B=2)");
    // Blanks around the = are part of the line here, unlike in a lookup by name, where trailing
    // blanks do not matter. The hint still finds the line by its key.
    QTest::newRow("lines compare whole and exactly")
        << QByteArray("[S]\nA = 1\n") << "S" << QStringList{"-A=1", "+A=2"} << 2 << QStringLiteral("not found in [S]: A=1 (the entry has A = 1)");
    // B=2 does stand in the section, but ahead of A=1. The hint therefore quotes the very text
    // that was looked for.
    QTest::newRow("order matters") << QByteArray("[S]\nB=2\nA=1\n") << "S" << QStringList{" A=1", "-B=2", "+B=3"} << 3
                                   << QStringLiteral("not found in [S]: B=2 (the entry has B=2)");
    // The search stays inside the named section, and so does the hint: B=2 under [T] is not
    // mentioned.
    QTest::newRow("not in another section") << QByteArray("[S]\nA=1\n[T]\nB=2\n") << "S" << QStringList{"-B=2", "+B=3"}
                                            << 2 << QStringLiteral("not found in [S]: B=2");
    // What the hunk leaves behind already stands: applying it again is refused, not repeated.
    QTest::newRow("the change already stands") << QByteArray("[S]\nB=3\n") << "S" << QStringList{"-B=2", "+B=3"} << 1
                                               << QStringLiteral("the change already stands in [S]");
    QTest::newRow("a character beyond Windows-1252")
        << QByteArray("[S]\nA=1\n") << "S" << QStringList{"-A=1", "+A=\u65E5"} << 3
        << QStringLiteral("U+65E5 cannot be stored in this 8-bit entry");
    // A hunk made in code has not passed the parser's check for pairs, so applyHunk() has to make
    // that check itself.
    QTest::newRow("an added comment") << QByteArray("[S]\nA=1\n") << "S" << QStringList{"+;A=1"} << 2
                                      << QStringLiteral("expected Key=Value");
}

void TestTextEdit::hunkDoesNotApply()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QStringList, lines);
    QFETCH(int, line);
    QFETCH(QString, reason);
    EntryText text = EntryText::fromFlat(before);
    const Failure failure = TextEdit::applyHunk(&text, hunk(section, lines));
    QVERIFY(failure);
    QCOMPARE(failure.line(), line);
    QCOMPARE(failure.what(), reason);
    // A refused hunk must change nothing, even when some of its lines were found before the
    // failure.
    QCOMPARE(text.toFlat(), before);
}

// A sectioned file's text writes control characters as \uXXXX: a line holding one as it is could
// never be found again, so it is refused; its escaped form is taken.
void TestTextEdit::sectionedTextHoldsNoCharacterItEscapes()
{
    SectionedFile file{{QStringLiteral("..\\A.ini"), StringKind::Wide}, {}};
    file.sections.append({{QStringLiteral("S"), StringKind::Wide},
                          {{{QStringLiteral("K"), StringKind::Wide}, {QStringLiteral("1"), StringKind::Wide}}}});
    EntryText text = EntryText::fromSectioned(file);
    QCOMPARE(TextEdit::applyHunk(&text, hunk(QStringLiteral("S"), {QStringLiteral("+L=a\u000Bb")})).what(),
             QStringLiteral("U+000B is written as an escape in this entry"));
    const Failure escaped = TextEdit::applyHunk(&text, hunk(QStringLiteral("S"), {QStringLiteral("+L=a\\u000Bb")}));
    QVERIFY2(!escaped, qPrintable(escaped.what()));
    // The doubled backslash puts the six characters of the escape into the text, and toSectioned()
    // turns them into the one character. The new pair is at(1), after K.
    QCOMPARE(text.toSectioned(StringKinds()).sections.at(0).pairs.at(1).value.text, QStringLiteral("a\u000Bb"));
}

// A hunk is in place when its result stands in the section and its old lines do not still stand to
// be changed.
void TestTextEdit::inPlace_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("inPlace");

    // The result of this hunk is A=1 followed by B=2, and its old form is A=1 followed by B=1.
    const QStringList change{" A=1", "-B=1", "+B=2"};
    QTest::newRow("change not yet made") << QByteArray("[S]\nA=1\nB=1\n") << "S" << change << false;
    QTest::newRow("change made") << QByteArray("[S]\nA=1\nB=2\n") << "S" << change << true;
    // The second [S] still holds the old lines, so the hunk could be applied there and does not
    // count as made.
    QTest::newRow("change made, but the old line stands too")
        << QByteArray("[S]\nA=1\nB=2\n[S]\nA=1\nB=1\n") << "S" << change << false;
    // The result has to stand without other lines between. Applying a hunk is looser and may skip
    // over such lines.
    QTest::newRow("reverse only with other lines between") << QByteArray("[S]\nA=1\nX=1\nB=2\n") << "S" << change << false;
    // No line is removed here, so the old lines A=1 and B=1 are present before and after; the
    // inserted N=1 between them decides.
    const QStringList insertion{" A=1", "+N=1", " B=1"};
    QTest::newRow("insertion not yet made") << QByteArray("[S]\nA=1\nB=1\n") << "S" << insertion << false;
    QTest::newRow("insertion made") << QByteArray("[S]\nA=1\nN=1\nB=1\n") << "S" << insertion << true;
    // A pure removal leaves no lines to look for. It counts as made when B=1 is gone, provided the
    // section itself is still there.
    const QStringList removal{"-B=1"};
    QTest::newRow("removal not yet made") << QByteArray("[S]\nB=1\n") << "S" << removal << false;
    QTest::newRow("removal made") << QByteArray("[S]\nA=1\n") << "S" << removal << true;
    QTest::newRow("removal: section gone") << QByteArray("[T]\nA=1\n") << "S" << removal << false;
    // These lines would be added at the end of the last occurrence, so that is the one place where
    // finding them counts. Elsewhere they may have stood before.
    const QStringList addsOnly{"+X=1", "+Y=1"};
    QTest::newRow("adds only: not there") << QByteArray("[S]\nA=1\n") << "S" << addsOnly << false;
    QTest::newRow("adds only: they end the last occurrence")
        << QByteArray("[S]\nX=1\nY=1\n[S]\nA=1\nX=1\nY=1\n") << "S" << addsOnly << true;
    QTest::newRow("adds only: they end only the first occurrence")
        << QByteArray("[S]\nX=1\nY=1\n[S]\nA=1\n") << "S" << addsOnly << false;
    QTest::newRow("adds only: not at the end") << QByteArray("[S]\nX=1\nY=1\nZ=1\n") << "S" << addsOnly << false;
}

void TestTextEdit::inPlace()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QStringList, lines);
    QFETCH(bool, inPlace);
    QCOMPARE(TextEdit::isInPlace(EntryText::fromFlat(text), hunk(section, lines)), inPlace);
}

void TestTextEdit::values()
{
    const EntryText text = EntryText::fromFlat("[Engine.Engine]\nPaths=a\n[Other]\nPaths=x\n[engine.engine  ]\nPATHS  =b\n+Paths=c\n");
    // Both occurrences of the section contribute, in the order of the text. Letter case and the
    // blanks after either name are ignored, and [Other] between them is left out.
    QCOMPARE(TextEdit::values(text, u"Engine.Engine", u"paths"), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The prefix is part of the key, so "+Paths" and "Paths" have separate values.
    QCOMPARE(TextEdit::values(text, u"Engine.Engine", u"+Paths"), QStringList{QStringLiteral("c")});
    QVERIFY(TextEdit::values(text, u"Engine.Engine", u"Missing").isEmpty());
    QVERIFY(TextEdit::values(text, u"Nowhere", u"Paths").isEmpty());
}

// The replaced column tells an overwritten value from an added pair; the after column shows where
// that pair went.
void TestTextEdit::setValue_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QByteArray>("after");

    // Only the value changes. The key keeps its own letter case and blanks, although it was looked
    // up as "name0".
    QTest::newRow("replaced, key as written")
        << QByteArray("[S]\r\nName0  =old\r\nB=2") << "s" << "name0" << "new" << true << QByteArray("[S]\r\nName0  =new\r\nB=2");
    QTest::newRow("replaced, last line without ending")
        << QByteArray("[S]\nA=1") << "S" << "A" << "2" << true << QByteArray("[S]\nA=2");
    QTest::newRow("added after the section's last pair")
        << QByteArray("[S]\nA=1\n\n[T]\n") << "S" << "B" << "2" << false << QByteArray("[S]\nA=1\nB=2\n\n[T]\n");
    // Takes the same steps as a hunk that creates a section: end the last line, add a blank line,
    // then header and pair. The dash in "-Old" belongs to the key and is no removal.
    QTest::newRow("added with its section") << QByteArray("[S]\r\nA=1") << "T" << "-Old" << "x" << false
                                            << QByteArray("[S]\r\nA=1\r\n\r\n[T]\r\n-Old=x\r\n");
    // "+Paths" is a different key, so nothing is replaced and a pair is added.
    QTest::newRow("prefix is part of the key") << QByteArray("[S]\n+Paths=a\n") << "S" << "Paths" << "b" << false
                                               << QByteArray("[S]\n+Paths=a\nPaths=b\n");
}

void TestTextEdit::setValue()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, replaced);
    QFETCH(QByteArray, after);
    EntryText text = EntryText::fromFlat(before);
    TextEdit::SetResult result;
    QVERIFY2(TextEdit::setValue(&text, section, key, value, &result), qPrintable(result.failure.what()));
    QCOMPARE(result.outcome == TextEdit::SetOutcome::Replaced, replaced);
    QCOMPARE(text.toFlat(), after);
}

void TestTextEdit::setRefusesWhatTheEntryCannotHold_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("value");
    QTest::addColumn<TextEdit::SetRefusal>("refusal");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("reason");
    // The two values stand in two occurrences of [S]. With no way to tell which is meant, neither
    // is changed; the count carries the reason and the failure text stays empty.
    QTest::newRow("several values") << QByteArray("[S]\nK=1\n[S]\nK=2\n") << "x" << TextEdit::SetRefusal::SeveralValues
                                    << qsizetype(2) << QString();
    QTest::newRow("beyond Windows-1252") << QByteArray("[S]\nK=1\n") << "\u65E5" << TextEdit::SetRefusal::CannotStore
                                         << qsizetype(0) << QStringLiteral("U+65E5 cannot be stored in this 8-bit entry");
    // The BOM makes this a UTF-8 entry, where the characters themselves would fit. The break is
    // refused because it would split the pair into two lines.
    QTest::newRow("a line break") << QByteArray("\xEF\xBB\xBF[S]\nK=1\n") << "a\nb" << TextEdit::SetRefusal::CannotStore
                                  << qsizetype(0) << QStringLiteral("a value of this entry cannot hold a line break");
}

void TestTextEdit::setRefusesWhatTheEntryCannotHold()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, value);
    QFETCH(TextEdit::SetRefusal, refusal);
    QFETCH(qsizetype, count);
    QFETCH(QString, reason);
    EntryText text = EntryText::fromFlat(before);
    TextEdit::SetResult result;
    QVERIFY(!TextEdit::setValue(&text, QStringLiteral("S"), QStringLiteral("K"), value, &result));
    QCOMPARE(result.refusal, refusal);
    QCOMPARE(result.valueCount, count);
    QCOMPARE(result.failure.what(), reason);
    QCOMPARE(text.toFlat(), before);
}

// Strings of a sectioned file have a kind, Narrow or Wide, that the text does not show. The kinds
// of untouched strings must survive the way through the text and back.
void TestTextEdit::sectionedKeepsKinds()
{
    SectionedFile file{SectionedBytes::narrow(QStringLiteral("..\\..\\Game\\Config\\A.ini")), {}};
    file.sections = {SectionedSection{SectionedBytes::narrow(QStringLiteral("S")),
                                      {SectionedBytes::pair(SectionedBytes::narrow(QStringLiteral("Narrow")),
                                                            SectionedBytes::narrow(QStringLiteral("old"))),
                                       SectionedBytes::pair(SectionedBytes::wide(QStringLiteral("Wide")),
                                                            SectionedBytes::empty())}}};
    EntryText text = EntryText::fromSectioned(file);
    TextEdit::SetResult set;
    // A Narrow value that can hold the new text stays Narrow; one that cannot becomes the usual kind.
    QVERIFY(TextEdit::setValue(&text, QStringLiteral("S"), QStringLiteral("Narrow"), QStringLiteral("new\\nline"), &set));
    QVERIFY(TextEdit::setValue(&text, QStringLiteral("S"), QStringLiteral("Wide"), QStringLiteral("\u65E5"), &set));
    // An added pair has no earlier kinds to keep, so its key takes the usual kind and its empty
    // value the usual kind for empty strings.
    QVERIFY(TextEdit::setValue(&text, QStringLiteral("S"), QStringLiteral("Added"), QString(), &set));
    StringKinds kinds;
    kinds.usual = StringKind::Narrow;
    kinds.usualEmpty = StringKind::Narrow;
    const SectionedFile result = text.toSectioned(kinds);
    QCOMPARE(result.name.kind, StringKind::Narrow);
    const QList<SectionedPair> &pairs = result.sections.at(0).pairs;
    QCOMPARE(pairs.size(), 3);
    // The text was given with a backslash and an n; the structure holds the real line feed.
    QCOMPARE(pairs.at(0).value.text, QStringLiteral("new\nline"));
    QCOMPARE(pairs.at(0).value.kind, StringKind::Narrow);
    QCOMPARE(pairs.at(0).key.kind, StringKind::Narrow);
    // The key was not edited, so it stays Wide although Narrow is the usual kind here.
    QCOMPARE(pairs.at(1).key.kind, StringKind::Wide);
    // The usual kind is Narrow, but U+65E5 does not fit into it, so the value has to be Wide.
    QCOMPARE(pairs.at(1).value.kind, StringKind::Wide);
    QCOMPARE(pairs.at(2).key.kind, StringKind::Narrow);
    QCOMPARE(pairs.at(2).value.kind, StringKind::Narrow);
}

// The rows name no expected outcome: setValue() decides it, and setStoredValue() has to agree.
void TestTextEdit::storedSetIsTheTextsSet_data()
{
    QTest::addColumn<SectionedFile>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    using SectionedBytes::empty;
    using SectionedBytes::narrow;
    using SectionedBytes::pair;
    using SectionedBytes::wide;
    // Collects cases where stored names and text differ or repeat: [S] occurs again as "s  ", T
    // holds a key and a value with an =, and the last section has an empty name and no pairs.
    const SectionedFile file{narrow(QStringLiteral("..\\..\\Game\\Config\\A.ini")),
                             {SectionedSection{narrow(QStringLiteral("S")),
                                               {pair(narrow(QStringLiteral("Narrow")), narrow(QStringLiteral("old"))),
                                                pair(wide(QStringLiteral("Wide")), empty()),
                                                pair(narrow(QStringLiteral("Twice")), narrow(QStringLiteral("1")))}},
                              SectionedSection{wide(QStringLiteral("T")), {pair(QStringLiteral("a=b"), QStringLiteral("c=d"))}},
                              SectionedSection{narrow(QStringLiteral("s  ")),
                                               {pair(narrow(QStringLiteral("Twice")), narrow(QStringLiteral("2")))}},
                              SectionedSection{empty(), {}}}};
    QTest::newRow("replaced, the kind kept") << file << "S" << "narrow" << "new\\nline";
    QTest::newRow("replaced, a kind that cannot hold it") << file << "S" << "Narrow" << "\u65E5";
    QTest::newRow("replaced, an empty string") << file << "s" << "Wide " << "x";
    QTest::newRow("replaced with nothing") << file << "S" << "Narrow" << "";
    // The key is given as the text writes it, with the = escaped, while the stored key is "a=b".
    QTest::newRow("replaced, an escaped key") << file << "T" << "a\\=b" << "e";
    // The last occurrence of S is the section stored as "s  ", third in the file.
    QTest::newRow("added to the last occurrence") << file << "S" << "Added" << "v";
    QTest::newRow("added to an empty section") << file << "" << "Added" << "v";
    QTest::newRow("added with its section") << file << "U" << "-Old" << "\\[x\\]";
    QTest::newRow("added to a file of no sections") << SectionedFile{wide(QStringLiteral("B.ini")), {}} << "S" << "K" << "v";
    // "Twice" has one value in each occurrence of S, so the search must go on past the first hit.
    QTest::newRow("several values") << file << "S" << "Twice" << "3";
    QTest::newRow("a line break") << file << "S" << "Narrow" << "a\nb";
    QTest::newRow("an = in a new key") << file << "S" << "a=b" << "x";
    QTest::newRow("a character the text escapes") << file << "S" << "Narrow" << "a\u0007";
    QTest::newRow("no key") << file << "S" << "" << "x";
}

// setStoredValue() changes the stored bytes exactly as setValue() changes the text that is then
// saved, and refuses what it refuses.
void TestTextEdit::storedSetIsTheTextsSet()
{
    QFETCH(SectionedFile, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // Runs a row four times, for two byte orders and two usual kinds, since both change the bytes
    // written for a new string.
    for (const ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
        for (const StringKind usual : {StringKind::Wide, StringKind::Narrow}) {
            StringKinds kinds;
            kinds.usual = usual;
            kinds.usualEmpty = usual;
            QByteArray stored;
            QVERIFY(!SectionedFormat::writeFile(file, order, &stored));
            QByteArray changed;
            TextEdit::SetResult storedResult;
            const bool storedSet = TextEdit::setStoredValue(stored, order, kinds, section, key, value, &changed, &storedResult);
            EntryText text = EntryText::fromSectioned(file);
            TextEdit::SetResult result;
            const bool set = TextEdit::setValue(&text, section, key, value, &result);
            QCOMPARE(storedSet, set);
            // A refusal must match in its kind, its count and its message, so a caller can use
            // either route and report the same.
            if (!set) {
                QCOMPARE(storedResult.refusal, result.refusal);
                QCOMPARE(storedResult.valueCount, result.valueCount);
                QCOMPARE(storedResult.failure.what(), result.failure.what());
                continue;
            }
            QVERIFY(!changed.isEmpty());
            QCOMPARE(storedResult.outcome, result.outcome);
            QCOMPARE(storedResult.previous, result.previous);
            QByteArray expected;
            // The expected bytes come from writing the whole edited file anew. Equal bytes mean
            // that the direct change also left the rest of the file as a full write would.
            QVERIFY(!SectionedFormat::writeFile(text.toSectioned(kinds), order, &expected));
            QCOMPARE(changed, expected);
        }
    }
}

void TestTextEdit::sectionedKeyEndsAtFirstUnescapedEquals()
{
    SectionedFile file{SectionedBytes::wide(QStringLiteral("A.ini")), {}};
    file.sections = {SectionedSection{SectionedBytes::wide(QStringLiteral("S")),
                                      {SectionedBytes::pair(QStringLiteral("a=b"), QStringLiteral("c=d"))}}};
    const EntryText text = EntryText::fromSectioned(file);
    QCOMPARE(text.line(1).text, QStringLiteral("a\\=b=c=d"));
    QCOMPARE(TextEdit::values(text, u"S", u"a\\=b"), QStringList{QStringLiteral("c=d")});
}

// Compares two versions in which Text differs only in the form of its line break and Fov differs
// in its value, first with that difference counted and then with it ignored.
void TestTextEdit::ignoreLineBreaks()
{
    SectionedFile old{SectionedBytes::wide(QStringLiteral("A.int")), {}};
    old.sections = {SectionedSection{SectionedBytes::wide(QStringLiteral("S")),
                                     {SectionedBytes::pair(QStringLiteral("Text"), QStringLiteral("a\r\nb")),
                                      SectionedBytes::pair(QStringLiteral("Fov"), QStringLiteral("90"))}}};
    SectionedFile updated = old;
    updated.sections[0].pairs[0].value.text = QStringLiteral("a\nb");
    updated.sections[0].pairs[1].value.text = QStringLiteral("100");
    TextDiff::Options options;
    const TextDiff::EntryDiff all = TextDiff::diff(EntryText::fromSectioned(old), EntryText::fromSectioned(updated), options);
    QCOMPARE(all.hunks.size(), 1);
    // Both pairs count as changed, with an old and a new line each.
    QCOMPARE(all.hunks.at(0).lines.size(), 4);
    options.ignoreLineBreaks = true;
    const TextDiff::EntryDiff some = TextDiff::diff(EntryText::fromSectioned(old), EntryText::fromSectioned(updated), options);
    // The ignored pair is still counted, so a caller can tell that something was passed over.
    QCOMPARE(some.lineBreakPairs, qsizetype(1));
    QCOMPARE(some.hunks.size(), 1);
    // Text now appears once and Fov twice. Text is given in its old form, with \r\n, because a
    // hunk's lines are compared whole with the text it is applied to.
    QCOMPARE(some.hunks.at(0).lines.size(), 3);
    QCOMPARE(some.hunks.at(0).lines.at(0).text, QStringLiteral("Text=a\\r\\nb"));
    QCOMPARE(some.hunks.at(0).lines.at(2).text, QStringLiteral("Fov=100"));
    QVERIFY2(some.warnings.isEmpty(), qPrintable(some.warnings.join(u'\n')));
}

// A row expects either the text in after, or a failure with a line and a reason. Lines count from
// 3, the first line of the patch column.
void TestTextEdit::runs_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray three = "[A]\nK=1\n\n[B]\nK=2\n\n[C]\nK=3\n";
    // The run covers what lies between the last pair of [A] and the header of [C]. The comments
    // there go too, although the patch does not mention them, and its "+" line puts one blank line
    // back.
    QTest::newRow("removed, with its comments and blank lines")
        << QByteArray("[A]\nK=1\n; a's end\n\n[B]\n; b\nK=2\n\n[C]\nK=3\n")
        << QByteArray("@ after [A]\n K=1\n-[B]\n-K=2\n+\n@ before [C]\n K=3\n") << QByteArray("[A]\nK=1\n\n[C]\nK=3\n")
        << 0 << QString();
    // Pairs ahead of the first section stay where they are, and the run begins after them. The
    // comment lies within the run and is replaced with it.
    QTest::newRow("inserted at the start, after pairs before the first section")
        << QByteArray("X=0\n; top\n[A]\nK=1\n") << QByteArray("@ at the start\n+[New]\n+N=1\n+\n@ before [A]\n K=1\n")
        << QByteArray("X=0\n[New]\nN=1\n\n[A]\nK=1\n") << 0 << QString();
    QTest::newRow("removed at the end, the last line without an ending")
        << QByteArray("[A]\nK=1\n\n[B]\nK=2") << QByteArray("@ after [A]\n K=1\n-[B]\n-K=2\n+\n@ at the end\n")
        << QByteArray("[A]\nK=1\n\n") << 0 << QString();
    // The anchors are found as the text stood before the entry's other hunks changed them.
    QTest::newRow("with a hunk that changes the anchor before")
        << three << QByteArray("[A]\n-K=1\n+K=9\n@ after [A]\n K=1\n-[B]\n-K=2\n+\n@ before [C]\n K=3\n")
        << QByteArray("[A]\nK=9\n\n[C]\nK=3\n") << 0 << QString();
    // L=1 follows K=1 as the last pair of [A], so it must land before the marked run and not
    // inside what the run replaces.
    QTest::newRow("a hunk that adds to the anchor before adds ahead of the run")
        << three << QByteArray("[A]\n+L=1\n@ after [A]\n K=1\n+\n+[N]\n+\n@ before [B]\n K=2\n")
        << QByteArray("[A]\nK=1\nL=1\n\n[N]\n\n[B]\nK=2\n\n[C]\nK=3\n") << 0 << QString();
    // The first [A] has the right pair but is followed by [B]. The second is followed by [C],
    // which the run removes, so that is the place.
    QTest::newRow("of anchors of one name, the first where the run stands")
        << QByteArray("[A]\nK=1\n[B]\nK=2\n[A]\nK=1\n[C]\nK=3\n")
        << QByteArray("@ after [A]\n K=1\n-[C]\n-K=3\n@ at the end\n") << QByteArray("[A]\nK=1\n[B]\nK=2\n[A]\nK=1\n")
        << 0 << QString();
    QTest::newRow("two runs of one entry")
        << three << QByteArray("@ at the start\n+[Z]\n@ before [A]\n K=1\n@ after [B]\n K=2\n-[C]\n-K=3\n@ at the end\n")
        << QByteArray("[Z]\n[A]\nK=1\n\n[B]\nK=2\n") << 0 << QString();
    // An anchor that is not there is reported at its own @ line; a wrong pair, in the next row, at
    // the line of that pair.
    QTest::newRow("anchor missing") << three << QByteArray("@ after [Q]\n+[N]\n@ before [B]\n K=2\n") << QByteArray() << 3
                                    << QStringLiteral("no section [Q]");
    QTest::newRow("anchor with another pair")
        << three << QByteArray("@ after [A]\n K=5\n+[N]\n@ before [B]\n K=2\n") << QByteArray() << 4
        << QStringLiteral("not found in [A]: K=5 (the entry has K=1)");
    // An anchor has to give the pairs of its section in full. Leaving out K=1 is refused, and the
    // failure names the @ line because there is no line in the patch for that pair.
    QTest::newRow("anchor with a pair the patch does not give")
        << three << QByteArray("@ after [A]\n+[N]\n@ before [B]\n K=2\n") << QByteArray() << 3
        << QStringLiteral("[A] holds a pair line the patch does not give: K=1");
    // [C] is a valid anchor, but what stands after [A] is [B]. The message names it to show how
    // the entry differs.
    QTest::newRow("a removed section that is not there")
        << three << QByteArray("@ after [A]\n K=1\n-[Q]\n@ before [C]\n K=3\n") << QByteArray() << 5
        << QStringLiteral("not found after [A]: [Q] ([B] stands there)");
    // The removed lines match, but the run claims to reach the end while [C] still follows, so the
    // closing line, 7, is at fault.
    QTest::newRow("the entry goes on after the end")
        << three << QByteArray("@ after [A]\n K=1\n-[B]\n-K=2\n@ at the end\n") << QByteArray() << 7
        << QStringLiteral("the entry does not end after [B] ([C] stands there)");
}

void TestTextEdit::runs()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, after);
    QFETCH(int, line);
    QFETCH(QString, reason);
    EntryText text = EntryText::fromFlat(before);
    const QList<PatchHunk> hunks = hunksOf(patch);
    QVERIFY(!hunks.isEmpty());
    const Failure failure = applyAll(&text, hunks);
    const bool applied = !failure;
    QCOMPARE(failure.what(), reason);
    QCOMPARE(failure.line(), line);
    QCOMPARE(applied, reason.isEmpty());
    if (!applied)
        return;
    QCOMPARE(text.toFlat(), after);
    // Once applied, a run must be recognized as made. In two rows another hunk has changed or
    // extended the pairs of the anchor, so isRunInPlace() has to accept an anchor that no longer
    // matches the patch exactly.
    for (const PatchHunk &hunk : hunks) {
        if (hunk.isSections())
            QVERIFY(TextEdit::isRunInPlace(text, hunk));
    }
}

// get on a sectioned archive reads a file's values without making its text: for every section
// and key the text shows (and the same names in other letter case and with trailing blanks), the
// values are those the text holds, from the stored bytes and from the structure alike.
void TestTextEdit::sectionedValuesAreTheTextsValues_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("asStructure");
    QTest::newRow("stored, big-endian") << int(SectionedBytes::Order::Big) << false;
    QTest::newRow("stored, little-endian") << int(SectionedBytes::Order::Little) << false;
    // The archive is still loaded from big-endian bytes, but each entry's content is then replaced
    // by its structure.
    QTest::newRow("structure") << int(SectionedBytes::Order::Big) << true;
}

void TestTextEdit::sectionedValuesAreTheTextsValues()
{
    QFETCH(int, order);
    QFETCH(bool, asStructure);
    const QList<SectionedFile> files = SectionedBytes::hazardFiles() + SectionedBytes::gameFiles({3, 40, 600});
    CoalescedFile archive;
    QVERIFY(archive.loadFromData(SectionedBytes::archive(files, SectionedBytes::Order(order))));
    for (int i = 0; i < archive.entryCount(); ++i) {
        // Gives the entry the same file as a structure, so the values can no longer be read from
        // the bytes that were loaded.
        if (asStructure)
            archive.setEntryContent(i, EntryContent::sectioned(files.at(i)));
        EntryText text;
        QVERIFY(!ArchiveText::ofEntry(archive, i, &text));
        // Follows the latest section line while walking down the text. It is a view into a line of
        // text, which therefore must not change during the loop.
        QStringView section;
        for (const TextLine &line : text.lines()) {
            if (line.role == LineRole::Section)
                section = EntryText::sectionName(line.text);
            if (line.role != LineRole::Pair)
                continue;
            const QStringView key = text.pairKey(line.text);
            // For a name with letters beyond ASCII the upper case may be another name. The
            // comparison still holds, because both sides are asked for the same one.
            for (const QString &name : {section.toString(), section.toString().toUpper() + u' '}) {
                QStringList found;
                QVERIFY(!ArchiveText::sectionedValues(archive, i, name, key, &found));
                // The lists must agree in order and in repeated values, not just in which values
                // occur.
                QCOMPARE(found, TextEdit::values(text, name, key));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestTextEdit)
#include "tst_textedit.moc"
