/*
 * Writes files through OutputFile and writeFileInPlace and checks the bytes and directory entries
 * left behind, both on success and on failure. Each test starts in an empty temporary directory,
 * builds its target there, writes to it and reads the result back. Many tests also compare the
 * whole directory listing, so a leftover helper file fails them even when the content is right. A
 * returned Failure converts to true when something went wrong, hence the negated calls where
 * success is expected. Tests that need links, FIFOs, /proc/self/fd or a file size limit skip where
 * these are lacking.
 */
#include "archive/io/filefailure.h"
#include "archive/io/outputfile.h"
#include "archive/io/readchange.h"
#include "common/files.h"
#include "common/limits.h"
#include "common/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void replacesRegularFile();
    void keepsSymlink();
    void writesFifoInPlace();
    void writesThroughOwnDescriptor();
    void writesThroughOwnPipe();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void refusesUnwritableTargets_data();
    void refusesUnwritableTargets();
    void inPlaceWriteRemovesPartialFile();
    void inPlaceWriteOverwritesExistingFile_data();
    void inPlaceWriteOverwritesExistingFile();
    void sharedArraysKeepWhatWasWritten_data();
    void sharedArraysKeepWhatWasWritten();

private:
    // Replaced by init() before each test. Assigning the new directory destroys the old one, which
    // removes its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestOutputFile::init()
{
    // A file cut by one test is no change for the next.
    ReadChange::forgetChanges();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestOutputFile::replacesRegularFile()
{
    QVERIFY(!OutputFile::writeAll(path(QStringLiteral("new.ini")), "fresh"));
    // The old content has 25 bytes and the new one 5, so a replacement that failed to shorten the
    // file would leave a visible tail.
    QVERIFY(writeFile(path(QStringLiteral("old.ini")), "a much longer old content"));
    QVERIFY(!OutputFile::writeAll(path(QStringLiteral("old.ini")), "short"));
    QCOMPARE(readFile(path(QStringLiteral("new.ini"))), QByteArray("fresh"));
    QCOMPARE(readFile(path(QStringLiteral("old.ini"))), QByteArray("short"));
    // Backslashes separate components like slashes.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(!OutputFile::writeAll(m_dir->path() + QLatin1String("\\sub\\b.ini"), "b"));
    // On Unix a backslash is an ordinary file name character. Taken literally, the path above
    // would name a single file next to the temporary directory, and sub/b.ini would be absent
    // here.
    QCOMPARE(listTree(m_dir->path()), (QStringList{"new.ini", "old.ini", "sub/", "sub/b.ini"}));
}

void TestOutputFile::keepsSymlink()
{
    QVERIFY(writeFile(path(QStringLiteral("target.ini")), "old"));
    if (!makeSymbolicLink(path(QStringLiteral("target.ini")), path(QStringLiteral("link.ini"))))
        QSKIP("this system makes no symbolic links (Windows without the privilege, or wine)");
    QVERIFY(!OutputFile::writeAll(path(QStringLiteral("link.ini")), "new"));
    // Renaming a finished file over the link's own path would leave a regular file here and the
    // old text in target.ini, so both are checked.
    QVERIFY(QFileInfo(path(QStringLiteral("link.ini"))).isSymLink());
    QCOMPARE(readFile(path(QStringLiteral("target.ini"))), QByteArray("new"));
    QCOMPARE(listTree(m_dir->path()), (QStringList{"link.ini", "target.ini"}));
}

void TestOutputFile::writesFifoInPlace()
{
    const QString fifo = path(QStringLiteral("fifo"));
    if (!makeFifo(fifo))
        QSKIP("no FIFOs here");
    // The reader writes to a file: a pipe back to this process would fill up while it writes.
    QProcess reader;
    reader.setStandardOutputFile(path(QStringLiteral("received")));
    // cat blocks until a writer opens the FIFO and ends when the writer closes it. The limit of 20
    // seconds keeps cat from waiting forever if the write never gets there.
    reader.start(QStringLiteral("timeout"), {QStringLiteral("20"), QStringLiteral("cat"), fifo});
    QVERIFY(reader.waitForStarted(10000));
    // More than the 65536 bytes a Linux pipe holds by default, so the write can only complete
    // while the reader drains it.
    const QByteArray bytes(300000, 'f');
    QVERIFY(!OutputFile::writeAll(fifo, bytes));
    QVERIFY(reader.waitForFinished(20000));
    QCOMPARE(readFile(path(QStringLiteral("received"))), bytes);
    QVERIFY(isFifo(fifo));
    QCOMPARE(listTree(m_dir->path()), (QStringList{"fifo", "received"}));
}

void TestOutputFile::writesThroughOwnDescriptor()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /proc/self/fd; on Windows extract to '-' covers writing to the tool's own standard output");
#else
    QFile file(path(QStringLiteral("redirected.txt")));
    // Without Unbuffered, "before" could stay in QFile's own buffer and reach the file after the
    // bytes that OutputFile writes.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    QCOMPARE(file.write("before\n"), qint64(7));
    // Opening this path for a regular file gives Linux a fresh offset of 0, so a plain open would
    // write over "before". The bytes have to go through the descriptor itself: 7 bytes, then 8
    // from offset 7, then 6 from offset 15.
    const QString descriptorPath = QStringLiteral("/proc/self/fd/%1").arg(file.handle());
    QVERIFY(!OutputFile::writeAll(descriptorPath, "content\n"));
    QCOMPARE(file.write("after\n"), qint64(6));
    file.close();
    // Neither truncated nor replaced: the descriptor's offset just moved on.
    QCOMPARE(readFile(file.fileName()), QByteArray("before\ncontent\nafter\n"));
    QCOMPARE(listTree(m_dir->path()), QStringList{"redirected.txt"});
#endif
}

void TestOutputFile::writesThroughOwnPipe()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /proc/self/fd; on Windows extract to '-' covers writing to the tool's own standard output");
#else
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    // The result is only stored here, so that a failure does not leave the test before both ends
    // are closed. The 16 bytes fit into the pipe's buffer, so the write needs no reader running
    // beside it.
    const bool ok = !OutputFile::writeAll(QStringLiteral("/proc/self/fd/%1").arg(fds[1]), "through the pipe");
    ::close(fds[1]);
    char buffer[64] = {};
    // With the write end closed first, an empty pipe gives end of file here instead of blocking.
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    QVERIFY(ok);
    QCOMPARE(QByteArray(buffer, int(got)), QByteArray("through the pipe"));
#endif
}

void TestOutputFile::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("existing file") << true;
}

void TestOutputFile::fullDiskKeepsOldFile()
{
    QFETCH(bool, existing);
#ifdef Q_OS_WIN
    if (!existing)
        QSKIP("a new file's save fails only part-way, on a full disk: that needs RLIMIT_FSIZE, and wine cannot fill a disk");
#endif
    const QString target = path(QStringLiteral("target.ini"));
    if (existing)
        QVERIFY(writeFile(target, "old content"));
    // Taken before the save is made to fail. It is compared only when the file existed.
    const QByteArray oldHash = sha256(target);
    QString error;
    {
#ifdef Q_OS_WIN
        // The save fails where it would replace a file that is held open.
        ScopedFileHold cause(target);
        QVERIFY(cause.isHeld());
#else
        // No file may grow past 4096 bytes while this object lives, so the 100000 bytes below
        // cannot all be stored.
        ScopedFileSizeLimit cause(4096);
#endif
        // Declared after the cause of the failure, so it is destroyed first: whatever it removes,
        // it removes while the limit or hold is still in force.
        OutputFile file(target);
        QVERIFY(file.open());
        // The error may show in write() or, if the bytes were buffered, only in commit(). After a
        // failed write() the commit is not tried.
        QVERIFY(!file.write(QByteArray(100000, 'x')) || !file.commit());
        error = file.errorString();
    }
    // The system's own text, which unpack shows for its order file.
#ifdef Q_OS_WIN
    QCOMPARE(error.toUtf8(), heldFileReplaceReason());
#else
    QCOMPARE(error.toUtf8(), fileSizeLimitReason());
#endif
    QCOMPARE(QFileInfo::exists(target), existing);
    if (existing)
        QCOMPARE(sha256(target), oldHash);
    QCOMPARE(listTree(m_dir->path()), existing ? QStringList{"target.ini"} : QStringList());
}

void TestOutputFile::refusesUnwritableTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a directory") << "dir";
    QTest::newRow("through a plain file") << "file.ini/x";
    QTest::newRow("missing parent") << "missing/x.ini";
    QTest::newRow("empty") << "";
}

void TestOutputFile::refusesUnwritableTargets()
{
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dir")));
    QVERIFY(writeFile(path(QStringLiteral("file.ini")), "keep"));
    // An empty target is passed as it is, because path() would turn it into the temporary
    // directory and merely repeat the directory case.
    OutputFile file(target.isEmpty() ? target : path(target));
    QVERIFY(!file.open() || !file.write("x") || !file.commit());
    QVERIFY(!file.errorString().isEmpty());
    // The name differs from every target, which shows that the failure carries the path given here
    // and not the one opened. failure() and fileFailure() share the cause and differ in what().
    const Failure asOutput = file.failure(QStringLiteral("shown.ini"));
    QCOMPARE(asOutput.what(), QLatin1String(FileFailure::cannotWriteOutput));
    QCOMPARE(asOutput.path(), QStringLiteral("shown.ini"));
    QCOMPARE(asOutput.cause(), file.errorString());
    const Failure asFile = file.fileFailure(QStringLiteral("shown.ini"));
    QCOMPARE(asFile.what(), QLatin1String(FileFailure::cannotWrite));
    QCOMPARE(asFile.path(), QStringLiteral("shown.ini"));
    QCOMPARE(asFile.cause(), file.errorString());
    const Failure whole = OutputFile::writeAll(target.isEmpty() ? target : path(target), "x");
    QVERIFY(whole);
    QVERIFY(!whole.cause().isEmpty());
    const Failure inPlace = writeFileInPlace(target.isEmpty() ? target : path(target), "x");
    QVERIFY(inPlace);
    QVERIFY(!inPlace.cause().isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("file.ini"))), QByteArray("keep"));
    // No attempt may create anything either: the row with the missing parent must not leave a
    // "missing" directory.
    QCOMPARE(listTree(m_dir->path()), (QStringList{"dir/", "file.ini"}));
}

void TestOutputFile::inPlaceWriteRemovesPartialFile()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a write that fails part-way (RLIMIT_FSIZE); wine cannot fill a disk, and a held file still opens for writing");
#endif
    QVERIFY(writeFile(path(QStringLiteral("old.ini")), "old"));
    {
        ScopedFileSizeLimit limit(4096);
        // The call creates new.ini itself and then hits the limit, so the started file has to be
        // gone from the listing below.
        const Failure failure = writeFileInPlace(path(QStringLiteral("new.ini")), QByteArray(100000, 'x'));
        QVERIFY(failure);
        QCOMPARE(failure.cause().toUtf8(), fileSizeLimitReason());
        // This file existed before the call, yet the listing below lacks it too: a failed write in
        // place does not bring the old content back, and the partial file goes.
        QVERIFY(writeFileInPlace(path(QStringLiteral("old.ini")), QByteArray(100000, 'x')));
        // Exactly 4096 bytes still fit, as the limit refuses only growth beyond it.
        QVERIFY(!writeFileInPlace(path(QStringLiteral("small.ini")), QByteArray(4096, 's')));
    }
    QCOMPARE(listTree(m_dir->path()), QStringList{"small.ini"});
}

void TestOutputFile::inPlaceWriteOverwritesExistingFile_data()
{
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("content");
    // Without the cut, 4997 old bytes would follow the 3 new ones.
    QTest::newRow("longer old file is cut") << QByteArray(5000, 'o') << QByteArray("new");
    QTest::newRow("shorter old file grows") << QByteArray("old") << QByteArray(5000, 'n');
    QTest::newRow("same size") << QByteArray("old") << QByteArray("new");
    // No byte is written here, so only setting the size can empty the file.
    QTest::newRow("emptied") << QByteArray("old") << QByteArray();
    QTest::newRow("empty old file") << QByteArray() << QByteArray("new");
}

// An existing file keeps what it is (its links, its permissions) and gets exactly the new bytes.
void TestOutputFile::inPlaceWriteOverwritesExistingFile()
{
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, content);
    const QString target = path(QStringLiteral("target.ini"));
    QVERIFY(writeFile(target, old));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // A second name for the same file. If the write put a new file in the place of target.ini,
    // link.ini would still show the old content.
    QVERIFY(makeHardLink(target, path(QStringLiteral("link.ini"))));
    QVERIFY(!writeFileInPlace(target, content));
    QCOMPARE(readFile(target), content);
#ifdef Q_OS_WIN
    // Windows keeps only a read-only flag, which a writable file does not have: all bits show.
    QCOMPARE(QFile::permissions(target), QFile::Permissions(0x6666));
#else
    // Qt reports the current user's rights separately from the owner's. The test owns the file, so
    // the User bits appear although only Owner and Group bits were set.
    QCOMPARE(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
#endif
    QCOMPARE(readFile(path(QStringLiteral("link.ini"))), content);
}

void TestOutputFile::sharedArraysKeepWhatWasWritten_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("regular file") << false;
    QTest::newRow("FIFO, held until commit") << true;
}

// Large arrays are kept until written, small pieces copied; an array the caller changes or drops
// after writing it still goes out as it was, in order with everything around it.
void TestOutputFile::sharedArraysKeepWhatWasWritten()
{
    QFETCH(bool, held);
    const QString target = path(QStringLiteral("out.bin"));
    QProcess reader;
    if (held) {
        if (!makeFifo(target))
            QSKIP("no FIFOs here");
        reader.setStandardOutputFile(path(QStringLiteral("received")));
        reader.start(QStringLiteral("timeout"), {QStringLiteral("20"), QStringLiteral("cat"), target});
        QVERIFY(reader.waitForStarted(10000));
    }
    QByteArray expected;
    {
        OutputFile file(target, held ? OutputFile::InPlaceWrites::AtCommit : OutputFile::InPlaceWrites::Immediate);
        QVERIFY(file.open());
        for (int i = 0; i < 600; ++i) {
            // Every seventh piece has 300000 bytes, the others 5001 to 5599. Piece 7 is 300000
            // times 'h' and piece 8 is 5008 times 'i', so lost or swapped pieces change the
            // result.
            QByteArray piece(i % 7 == 0 ? 300000 : 5000 + i, char('a' + i % 26));
            QVERIFY(file.write("<", 1));
            QVERIFY(file.write(piece));
            expected += '<' + piece;
            // expected already has its own copy. If OutputFile shares the array, fill() detaches
            // piece and leaves the shared bytes alone; if it kept a bare pointer, '!' would reach
            // the output.
            piece.fill('!');
        }
        QVERIFY(file.commit());
    }
    if (held) {
        // cat ends only after the block above has closed the FIFO, and its output is complete only
        // then.
        QVERIFY(reader.waitForFinished(20000));
        QVERIFY(readFile(path(QStringLiteral("received"))) == expected);
    } else {
        QVERIFY(readFile(target) == expected);
    }
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"
