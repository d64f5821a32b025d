/*
 * Checks that FileIdentity tells whether two paths lead to the same file, however they are written
 * or linked, and that an open InputFile has the identity of its path. The tests work on two small
 * files in a temporary directory; a row that needs a link makes it first and is skipped where the
 * system cannot.
 */
#include "archive/io/fileidentity.h"
#include "archive/io/inputfile.h"
#include "common/files.h"
#include "common/platform.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestFileIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void names_data();
    void names();
    void openFileIsItsPath();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestFileIdentity::init()
{
    // Qt Test calls init() before each data row as well, so a link made for one row is gone in the
    // next. Replacing the pointer deletes the directory before it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(createFiles(m_dir->path(), {{"sub/a.bin", "a"}, {"sub/b.bin", "b"}}));
}

void TestFileIdentity::names_data()
{
    QTest::addColumn<QString>("other");
    // What other names: "" none, "link" a symbolic link to sub/a.bin, "hard" a second name of it.
    QTest::addColumn<QString>("make");
    QTest::addColumn<bool>("same");

    QTest::newRow("itself") << "sub/a.bin" << "" << true;
    QTest::newRow("written otherwise, with backslashes") << "sub\\..\\sub\\a.bin" << "" << true;
    QTest::newRow("another file") << "sub/b.bin" << "" << false;
    QTest::newRow("nothing there") << "sub/gone.bin" << "" << false;
    QTest::newRow("the folder holding it") << "sub" << "" << false;
    QTest::newRow("a symbolic link to it") << "link.bin" << "link" << true;
    QTest::newRow("a second name of it") << "hard.bin" << "hard" << true;
    if (!caseSensitiveFileSystem())
        QTest::newRow("other letter case") << "SUB/A.BIN" << "" << true;
}

// A file is known by what it is, not by the name it is given.
void TestFileIdentity::names()
{
    QFETCH(QString, other);
    QFETCH(QString, make);
    QFETCH(bool, same);
    const QString file = path(QStringLiteral("sub/a.bin"));
    // The link is made only for the row that asks for it, before any identity is taken.
    if (make == QLatin1String("link") && !makeSymbolicLink(file, path(other)))
        QSKIP("the system makes no symbolic links here");
    if (make == QLatin1String("hard") && !makeHardLink(file, path(other)))
        QSKIP("the system makes no hard links here");
    const FileIdentity identity = FileIdentity::ofPath(file);
    // Checked first because two unknown identities are unequal: without this, the rows that expect
    // false would pass even if nothing had been found.
    QVERIFY(identity.isKnown());
    QCOMPARE(FileIdentity::ofPath(path(other)) == identity, same);
}

void TestFileIdentity::openFileIsItsPath()
{
    InputFile file;
    QVERIFY(file.open(path(QStringLiteral("sub/a.bin"))));
    // One identity comes from the open file, the other from its path, and they have to be
    // comparable.
    QVERIFY(file.identity() == FileIdentity::ofPath(path(QStringLiteral("sub/a.bin"))));
    QVERIFY(file.identity() != FileIdentity::ofPath(path(QStringLiteral("sub/b.bin"))));
    // Nothing is the same as nothing.
    QVERIFY(FileIdentity() != FileIdentity());
    QVERIFY(!FileIdentity::ofPath(QString()).isKnown());
}

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
