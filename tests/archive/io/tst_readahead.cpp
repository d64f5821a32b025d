#include "archive/io/filefailure.h"
#include "archive/io/readahead.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "common/files.h"
#include "common/platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <new>
#include <thread>

namespace {

// Every chunk of every file, in the order the reader gives them; false with the reader's message
// in *error at the first problem.
bool readAll(ReadAhead &reader, qsizetype fileCount, QList<QByteArray> *contents, QString *error)
{
    for (qsizetype i = 0; i < fileCount; ++i) {
        qint64 size = 0;
        if (!reader.nextFile(&size)) {
            *error = reader.errorString();
            return false;
        }
        QByteArray content;
        // A file handed over open gives its bytes from itself, and no chunk.
        if (const std::shared_ptr<SourceFile> file = reader.takeOpenFile()) {
            const QByteArray view = file->bytes(0, size);
            content = QByteArray(view.constData(), view.size());
            if (size < ReadAhead::handOverSize || file->size() != size) {
                *error = QStringLiteral("file %1 of %2 bytes handed over").arg(i).arg(size);
                return false;
            }
        }
        for (;;) {
            QByteArray *chunk = nullptr;
            if (!reader.nextChunk(&chunk)) {
                *error = reader.errorString();
                return false;
            }
            if (!chunk)
                break;
            content += *chunk;
        }
        if (content.size() != size) {
            *error = QStringLiteral("file %1: %2 bytes announced, %3 given").arg(i).arg(size).arg(content.size());
            return false;
        }
        contents->append(content);
    }
    return true;
}

std::vector<ReadAhead::Source> sourcesIn(const QTemporaryDir &dir, const QStringList &names)
{
    std::vector<ReadAhead::Source> sources;
    for (const QString &name : names)
        sources.push_back({dir.filePath(name), QLatin1String("in/") + name});
    return sources;
}

} // namespace

class TestReadAhead : public QObject
{
    Q_OBJECT

private slots:
    void givesEveryFileInOrder_data();
    void givesEveryFileInOrder();
    void firstProblemInOrderWins_data();
    void firstProblemInOrderWins();
    void laterProblemFoundFirstWaitsItsTurn();
    void transformRunsOnceForEachFile();
    void transformFailureKeepsItsParts_data();
    void transformFailureKeepsItsParts();
    void allocationThatFailsOnAReadingThreadComesBackToTheConsumer();
    void stopsWhereverTheReadersAre();
    void fileChangedAfterItWasOpened_data();
    void fileChangedAfterItWasOpened();
};

void TestReadAhead::givesEveryFileInOrder_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("transformed");
    QTest::addColumn<bool>("handOver");
    QTest::newRow("reading threads") << ReadAhead::defaultThreads << false << false;
    QTest::newRow("reading threads, whole files") << ReadAhead::defaultThreads << true << false;
    QTest::newRow("reading threads, large files handed over") << ReadAhead::defaultThreads << false << true;
    QTest::newRow("no thread") << 0 << false << false;
    QTest::newRow("no thread, whole files") << 0 << true << false;
    QTest::newRow("no thread, large files handed over") << 0 << false << true;
}

// Many small files, empty ones, and files of several chunks larger than the budget: each comes
// whole and in order, whichever thread read it, or when the consumer reads them itself.
void TestReadAhead::givesEveryFileInOrder()
{
    QFETCH(int, threads);
    QFETCH(bool, transformed);
    QFETCH(bool, handOver);
    QTemporaryDir dir;
    QStringList names;
    QList<QByteArray> expected;
    // Past the files the consumer reads itself, so that the threads read the rest.
    const qsizetype count = ReadAhead::inlineFiles + 400;
    for (int i = 0; i < count; ++i) {
        QByteArray content;
        if (i == 7 || i == ReadAhead::inlineFiles + 3 || i == ReadAhead::inlineFiles + 200)
            content = QByteArray(int(ReadAhead::budget + (3 << 20) + i), char('a' + i % 26));
        else if (i % 37 == 5)
            // More files just large enough to be handed over than the budget lets wait.
            content = QByteArray(int(ReadAhead::handOverSize + i % 2), char('A' + i % 26));
        else if (i % 13 != 0)
            content = QByteArray::number(i).repeated(1 + i * 7 % 3000);
        names.append(QStringLiteral("f%1.ini").arg(i));
        expected.append(content);
        QVERIFY(writeFile(dir.filePath(names.last()), content));
    }
    ReadAhead::Transform keep;
    if (transformed)
        keep = [](qsizetype, QByteArray *) { return Failure(); };
    ReadAhead reader(sourcesIn(dir, names), keep, threads);
    if (handOver)
        reader.handOverLargeFiles();
    QList<QByteArray> contents;
    QString error;
    QVERIFY2(readAll(reader, names.size(), &contents, &error), qPrintable(error));
    QCOMPARE(contents.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(contents.at(i) == expected.at(i), qPrintable(names.at(i)));
}

void TestReadAhead::firstProblemInOrderWins_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("error");
    const QString gone = QLatin1String(" (") + QString::fromUtf8(missingFileReason()) + u')';
    const QString folder = QLatin1String(" (") + QString::fromUtf8(folderAsFileReason()) + u')';
    // The files from ReadAhead::inlineFiles on are read by the threads.
    const auto file = [](qsizetype index) { return QStringLiteral("f%1.ini").arg(ReadAhead::inlineFiles + index); };
    for (const int threads : {ReadAhead::defaultThreads, 0}) {
        QTest::addRow("first file, %d threads", threads)
            << threads << QStringList{"f0.ini"} << QStringList() << "Cannot open file: in/f0.ini" + gone;
        QTest::addRow("first file of the threads, %d threads", threads)
            << threads << QStringList{file(0)} << QStringList() << "Cannot open file: in/" + file(0) + gone;
        QTest::addRow("last file, %d threads", threads)
            << threads << QStringList{file(199)} << QStringList() << "Cannot open file: in/" + file(199) + gone;
        QTest::addRow("a folder before a missing file, %d threads", threads)
            << threads << QStringList{file(150)} << QStringList{file(120)} << "Cannot open file: in/" + file(120) + folder;
        QTest::addRow("a missing file before a folder, %d threads", threads)
            << threads << QStringList{file(20), file(21)} << QStringList{file(3)} << "Cannot open file: in/" + file(3) + folder;
        QTest::addRow("a missing file read by the consumer before one read by a thread, %d threads", threads)
            << threads << QStringList{file(-10), file(2)} << QStringList() << "Cannot open file: in/" + file(-10) + gone;
    }
}

void TestReadAhead::firstProblemInOrderWins()
{
    QFETCH(int, threads);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, folders);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QStringList names;
    // The problems lie among the files the threads read.
    for (int i = 0; i < ReadAhead::inlineFiles + 200; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        if (folders.contains(names.last()))
            QVERIFY(createFiles(dir.path(), {{names.last() + u'/', ""}}));
        else if (!missing.contains(names.last()))
            QVERIFY(writeFile(dir.filePath(names.last()), QByteArray(5000, 'x')));
    }
    ReadAhead reader(sourcesIn(dir, names), nullptr, threads);
    QList<QByteArray> contents;
    QString got;
    QVERIFY(!readAll(reader, names.size(), &contents, &got));
    QCOMPARE(got, error);
}

// The problem of a later file is met first, on another thread; the one reported is still the
// problem of the earlier file, once the consumer reaches it.
void TestReadAhead::laterProblemFoundFirstWaitsItsTurn()
{
    QTemporaryDir dir;
    QStringList names;
    const qsizetype earlier = ReadAhead::inlineFiles + 1;
    const qsizetype later = ReadAhead::inlineFiles + 5;
    for (int i = 0; i < later + 3; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        QVERIFY(writeFile(dir.filePath(names.last()), "text"));
    }
    std::atomic<bool> laterFailed{false};
    ReadAhead reader(sourcesIn(dir, names), [&laterFailed, earlier, later](qsizetype index, QByteArray *) {
        if (index == later) {
            laterFailed = true;
            return Failure(QStringLiteral("later problem"));
        }
        if (index == earlier) {
            // Held until the later file has failed (for at most a few seconds, lest a fault hang
            // the suite).
            for (int i = 0; i < 5000 && !laterFailed; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return Failure(QStringLiteral("earlier problem"));
        }
        return Failure();
    });
    QList<QByteArray> contents;
    QString error;
    QVERIFY(!readAll(reader, names.size(), &contents, &error));
    QVERIFY(laterFailed);
    QCOMPARE(error, QStringLiteral("earlier problem"));
    QCOMPARE(contents.size(), earlier);
}

// A transform sees each file's whole content once and gives what the consumer takes.
void TestReadAhead::transformRunsOnceForEachFile()
{
    QTemporaryDir dir;
    QStringList names;
    const int count = int(ReadAhead::inlineFiles) + 100;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        QVERIFY(writeFile(dir.filePath(names.last()), QByteArray::number(i).repeated(i % 200)));
    }
    std::atomic<int> calls{0};
    ReadAhead reader(sourcesIn(dir, names), [&calls](qsizetype index, QByteArray *bytes) {
        ++calls;
        *bytes = QByteArray::number(index) + ':' + QByteArray::number(bytes->size());
        return Failure();
    });
    QList<QByteArray> contents;
    QString error;
    QVERIFY2(readAll(reader, names.size(), &contents, &error), qPrintable(error));
    QCOMPARE(calls.load(), count);
    for (int i = 0; i < count; ++i)
        QCOMPARE(contents.at(i), QByteArray::number(i) + ':' + QByteArray::number(QByteArray::number(i).size() * (i % 200)));
}

void TestReadAhead::transformFailureKeepsItsParts_data()
{
    QTest::addColumn<qsizetype>("failing");
    QTest::newRow("a file the consumer reads") << qsizetype(3);
    QTest::newRow("a file a thread reads") << ReadAhead::inlineFiles + 3;
}

// The consumer gets the transform's failure as the transform made it, for the floor above to word.
void TestReadAhead::transformFailureKeepsItsParts()
{
    QFETCH(qsizetype, failing);
    QTemporaryDir dir;
    QStringList names;
    for (qsizetype i = 0; i <= failing; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        QVERIFY(writeFile(dir.filePath(names.last()), "text"));
    }
    ReadAhead reader(sourcesIn(dir, names), [failing](qsizetype index, QByteArray *) {
        return index == failing ? Failure(QStringLiteral("Cannot parse"), QStringLiteral("in/f.ini"), QStringLiteral("why"), 7)
                                : Failure();
    });
    QList<QByteArray> contents;
    QString error;
    QVERIFY(!readAll(reader, names.size(), &contents, &error));
    QCOMPARE(contents.size(), failing);
    QCOMPARE(reader.failure().what(), QStringLiteral("Cannot parse"));
    QCOMPARE(reader.failure().path(), QStringLiteral("in/f.ini"));
    QCOMPARE(reader.failure().cause(), QStringLiteral("why"));
    QCOMPARE(reader.failure().line(), 7);
    QCOMPARE(error, QStringLiteral("Cannot parse: in/f.ini, line 7 (why)"));
}

// A failed allocation while a reading thread transforms a file would abort the tool there: the
// consumer throws it when it comes to that file, as it would reading the file itself.
void TestReadAhead::allocationThatFailsOnAReadingThreadComesBackToTheConsumer()
{
    QTemporaryDir dir;
    QStringList names;
    const int count = int(ReadAhead::inlineFiles) + 20;
    for (int i = 0; i < count; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        QVERIFY(writeFile(dir.filePath(names.last()), "text"));
    }
    const std::thread::id consumer = std::this_thread::get_id();
    std::atomic<int> failedOnThreads{0};
    ReadAhead reader(sourcesIn(dir, names), [&](qsizetype, QByteArray *) {
        if (std::this_thread::get_id() != consumer && failedOnThreads++ == 0)
            throw std::bad_alloc();
        return Failure();
    });
    bool thrown = false;
    try {
        QList<QByteArray> contents;
        QString error;
        QVERIFY2(readAll(reader, names.size(), &contents, &error), qPrintable(error));
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    if (failedOnThreads.load() == 0)
        QSKIP("no reading thread could be had");
    QVERIFY(thrown);
}

// A consumer that stops early (at its own problem) ends the reader with threads waiting for the
// budget and for their turn.
void TestReadAhead::stopsWhereverTheReadersAre()
{
    QTemporaryDir dir;
    QStringList names;
    for (int i = 0; i < ReadAhead::inlineFiles + 40; ++i) {
        names.append(QStringLiteral("f%1.ini").arg(i));
        QVERIFY(writeFile(dir.filePath(names.last()), i < ReadAhead::inlineFiles ? QByteArray("small") : QByteArray(3 << 20, 'z')));
    }
    ReadAhead reader(sourcesIn(dir, names));
    qint64 size = 0;
    for (qsizetype i = 0; i < ReadAhead::inlineFiles; ++i) {
        QVERIFY(reader.nextFile(&size));
        QByteArray *chunk = nullptr;
        QVERIFY(reader.nextChunk(&chunk));
        QVERIFY(reader.nextChunk(&chunk));
        QVERIFY(!chunk);
    }
    QVERIFY(reader.nextFile(&size));
    QCOMPARE(size, qint64(3 << 20));
    QByteArray *chunk = nullptr;
    QVERIFY(reader.nextChunk(&chunk));
    QVERIFY(chunk && !chunk->isEmpty());
}

void TestReadAhead::fileChangedAfterItWasOpened_data()
{
    QTest::addColumn<qint64>("newSize");
    QTest::newRow("cut shorter") << qint64(1000);
    QTest::newRow("made longer") << qint64(5000);
}

// A file whose size changes after the reader opened it gives no bytes of it but the change. (The
// consumer reads the first files itself, so the moment is the test's; a file read whole is read
// as it is opened, which tst_readchange tests.)
void TestReadAhead::fileChangedAfterItWasOpened()
{
    QFETCH(qint64, newSize);
    ReadChange::forgetChanges();
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.ini")), QByteArray(3000, 'a')));
    ReadAhead reader(sourcesIn(dir, {"a.ini"}));
    qint64 size = 0;
    QVERIFY(reader.nextFile(&size));
    QCOMPARE(size, 3000);
    QFile file(dir.filePath(QStringLiteral("a.ini")));
    QVERIFY(file.resize(newSize));
    QByteArray *chunk = nullptr;
    QVERIFY(!reader.nextChunk(&chunk));
    QCOMPARE(reader.errorString(), QStringLiteral("File changed while it was read: in/a.ini"));
    QVERIFY(FileFailure::isChange(reader.failure()));
    QCOMPARE(reader.failure().path(), QStringLiteral("in/a.ini"));
    QVERIFY(ReadChange::anyChanged());
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_readahead.moc"
