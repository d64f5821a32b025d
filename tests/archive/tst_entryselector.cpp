/*
 * Checks how a typed text picks one entry from a list of archive entry names: by index, by whole
 * name or by its last path components, with letter case and kind of separator ignored. Two
 * table-driven tests share one set of rows: the first runs them through the single look-up, the
 * second holds the name index to whatever that look-up answers. The last test appends names to the
 * index and follows how its answers change.
 */
#include "archive/entryselector.h"

#include <QTest>

class TestEntrySelector : public QObject
{
    Q_OBJECT

private slots:
    void entrySelection_data();
    void entrySelection();
    // Lends the second test the rows of the first, since QtTest looks for rows in a slot named
    // after the test plus _data.
    void indexFindsWhatResolveFinds_data() { entrySelection_data(); }
    void indexFindsWhatResolveFinds();
    void indexAfterAppending();
};

void TestEntrySelector::entrySelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("error");

    QTest::newRow("index") << "1" << 1 << QString();
    QTest::newRow("index with blanks") << " 2 " << 2 << QString();
    QTest::newRow("index out of range") << "5" << -1 << QStringLiteral("Index 5 out of range (0-3)");
    QTest::newRow("whole name ignoring case") << "..\\..\\game\\config\\defaultgame.ini" << 0 << QString();
    // With case ignored this equals names 2 and 3. A whole name takes the first of them, while the
    // short Dup.ini further down is refused as ambiguous.
    QTest::newRow("first of equal names") << "..\\Dup.ini" << 2 << QString();
    QTest::newRow("last component") << "DefaultGame.ini" << 0 << QString();
    QTest::newRow("last components, either separator") << "config/DEFAULTGAME.INI" << 0 << QString();
    QTest::newRow("whole components, either separator: the first of equal names") << "../DUP.ini" << 2 << QString();
    QTest::newRow("doubled separators count as one") << "..\\\\Game//Config\\DefaultGame.ini" << 0 << QString();
    // DefaultGame.ini ends in this text, but a match has to cover whole components.
    QTest::newRow("no part of a component") << "Game.ini" << -1 << QStringLiteral("Entry not found: Game.ini");
    QTest::newRow("ambiguous") << "Dup.ini" << -1 << QStringLiteral("Ambiguous entry name: Dup.ini (2 entries: ..\\Dup.ini, ..\\dup.ini)");
    QTest::newRow("ambiguous: a folder") << "Config" << -1 << QStringLiteral("Entry not found: Config");
    QTest::newRow("empty") << "" << -1 << QStringLiteral("Entry not found: ");
    // Placeholders of QString::arg in the typed text must reach the message unreplaced.
    QTest::newRow("percent signs stay") << "%1%2" << -1 << QStringLiteral("Entry not found: %1%2");
}

namespace {

const QStringList names{QStringLiteral("..\\..\\Game\\Config\\DefaultGame.ini"), QStringLiteral("..\\..\\Game\\Config\\Game.int"),
                        QStringLiteral("..\\Dup.ini"), QStringLiteral("..\\dup.ini")};

} // namespace

void TestEntrySelector::entrySelection()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, error);
    // Starts at 0, so a row expecting -1 shows that a failed look-up writes its result too.
    int found = 0;
    const Failure failure = EntrySelector::resolve(names, text, &found);
    QCOMPARE(found, index);
    QCOMPARE(bool(failure), !error.isEmpty());
    QCOMPARE(failure ? EntrySelector::message(failure) : QString(), error);
}

// The hashes a patch's many names are looked up in find what one look-up finds.
void TestEntrySelector::indexFindsWhatResolveFinds()
{
    QFETCH(QString, text);
    bool isIndex = false;
    text.toInt(&isIndex);
    if (isIndex)
        QSKIP("A patch names no entry by index");
    // The single look-up supplies the expected values here; the index and error columns of the
    // shared rows are not fetched.
    int wanted = 0;
    const Failure expected = EntrySelector::resolveName(names, text, &wanted);
    EntrySelector::NameIndex index(names);
    int found = 0;
    const Failure failure = index.find(text, &found);
    QCOMPARE(found, wanted);
    QCOMPARE(EntrySelector::message(failure), EntrySelector::message(expected));
    QCOMPARE(EntrySelector::isAmbiguous(failure), EntrySelector::message(expected).startsWith(QLatin1String("Ambiguous")));
}

// An entry a patch adds is found from then on, and makes a short name ambiguous; an earlier
// entry of its name stays the one found.
void TestEntrySelector::indexAfterAppending()
{
    EntrySelector::NameIndex index(names);
    // The entry text names, NotFound with the message of why not.
    const auto find = [&index](const QString &text, QString *message = nullptr) {
        int found = 0;
        const Failure failure = index.find(text, &found);
        if (message)
            *message = failure ? EntrySelector::message(failure) : QString();
        return found;
    };
    QString message;
    QCOMPARE(find(QStringLiteral("Config\\Game.int")), 1);
    QCOMPARE(find(QStringLiteral("New.ini")), EntrySelector::NotFound);
    // Takes index 4, after the four names the index was built from; the next two take 5 and 6.
    index.append(QStringLiteral("..\\Mod\\Config\\Game.int"));
    index.append(QStringLiteral("..\\New.ini"));
    index.append(QStringLiteral("..\\NEW.ini"));
    QCOMPARE(find(QStringLiteral("new.ini"), &message), EntrySelector::NotFound);
    QCOMPARE(message, QStringLiteral("Ambiguous entry name: new.ini (2 entries: ..\\New.ini, ..\\NEW.ini)"));
    // Equal to names 5 and 6 without case, and the earlier one wins.
    QCOMPARE(find(QStringLiteral("..\\new.ini")), 5);
    QCOMPARE(index.findExactly(QStringLiteral("..\\NEW.INI")), 5);
    QCOMPARE(find(QStringLiteral("Config/Game.int"), &message), EntrySelector::NotFound);
    QCOMPARE(message, QStringLiteral("Ambiguous entry name: Config/Game.int (2 entries: ..\\..\\Game\\Config\\Game.int, "
                                     "..\\Mod\\Config\\Game.int)"));
    // One more component settles the ambiguity: before Config, name 1 has Game and name 4 has Mod.
    QCOMPARE(find(QStringLiteral("mod/config/game.int")), 4);
}

QTEST_GUILESS_MAIN(TestEntrySelector)
#include "tst_entryselector.moc"
