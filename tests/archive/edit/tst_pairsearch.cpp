/*
 * Checks PairSearch against two yardsticks: results written out by hand, and a plain search over
 * the decoded text of the entry. Both helpers, reference() and searched(), word a found pair as
 * "[section] line" and an entry they cannot read as "unreadable", so their lists compare directly.
 * Hand-written rows cover encodings, letter case and line endings; the layout samples then run the
 * same comparison over whole archives. The last test drives searchEntries() through read and
 * report callbacks to see where it stops.
 */
#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/pairsearch.h"
#include "common/layoutsamples.h"

#include <QTest>

namespace {

// What find must show, straight from the entry's whole text: every pair under a section whose
// key (or value) holds text, ASCII letters of either case alike.
QStringList reference(const QByteArray &content, Layout layout, const PairSearch::Options &options)
{
    EntryText text;
    // A Failure tests true when the content cannot be read as this layout; the marker stands in
    // for a result, so a search that accepts such content does not compare equal.
    if (EntryText::fromContent(content, layout, &text))
        return {QStringLiteral("unreadable")};
    auto foldAscii = [](QString s) {
        for (QChar &c : s) {
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        }
        return s;
    };
    const QString wanted = foldAscii(options.text);
    QStringList found;
    QString section;
    // Kept beside the name because an empty section string does not by itself tell whether a
    // header has been passed; pairs above the first header are skipped.
    bool inSection = false;
    for (const TextLine &line : text.lines()) {
        if (line.role == LineRole::Section) {
            inSection = true;
            section = EntryText::sectionName(line.text).toString();
            continue;
        }
        if (line.role != LineRole::Pair || !inSection)
            continue;
        if (options.sectionGiven && !sameIniName(section, options.section))
            continue;
        // Key and value are tested apart, so a text that spans the equals sign matches neither:
        // Players=16 is not found in MaxPlayers=16.
        const bool key = foldAscii(text.pairKey(line.text).toString()).contains(wanted);
        const bool value = foldAscii(text.pairValue(line.text).toString()).contains(wanted);
        if (key || (value && !options.keysOnly))
            found.append(u'[' + section + QLatin1String("] ") + line.text);
    }
    return found;
}

QStringList searched(const PairSearch &search, const QByteArray &content, Layout layout)
{
    QList<PairSearch::Found> found;
    // search() returns true on success, the opposite sense of the Failure tested in reference().
    if (!search.search(content, layout, &found))
        return {QStringLiteral("unreadable")};
    QStringList lines;
    for (const PairSearch::Found &pair : found)
        lines.append(u'[' + pair.section + QLatin1String("] ") + pair.line);
    return lines;
}

// Leaves the section fields at their defaults; a test that limits the search to one section sets
// them afterwards.
PairSearch::Options options(const QString &text, bool keysOnly = false)
{
    PairSearch::Options options;
    options.text = text;
    options.keysOnly = keysOnly;
    return options;
}

} // namespace

class TestPairSearch : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void everyLayoutAsTheWholeText_data();
    void everyLayoutAsTheWholeText();
    void entriesEndAtTheFirstThatCannotBeSearched_data();
    void entriesEndAtTheFirstThatCannotBeSearched();
};

void TestPairSearch::entries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("keysOnly");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("expected");

    // Holds maxplayers in a comment and in a section line as well as in a key, and a pair above
    // the first header, so a search that looks at the wrong kind of line shows up as an extra
    // result.
    const QByteArray game = "K=before\r\n[Engine.GameInfo]\r\nMaxPlayers=16\r\n; MaxPlayers=8\r\n[maxplayers]\r\n"
                            "bMax=0\r\n[Other]\nName=MAXIMUM\n";
    const int flat = int(Layout::Flat);
    QTest::newRow("keys and values, either case, not comments, not section lines, not before a section")
        << game << flat << "maxp" << false << QString()
        << QStringList{"[Engine.GameInfo] MaxPlayers=16"};
    QTest::newRow("values too") << game << flat << "MAX" << false << QString()
                                << QStringList{"[Engine.GameInfo] MaxPlayers=16", "[maxplayers] bMax=0", "[Other] Name=MAXIMUM"};
    QTest::newRow("keys only") << game << flat << "max" << true << QString()
                               << QStringList{"[Engine.GameInfo] MaxPlayers=16", "[maxplayers] bMax=0"};
    // The wanted name differs from [Other] in case and has trailing spaces, and must still select
    // it.
    QTest::newRow("one section, compared as get compares") << game << flat << "max" << false << "OTHER  "
                                                           << QStringList{"[Other] Name=MAXIMUM"};
    QTest::newRow("the text across key and value is neither") << game << flat << "Players=16" << false << QString()
                                                               << QStringList();
    // The literals are split after \xF6 and \xD6 because a hex escape takes in all hex digits that
    // follow, and c and C are such digits. The lower-case text must find A only, as B has the
    // upper-case letter.
    QTest::newRow("non-ASCII letters compare exactly")
        << QByteArray("[S]\nA=M\xF6" "chten\nB=M\xD6" "CHTEN\n") << flat << QStringLiteral("m\u00F6chten") << false << QString()
        << QStringList{QStringLiteral("[S] A=M\u00F6chten")};
    QTest::newRow("a character Windows-1252 lacks finds nothing in an 8-bit entry")
        << QByteArray("[S]\nA=x\n") << flat << QStringLiteral("\u65E5") << false << QString() << QStringList();
    // Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so a search
    // that encodes its text as Latin-1 would miss it.
    QTest::newRow("Windows-1252 beyond Latin-1") << QByteArray("[S]\nA=5\x80\n") << flat << QStringLiteral("\u20AC") << false
                                                 << QString() << QStringList{QStringLiteral("[S] A=5\u20AC")};
    // The invalid byte under B must not keep the pair under A from being found.
    QTest::newRow("UTF-8 after its mark")
        << QByteArray("\xEF\xBB\xBF[S]\nA=\xE6\x97\xA5\xE6\x9C\xAC\nB=\xFF\n") << flat << QStringLiteral("\u65E5") << false
        << QString() << QStringList{QStringLiteral("[S] A=\u65E5\u672C")};
    QTest::newRow("UTF-8 that is not valid reads as U+FFFD")
        << QByteArray("\xEF\xBB\xBF[S]\nB=\xFF\n") << flat << QStringLiteral("\uFFFD") << false << QString()
        << QStringList{QStringLiteral("[S] B=\uFFFD")};
    // The second mark stands right before [S]; unless it is dropped, the line does not begin with
    // a bracket and A has no section.
    QTest::newRow("UTF-8 reads a byte-order mark that begins a line as nothing")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nA=\xE6\x97\xA5\n") << flat << QStringLiteral("\u65E5") << false
        << QString() << QStringList{QStringLiteral("[S] A=\u65E5")};
    const QString wide = QStringLiteral("[S]\r\nTitle=\u65E5\u672C MAX\r\n[T]\r\nmax=1\r\n");
    // Two bytes for each UTF-16 unit, hence 2 * size(). utf16() gives the units in the host's byte
    // order, which agrees with the FF FE mark on a little-endian host.
    QTest::newRow("UTF-16LE") << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(wide.utf16()), 2 * wide.size())
                              << flat << "Max" << false << QString()
                              << QStringList{QStringLiteral("[S] Title=\u65E5\u672C MAX"), QStringLiteral("[T] max=1")};
    QTest::newRow("a line of the last bytes without an ending") << QByteArray("[S]\r\nK=end") << flat << "END" << false
                                                                << QString() << QStringList{"[S] K=end"};
    // The first line runs up to the line feed, so [S] and K=1 are one line that gives no pair
    // under a section; only the K under [T] is found.
    QTest::newRow("a lone CR belongs to its line") << QByteArray("[S]\rK=1\n[T]\nK=2\r\n") << flat << "k" << false << QString()
                                                   << QStringList{"[T] K=2"};
    QTest::newRow("a line feed finds nothing") << game << flat << "\n" << false << QString() << QStringList();
}

void TestPairSearch::entries()
{
    QFETCH(QByteArray, content);
    QFETCH(int, layout);
    QFETCH(QString, text);
    QFETCH(bool, keysOnly);
    QFETCH(QString, section);
    QFETCH(QStringList, expected);
    PairSearch::Options wanted = options(text, keysOnly);
    // A null string means that no section is asked for, which is why the rows pass QString()
    // there; an empty but non-null string would count as given.
    wanted.sectionGiven = !section.isNull();
    wanted.section = section;
    QCOMPARE(searched(PairSearch(wanted), content, Layout(layout)), expected);
    // The reference is held to the same hand-written results, since the layout test relies on it
    // alone.
    QCOMPARE(reference(content, Layout(layout), wanted), expected);
}

void TestPairSearch::everyLayoutAsTheWholeText_data()
{
    QTest::addColumn<LayoutSamples::Sample>("sample");
    for (const LayoutSamples::Sample &sample : LayoutSamples::all())
        QTest::newRow(qPrintable(sample.tag)) << sample;
}

// The bytes are searched first and only some lines decoded: what is found must be what the whole
// text holds, for texts that are common, rare, across encodings and escapes.
void TestPairSearch::everyLayoutAsTheWholeText()
{
    QFETCH(LayoutSamples::Sample, sample);
    CoalescedFile archive;
    QVERIFY2(archive.loadFromData(sample.bytes), qPrintable(archive.errorString()));
    // The doubled backslashes are C++ escapes: "\\n" searches for a backslash and an n, two
    // characters, not for a line feed.
    const QStringList texts{QStringLiteral("e"),     QStringLiteral("MAX"),  QStringLiteral("paths"),
                            QStringLiteral("\\n"),   QStringLiteral("=1"),   QStringLiteral("\u00F6"),
                            QStringLiteral("\u65E5"), QStringLiteral(" "),   QStringLiteral("\\"),
                            QStringLiteral("zzqx")};
    qsizetype total = 0;
    for (const QString &text : texts) {
        for (bool keysOnly : {false, true}) {
            // One PairSearch serves all entries of the archive, so a result that depended on an
            // earlier entry would show here.
            const PairSearch search(options(text, keysOnly));
            for (const CoalescedEntry &entry : archive.entries()) {
                const QStringList expected = reference(entry.content.bytes(), sample.type, options(text, keysOnly));
                QCOMPARE(searched(search, entry.content.bytes(), sample.type), expected);
                total += expected.size();
            }
        }
    }
    // Two empty lists compare equal, so without this a sample in which nothing matches would pass
    // unnoticed.
    QVERIFY(total > 0);
}

void TestPairSearch::entriesEndAtTheFirstThatCannotBeSearched_data()
{
    QTest::addColumn<bool>("bytesRead");
    QTest::addColumn<QString>("error");
    QTest::newRow("a text that cannot be read") << true << QStringLiteral("Cannot read the text of b.ini");
    QTest::newRow("bytes that cannot be read") << false << QStringLiteral("Cannot open file: b.ini (gone)");
}

// The entries before the one that cannot be searched are reported, none after it, and the error
// says why.
void TestPairSearch::entriesEndAtTheFirstThatCannotBeSearched()
{
    QFETCH(bool, bytesRead);
    QFETCH(QString, error);
    const QStringList names{QStringLiteral("a.ini"), QStringLiteral("b.ini"), QStringLiteral("c.ini")};
    const auto read = [&](int index, QByteArray *bytes) {
        if (index == 1 && !bytesRead)
            return Failure(QStringLiteral("Cannot open file"), QStringLiteral("b.ini"), QStringLiteral("gone"));
        // A pair before any section is no text of a sectioned file.
        *bytes = index == 1 ? QByteArray("Max=1\n") : QByteArray("[S]\nMax=1\n");
        // A default Failure tests false and so reports a successful read.
        return Failure();
    };
    QList<int> reported;
    const auto report = [&](int index, const QList<PairSearch::Found> &) { reported.append(index); };
    const PairSearch search(options(QStringLiteral("max")));
    // The range takes in all three names, so the search ends early only because of b.ini.
    const Failure failure = search.searchEntries(Layout::Sectioned, names, 0, 3, read, report);
    QVERIFY(failure);
    QCOMPARE(failure.message(), error);
    // c.ini holds the same matching pair as a.ini, so its index is missing only if the search
    // stopped at b.ini.
    QCOMPARE(reported, QList<int>{0});
}

QTEST_GUILESS_MAIN(TestPairSearch)
#include "tst_pairsearch.moc"
