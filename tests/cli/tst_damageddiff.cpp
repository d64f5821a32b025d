#include "common/layoutsamples.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

// A patch made from a damaged archive would remove, for whoever applies it, the entries that could
// not be read, or add them back: diff refuses a damaged archive on either side before it writes
// anything. (Apart from the other commands' damaged files, so that each runs in its own time.)

using LayoutSamples::Sample;

namespace {

const QString archiveName = QStringLiteral("game.bin");

} // namespace

class TestDamagedDiff : public QObject
{
    Q_OBJECT

private slots:
    void diffRefusesADamagedArchive_data();
    void diffRefusesADamagedArchive();
};

void TestDamagedDiff::diffRefusesADamagedArchive_data()
{
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<bool>("damagedIsOld");
    QTest::addColumn<QByteArray>("warning");

    // Each layout cut inside its third entry, and a PC game's file half downloaded, on either side
    // of the diff; and one whose every entry was read but that has bytes after the last.
    QList<QPair<Sample, qint64>> cuts;
    for (const Sample &sample : LayoutSamples::all().first(5))
        cuts.append({sample, (sample.ends.at(2) + sample.ends.at(3)) / 2});
    cuts.append({LayoutSamples::pcGameFile(), 100000});
    for (const auto &[sample, cut] : cuts) {
        const QByteArray warning = "Warning: Archive damaged: " + QByteArray::number(sample.entriesWithin(cut)) + " of "
                                   + QByteArray::number(sample.entryCount()) + " entries could be read: game.bin\n";
        for (const bool damagedIsOld : {true, false}) {
            QTest::addRow("%s, cut %s", qPrintable(sample.tag), damagedIsOld ? "old" : "new")
                << sample.bytes << sample.bytes.left(cut) << damagedIsOld << warning;
        }
    }
    const Sample first = LayoutSamples::all().first();
    QTest::newRow("bytes after the last entry")
        << first.bytes << first.bytes + QByteArray(99, '\0') + "\x01" << false
        << QByteArray("Warning: Archive damaged: 100 bytes after the last entry were not read: game.bin\n");
}

void TestDamagedDiff::diffRefusesADamagedArchive()
{
    QFETCH(QByteArray, whole);
    QFETCH(QByteArray, damaged);
    QFETCH(bool, damagedIsOld);
    QFETCH(QByteArray, warning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{archiveName, damaged}, {"whole.bin", whole}}));
    const QStringList archives = damagedIsOld ? QStringList{archiveName, "whole.bin"} : QStringList{"whole.bin", archiveName};
    for (const QStringList &output : {QStringList{"-o", "p.patch"}, QStringList()}) {
        const ToolResult result = runTool(dir.path(), QStringList{"diff"} + archives + output);
        QVERIFY(result.finished);
        QCOMPARE(result.err, warning + "Error: A damaged archive is not compared: game.bin\n");
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(listTree(dir.path()), (QStringList{archiveName, "whole.bin"}));
    }
}

QTEST_GUILESS_MAIN(TestDamagedDiff)
#include "tst_damageddiff.moc"
