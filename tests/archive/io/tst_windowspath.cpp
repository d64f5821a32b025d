/*
 * Checks, from tables, how archive entry names with either kind of separator are taken apart,
 * turned into relative paths and judged fit to be written below a folder. The code under test
 * works on strings, so no files or folders are made. Names go through entryRelativePath first, and
 * isSafeRelativePath and isAbsolute then judge its result rather than the raw name. The rules for
 * Windows names are written as fixed expectations that do not depend on the system the tests run
 * on.
 */
#include "archive/io/windowspath.h"

#include <QTest>

// Each test is a pair: the _data slot fills the rows and the slot of the same name fetches one row
// and compares. A new case normally needs only a new row.
class TestWindowsPath : public QObject
{
    Q_OBJECT

private slots:
    void finalComponent_data();
    void finalComponent();
    void entryPaths_data();
    void entryPaths();
    void windowsNames_data();
    void windowsNames();
    void containsFolder_data();
    void containsFolder();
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
    // Only the last dot splits the name: the suffix is gz and the base name keeps archive.tar.
    QTest::newRow("two dots") << "archive.tar.gz" << "archive.tar.gz" << "gz" << "archive.tar";
    QTest::newRow("no dot") << "dir.d\\data" << "data" << "" << "data";
    // The dot belongs to the folder, so the final component must be cut out before the suffix is
    // looked for.
    QTest::newRow("dot only in folder") << "x.y/z" << "z" << "" << "z";
    // Nothing follows the last separator, so the final component is empty and the folder's name is
    // not used in its place.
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

// Leading steps up are dropped and backslashes become slashes; the columns inside and absolute
// describe that result. The two steps of the first row go away and leave Game/Config/Base.ini.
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
    // Three dots are not a step up, so they stay. The path is still refused, as are other
    // components that end in a dot.
    QTest::newRow("three dots") << "...\\x.ini" << ".../x.ini" << false << false;
    QTest::newRow("dot step") << ".\\x.ini" << "./x.ini" << true << false;
    QTest::newRow("only steps") << "..\\..\\" << "" << false << false;
    // Only the steps at the start are dropped. Those behind Game remain and would lead out of the
    // folder, so the path is not inside.
    QTest::newRow("leftover step") << "..\\Game\\..\\..\\x.ini" << "Game/../../x.ini" << false << false;
    QTest::newRow("bare step") << ".." << ".." << false << false;
    QTest::newRow("step at end") << "..\\a\\.." << "a/.." << false << false;
    QTest::newRow("drive") << "C:\\x.ini" << "C:/x.ini" << false << true;
    QTest::newRow("drive relative") << "c:x.ini" << "c:x.ini" << false << true;
    // After the first step and its separator are removed, a second separator is left at the start.
    // That makes the result absolute, which is why the judgement has to come after the stripping.
    QTest::newRow("root") << "..\\\\x.ini" << "/x.ini" << false << true;
    QTest::newRow("unc") << "\\\\host\\share\\x.ini" << "//host/share/x.ini" << false << true;
    // The drive no longer stands at the start, so the path does not count as absolute; it is
    // refused all the same, because a component holds a colon.
    QTest::newRow("drive after a dot step") << "..\\.\\C:\\x.ini" << "./C:/x.ini" << false << false;
    QTest::newRow("doubled separator") << "..\\a\\\\b.ini" << "a//b.ini" << true << false;
    QTest::newRow("root after a dot step") << "..\\.\\\\x.ini" << ".//x.ini" << true << false;
    QTest::newRow("colon later") << "..\\a\\C:\\x.ini" << "a/C:/x.ini" << false << false;
    // The lengths 10 and 7 are given explicitly, since a plain C string would end at the embedded
    // zero and the row would test a shorter name.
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
    // Uses the expected path of the row. It equals the computed one here, because a failed
    // QCOMPARE above has already left the function.
    QCOMPARE(WindowsPath::isSafeRelativePath(relativePath), inside);
    QCOMPARE(WindowsPath::isAbsolute(relativePath), absolute);
}

void TestWindowsPath::windowsNames_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("safe");

    // Nine device names in three positions each: alone, with an extension inside a folder, and as
    // a folder. Letter case makes no difference.
    for (const char *device : {"CON", "con", "PRN", "AUX", "NUL", "COM1", "com9", "LPT1", "Lpt9"}) {
        QTest::addRow("%s", device) << QString::fromLatin1(device) << false;
        QTest::addRow("%s.ini in a folder", device) << QLatin1String("Game/") + QLatin1String(device) + QLatin1String(".ini")
                                                    << false;
        QTest::addRow("%s as a folder", device) << QLatin1String(device) + QLatin1String("/x.ini") << false;
    }
    // The part before the first dot decides, so con.tar.gz is refused although its complete base
    // name is con.tar.
    QTest::newRow("judged before the first dot") << "con.tar.gz" << false;
    QTest::newRow("Com1.txt") << "Com1.txt" << false;
    QTest::newRow("COM0") << "COM0" << true;
    // A device number is a single digit from 1 to 9: COM10 is an ordinary name, as is COM0.
    QTest::newRow("COM10") << "COM10" << true;
    QTest::newRow("superscript digit") << QStringLiteral("COM\u00B9") << true;
    QTest::newRow("CONSOLE") << "CONSOLE.ini" << true;
    QTest::newRow("device name inside") << "xcon.ini" << true;
    QTest::newRow("device name after a dot") << "x.con" << true;
    for (const char *c : {":", "<", ">", "\"", "|", "?", "*", "\t", "\x01", "\x1f", "\n"}) {
        // The row is named by the character's hex code, as control characters would not be
        // readable in the test output; a colon gives "holds 3a".
        QTest::addRow("holds %s", QByteArray(c).toHex().constData()) << QLatin1String("Game/a") + QLatin1String(c) + QLatin1String("b.ini")
                                                                      << false;
    }
    QTest::newRow("ends in a space") << "x.ini " << false;
    QTest::newRow("folder ends in a space") << "Game /x.ini" << false;
    QTest::newRow("ends in a dot") << "x." << false;
    QTest::newRow("folder ends in a dot") << "Game./x.ini" << false;
    QTest::newRow("begins with a space") << " x.ini" << true;
    // A single dot as a whole component is allowed, an exception to the rule that no component may
    // end in a dot.
    QTest::newRow("dot step inside") << "a/./b.ini" << true;
    QTest::newRow("step inside") << "a/../b.ini" << false;
    QTest::newRow("latin-1") << QStringLiteral("\u00DCber.deu") << true;
    // U+007F is accepted, while the control characters up to U+001F tested above are not.
    QTest::newRow("delete character") << QStringLiteral("a\u007Fb.ini") << true;
}

void TestWindowsPath::windowsNames()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, safe);
    QCOMPARE(WindowsPath::isSafeRelativePath(relativePath), safe);
}

// A folder counts only with a separator on both sides. That is why INT at the very start or the
// very end of a name does not match.
void TestWindowsPath::containsFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("contains");

    QTest::newRow("backslashes") << "..\\Game\\INT\\x.int" << true;
    QTest::newRow("slashes") << "../Game/INT/x.int" << true;
    QTest::newRow("mixed") << "..\\Game/INT\\x.int" << true;
    QTest::newRow("leading separator") << "\\INT\\x" << true;
    QTest::newRow("at the start") << "INT\\x.int" << false;
    QTest::newRow("at the end") << "..\\Game\\INT" << false;
    QTest::newRow("trailing separator") << "..\\INT\\" << true;
    // Both components merely contain the letters, so a search for the text INT without its
    // separators would give a wrong match.
    QTest::newRow("part of a component") << "..\\XINT\\INTX\\x" << false;
    QTest::newRow("case counts") << "..\\int\\x" << false;
}

void TestWindowsPath::containsFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, contains);
    QCOMPARE(WindowsPath::containsFolder(name, QStringLiteral("INT")), contains);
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
    // An absolute second path replaces the directory instead of being appended, so join() alone
    // does not keep a result below the directory.
    QTest::newRow("absolute relative") << "out" << "C:\\x.ini" << "C:/x.ini";
    // The directory already ends in a separator, and no second one is added.
    QTest::newRow("root directory") << "/" << "x.ini" << "/x.ini";
}

void TestWindowsPath::join()
{
    QFETCH(QString, directory);
    QFETCH(QString, relativePath);
    QFETCH(QString, joined);
    QCOMPARE(WindowsPath::join(directory, relativePath), joined);
}

// Each test source has its own main(), so it is built as a program of its own.
QTEST_GUILESS_MAIN(TestWindowsPath)
#include "tst_windowspath.moc"
