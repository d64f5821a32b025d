#include "common/archivebytes.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

// The bytes that reach a pipe are the same on every platform: UTF-8 for names that are not ASCII
// (an archive's Latin-1 names, arguments, file names on disk), and "\n" line ends with no "\r"
// (standard output and standard error are binary on Windows).
class TestConsoleBytes : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
};

void TestConsoleBytes::run_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");

    // "Déjà" stored as Latin-1, as the games store names; shown and written as UTF-8.
    const QByteArray latin1Name = "..\\Config\\D\xE9j\xE0.ini";
    const QByteArray utf8Name = "..\\Config\\D\xC3\xA9j\xC3\xA0.ini";
    const QByteArray archive = ArchiveBytes::archive({{latin1Name, "caf\xE9=1\r\n"}});
    const QString outputName = QString::fromUtf8("\xC3\xBC\x62\x65r.ini"); // "über.ini"

    QTest::newRow("list")
        << ToolCase{{{"x.ini", archive}}, {"list", "x.ini"},
                    "Index      Size  Filename\n"
                    "-----  --------  --------------------------------------------------\n"
                    "    0         8  " + utf8Name + "\n\nTotal: 1 files, 8 bytes\n", "", 0}
        << QStringList{"x.ini"};
    QTest::newRow("extract by name to a non-ASCII file")
        << ToolCase{{{"x.ini", archive}}, {"extract", "x.ini", QString::fromUtf8(utf8Name), outputName},
                    "Extracted '" + utf8Name + "' to '" + outputName.toUtf8() + "' (8 bytes)\n", "", 0}
        << QStringList{"x.ini", outputName};
    QTest::newRow("unpack into a non-ASCII folder")
        << ToolCase{{{"x.ini", archive}}, {"unpack", "x.ini", QString::fromUtf8("d\xC3\xA9p\xC3\xB4t")},
                    "Extracted 1 files (8 bytes) to %CWD%/d\xC3\xA9p\xC3\xB4t\n", "", 0}
        << QStringList{QString::fromUtf8("d\xC3\xA9p\xC3\xB4t/"), QString::fromUtf8("d\xC3\xA9p\xC3\xB4t/Config/"),
                       QString::fromUtf8("d\xC3\xA9p\xC3\xB4t/Config/D\xC3\xA9j\xC3\xA0.ini"),
                       QString::fromUtf8("d\xC3\xA9p\xC3\xB4t/temp"), "x.ini"};
    QTest::newRow("error line with a non-ASCII argument")
        << ToolCase{{}, {"list", QString::fromUtf8("\xC3\x9C\x62\x65rall.ini")}, "",
                    "Error: File not found: \xC3\x9C\x62\x65rall.ini\n", 1}
        << QStringList();
}

void TestConsoleBytes::run()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    const auto dir = runToolCase(c);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(listTree(dir->path()), tree);
}

QTEST_GUILESS_MAIN(TestConsoleBytes)
#include "tst_consolebytes.moc"
