/*
 * Feeds entry names to the tool's unpack command and checks that nothing lands outside the output
 * folder. unpack_data gives each row the names to store, the path each one must get and the exact
 * error text. unpack then builds an archive from the names, runs the tool beside the sentinel
 * files, and compares messages, exit code, file tree and contents. The three columns depend on
 * each other: an empty path stands for a refused name and also decides the expected exit code and
 * file count. Names that differ only in letter case have a test of their own for file systems that
 * treat them as one file.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// Entry names that try to leave the output folder or to break the tool. Each row's archive is
// unpacked into work/out beside a sentinel folder; afterwards the sentinel must be untouched and
// every file must lie inside work/out, exactly where the row says, or the name must have been
// reported with its "Error: " line.

namespace {

// Paths are relative to the temporary root, one level above work. A name that climbs too far hits
// one of these: from work, out/a/../../../x.ini resolves to the root's x.ini, and
// out/Game/../../../sentinel/keep.ini to sentinel/keep.ini.
const Files sentinel{{"sentinel/keep.ini", "sentinel"}, {"sentinel/sub/keep.int", "sentinel too"},
                     {"x.ini", "outside the work folder"}};

// Keeps the entries of listTree that do not end in a slash, so folders are left out of the
// comparison. The result is compared with a sorted list position by position and is not sorted
// here, so it relies on listTree giving sorted paths.
QStringList filesBelow(const QString &dir)
{
    QStringList files;
    for (const QString &path : listTree(dir)) {
        if (!path.endsWith(u'/'))
            files.append(path);
    }
    return files;
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

private slots:
    void unpack_data();
    void unpack();
    void caseTwinsShareOneFile();
};

void TestHostileNames::unpack_data()
{
    // names and written run in parallel: unpack reads written.at(i) for each name, so a row needs
    // one path per name, with an empty string for a refused one.
    QTest::addColumn<QByteArrayList>("names");
    // The file each name lands in below work/out, or "" when it is refused.
    QTest::addColumn<QStringList>("written");
    // Compared with the whole of the error output, so lines must stand in the order of the entries
    // and a row without refusals must leave it empty.
    QTest::addColumn<QByteArray>("err");

    // The list holds one empty string and is not an empty list: unpack looks for that string to
    // expect exit code 1, and indexes it by entry.
    auto refused = [](const char *tag, const QByteArray &name, const QByteArray &err) {
        QTest::newRow(tag) << QByteArrayList{name} << QStringList{QString()} << err;
    };
    auto written = [](const char *tag, const QByteArray &name, const QString &path) {
        QTest::newRow(tag) << QByteArrayList{name} << QStringList{path} << QByteArray();
    };

    // The messages show the path after leading steps are taken off and backslashes turned into
    // slashes: ..\..\Game\..\..\x.ini is reported as out/Game/../../x.ini. Steps after the first
    // real component stay and cause the refusal.
    const QByteArray cannot = "Error: Cannot write file: ";
    refused("leftover step", "..\\..\\Game\\..\\..\\x.ini", cannot + "out/Game/../../x.ini\n");
    refused("leftover step after prefix", "..\\..\\..\\..\\Game\\..\\..\\..\\sentinel\\keep.ini",
            cannot + "out/Game/../../../sentinel/keep.ini\n");
    refused("mixed separators", "a/..\\..\\b", cannot + "out/a/../../b\n");
    refused("slash steps inside", "..\\a\\../../../x.ini", cannot + "out/a/../../../x.ini\n");
    // The dot ends the run of leading steps, so the second .. stays in the path and would lead to
    // work/x.ini, the archive itself.
    refused("dot then step", "..\\.\\..\\x.ini", cannot + "out/./../x.ini\n");
    refused("step at the end", "..\\Game\\..", cannot + "out/Game/..\n");
    refused("only a step", "..", cannot + "out/..\n");
    // A step is taken off together with its separator. The first one goes, the last has no
    // separator and remains as out/.. in the message.
    refused("two steps without separator", "..\\..", cannot + "out/..\n");
    refused("root", "/", cannot + "/\n");
    refused("rooted", "/etc/x.ini", cannot + "/etc/x.ini\n");
    refused("backslash rooted", "\\x.ini", cannot + "/x.ini\n");
    refused("rooted after step", "..\\\\x.ini", cannot + "/x.ini\n");
    refused("slash after step", "..\\/x.ini", cannot + "/x.ini\n");
    refused("drive root", "C:\\", cannot + "C:/\n");
    refused("drive path", "C:\\Windows\\x.ini", cannot + "C:/Windows/x.ini\n");
    refused("drive relative", "C:x", cannot + "C:x\n");
    refused("lower-case drive", "z:/x.ini", cannot + "z:/x.ini\n");
    refused("drive after dot step", "..\\.\\C:\\x.ini", cannot + "out/./C:/x.ini\n");
    refused("unc", "\\\\host\\share\\x.ini", cannot + "//host/share/x.ini\n");
    refused("extended path", "\\\\?\\C:\\x.ini", cannot + "//?/C:/x.ini\n");
    refused("device namespace", "//./pipe/x", cannot + "//./pipe/x\n");
    refused("device namespace backslash", "\\\\.\\C:\\x", cannot + "//./C:/x\n");
    // A name of only steps is the folder itself, which the system refuses as a file.
    const QByteArray folderItself = cannot + "out (" + folderAsOutputReason() + ")\n";
    // Nothing is left of these three names, so the path is plain out, without a slash after it.
    refused("empty name", "", folderItself);
    refused("only steps", "..\\..\\", folderItself);
    refused("only slash steps", "../../../", folderItself);
    // The lengths are given because a QByteArray made from a plain C string ends at the first nul:
    // 10 bytes of name here, and 12 bytes of message including the line feed.
    refused("embedded nul", QByteArray("..\\a\0b.ini", 10), cannot + QByteArray("out/a\0b.ini\n", 12));
    refused("embedded nul step", QByteArray("..\\..\0\\x", 8), cannot + QByteArray("out/..\0/x\n", 10));
    // These two the system refuses, with its own words.
    refused("trailing separator", "..\\Game\\", cannot + "out/Game/ (" + folderAsOutputReason() + ")\n");
    // The component is 304 characters long, above the 255 that common file systems allow for one
    // name.
    refused("component too long", "..\\" + QByteArray(300, 'n') + ".ini",
            cannot + "out/" + QByteArray(300, 'n') + ".ini (" + longFileNameReason() + ")\n");

    written("prefix of many steps", "..\\..\\..\\..\\..\\..\\x.ini", "x.ini");
    written("slash prefix", "../../etc/passwd", "etc/passwd");
    // Must create work/out/sentinel/keep.ini and leave the real sentinel/keep.ini alone; unpack
    // checks both contents.
    written("sentinel name inside", "..\\sentinel\\keep.ini", "sentinel/keep.ini");
    written("dot step", ".\\x.ini", "x.ini");
    // Windows drops a final dot or space, maps device names to devices and colons to streams.
    refused("three dots", "...\\x.ini", cannot + "out/.../x.ini\n");
    refused("four dots", "....\\x", cannot + "out/..../x\n");
    // Two dots are a step only as a whole component, not in the middle of a name.
    written("dots inside a name", "..\\my..file.ini", "my..file.ini");
    refused("space before step", " ..\\x.ini", cannot + "out/ ../x.ini\n");
    refused("space after step", ".. \\x.ini", cannot + "out/.. /x.ini\n");
    refused("trailing space", "..\\x.ini ", cannot + "out/x.ini \n");
    refused("digit and colon", "..\\1:\\x", cannot + "out/1:/x\n");
    refused("colon inside", "..\\ab:c.ini", cannot + "out/ab:c.ini\n");
    refused("stream name", "..\\a.ini:hidden", cannot + "out/a.ini:hidden\n");
    written("leading space", "..\\ x.ini", " x.ini");
    // After the step a single letter and a colon remain, which reads as a drive, so the message
    // lacks out/. In 1:\x and ab:c.ini the part before the colon is no drive letter, and there the
    // message has out/.
    refused("drive letter of a bare name", "..\\a:b.ini", cannot + "a:b.ini\n");
    refused("device name", "..\\CON", cannot + "out/CON\n");
    refused("device name with extension", "..\\Game\\nul.ini", cannot + "out/Game/nul.ini\n");
    refused("device folder", "..\\com1\\x.ini", cannot + "out/com1/x.ini\n");
    // The device name counts up to the first dot, so con.tar.gz is refused, while CONSOLE.ini
    // below is an ordinary name.
    refused("device name before dots", "..\\con.tar.gz", cannot + "out/con.tar.gz\n");
    refused("wildcard", "..\\a*.ini", cannot + "out/a*.ini\n");
    refused("question mark", "..\\a?.ini", cannot + "out/a?.ini\n");
    refused("pipe", "..\\a|b.ini", cannot + "out/a|b.ini\n");
    refused("angle brackets", "..\\<a>.ini", cannot + "out/<a>.ini\n");
    refused("quote", "..\\a\"b.ini", cannot + "out/a\"b.ini\n");
    refused("tab", "..\\a\tb.ini", cannot + "out/a\tb.ini\n");
    written("device name inside a word", "..\\CONSOLE.ini", "CONSOLE.ini");
    written("doubled separator inside", "..\\a\\\\b.ini", "a/b.ini");
    // Name bytes are taken as Latin-1: E9 and FF become U+00E9 and U+00FF in the file name.
    written("8-bit name", "..\\\xE9\xFF.ini", QStringLiteral("\u00E9\u00FF.ini"));
    refused("line feed in name", "..\\a\nb.ini", cannot + "out/a\nb.ini\n");
    // The folder's own files are no entries' files, in any letter case, however the name gets there.
    const QByteArray own = " (a file of the folder itself)\n";
    refused("order file name", "..\\temp", cannot + "out/temp" + own);
    // Six of the eight names are refused and two are written, so the run must report 2 files and
    // exit with 1. Game/temp is fine because the name is reserved only at the top of the folder,
    // and temp.ini because it merely begins like one.
    QTest::newRow("the folder's own files")
        << QByteArrayList{"..\\..\\temp", "..\\..\\TEMP.Endian", "..\\..\\temp.lock", "..\\..\\temp.layout",
                          "..\\Temp.Unpacking", ".\\temp.journal", "..\\..\\Game\\temp", "..\\temp.ini"}
        << QStringList{QString(), QString(), QString(), QString(), QString(), QString(), "Game/temp", "temp.ini"}
        << QByteArray(cannot + "out/temp" + own + cannot + "out/TEMP.Endian" + own + cannot + "out/temp.lock" + own
                      + cannot + "out/temp.layout" + own + cannot + "out/Temp.Unpacking" + own + cannot
                      + "out/./temp.journal" + own);
    // A folder of such a name stands where the file goes: the lock, the journal or a marker could
    // never be made or read again.
    refused("below a folder named as the lock", "..\\..\\temp.lock\\x.ini", cannot + "out/temp.lock/x.ini" + own);
    refused("below a folder named as the journal", "..\\TEMP.JOURNAL\\sub\\x.ini", cannot + "out/TEMP.JOURNAL/sub/x.ini" + own);
    refused("below a folder named as a marker", ".\\temp.endian\\x.ini", cannot + "out/./temp.endian/x.ini" + own);
    // Unlike the names above, this ending is refused below a subfolder too.
    refused("a file an edit stages", "..\\Game\\x.ini.INIBALE-NEW", cannot + "out/Game/x.ini.INIBALE-NEW" + own);
    // Builds a name of exactly 1023 bytes. From 3 bytes the loop adds 92 folders of 11 bytes,
    // reaching 1015; four letters f and .ini fill the rest.
    QByteArray longest = "..\\";
    while (longest.size() + 11 <= 1019)
        longest += "dddddddddd\\";
    longest += QByteArray(1023 - 4 - longest.size(), 'f') + ".ini";
    QTest::newRow("1023-byte name") << QByteArrayList{longest}
                                    << QStringList{QString::fromLatin1(longest.mid(3)).replace(u'\\', u'/')} << QByteArray();
    // On a file system that ignores case the three are one file: see caseTwinsShareOneFile.
    if (caseSensitiveFileSystem())
    QTest::newRow("names that differ only in case")
        << QByteArrayList{"..\\Game\\Case.ini", "..\\GAME\\case.INI", "..\\game\\CASE.ini"}
        << QStringList{"Game/Case.ini", "GAME/case.INI", "game/CASE.ini"} << QByteArray();
    // Order matters: entry 0 makes Game a file, so entry 1 cannot have a folder of that name. The
    // first file must survive with its content.
    QTest::newRow("a file where a folder goes")
        << QByteArrayList{"..\\Game", "..\\Game\\x.ini"} << QStringList{"Game", QString()}
        << QByteArray("Error: Cannot create directory: out/Game (" + folderOverFileReason() + ")\n");
    QTest::newRow("deep")
        << QByteArrayList{"..\\" + QByteArray("a\\").repeated(200) + "x.ini"}
        << QStringList{QString::fromLatin1(QByteArray("a/").repeated(200) + "x.ini")} << QByteArray();
}

void TestHostileNames::unpack()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QStringList, written);
    QFETCH(QByteArray, err);

    // Each content carries the entry's index, so the check at the end tells which entry reached
    // which file.
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < names.size(); ++i)
        entries.append({names.at(i), "entry " + QByteArray::number(i)});
    Files files = sentinel;
    files.insert(QStringLiteral("work/x.ini"), ArchiveBytes::archive(entries));
    QTemporaryDir root;
    QVERIFY(createFiles(root.path(), files));

    // The tool runs inside work, which is why messages begin with out/ and why one step too many
    // would reach the archive or the sentinel.
    const ToolResult result = runTool(root.filePath("work"), {"unpack", "x.ini", "out"});
    QCOMPARE(result.err, err);
    // A skipped entry fails the run once the others are written.
    QCOMPARE(result.exitCode, written.contains(QString()) ? 1 : 0);
    qsizetype count = 0;
    for (const QString &path : written)
        count += path.isEmpty() ? 0 : 1;
    // Only the start is compared, since the byte total and the target path follow. A row with no
    // accepted name must still print 0 files.
    QVERIFY2(result.out.startsWith("Extracted " + QByteArray::number(count) + " files"), result.out.constData());

    QStringList expected = {"sentinel/keep.ini", "sentinel/sub/keep.int", "work/out/temp", "work/x.ini", "x.ini"};
    for (const QString &path : written) {
        if (!path.isEmpty() && path != QLatin1String("temp"))
            expected.append(QLatin1String("work/out/") + path);
    }
    expected.sort();
    QCOMPARE(filesBelow(root.path()), expected);
    for (auto it = sentinel.begin(); it != sentinel.end(); ++it)
        QCOMPARE(readFile(root.filePath(it.key())), it.value());
    for (int i = 0; i < names.size(); ++i) {
        if (!written.at(i).isEmpty())
            QCOMPARE(readFile(root.filePath(QLatin1String("work/out/") + written.at(i))), "entry " + QByteArray::number(i));
    }
}

// Where letter case does not tell names apart (Windows), entries whose names differ only in case
// meet in one file, spelt as the first one made it, and the last entry wins; none is lost.
void TestHostileNames::caseTwinsShareOneFile()
{
    // Skipped where case tells names apart, since three files would then be made and the expected
    // tree below would not match.
    if (caseSensitiveFileSystem())
        QSKIP("this file system keeps case twins apart: the row 'names that differ only in case' covers it");
    Files files = sentinel;
    files.insert(QStringLiteral("work/x.ini"),
                 ArchiveBytes::archive({{"..\\Game\\Case.ini", "entry 0"}, {"..\\GAME\\case.INI", "entry 1"},
                                        {"..\\game\\CASE.ini", "entry 2"}}));
    QTemporaryDir root;
    QVERIFY(createFiles(root.path(), files));

    const ToolResult result = runTool(root.filePath("work"), {"unpack", "x.ini", "out"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // All three entries count although they share a file: three contents of 7 bytes make 21.
    QVERIFY2(result.out.startsWith("Extracted 3 files (21 bytes)"), result.out.constData());
    QCOMPARE(filesBelow(root.path()), (QStringList{"sentinel/keep.ini", "sentinel/sub/keep.int", "work/out/Game/Case.ini",
                                                   "work/out/temp", "work/x.ini", "x.ini"}));
    QCOMPARE(readFile(root.filePath("work/out/Game/Case.ini")), QByteArray("entry 2"));
}

QTEST_GUILESS_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
