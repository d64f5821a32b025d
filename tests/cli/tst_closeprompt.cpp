#include "cli/closeprompt.h"

#include <QTest>

// When a console window made for the tool alone would close before its output could be read.
class TestClosePrompt : public QObject
{
    Q_OBJECT

private slots:
    void decision_data();
    void decision();
};

void TestClosePrompt::decision_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<unsigned>("processCount");
    QTest::addColumn<bool>("inputIsConsole");
    QTest::addColumn<bool>("outputIsConsole");
    QTest::addColumn<bool>("waits");

    const QStringList droppedFile{QStringLiteral("C:\\Games\\Mod\\Coalesced.ini")};
    const QStringList droppedFolder{QStringLiteral("C:\\Games\\Mod\\coalesced_ini")};
    QTest::newRow("double-click") << QStringList() << 1u << true << true << true;
    QTest::newRow("file dropped") << droppedFile << 1u << true << true << true;
    QTest::newRow("folder dropped") << droppedFolder << 1u << true << true << true;
    QTest::newRow("network path dropped") << QStringList{QStringLiteral("\\\\server\\mods\\Coalesced.ini")} << 1u
                                          << true << true << true;
    QTest::newRow("two items dropped") << (droppedFile + droppedFolder) << 1u << true << true << true;
    QTest::newRow("an archive and patches dropped")
        << (droppedFile + QStringList{QStringLiteral("C:\\Mods\\fov.patch"), QStringLiteral("C:\\Mods\\bots.patch")}) << 1u
        << true << true << true;

    // Typed, not dropped: a command word, an option or a relative path.
    QTest::newRow("command word") << QStringList{QStringLiteral("list"), droppedFile.first()} << 1u << true << true
                                  << false;
    QTest::newRow("help option") << QStringList{QStringLiteral("--help")} << 1u << true << true << false;
    QTest::newRow("relative path") << QStringList{QStringLiteral("Coalesced.ini")} << 1u << true << true << false;

    // A shell shares its console window, which stays open.
    QTest::newRow("double-click, shell's console") << QStringList() << 2u << true << true << false;
    QTest::newRow("file, shell's console") << droppedFile << 3u << true << true << false;
    // No console at all (and every platform but Windows).
    QTest::newRow("no console") << droppedFile << 0u << false << false << false;
    // Pipes and files never wait: a test, a script or a redirection.
    QTest::newRow("output to a pipe") << droppedFile << 1u << true << false << false;
    QTest::newRow("input from a pipe") << droppedFile << 1u << false << true << false;
    QTest::newRow("no argument, pipes") << QStringList() << 1u << false << false << false;
}

void TestClosePrompt::decision()
{
    QFETCH(QStringList, arguments);
    QFETCH(unsigned, processCount);
    QFETCH(bool, inputIsConsole);
    QFETCH(bool, outputIsConsole);
    QFETCH(bool, waits);
    ConsoleFacts console;
    console.processCount = processCount;
    console.inputIsConsole = inputIsConsole;
    console.outputIsConsole = outputIsConsole;
    QCOMPARE(waitBeforeClosing(arguments, console), waits);
}

QTEST_GUILESS_MAIN(TestClosePrompt)
#include "tst_closeprompt.moc"
