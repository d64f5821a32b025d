/*
 * Runs the folder journal on real temporary folders and compares the whole file tree afterwards,
 * so a leftover journal or staged file fails a test just as wrong content does. Carrying out
 * starts from a list of steps, while recovery starts from a hand-written journal that imitates a
 * run stopped halfway. Each test builds its own folders, so they share no state and need no order.
 */
#include "archive/folder/folderjournal.h"
#include "common/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFolderJournal : public QObject
{
    Q_OBJECT

private slots:
    void carryOutMakesEveryStep();
    void recoverFinishesWhatIsLeftOnce();
    void stagedFileOverALinkIsWrittenBesideIt();
};

// The files replaced, added (with its folder) and removed; nothing of the journal stays.
void TestFolderJournal::carryOutMakesEveryStep()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"temp", "a.ini\nb.ini\n"}, {"a.ini", "old a"}, {"b.ini", "b"}}));
    // A step holds a path relative to the folder, the new content and a flag that is true for a
    // removal.
    const QList<FolderJournal::Step> steps{{"a.ini", "new a", false}, {"Sub/c.ini", "c", false},
                                           {"temp", "a.ini\nSub/c.ini\n", false}, {"b.ini", QByteArray(), true}};
    // Starts at -1 so that the 4 expected below can only have been written by carryOut.
    qsizetype done = -1;
    qsizetype failed = -2;
    const Failure failure = FolderJournal::carryOut(dir.path(), steps, &done, &failed);
    QVERIFY2(!failure, qPrintable(failure.message()));
    QCOMPARE(done, steps.size());
    QCOMPARE(listTree(dir.path()), (QStringList{"Sub/", "Sub/c.ini", "a.ini", "temp"}));
    QCOMPARE(readFile(dir.filePath("a.ini")), QByteArray("new a"));
    QCOMPARE(readFile(dir.filePath("Sub/c.ini")), QByteArray("c"));
    QCOMPARE(readFile(dir.filePath("temp")), QByteArray("a.ini\nSub/c.ini\n"));
}

// A file already put in place is passed over, and a second recovery finds nothing left to do.
void TestFolderJournal::recoverFinishesWhatIsLeftOnce()
{
    QTemporaryDir dir;
    // a.ini has no staged .inibale-new file any more, which marks it as already replaced. b.ini
    // still has its staged content waiting, and c.ini is still to be removed.
    QVERIFY(createFiles(dir.path(), {{"temp.journal", "replacing\n+a.ini\n+b.ini\n-c.ini\n"}, {"a.ini", "new a"},
                                     {"b.ini", "old b"}, {"b.ini.inibale-new", "new b"}, {"c.ini", "c"}}));
    QVERIFY(FolderJournal::isPresent(dir.path()));
    // Round two starts without temp.journal and must report success, not a missing file.
    for (int round = 0; round < 2; ++round) {
        const Failure failure = FolderJournal::recover(dir.path());
        QVERIFY2(!failure, qPrintable(failure.message()));
        QCOMPARE(listTree(dir.path()), (QStringList{"a.ini", "b.ini"}));
        QCOMPARE(readFile(dir.filePath("a.ini")), QByteArray("new a"));
        QCOMPARE(readFile(dir.filePath("b.ini")), QByteArray("new b"));
    }
    QVERIFY(!FolderJournal::isPresent(dir.path()));
}

// A link that lies where a staged file goes is replaced, never written through.
void TestFolderJournal::stagedFileOverALinkIsWrittenBesideIt()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, no symbolic link");
#endif
    QTemporaryDir outside;
    QTemporaryDir dir;
    QVERIFY(createFiles(outside.path(), {{"kept.ini", "kept"}}));
    QVERIFY(createFiles(dir.path(), {{"a.ini", "old a"}}));
    // The link takes the very name under which a.ini is staged. Opening it for writing would
    // follow it and overwrite kept.ini in the other folder.
    if (!QFile::link(outside.filePath("kept.ini"), dir.filePath("a.ini.inibale-new")))
        QSKIP("no symbolic links here");
    qsizetype done = 0;
    qsizetype failed = 0;
    const Failure failure = FolderJournal::carryOut(dir.path(), {{"a.ini", "new a", false}}, &done, &failed);
    QVERIFY2(!failure, qPrintable(failure.message()));
    QCOMPARE(readFile(outside.filePath("kept.ini")), QByteArray("kept"));
    QCOMPARE(readFile(dir.filePath("a.ini")), QByteArray("new a"));
    QCOMPARE(listTree(dir.path()), QStringList{"a.ini"});
}

QTEST_GUILESS_MAIN(TestFolderJournal)
#include "tst_folderjournal.moc"
