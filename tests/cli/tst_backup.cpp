/*
 * Tests Backup on real files in temporary folders, running each check once per way of making the
 * backup. A test's _data slot fills a table through addMakings(), and Qt Test then calls the test
 * once per row, which fetches its "making" value and builds a Backup with it. keep() is given the
 * original's path and puts the backup beside it under the added suffix ".orig"; discard() then
 * takes back only what that same object made. Every run has its own folder, so rows share no
 * files.
 */
#include "cli/backup.h"
#include "common/files.h"
#include "common/platform.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// The backup of an edit in place, made either way: as a second name of the original, and as a
// copy, which file systems without hard links get (and which the end-to-end tests reach only
// there).
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void keepsTheOriginal_data();
    void keepsTheOriginal();
    void anExistingBackupStays_data();
    void anExistingBackupStays();
    void aFolderIsRefused_data();
    void aFolderIsRefused();
    void discardRemovesOnlyWhatItMade_data();
    void discardRemovesOnlyWhatItMade();
};

// QTest::addColumn and QFETCH pass values through QVariant, so the enum has to be a known metatype
// before either is used with it.
Q_DECLARE_METATYPE(Backup::Making)

namespace {

void addMakings()
{
    // The column name must match the variable name in each QFETCH, which looks the value up by it
    // at run time.
    QTest::addColumn<Backup::Making>("making");
    QTest::newRow("link or copy") << Backup::Making::LinkOrCopy;
    QTest::newRow("copy") << Backup::Making::Copy;
}

// The explicit length carries the data past the embedded zero byte; without it the array would end
// after "\r\n", at 16 bytes. 23 is the 22 written characters plus the literal's closing zero.
const QByteArray original("the game's own\r\n\0bytes", 23);

} // namespace

void TestBackup::keepsTheOriginal_data()
{
    addMakings();
}

// The backup holds the original's bytes and time, and stays so when the original is then
// replaced, as an edit replaces it, or even written over in place.
void TestBackup::keepsTheOriginal()
{
    QFETCH(Backup::Making, making);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a.bin"));
    QVERIFY(writeFile(path, original));
    // A time long past tells a preserved time from that of a file just written.
    const QDateTime past(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        // setFileTime() needs an open file, and the block closes it again before the backup is
        // made.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    Backup backup(making);
    QVERIFY2(backup.keep(path), qPrintable(backup.errorString()));
    QCOMPARE(readFile(path + QLatin1String(".orig")), original);
    QCOMPARE(QFileInfo(path + QLatin1String(".orig")).lastModified().toUTC(), past);
    QCOMPARE(listTree(dir.path()), (QStringList{"a.bin", "a.bin.orig"}));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("new")), "modded"));
    // QFile::rename() does not overwrite, so the old name must go first. For a hard link this
    // drops one of two names, and the bytes stay reachable through ".orig".
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(dir.filePath(QStringLiteral("new")), path));
    QCOMPARE(readFile(path + QLatin1String(".orig")), original);
}

void TestBackup::anExistingBackupStays_data()
{
    addMakings();
}

void TestBackup::anExistingBackupStays()
{
    QFETCH(Backup::Making, making);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The two contents differ, so a keep() that overwrote the older backup would show.
    QVERIFY(createFiles(dir.path(), {{"a.bin", "modded once"}, {"a.bin.orig", original}}));
    Backup backup(making);
    QVERIFY(backup.keep(dir.filePath(QStringLiteral("a.bin"))));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin.orig"))), original);
    // keep() succeeded without making anything here, so discard() has nothing to remove.
    backup.discard();
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin.orig"))), original);
}

void TestBackup::aFolderIsRefused_data()
{
    addMakings();
}

void TestBackup::aFolderIsRefused()
{
    QFETCH(Backup::Making, making);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The trailing slash makes a folder, which occupies the name the backup needs.
    QVERIFY(createFiles(dir.path(), {{"Game/a.bin", original}, {"Game/a.bin.orig/", ""}}));
    Backup backup(making);
    QVERIFY(!backup.keep(QStringLiteral("%1/Game\\a.bin").arg(dir.path())));
    // The message repeats the path with its separators as they were passed in, backslash included.
    QCOMPARE(backup.errorString(),
             QStringLiteral("Cannot write backup file: %1/Game\\a.bin.orig (%2)").arg(dir.path(), QString::fromUtf8(folderAsOutputReason())));
    QCOMPARE(listTree(dir.path()), (QStringList{"Game/", "Game/a.bin", "Game/a.bin.orig/"}));
}

void TestBackup::discardRemovesOnlyWhatItMade_data()
{
    addMakings();
}

void TestBackup::discardRemovesOnlyWhatItMade()
{
    QFETCH(Backup::Making, making);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", original}}));
    Backup backup(making);
    QVERIFY(backup.keep(dir.filePath(QStringLiteral("a.bin"))));
    backup.discard();
    QCOMPARE(listTree(dir.path()), QStringList{"a.bin"});
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), original);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
