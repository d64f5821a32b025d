#include "archive/io/filefailure.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "common/files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

// A file another program cuts shorter or makes longer while the tool reads it: read through a
// mapping or with reads, the change is seen, never a signal, and no output made from it is kept.

namespace {

// Large enough that the cut leaves whole pages of the mapping beyond the file's new end.
constexpr qint64 fileSize = 1 << 20;
constexpr qint64 cutSize = 4096;

QByteArray filled(qint64 size)
{
    return QByteArray(qsizetype(size), 'x');
}

// The file at path opened as a SourceFile that messages show as shownPath; nullptr when it
// cannot be opened.
std::shared_ptr<SourceFile> openSource(const QString &path, const QString &shownPath)
{
    std::shared_ptr<SourceFile> file;
    return SourceFile::open(path, shownPath, &file) ? nullptr : file;
}

} // namespace

class TestReadChange : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void mappedFileCutShorterReadsZeros();
    void mappedFileChangedRefusesTheCommit();
    void mappedFileMadeLongerIsChanged();
    void otherBusErrorsStillEndTheProcess();
    void readFileCutOrGrownFails_data();
    void readFileCutOrGrownFails();
    void sourceReadOfCutFileSaysItChanged();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestReadChange::init()
{
    ReadChange::forgetChanges();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), filled(fileSize)));
}

void TestReadChange::mappedFileCutShorterReadsZeros()
{
#ifndef Q_OS_UNIX
    QSKIP("the file is read whole on this system, never mapped");
#else
    const std::shared_ptr<SourceFile> source = openSource(path(QStringLiteral("in.bin")), QStringLiteral("in.bin"));
    QVERIFY(source);
    const QByteArray mapped = source->mappedBytes();
    QCOMPARE(mapped.size(), qsizetype(fileSize));
    QCOMPARE(mapped.at(0), 'x');
    QVERIFY(!ReadChange::anyChanged());

    QVERIFY(resizeFile(path(QStringLiteral("in.bin")), cutSize));
    // Every byte, the last page too, beyond the new end: a read there would have ended the process.
    qint64 zeros = 0;
    for (qsizetype i = qsizetype(cutSize); i < mapped.size(); i += 512)
        zeros += mapped.at(i) == '\0';
    zeros += mapped.at(mapped.size() - 1) == '\0';
    QCOMPARE(zeros, (fileSize - cutSize) / 512 + 1);
    QVERIFY(ReadChange::anyChanged());
    QCOMPARE(ReadChange::changedFileMessage(), QStringLiteral("File changed while it was read: in.bin"));
#endif
}

// An output made while a file read through a mapping was cut is not committed: the old file stays.
void TestReadChange::mappedFileChangedRefusesTheCommit()
{
#ifndef Q_OS_UNIX
    QSKIP("the file is read whole on this system, never mapped");
#else
    const std::shared_ptr<SourceFile> source = openSource(path(QStringLiteral("in.bin")), QStringLiteral("in.bin"));
    QVERIFY(source);
    const QByteArray mapped = source->mappedBytes();
    QVERIFY(writeFile(path(QStringLiteral("out.bin")), "old"));
    OutputFile output(path(QStringLiteral("out.bin")));
    QVERIFY(output.open());
    QVERIFY(resizeFile(path(QStringLiteral("in.bin")), cutSize));
    QVERIFY(output.write(mapped));
    QVERIFY(!output.commit());
    QCOMPARE(output.errorString(), QStringLiteral("File changed while it was read: in.bin"));
    QCOMPARE(FileFailure::wording(output.failure(QStringLiteral("out.bin"))),
             QStringLiteral("File changed while it was read: in.bin"));
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), QByteArray("old"));
    QCOMPARE(listTree(m_dir->path()), (QStringList{"in.bin", "out.bin"}));
#endif
}

// Nothing faults, but the bytes read may belong to two versions of the file.
void TestReadChange::mappedFileMadeLongerIsChanged()
{
#ifndef Q_OS_UNIX
    QSKIP("the file is read whole on this system, never mapped");
#else
    {
        const std::shared_ptr<SourceFile> source = openSource(path(QStringLiteral("in.bin")), QStringLiteral("in.bin"));
        QVERIFY(source);
        QVERIFY(!source->mappedBytes().isEmpty());
        QVERIFY(!ReadChange::anyChanged());
        QVERIFY(resizeFile(path(QStringLiteral("in.bin")), fileSize + 1));
        QVERIFY(ReadChange::anyChanged());
    }
    // Kept, once seen, after the file is closed.
    QVERIFY(ReadChange::anyChanged());
#endif
}

// A fault outside the tool's mappings is no change of a file it reads: the process ends as before.
void TestReadChange::otherBusErrorsStillEndTheProcess()
{
#ifndef Q_OS_UNIX
    QSKIP("no such signal on this system");
#else
    ReadChange::guardMappings();
    const QByteArray file = QFile::encodeName(path(QStringLiteral("in.bin")));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const int fd = ::open(file.constData(), O_RDWR);
        void *own = ::mmap(nullptr, size_t(fileSize), PROT_READ, MAP_SHARED, fd, 0);
        if (own == MAP_FAILED || ::ftruncate(fd, 0) != 0)
            ::_exit(3);
        const volatile char *bytes = static_cast<const char *>(own);
        ::_exit(bytes[fileSize - 1] == 'x' ? 1 : 2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGBUS);
#endif
}

void TestReadChange::readFileCutOrGrownFails_data()
{
    QTest::addColumn<qint64>("newSize");
    QTest::addColumn<qint64>("readSize");
    // Large files are read in parts by several threads.
    QTest::newRow("cut shorter") << cutSize << fileSize;
    QTest::newRow("made longer") << fileSize + 10 << fileSize;
    QTest::newRow("large, cut shorter") << qint64(40 << 20) << qint64(48 << 20);
    QTest::newRow("large, made longer") << qint64(48 << 20) + 1 << qint64(48 << 20);
}

void TestReadChange::readFileCutOrGrownFails()
{
    QFETCH(qint64, newSize);
    QFETCH(qint64, readSize);
    QVERIFY(resizeFile(path(QStringLiteral("in.bin")), readSize));
    InputFile input;
    QVERIFY(input.open(path(QStringLiteral("in.bin"))));
    QVERIFY(resizeFile(path(QStringLiteral("in.bin")), newSize));
    QByteArray bytes;
    QVERIFY(!input.readAll(&bytes));
    QCOMPARE(input.errorString(), SourceFile::shorterCause());
    QCOMPARE(unreadableFileMessage(QStringLiteral("in.bin"), input),
             QStringLiteral("File changed while it was read: in.bin"));
    QVERIFY(ReadChange::anyChanged());
}

void TestReadChange::sourceReadOfCutFileSaysItChanged()
{
    const std::shared_ptr<SourceFile> source = openSource(path(QStringLiteral("in.bin")), QStringLiteral("in.bin"));
    QVERIFY(source);
    QVERIFY(resizeFile(path(QStringLiteral("in.bin")), cutSize));
    QByteArray bytes(qsizetype(fileSize), Qt::Uninitialized);
    const Failure failure = source->read(0, bytes.data(), fileSize);
    QVERIFY(failure);
    // Known whatever the caller makes of the failure.
    QVERIFY(ReadChange::anyChanged());
    QCOMPARE(failure.message(), QStringLiteral("File changed while it was read: in.bin"));
    QCOMPARE(ReadChange::changedFileMessage(), QStringLiteral("File changed while it was read: in.bin"));
}

QTEST_GUILESS_MAIN(TestReadChange)
#include "tst_readchange.moc"
