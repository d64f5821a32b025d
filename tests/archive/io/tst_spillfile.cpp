/*
 * Checks that bytes appended to a SpillFile can be read back by the positions append() gave, both
 * from the SpillFile and from the SourceFile it hands out. The temporary folder is pointed at a
 * private one before any SpillFile is made, so the tests can list it and find it empty.
 */
#include "archive/io/sourcefile.h"
#include "archive/io/spillfile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestSpillFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bytesComeBackAsTheyWentIn();
    void nothingAppendedGivesNoFile();

private:
    // One folder for the whole run, so a file left behind by one test would show in the next.
    QTemporaryDir m_temp;
};

// The system's temporary folder is one the test can look into.
void TestSpillFile::initTestCase()
{
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
}

// Every append reads back where it was put, the file copies them as a SourceFile, and the
// temporary folder shows no file of them at any time.
void TestSpillFile::bytesComeBackAsTheyWentIn()
{
#ifndef Q_OS_UNIX
    QSKIP("The bytes stay in memory here");
#else
    const QByteArray first(200000, 'a');
    // The length is given because there is a NUL among the bytes, where a plain string would end.
    const QByteArray second = QByteArray("[S]\r\nK=\xE9\0\n", 11);
    SpillFile spill;
    qint64 firstAt = -1;
    qint64 secondAt = -1;
    QVERIFY(spill.append(first, &firstAt));
    QVERIFY(spill.append(second, &secondAt));
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QByteArray read;
    // Read in the other order than appended, so a read has to go by the position it is given.
    QVERIFY(!spill.read(secondAt, second.size(), &read));
    QCOMPARE(read, second);
    QVERIFY(!spill.read(firstAt, first.size(), &read));
    QCOMPARE(read, first);
    std::shared_ptr<const SourceFile> source;
    QVERIFY(!spill.source(&source));
    QVERIFY(source);
    QCOMPARE(source->size(), first.size() + second.size());
    QVERIFY(source->hasSizeItWasOpenedAt());
    QByteArray copied(second.size(), Qt::Uninitialized);
    // The positions from append() hold in the SourceFile too, whose size is 200000 + 11 bytes.
    const Failure failure = source->read(secondAt, copied.data(), copied.size());
    QVERIFY(!failure);
    QCOMPARE(copied, second);
    QCOMPARE(failure.message(), QString());
#endif
}

void TestSpillFile::nothingAppendedGivesNoFile()
{
    SpillFile spill;
    std::shared_ptr<const SourceFile> source;
    const Failure failure = spill.source(&source);
    // No source and no failure either: a caller has to test the pointer as well as the failure.
    QVERIFY(!source);
    QVERIFY(!failure);
    QCOMPARE(QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestSpillFile)
#include "tst_spillfile.moc"
