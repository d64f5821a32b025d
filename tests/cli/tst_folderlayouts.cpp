#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/textedit.h"
#include "archive/io/windowspath.h"
#include "common/layoutsamples.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every file below dir with its bytes, by relative path.
QHash<QString, QByteArray> snapshot(const QString &dir)
{
    QHash<QString, QByteArray> files;
    for (const QString &path : listTree(dir)) {
        if (!path.endsWith(u'/'))
            files.insert(path, readFile(dir + u'/' + path));
    }
    return files;
}

// The relative paths whose bytes differ between two snapshots, or that only one holds.
QStringList changedFiles(const QHash<QString, QByteArray> &before, const QHash<QString, QByteArray> &after)
{
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value() || !before.contains(it.key()))
            changed.append(it.key());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            changed.append(it.key());
    }
    changed.sort();
    return changed;
}

// A section and key of the entry at index that hold exactly one value, as its text writes them.
bool settableKey(const CoalescedFile &archive, int index, QString *section, QString *key)
{
    EntryText text;
    if (EntryText::fromContent(archive.entryAt(index)->content.bytes(), archive.layout().type, &text))
        return false;
    QString current;
    for (const TextLine &line : text.lines()) {
        if (line.role == LineRole::Section)
            current = EntryText::sectionName(line.text).toString();
        if (line.role != LineRole::Pair || current.isNull())
            continue;
        const QString k = text.pairKey(line.text).toString();
        if (!k.startsWith(u'-') && !k.isEmpty() && TextEdit::values(text, current, k).size() == 1) {
            *section = current;
            *key = k;
            return true;
        }
    }
    return false;
}

} // namespace

// An unpacked folder of every layout given to get, find, diff, set and apply, against the
// archive it packs into.
class TestFolderLayouts : public QObject
{
    Q_OBJECT

private slots:
    void asThePackedArchive_data();
    void asThePackedArchive();
};

void TestFolderLayouts::asThePackedArchive_data()
{
    QTest::addColumn<LayoutSamples::Sample>("sample");
    for (const LayoutSamples::Sample &sample : LayoutSamples::all())
        QTest::newRow(qPrintable(sample.tag)) << sample;
}

// get, find, diff, set and apply on the unpacked folder do what they do on the packed archive;
// set and apply change only the files they must, and pack then gives the same bytes.
void TestFolderLayouts::asThePackedArchive()
{
    QFETCH(LayoutSamples::Sample, sample);
    CoalescedFile loaded;
    QVERIFY(loaded.loadFromData(sample.bytes));
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"a.bin", sample.bytes}}));
    if (runTool(dir.path(), {"unpack", "a.bin", "f"}).exitCode != 0)
        QSKIP("some names of this sample cannot be files, so it has no whole unpacked folder");
    QCOMPARE(runTool(dir.path(), {"pack", "f", "packed.bin"}).exitCode, 0);
    const QString folder = dir.filePath("f");

    int index = -1;
    QString section, key;
    for (int i = 0; i < loaded.entryCount() && index < 0; ++i) {
        if (settableKey(loaded, i, &section, &key))
            index = i;
    }
    QVERIFY(index >= 0);
    const QString entry = QString::number(index);
    for (const QStringList &args : {QStringList{"get", "%", entry, section, key}, QStringList{"find", "%", "e"},
                                    QStringList{"find", "%", key, "--key", "--entry", entry}}) {
        QStringList onArchive = args, onFolder = args;
        onArchive.replace(1, "packed.bin");
        onFolder.replace(1, "f");
        const ToolResult expected = runTool(dir.path(), onArchive);
        const ToolResult got = runTool(dir.path(), onFolder);
        QCOMPARE(got.out, expected.out);
        QCOMPARE(got.err, expected.err);
        QCOMPARE(got.exitCode, expected.exitCode);
    }

    // set: one file changes, and the marker where string kinds moved.
    const QHash<QString, QByteArray> before = snapshot(folder);
    const QString value = QStringLiteral("Zz9 new");
    const ToolResult setArchive = runTool(dir.path(), {"set", "a.bin", entry, section, key, value, "-o", "set.bin"});
    QCOMPARE(setArchive.exitCode, 0);
    const ToolResult setFolder = runTool(dir.path(), {"set", "f", entry, section, key, value});
    QCOMPARE(setFolder.err, QByteArray());
    QCOMPARE(setFolder.out, setArchive.out);
    const QStringList changed = changedFiles(before, snapshot(folder));
    const QString entryFile = QDir::cleanPath(WindowsPath::toSlashes(WindowsPath::entryRelativePath(loaded.entryAt(index)->name)));
    QVERIFY2(changed == QStringList{entryFile} || changed == (QStringList{"temp.layout", entryFile}) ||
                 changed == (QStringList{entryFile, "temp.layout"}),
             qPrintable(changed.join(u',')));
    QCOMPARE(runTool(dir.path(), {"pack", "f", "repacked.bin"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("repacked.bin")), readFile(dir.filePath("set.bin")));

    // diff against the folder is the diff against the archive it packs into.
    const ToolResult diffFolder = runTool(dir.path(), {"diff", "a.bin", "f"});
    const ToolResult diffArchive = runTool(dir.path(), {"diff", "a.bin", "set.bin"});
    QCOMPARE(diffFolder.out, diffArchive.out);
    QCOMPARE(diffFolder.exitCode, 1);

    // apply: the first entry goes (its file and its line), one comes; the marker is re-indexed.
    const QString first = loaded.entryAt(0)->name;
    const QByteArray patch = "inibale patch 1\n--- " + first.toUtf8() + "\n+++ ..\\..\\UDKGame\\Config\\Added.ini\n[Added]\n+K=1\n";
    QVERIFY(writeFile(dir.filePath("mod.patch"), patch));
    QCOMPARE(runTool(dir.path(), {"apply", "set.bin", "mod.patch", "-o", "applied.bin"}).exitCode, 0);
    const ToolResult applyFolder = runTool(dir.path(), {"apply", "f", "mod.patch"});
    QCOMPARE(applyFolder.err, QByteArray());
    QCOMPARE(applyFolder.out, QByteArray("mod.patch: 2 changes in 2 entries\nApplied 1 of 1 patch to f\n"));
    QVERIFY(!QFileInfo::exists(folder + u'/' + QDir::cleanPath(WindowsPath::toSlashes(WindowsPath::entryRelativePath(first)))));
    QVERIFY(QFileInfo::exists(folder + QLatin1String("/UDKGame/Config/Added.ini")));
    const QByteArray order = readFile(folder + QLatin1String("/temp"));
    QVERIFY(order.endsWith("..\\..\\UDKGame\\Config\\Added.ini\n"));
    QVERIFY(!order.startsWith(first.toUtf8() + '\n'));
    QCOMPARE(runTool(dir.path(), {"pack", "f", "repacked.bin"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("repacked.bin")), readFile(dir.filePath("applied.bin")));
}

QTEST_GUILESS_MAIN(TestFolderLayouts)
#include "tst_folderlayouts.moc"
