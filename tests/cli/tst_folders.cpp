#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/textedit.h"
#include "archive/io/windowspath.h"
#include "common/archivebytes.h"
#include "common/layoutsamples.h"
#include "common/platform.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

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
    if (!EntryText::fromContent(archive.entryAt(index)->content.bytes(), archive.layout().type, &text))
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

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\n";

} // namespace

class TestFolders : public QObject
{
    Q_OBJECT

private slots:
    void asThePackedArchive_data();
    void asThePackedArchive();
    void messages_data();
    void messages();
    void writingStopsPartWay();
    void nothingToDoWritesNothing();
    void editedSectionedTextStaysAsTheModderWroteIt();
};

void TestFolders::asThePackedArchive_data()
{
    QTest::addColumn<LayoutSamples::Sample>("sample");
    for (const LayoutSamples::Sample &sample : LayoutSamples::all())
        QTest::newRow(qPrintable(sample.tag)) << sample;
}

// get, find, diff, set and apply on the unpacked folder do what they do on the packed archive;
// set and apply change only the files they must, and pack then gives the same bytes.
void TestFolders::asThePackedArchive()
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
    QCOMPARE(applyFolder.out, QByteArray("Applied 1 of 1 patches to f\n"));
    QVERIFY(!QFileInfo::exists(folder + u'/' + QDir::cleanPath(WindowsPath::toSlashes(WindowsPath::entryRelativePath(first)))));
    QVERIFY(QFileInfo::exists(folder + QLatin1String("/UDKGame/Config/Added.ini")));
    const QByteArray order = readFile(folder + QLatin1String("/temp"));
    QVERIFY(order.endsWith("..\\..\\UDKGame\\Config\\Added.ini\n"));
    QVERIFY(!order.startsWith(first.toUtf8() + '\n'));
    QCOMPARE(runTool(dir.path(), {"pack", "f", "repacked.bin"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("repacked.bin")), readFile(dir.filePath("applied.bin")));
}

void TestFolders::messages_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<Files>("unchanged");
    const Files unpacked{{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}};
    QTest::newRow("get") << ToolCase{unpacked, {"get", "f", "0", "Engine.GameInfo", "MaxPlayers"}, "16\n", "", 0} << unpacked;
    QTest::newRow("a folder without an order file")
        << ToolCase{{{"f/x.ini", game}}, {"get", "f", "0", "S", "K"}, "", "Error: Not an unpacked folder: f\n", 1}
        << Files{{"f/x.ini", game}};
    QTest::newRow("find: a folder without an order file")
        << ToolCase{{{"f/x.ini", game}}, {"find", "f", "k"}, "", "Error: Not an unpacked folder: f\n", 2} << Files();
    QTest::newRow("diff: a folder without an order file")
        << ToolCase{{{"f/x.ini", game}, {"a.ini", archive({{gameName, game}})}}, {"diff", "a.ini", "f"}, "",
                    "Error: Not an unpacked folder: f\n", 2}
        << Files();
    QTest::newRow("set -o with a folder target is a usage error")
        << ToolCase{unpacked, {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32", "-o", "x.ini"}, "",
                    "Error: Usage: inibale set <file> <entry> <section> <key> <value> [-o <output>]\n", 1}
        << unpacked;
    QTest::newRow("apply -o with a folder target is a usage error")
        << ToolCase{Files{{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}, {"p.patch", "inibale patch 1\n"}},
                    {"apply", "f", "p.patch", "-o", "x.ini"}, "",
                    "Error: Usage: inibale apply <file> <patch>... [-o <output>]\n", 1}
        << unpacked;
    const Files shared{{"f/temp", "..\\A.ini\n..\\A.ini\n"}, {"f/A.ini", game}};
    QTest::newRow("entries that share a file") << ToolCase{shared, {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"}, "",
                                                           "Error: Entries share a file: ..\\A.ini\n", 1}
                                               << shared;
    QTest::newRow("set in a folder, CRLF order file kept")
        << ToolCase{{{"f/temp", "\xEF\xBB\xBF" + gameName + "\r\n"}, {"f/UDKGame/Config/DefaultGame.ini", game}},
                    {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "32"},
                    "Set [Engine.GameInfo] MaxPlayers=32 in ..\\..\\UDKGame\\Config\\DefaultGame.ini (was 16)\n", "", 0}
        << Files{{"f/temp", "\xEF\xBB\xBF" + gameName + "\r\n"}, {"f/UDKGame/Config/DefaultGame.ini", "[Engine.GameInfo]\r\nMaxPlayers=32\r\n"}};
    QTest::newRow("an entry added to a CRLF order file without a last line end")
        << ToolCase{{{"f/temp", gameName + "\r\n..\\B.ini"}, {"f/UDKGame/Config/DefaultGame.ini", game}, {"f/B.ini", "[B]\nK=1\n"},
                     {"p.patch", "inibale patch 1\n+++ ..\\New\\C.ini\n[C]\n+K=2\n"}},
                    {"apply", "f", "p.patch"}, "Applied 1 of 1 patches to f\n", "", 0}
        << Files{{"f/temp", gameName + "\r\n..\\B.ini\r\n..\\New\\C.ini\r\n"}, {"f/New/C.ini", "[C]\r\nK=2\r\n"}};
    QTest::newRow("find in one entry of a folder")
        << ToolCase{unpacked, {"find", "f", "players", "--entry", "DefaultGame.ini"},
                    gameName + ": [Engine.GameInfo] MaxPlayers=16\n", "", 0}
        << unpacked;
    QTest::newRow("an entry removed and added again moves to the end of the order file")
        << ToolCase{{{"f/temp", "..\\A.ini\r\n..\\B.ini\r\n"}, {"f/A.ini", game}, {"f/B.ini", "[B]\nK=1\n"},
                     {"p.patch", "inibale patch 1\n--- ..\\A.ini\n+++ ..\\A.ini\n[N]\n+K=2\n"}},
                    {"apply", "f", "p.patch"}, "Applied 1 of 1 patches to f\n", "", 0}
        << Files{{"f/temp", "..\\B.ini\n..\\A.ini\n"}, {"f/A.ini", "[N]\nK=2\n"}, {"f/B.ini", "[B]\nK=1\n"}};
}

void TestFolders::messages()
{
    QFETCH(ToolCase, c);
    QFETCH(Files, unchanged);
    const auto dir = runToolCase(c);
    for (auto it = unchanged.cbegin(); it != unchanged.cend(); ++it)
        QCOMPARE(readFile(dir->filePath(it.key())), it.value());
}

// Files are written one after the other; when one cannot be, the message says how far it got.
void TestFolders::writingStopsPartWay()
{
#ifdef Q_OS_WIN
    QSKIP("wine cannot fill a disk");
#else
    const QByteArray big(300000, 'b');
    const Files files{{"f/temp", "..\\A.ini\n..\\Big.ini\n"}, {"f/A.ini", game}, {"f/Big.ini", "[S]\nK=1\n" + big},
                      {"p.patch", "inibale patch 1\n=== ..\\A.ini\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n"
                                  "=== ..\\Big.ini\n[S]\n-K=1\n+K=2\n"}};
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), files));
    RunLimits limits;
    limits.fileSize = 100000;
    const ToolResult result = runTool(dir.path(), {"apply", "f", "p.patch"}, limits);
    QVERIFY2(result.err.startsWith("Error: Stopped after writing 1 of 2 files: f/Big.ini ("), result.err.constData());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("f/A.ini")), QByteArray("[Engine.GameInfo]\r\nMaxPlayers=32\r\n"));
    QCOMPARE(readFile(dir.filePath("f/Big.ini")), "[S]\nK=1\n" + big);
    QCOMPARE(listTree(dir.filePath("f")), (QStringList{"A.ini", "Big.ini", "temp"}));
#endif
}

// A change that leaves every text as it was touches no file of the folder.
void TestFolders::nothingToDoWritesNothing()
{
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"f/temp", gameName + "\n"}, {"f/UDKGame/Config/DefaultGame.ini", game},
                                     {"p.patch", "inibale patch 1\n=== " + gameName + "\n[Engine.GameInfo]\n MaxPlayers=16\n"}}));
    QHash<QString, QDateTime> times;
    for (const QString &path : listTree(dir.filePath("f")))
        times.insert(path, QFileInfo(dir.filePath("f/" + path)).lastModified());
    QTest::qSleep(20);
    const ToolResult set = runTool(dir.path(), {"set", "f", "0", "Engine.GameInfo", "MaxPlayers", "16"});
    QCOMPARE(set.exitCode, 0);
    const ToolResult apply = runTool(dir.path(), {"apply", "f", "p.patch"});
    QCOMPARE(apply.exitCode, 0);
    QStringList before = times.keys();
    before.sort();
    QCOMPARE(listTree(dir.filePath("f")), before);
    for (auto it = times.cbegin(); it != times.cend(); ++it)
        QCOMPARE(QFileInfo(dir.filePath("f/" + it.key())).lastModified(), it.value());
}

// A sectioned file the modder saved as UTF-8 with a comment is read as pack reads it, and kept as
// it is when a change is elsewhere; pack then gives what the change on the packed folder gives.
void TestFolders::editedSectionedTextStaysAsTheModderWroteIt()
{
    using namespace SectionedBytes;
    SectionedFile ai{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}};
    ai.sections = {SectionedSection{wide(QStringLiteral("AI")), {pair(QStringLiteral("Radius"), QStringLiteral("1200"))}}};
    SectionedFile menu{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilMenu.ini")), {}};
    menu.sections = {SectionedSection{wide(QStringLiteral("Menu")), {pair(QStringLiteral("Quit"), QStringLiteral("Bye\nnow"))}}};
    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), {{"a.bin", SectionedBytes::archive({ai, menu}, Order::Little)}}));
    QCOMPARE(runTool(dir.path(), {"unpack", "a.bin", "f"}).exitCode, 0);
    const QByteArray edited = "; my radius\n[AI]\nRadius=1500\n";
    QVERIFY(writeFile(dir.filePath("f/DevilGame/Config/DevilAI.ini"), edited));
    QCOMPARE(runTool(dir.path(), {"pack", "f", "packed.bin"}).exitCode, 0);
    QCOMPARE(runTool(dir.path(), {"get", "f", "DevilAI.ini", "AI", "Radius"}).out, QByteArray("1500\n"));
    QCOMPARE(runTool(dir.path(), {"find", "f", "\\n"}).out,
             QByteArray("..\\..\\DevilGame\\Config\\DevilMenu.ini: [Menu] Quit=Bye\\nnow\n"));
    QCOMPARE(runTool(dir.path(), {"set", "packed.bin", "DevilMenu.ini", "Menu", "Quit", "Later", "-o", "set.bin"}).exitCode, 0);
    QCOMPARE(runTool(dir.path(), {"set", "f", "DevilMenu.ini", "Menu", "Quit", "Later"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("f/DevilGame/Config/DevilAI.ini")), edited);
    QCOMPARE(runTool(dir.path(), {"pack", "f", "repacked.bin"}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath("repacked.bin")), readFile(dir.filePath("set.bin")));
    const ToolResult diff = runTool(dir.path(), {"diff", "packed.bin", "f"});
    QCOMPARE(diff.out, runTool(dir.path(), {"diff", "packed.bin", "set.bin"}).out);
}

QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
