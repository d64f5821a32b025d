#include "archive/entryselector.h"

#include <QTest>

class TestEntrySelector : public QObject
{
    Q_OBJECT

private slots:
    void entrySelection_data();
    void entrySelection();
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
    QTest::newRow("first of equal names") << "..\\Dup.ini" << 2 << QString();
    QTest::newRow("last component") << "DefaultGame.ini" << 0 << QString();
    QTest::newRow("last components, either separator") << "config/DEFAULTGAME.INI" << 0 << QString();
    QTest::newRow("no part of a component") << "Game.ini" << -1 << QStringLiteral("Entry not found: Game.ini");
    QTest::newRow("ambiguous") << "Dup.ini" << -1 << QStringLiteral("Ambiguous entry name: Dup.ini (2 entries: ..\\Dup.ini, ..\\dup.ini)");
    QTest::newRow("ambiguous: a folder") << "Config" << -1 << QStringLiteral("Entry not found: Config");
    QTest::newRow("empty") << "" << -1 << QStringLiteral("Entry not found: ");
    QTest::newRow("percent signs stay") << "%1%2" << -1 << QStringLiteral("Entry not found: %1%2");
}

void TestEntrySelector::entrySelection()
{
    QFETCH(QString, text);
    QFETCH(int, index);
    QFETCH(QString, error);
    const QStringList names{QStringLiteral("..\\..\\Game\\Config\\DefaultGame.ini"), QStringLiteral("..\\..\\Game\\Config\\Game.int"),
                            QStringLiteral("..\\Dup.ini"), QStringLiteral("..\\dup.ini")};
    QString message;
    QCOMPARE(EntrySelector::resolve(names, text, &message), index);
    QCOMPARE(message, error);
}

QTEST_GUILESS_MAIN(TestEntrySelector)
#include "tst_entryselector.moc"
