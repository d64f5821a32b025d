/*
 * Checks how SourceFile and FileWindow read ranges of a file, and how such ranges are copied into
 * an output that replaces a file on commit (OutputFile) or is written in place
 * (copyFileInPlace()). Most tests write a patterned source, open it, read or copy a range and
 * compare the result with the same range kept in memory. Scoped helpers make the kernel's copy
 * refuse or limit how large a file may grow, so that the buffered path and the failures are
 * reached too. The record of changed files outlives a test, so init() has to clear it.
 */
#include "archive/io/outputfile.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "common/files.h"
#include "common/limits.h"
#include "common/platform.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Bytes that show where a copy took them from: every position holds a different pattern.
QByteArray patterned(qint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    // The product alone repeats after 256 positions, so i / 251 is added to shift the pattern, and
    // a copy taken from 256 bytes too far shows as well. Position 1 holds 131, position 2 holds
    // 262 & 0xff = 6, and position 256 holds 1, where the product alone would give the 0 of
    // position 0 again.
    for (qint64 i = 0; i < size; ++i)
        bytes[qsizetype(i)] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

// The file at path opened as a SourceFile that messages show as shownPath; nullptr (with *error
// set, when given) when it cannot be opened.
std::shared_ptr<SourceFile> openSource(const QString &path, const QString &shownPath, QString *error = nullptr)
{
    std::shared_ptr<SourceFile> file;
    const Failure failure = SourceFile::open(path, shownPath, &file);
    // Set on success too, so that a text left by an earlier call is replaced.
    if (error)
        *error = failure.cause();
    return file;
}

// What copyFileInPlace() did: "written", "failed", "source failed" or "is source"; *cause is then
// the system's text for a failure (SourceFile::shorterCause() for a source found shorter).
QString copyInPlace(const QString &path, const SourceFile &source, qint64 offset, qint64 size, QString *cause)
{
    bool isSource = false;
    const Failure failure = copyFileInPlace(path, source, offset, size, &isSource);
    *cause = FileCopy::causeOf(failure);
    // Asked before the failure, so a refusal of the source itself is told apart whether or not a
    // failure comes with it.
    if (isSource)
        return QStringLiteral("is source");
    if (!failure)
        return QStringLiteral("written");
    return FileCopy::isSourceFailure(failure) ? QStringLiteral("source failed") : QStringLiteral("failed");
}

} // namespace

// QtTest calls init() before every data row, not just once for a test, so each row starts in an
// empty folder of its own and may use the same file names again.
class TestSourceFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copiesExactBytes_data();
    void copiesExactBytes();
    // QtTest finds a test's rows by the name with _data added, so the tests that share the rows of
    // refusals() each need a function that hands on to it.
    void copyOfShorterSourceFailsAndKeepsOldFile_data() { refusals(); }
    void copyOfShorterSourceFailsAndKeepsOldFile();
    void copyOnFullDiskSaysWhyAndKeepsOldFile_data() { refusals(); }
    void copyOnFullDiskSaysWhyAndKeepsOldFile();
    void inPlaceCopy_data() { refusals(); }
    void inPlaceCopy();
    void inPlaceCopyFailureRemovesFile();
    void inPlaceCopyRefusesTheSourceItself();
    void bytesViewOrReadTheRange();
    void windowReadsSpans();
    void openRefusesWhatIsNoFile();

private:
    // Not a slot, or QtTest would run it as a test of its own.
    void refusals();
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Held by pointer so that init() can put a new folder in its place; the old object removes its
    // folder when it goes.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSourceFile::init()
{
    // A file cut by one test is no change for the next.
    ReadChange::forgetChanges();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The kernel's copy, and the refusals a system gives where it will not copy (across file
// systems, into a file system that lacks it, an old kernel): each must give the same bytes
// through the bounded reads and writes.
void TestSourceFile::refusals()
{
    // The errno that the kernel's copy is made to fail with; 0 refuses nothing.
    QTest::addColumn<int>("refusal");
    QTest::newRow("copy in the kernel") << 0;
    QTest::newRow("refused: EXDEV") << EXDEV;
    QTest::newRow("refused: EINVAL") << EINVAL;
    QTest::newRow("refused: ENOSYS") << ENOSYS;
#ifdef EOPNOTSUPP
    QTest::newRow("refused: EOPNOTSUPP") << EOPNOTSUPP;
#endif
}

void TestSourceFile::copiesExactBytes_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("size");
    // Bytes written before the copy must stay before it; ranges beyond one buffer come in parts.
    for (const auto &[refusal, how] : {std::pair<int, QByteArray>(0, "kernel"), std::pair<int, QByteArray>(EXDEV, "refused: EXDEV"),
                                       std::pair<int, QByteArray>(EINVAL, "refused: EINVAL")}) {
        QTest::newRow(how + ", one byte") << refusal << qint64(0) << qint64(7) << qint64(1);
        QTest::newRow(how + ", a few bytes after written ones") << refusal << qint64(5) << qint64(3) << qint64(100);
        // An empty range must succeed and add nothing: the output is five 'h' followed directly by
        // "tail".
        QTest::newRow(how + ", nothing") << refusal << qint64(5) << qint64(3) << qint64(0);
        // Two whole buffers and 12345 bytes more cannot be done in two rounds of the buffer. The
        // offset is one past 4096, so the range does not begin on a boundary of that size.
        QTest::newRow(how + ", more than a buffer") << refusal << qint64(10) << qint64(4097)
                                                    << qint64(FileCopy::bufferSize * 2 + 12345);
        QTest::newRow(how + ", more than a block handed to the disk") << refusal << qint64(1) << qint64(0)
                                                                      << qint64(9 << 20);
    }
}

void TestSourceFile::copiesExactBytes()
{
    QFETCH(int, refusal);
    QFETCH(qint64, before);
    QFETCH(qint64, offset);
    QFETCH(qint64, size);
    // 50 bytes follow the range, so a copy that runs too far finds real bytes to take and shows in
    // the comparison. For offset 3 and size 100 the source has 153 bytes.
    const QByteArray source = patterned(offset + size + 50);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY2(file, qPrintable(error));
    QCOMPARE(file->size(), qint64(source.size()));

    // The checks at the end look at how far these counts have grown, so copies made by earlier
    // rows do not matter.
    const qint64 refusedBefore = ScopedKernelCopyRefusal::refusedCopies();
    const qint64 copiedBefore = ScopedKernelCopyRefusal::bytesCopiedInKernel();
    const QByteArray head(qsizetype(before), 'h');
    {
        // The block ends the refusal and destroys the output before the result is read.
        ScopedKernelCopyRefusal refused(refusal);
        OutputFile output(path(QStringLiteral("out.bin")));
        QVERIFY(output.open());
        QVERIFY(output.write(head.constData(), head.size()));
        QVERIFY2(output.copy(*file, offset, size), qPrintable(output.errorString()));
        // Bytes written after the copy show that it leaves the output's position right behind the
        // range, whichever way the bytes went.
        QVERIFY(output.write("tail", 4));
        QVERIFY(output.commit());
    }
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), head + source.mid(qsizetype(offset), qsizetype(size)) + "tail");
#ifdef Q_OS_LINUX
    // A refused copy goes through the buffer (the bytes came out whole all the same); one the
    // kernel takes does not.
    if (refusal != 0 && size > 0)
        QVERIFY(ScopedKernelCopyRefusal::refusedCopies() > refusedBefore);
    // Compared exactly, so that a copy which gives only a part of the range to the kernel fails
    // here. For the empty range the growth is 0.
    if (refusal == 0)
        QCOMPARE(ScopedKernelCopyRefusal::bytesCopiedInKernel() - copiedBefore, size);
#else
    Q_UNUSED(refusedBefore);
    Q_UNUSED(copiedBefore);
#endif
}

// An archive that became shorter since it was opened (changed on disk while it is read) fails
// the copy, as a failure of the source, and the old output stays as it was, with no temporary.
void TestSourceFile::copyOfShorterSourceFailsAndKeepsOldFile()
{
    QFETCH(int, refusal);
    const QByteArray source = patterned(3 << 20);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QVERIFY(writeFile(path(QStringLiteral("out.bin")), "old content"));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    if (!resizeFile(path(QStringLiteral("source.bin")), 1 << 20))
        QSKIP("the system refuses to cut short a file that is held open");
    {
        ScopedKernelCopyRefusal refused(refusal);
        OutputFile output(path(QStringLiteral("out.bin")));
        QVERIFY(output.open());
        // The range ends at 3145628, within the 3145728 bytes the file had when it was opened, but
        // after the cut only 1048476 bytes are left from offset 100. The failure thus comes from
        // the change, not from a range that was wrong from the start.
        QVERIFY(!output.copy(*file, 100, source.size() - 200));
        QVERIFY(output.sourceFailed());
        QCOMPARE(output.errorString(), QStringLiteral("File changed while it was read: source.bin"));
        // A commit after a failed copy has to be refused, or a part of the range would replace the
        // old content.
        QVERIFY(!output.commit());
    }
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), QByteArray("old content"));
    QCOMPARE(listTree(m_dir->path()), (QStringList{"out.bin", "source.bin"}));
}

void TestSourceFile::copyOnFullDiskSaysWhyAndKeepsOldFile()
{
#ifdef Q_OS_WIN
    QSKIP("a full disk needs RLIMIT_FSIZE, and wine cannot fill a disk");
#else
    QFETCH(int, refusal);
    const QByteArray source = patterned(2 << 20);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QVERIFY(writeFile(path(QStringLiteral("out.bin")), "old content"));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    {
        ScopedKernelCopyRefusal refused(refusal);
        // Set only after the files above are written, since the source's 2097152 bytes are
        // themselves far beyond this limit.
        ScopedFileSizeLimit full(100000);
        OutputFile output(path(QStringLiteral("out.bin")));
        QVERIFY(output.open());
        QVERIFY(!output.copy(*file, 0, source.size()));
        // Here the output cannot grow while the source is whole, so the failure must not be put
        // down to the source.
        QVERIFY(!output.sourceFailed());
        QCOMPARE(output.errorString().toUtf8(), fileSizeLimitReason());
        QVERIFY(!output.commit());
    }
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), QByteArray("old content"));
    QCOMPARE(listTree(m_dir->path()), (QStringList{"out.bin", "source.bin"}));
#endif
}

// An unpack's copy into a file of its own: a new file, and over a longer earlier one.
void TestSourceFile::inPlaceCopy()
{
    QFETCH(int, refusal);
    const QByteArray source = patterned(FileCopy::bufferSize + 999);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    // 40 bytes longer than the range copied over it, so a file that is not cut to its new length
    // would still end in 'L'.
    QVERIFY(writeFile(path(QStringLiteral("longer.bin")), QByteArray(source.size(), 'L')));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    ScopedKernelCopyRefusal refused(refusal);
    for (const QString &name : {QStringLiteral("new.bin"), QStringLiteral("longer.bin")}) {
        // The range has bufferSize + 959 bytes, more than one buffer holds. It leaves out 17 bytes
        // at the front and 23 at the end.
        QCOMPARE(copyInPlace(path(name), *file, 17, source.size() - 40, &error), QStringLiteral("written"));
        QCOMPARE(readFile(path(name)), source.mid(17, source.size() - 40));
    }
}

void TestSourceFile::inPlaceCopyFailureRemovesFile()
{
    const QByteArray source = patterned(2 << 20);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    if (!resizeFile(path(QStringLiteral("source.bin")), 1000))
        QSKIP("the system refuses to cut short a file that is held open");
    QCOMPARE(copyInPlace(path(QStringLiteral("short.bin")), *file, 0, source.size(), &error), QStringLiteral("source failed"));
    QCOMPARE(error, SourceFile::shorterCause());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("short.bin"))));
#ifndef Q_OS_WIN
    {
        ScopedFileSizeLimit full(100000);
        // The cut file still has the 1000 bytes asked for, so this copy succeeds: what fails a
        // copy is bytes that are missing, not the change alone.
        QCOMPARE(copyInPlace(path(QStringLiteral("full.bin")), *file, 0, 1000, &error), QStringLiteral("written"));
        QCOMPARE(copyInPlace(path(QStringLiteral("full.bin")), *file, 0, 0, &error), QStringLiteral("written"));
    }
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    // Opened anew on the restored bytes, so that the source is whole and only the size limit can
    // make the next copy fail.
    const std::shared_ptr<SourceFile> whole = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(whole);
    {
        ScopedFileSizeLimit full(100000);
        QCOMPARE(copyInPlace(path(QStringLiteral("full.bin")), *whole, 0, source.size(), &error), QStringLiteral("failed"));
    }
    QCOMPARE(error.toUtf8(), fileSizeLimitReason());
    // The name was in use before the copy, and still no file is left. A failed copy in place does
    // not bring back what was there, unlike an OutputFile that is not committed.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("full.bin"))));
#endif
}

// Unpacking an archive into its own folder, where an entry's file is the archive itself, must
// not overwrite it while it is still read.
void TestSourceFile::inPlaceCopyRefusesTheSourceItself()
{
#ifndef Q_OS_UNIX
    QSKIP("the archive is read whole on this system");
#else
    const QByteArray source = patterned(5000);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    QCOMPARE(copyInPlace(path(QStringLiteral("source.bin")), *file, 10, 20, &error), QStringLiteral("is source"));
    // A second name for the same file, which a comparison of paths would miss.
    QVERIFY(makeHardLink(path(QStringLiteral("source.bin")), path(QStringLiteral("link.bin"))));
    QCOMPARE(copyInPlace(path(QStringLiteral("link.bin")), *file, 10, 20, &error), QStringLiteral("is source"));
    // The unchanged bytes show that the refusal comes before anything is cut or written.
    QCOMPARE(readFile(path(QStringLiteral("source.bin"))), source);
#endif
}

void TestSourceFile::bytesViewOrReadTheRange()
{
    const QByteArray source = patterned(10000);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    QCOMPARE(file->bytes(123, 4567), source.mid(123, 4567));
    QCOMPARE(file->bytes(0, source.size()), source);
    QVERIFY(file->bytes(5, 0).isNull());
    // 9000 + 1001 is one byte more than the 10000 there are: the result is empty, not the 1000
    // bytes that exist.
    QVERIFY(file->bytes(9000, 1001).isEmpty());
    QByteArray read(100, Qt::Uninitialized);
    // A Failure that tests false means success. 9900 + 100 stops exactly at the end of the file,
    // while 9901 + 100 below asks for one byte too many.
    QVERIFY(!file->read(9900, read.data(), 100));
    QCOMPARE(read, source.right(100));
    const Failure failure = file->read(9901, read.data(), 100);
    QVERIFY(failure);
    QCOMPARE(FileCopy::causeOf(failure), SourceFile::shorterCause());
}

void TestSourceFile::windowReadsSpans()
{
    const QByteArray source = patterned(5000);
    QVERIFY(writeFile(path(QStringLiteral("source.bin")), source));
    QString error;
    const std::shared_ptr<SourceFile> file = openSource(path(QStringLiteral("source.bin")), QStringLiteral("source.bin"), &error);
    QVERIFY(file);
    FileWindow window(*file);
    // Forwards, backwards, within one read and across the end of the one before.
    for (const auto &span : {qMakePair(0, 4), qMakePair(2, 1000), qMakePair(4000, 1000), qMakePair(100, 3000),
                             qMakePair(4999, 1), qMakePair(3, 5)}) {
        // The bytes are compared before the next read(), so the test does not rely on an earlier
        // pointer staying valid.
        const char *data = window.read(span.first, span.second);
        QVERIFY(data);
        QCOMPARE(QByteArray(data, span.second), source.mid(span.first, span.second));
    }
    // One byte past the end, a start before the file, and a start beyond its end: each gives null,
    // not a shorter span.
    QVERIFY(!window.read(4999, 2));
    QVERIFY(!window.read(-1, 2));
    QVERIFY(!window.read(6000, 1));
}

void TestSourceFile::openRefusesWhatIsNoFile()
{
    QString error;
    QVERIFY(!openSource(path(QStringLiteral("missing.bin")), QStringLiteral("missing.bin"), &error));
    QCOMPARE(error.toUtf8(), missingFileReason());
#ifdef Q_OS_UNIX
    QVERIFY(!openSource(m_dir->path(), QStringLiteral("dir"), &error));
    // openSource() has set the text anew, so it is not the one left by the missing file.
    QVERIFY(!error.isEmpty());
#endif
}

// Needs no display, as it runs with a QCoreApplication. The moc output is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSourceFile)
#include "tst_sourcefile.moc"
