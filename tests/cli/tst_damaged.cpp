#include "common/archivebytes.h"
#include "common/layoutsamples.h"
#include "common/toolrun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A damaged file, whatever its layout, is read as far as it is whole: every command shows the
// entries before the damage exactly as it shows those of a whole archive that holds only them,
// after a warning that says what is missing, and fails (find with its code for trouble, 2).

using ArchiveBytes::Order;
using ArchiveBytes::int32;
using LayoutSamples::Sample;

namespace {

const QString archiveName = QStringLiteral("game.bin");

Order order(const Sample &sample)
{
    return sample.order == ByteOrder::BigEndian ? Order::Big : Order::Little;
}

// The whole archive of the sample's first count entries: its bytes up to there under a count
// that promises just them.
QByteArray firstEntries(const Sample &sample, qsizetype count)
{
    const qint64 promised = sample.type == Layout::Sectioned ? count : 2 * count;
    return int32(promised, order(sample)) + sample.bytes.mid(4, sample.ends.at(count) - 4);
}

struct Run
{
    std::unique_ptr<QTemporaryDir> dir;
    ToolResult result;
    QByteArray out;
};

// Runs the tool on bytes saved as game.bin in a fresh folder; out has the folder's path as %CWD%.
Run runOn(const QByteArray &bytes, const QStringList &args)
{
    Run run;
    run.dir = std::make_unique<QTemporaryDir>();
    if (!run.dir->isValid() || !writeFile(run.dir->filePath(archiveName), bytes))
        return run;
    run.result = runTool(run.dir->path(), args);
    run.out = run.result.out;
    run.out.replace(QFile::encodeName(QDir(run.dir->path()).canonicalPath()), "%CWD%");
    return run;
}

// The files a run left beside game.bin, with their contents.
Files filesLeft(const QTemporaryDir &dir)
{
    Files files;
    for (const QString &path : listTree(dir.path())) {
        if (path != archiveName)
            files.insert(path, path.endsWith(u'/') ? QByteArray() : readFile(dir.filePath(path)));
    }
    return files;
}

QStringList commandRows()
{
    return {QStringLiteral("list"), QStringLiteral("info"), QStringLiteral("unpack"), QStringLiteral("extract last"),
            QStringLiteral("extract next"), QStringLiteral("drop"), QStringLiteral("find")};
}

QStringList argsFor(const QString &command, qsizetype entriesRead)
{
    if (command == QLatin1String("drop"))
        return {archiveName};
    if (command == QLatin1String("extract last"))
        return {QStringLiteral("extract"), archiveName, QString::number(entriesRead - 1), QStringLiteral("out.bin")};
    if (command == QLatin1String("extract next"))
        return {QStringLiteral("extract"), archiveName, QString::number(entriesRead), QStringLiteral("out.bin")};
    if (command == QLatin1String("find"))
        return {command, archiveName, QStringLiteral("e")};
    return {command, archiveName};
}

} // namespace

class TestDamaged : public QObject
{
    Q_OBJECT

private slots:
    void cutFiles_data();
    void cutFiles();
    void bytesAfterTheLastEntry_data();
    void bytesAfterTheLastEntry();
    void noArchive_data();
    void noArchive();
};

void TestDamaged::cutFiles_data()
{
    QTest::addColumn<Sample>("sample");
    QTest::addColumn<qint64>("cut");
    QTest::addColumn<QString>("command");

    // The layouts as games ship them, each cut inside its third entry; and the first 100,000 bytes
    // of a PC game's file of 575 kB.
    QList<QPair<Sample, qint64>> cuts;
    for (const Sample &sample : LayoutSamples::all().first(5))
        cuts.append({sample, (sample.ends.at(2) + sample.ends.at(3)) / 2});
    cuts.append({LayoutSamples::pcGameFile(), 100000});
    for (const auto &[sample, cut] : cuts) {
        for (const QString &command : commandRows())
            QTest::addRow("%s, %s", qPrintable(sample.tag), qPrintable(command)) << sample << cut << command;
    }
}

void TestDamaged::cutFiles()
{
    QFETCH(Sample, sample);
    QFETCH(qint64, cut);
    QFETCH(QString, command);
    const qsizetype read = sample.entriesWithin(cut);
    QVERIFY(read >= 2 && read < sample.entryCount());
    const QStringList args = argsFor(command, read);

    const Run whole = runOn(firstEntries(sample, read), args);
    const Run damaged = runOn(sample.bytes.left(cut), args);
    QVERIFY(whole.result.finished && damaged.result.finished);
    const bool find = command == QLatin1String("find");
    // find names the file in its messages.
    const QByteArray warning = "Warning: Archive damaged: " + QByteArray::number(read) + " of "
                               + QByteArray::number(sample.entryCount()) + " entries could be read"
                               + (find ? ": " + archiveName.toUtf8() : QByteArray()) + "\n";
    QCOMPARE(damaged.result.err, warning + whole.result.err);
    QCOMPARE(damaged.out, whole.out);
    QCOMPARE(damaged.result.exitCode, find ? 2 : 1);
    QCOMPARE(whole.result.exitCode, command == QLatin1String("extract next") ? 1 : 0);
    QCOMPARE(filesLeft(*damaged.dir), filesLeft(*whole.dir));
}

void TestDamaged::bytesAfterTheLastEntry_data()
{
    QTest::addColumn<Sample>("sample");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("warning");

    for (const Sample &sample : LayoutSamples::all().first(5)) {
        for (const QString &command : {QStringLiteral("list"), QStringLiteral("info"), QStringLiteral("unpack")}) {
            QTest::addRow("%s, %s, zeros", qPrintable(sample.tag), qPrintable(command))
                << sample << QByteArray(100, '\0') << command << QByteArray();
            QTest::addRow("%s, %s, junk", qPrintable(sample.tag), qPrintable(command))
                << sample << QByteArray(99, '\0') + "\x01" << command
                << QByteArray("Warning: Archive damaged: 100 bytes after the last entry were not read\n");
        }
    }
}

// Zeros after the last entry are padding; anything else is reported, and the entries read as
// those of the whole file.
void TestDamaged::bytesAfterTheLastEntry()
{
    QFETCH(Sample, sample);
    QFETCH(QByteArray, after);
    QFETCH(QString, command);
    QFETCH(QByteArray, warning);
    const QStringList args = argsFor(command, sample.entryCount());
    const Run whole = runOn(sample.bytes, args);
    const Run padded = runOn(sample.bytes + after, args);
    QVERIFY(whole.result.finished && padded.result.finished);
    QCOMPARE(whole.result.exitCode, 0);
    QCOMPARE(padded.result.err, warning);
    QCOMPARE(padded.out, whole.out);
    QCOMPARE(padded.result.exitCode, warning.isEmpty() ? 0 : 1);
    QCOMPARE(filesLeft(*padded.dir), filesLeft(*whole.dir));
}

void TestDamaged::noArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("command");

    const Sample sectioned = LayoutSamples::all().at(3);
    const Sample littleEndian = LayoutSamples::all().at(1);
    const QList<QPair<const char *, QByteArray>> files = {
        {"abcd", "abcd"},
        {"four bytes promising entries", int32(6)},
        {"little-endian, cut inside its first entry", littleEndian.bytes.left(littleEndian.ends.at(1) - 1)},
        {"sectioned, cut inside its first file", sectioned.bytes.left(sectioned.ends.at(1) / 2)},
    };
    // find's messages and exit codes of a file that is no archive are tested with find's own.
    QStringList commands = commandRows();
    commands.removeAll(QStringLiteral("find"));
    for (const auto &[tag, bytes] : files) {
        for (const QString &command : std::as_const(commands))
            QTest::addRow("%s, %s", tag, qPrintable(command)) << bytes << command;
    }
}

// A file from which no layout reads a whole entry is no archive: every command says so, exits 1
// and writes nothing.
void TestDamaged::noArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, command);
    const Run run = runOn(bytes, argsFor(command, 1));
    QVERIFY(run.result.finished);
    QCOMPARE(run.result.err, QByteArray("Error: Unrecognised coalesced file layout\n"));
    QCOMPARE(run.result.out, QByteArray());
    QCOMPARE(run.result.exitCode, 1);
    QCOMPARE(filesLeft(*run.dir), Files());
}

QTEST_GUILESS_MAIN(TestDamaged)
#include "tst_damaged.moc"
