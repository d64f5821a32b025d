/*
 * Checks path handling that treats backslash and slash alike on whatever platform the test runs.
 * The rows cover three steps: splitting off the final component, turning an archive entry's name
 * into a relative path and judging that path, and joining a path to a directory. The expected
 * values are plain text, so no file or folder is touched.
 */
#include "archive/windowspath.h"

#include <QTest>

class TestWindowsPath : public QObject
{
    Q_OBJECT

private slots:
    void finalComponent_data();
    void finalComponent();
    void entryPaths_data();
    void entryPaths();
    void join_data();
    void join();
};

void TestWindowsPath::finalComponent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("completeBaseName");

    QTest::newRow("bare") << "coalesced.ini" << "coalesced.ini" << "ini" << "coalesced";
    QTest::newRow("backslashes") << "..\\..\\Game\\Config\\Base.ini" << "Base.ini" << "ini" << "Base";
    QTest::newRow("slashes") << "a/b/Coalesced_INT.bin" << "Coalesced_INT.bin" << "bin" << "Coalesced_INT";
    QTest::newRow("mixed, last wins") << "a\\b/c\\d.x" << "d.x" << "x" << "d";
    QTest::newRow("two dots") << "archive.tar.gz" << "archive.tar.gz" << "gz" << "archive.tar";
    // The dot belongs to the folder, so the suffix has to be looked for in the final component
    // alone. A search over the whole path would give "d\data".
    QTest::newRow("no dot") << "dir.d\\data" << "data" << "" << "data";
    QTest::newRow("dot only in folder") << "x.y/z" << "z" << "" << "z";
    // A path that ends in a separator has an empty final component, not the folder's name.
    QTest::newRow("trailing separator") << "coalesced_ini\\" << "" << "" << "";
    QTest::newRow("empty") << "" << "" << "" << "";
}

void TestWindowsPath::finalComponent()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QString, suffix);
    QFETCH(QString, completeBaseName);
    QCOMPARE(WindowsPath::fileName(path), fileName);
    QCOMPARE(WindowsPath::suffix(path), suffix);
    QCOMPARE(WindowsPath::completeBaseName(path), completeBaseName);
}

void TestWindowsPath::entryPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("absolute");

    QTest::newRow("two steps") << "..\\..\\Game\\Config\\Base.ini" << "Game/Config/Base.ini" << true << false;
    QTest::newRow("one slash step") << "../x.ini" << "x.ini" << true << false;
    QTest::newRow("mixed steps") << "..\\../..\\x.ini" << "x.ini" << true << false;
    QTest::newRow("no step") << "Base.ini" << "Base.ini" << true << false;
    QTest::newRow("dots inside a name") << "..\\my..file.ini" << "my..file.ini" << true << false;
    QTest::newRow("three dots") << "...\\x.ini" << ".../x.ini" << true << false;
    // Leading .. steps are dropped and backslashes become slashes. Here nothing is left, and an
    // empty path names no file, so it does not count as inside.
    QTest::newRow("only steps") << "..\\..\\" << "" << false << false;
    QTest::newRow("leftover step") << "..\\Game\\..\\..\\x.ini" << "Game/../../x.ini" << false << false;
    QTest::newRow("bare step") << ".." << ".." << false << false;
    QTest::newRow("step at end") << "..\\a\\.." << "a/.." << false << false;
    QTest::newRow("drive") << "C:\\x.ini" << "C:/x.ini" << false << true;
    QTest::newRow("drive relative") << "c:x.ini" << "c:x.ini" << false << true;
    QTest::newRow("root") << "..\\\\x.ini" << "/x.ini" << false << true;
    QTest::newRow("unc") << "\\\\host\\share\\x.ini" << "//host/share/x.ini" << false << true;
    // Only leading .. steps are dropped, so the dot step stays. A drive right behind it is refused
    // by staysInside although isAbsolute does not report it.
    QTest::newRow("drive after a dot step") << "..\\.\\C:\\x.ini" << "./C:/x.ini" << false << false;
    QTest::newRow("root after a dot step") << "..\\.\\\\x.ini" << ".//x.ini" << true << false;
    QTest::newRow("colon later") << "..\\a\\C:\\x.ini" << "a/C:/x.ini" << true << false;
    // The explicit lengths, 10 and 7, carry the text past the embedded NUL; a plain literal would
    // end at "a".
    QTest::newRow("nul") << QString::fromUtf8("..\\a\0b.ini", 10) << QString::fromUtf8("a\0b.ini", 7) << false << false;
    QTest::newRow("empty") << "" << "" << false << false;
}

void TestWindowsPath::entryPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, relativePath);
    QFETCH(bool, inside);
    QFETCH(bool, absolute);
    QCOMPARE(WindowsPath::entryRelativePath(name), relativePath);
    // The two judgements take the expected path from the row, not the name, because they work on
    // paths already stripped of their leading steps.
    QCOMPARE(WindowsPath::staysInside(relativePath), inside);
    QCOMPARE(WindowsPath::isAbsolute(relativePath), absolute);
}

void TestWindowsPath::join_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("joined");

    QTest::newRow("plain") << "out" << "Game/x.ini" << "out/Game/x.ini";
    QTest::newRow("backslash directory") << "out\\sub" << "Game/x.ini" << "out/sub/Game/x.ini";
    QTest::newRow("trailing separator") << "out/" << "x.ini" << "out/x.ini";
    QTest::newRow("empty relative") << "out" << "" << "out";
    // An absolute second path wins and the directory is dropped, so join alone does not keep a
    // result below the directory.
    QTest::newRow("absolute relative") << "out" << "C:\\x.ini" << "C:/x.ini";
    QTest::newRow("root directory") << "/" << "x.ini" << "/x.ini";
}

void TestWindowsPath::join()
{
    QFETCH(QString, directory);
    QFETCH(QString, relativePath);
    QFETCH(QString, joined);
    QCOMPARE(WindowsPath::join(directory, relativePath), joined);
}

// The main function made here needs no GUI. The moc include has to follow the class, since
// Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestWindowsPath)
#include "tst_windowspath.moc"
