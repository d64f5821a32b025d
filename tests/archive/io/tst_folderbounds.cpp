#include "archive/io/folderbounds.h"
#include "common/files.h"
#include "common/platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Links are made below a temporary directory that holds the folder "f" and, beside it, "outside"
// and "f2" (a name that begins as the folder's does).

namespace {

// Link path to target, both below the temporary directory; a target starting with "=" is written
// into the link as it stands (a relative link).
using Links = QMap<QString, QString>;

} // namespace

class TestFolderBounds : public QObject
{
    Q_OBJECT

private slots:
    void holds_data();
    void holds();
};

void TestFolderBounds::holds_data()
{
    QTest::addColumn<Links>("links");
    // The folder the bounds are of, and the path asked about, below the temporary directory.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFile");
    QTest::addColumn<bool>("inside");

    QTest::newRow("a file") << Links() << "f" << "f/a.ini" << true << true;
    QTest::newRow("a file not there yet, below folders not there yet") << Links() << "f" << "f/x/y/new.ini" << true << true;
    QTest::newRow("the folder itself") << Links() << "f" << "f" << false << true;
    QTest::newRow("a folder that links outside") << Links{{"f/sub", "outside"}} << "f" << "f/sub" << false << false;
    QTest::newRow("a file below a folder that links outside") << Links{{"f/sub", "outside"}} << "f" << "f/sub/x/a.ini" << true << false;
    QTest::newRow("a folder that links inside") << Links{{"f/sub", "f/real"}} << "f" << "f/sub/a.ini" << true << true;
    QTest::newRow("a file that links outside") << Links{{"f/b.ini", "outside/keep.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("a file that links inside") << Links{{"f/b.ini", "f/a.ini"}} << "f" << "f/b.ini" << true << true;
    QTest::newRow("a relative link outside") << Links{{"f/b.ini", "=../outside/keep.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("a link to nothing yet, outside") << Links{{"f/b.ini", "outside/new.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("a link to nothing yet, inside") << Links{{"f/b.ini", "f/real/new.ini"}} << "f" << "f/b.ini" << true << true;
    QTest::newRow("a link to nothing yet below a folder that links outside")
        << Links{{"f/b.ini", "f/sub/new.ini"}, {"f/sub", "outside"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("links in a row that end outside")
        << Links{{"f/b.ini", "f/c.ini"}, {"f/c.ini", "outside/keep.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("a loop of links") << Links{{"f/b.ini", "f/c.ini"}, {"f/c.ini", "f/b.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("a folder that links to the folder") << Links{{"f/self", "f"}} << "f" << "f/self/a.ini" << true << true;
    QTest::newRow("a folder whose name begins as the folder's") << Links{{"f/b.ini", "f2/x.ini"}} << "f" << "f/b.ini" << true << false;
    QTest::newRow("the folder given through a link") << Links{{"lf", "f"}} << "lf" << "lf/a.ini" << true << true;
    QTest::newRow("the folder given through a link, a file that links outside")
        << Links{{"lf", "f"}, {"f/b.ini", "outside/keep.ini"}} << "lf" << "lf/b.ini" << true << false;
    QTest::newRow("backslashes") << Links{{"f/sub", "outside"}} << "f" << "f\\sub\\a.ini" << true << false;
}

void TestFolderBounds::holds()
{
    QFETCH(Links, links);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QFETCH(bool, isFile);
    QFETCH(bool, inside);

    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"f/a.ini", "a"}, {"f/real/", ""}, {"outside/keep.ini", "k"}, {"f2/x.ini", "x"}}));
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        const QString target = it.value().startsWith(u'=') ? it.value().mid(1) : dir.filePath(it.value());
        if (!makeSymbolicLink(target, dir.filePath(it.key())))
            QSKIP("this system makes no symbolic links here");
    }
    FolderBounds bounds(dir.filePath(folder));
    const QString asked = dir.path() + u'/' + path;
    QCOMPARE(isFile ? bounds.holdsFile(asked) : bounds.holdsFolder(asked), inside);
    // Asked again, a folder's answer is the one found the first time.
    QCOMPARE(isFile ? bounds.holdsFile(asked) : bounds.holdsFolder(asked), inside);
}

QTEST_GUILESS_MAIN(TestFolderBounds)
#include "tst_folderbounds.moc"
