/*
 * Checks how PatchFile reports a patch it cannot load. Each row writes a small patch into a
 * temporary folder, or leaves it out, then compares the parts of the Failure from load() and the
 * sentence that message() makes of them. A last test checks the wording of lineMessage().
 */
#include "archive/edit/patchfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPatchFile : public QObject
{
    Q_OBJECT

private slots:
    void loadFailsInItsParts_data();
    void loadFailsInItsParts();
    void lineMessageNamesThePatchAndTheLine();
};

void TestPatchFile::loadFailsInItsParts_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false << QByteArray() << 0 << QStringLiteral("File not found: %1");
    QTest::newRow("not a patch") << true << QByteArray("hello\n") << 1
                                 << QStringLiteral("Cannot parse %1, line 1: expected \"inibale patch 1\"");
    QTest::newRow("a section first") << true << QByteArray("inibale patch 1\n# a comment\n[S]\n") << 3
                                     << QStringLiteral("Cannot parse %1, line 3: a section before the first entry line");
}

// A patch that cannot be read or parsed fails with its path and line as parts, and message()
// words it as the tool says it.
void TestPatchFile::loadFailsInItsParts()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("mod.patch"));
    if (exists) {
        // The file is closed, and its buffer written out, when it goes out of scope at the end of
        // this block, before load() opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    }
    Patch patch;
    const Failure failure = PatchFile::load(path, &patch);
    QVERIFY(failure);
    QCOMPARE(failure.line(), line);
    QCOMPARE(failure.path(), path);
    // Only the rows with a line number are parse failures; the missing file has another cause.
    if (line > 0)
        QCOMPARE(failure.what(), ParseFailure::cannotParse());
    QCOMPARE(PatchFile::message(failure), message.arg(path));
}

void TestPatchFile::lineMessageNamesThePatchAndTheLine()
{
    QCOMPARE(PatchFile::lineMessage(QStringLiteral("fps.patch"), 5, QStringLiteral("already in place")),
             QStringLiteral("fps.patch, line 5: already in place"));
}

QTEST_GUILESS_MAIN(TestPatchFile)
#include "tst_patchfile.moc"
