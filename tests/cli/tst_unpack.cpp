/*
 * Runs the command-line tool's unpack command in temporary folders and compares what it prints,
 * its exit code and what it leaves on disk with exact expectations. Most cases are rows of a
 * table: unpack_data() fills it, and unpack() runs once per row. The other tests need more than a
 * row can hold: reading the unpacked folder back through CoalescedFile, hundreds of entries whose
 * targets collide, and writes that fail part-way. Expected error texts take the system's reason
 * from helper functions, since that wording depends on the platform.
 */
#include "archive/coalescedfile.h"
#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;
using ArchiveBytes::int32;

class TestUnpack : public QObject
{
    Q_OBJECT

private slots:
    void unpack_data();
    void unpack();
    void roundTripThroughDirectory();
    void manyEntriesEndAsOneAfterTheOther();
    void fullDiskSkipsEntry();
    void fullDiskKeepsOrderFile();
};

void TestUnpack::unpack_data()
{
    // A row's tool case holds the files to create first, the arguments, then the expected standard
    // output, error output and exit code. "tree" is the whole listing afterwards, input files
    // included, with folders ending in a slash and upper case sorted before lower case. "written"
    // gives contents for chosen files only, so an empty Files() still leaves the listing checked.
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    const QByteArray example = ArchiveBytes::example();
    // The order file "temp" keeps the name as the archive has it, "..\A.ini", while the file on
    // disk loses the leading "..\" and becomes x_ini/A.ini. The default folder name is the
    // archive's name with the dot turned into an underscore.
    QTest::newRow("example")
        << ToolCase{{{"x.ini", example}}, {"unpack", "x.ini"}, "Extracted 1 files (3 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/A.ini", "x_ini/temp"}
        << Files{{"x_ini/temp", "..\\A.ini\n"}, {"x_ini/A.ini", "x=1"}};
    // With no dot to replace, an underscore is appended; otherwise the folder would need the very
    // name of the archive beside it.
    QTest::newRow("file without dot")
        << ToolCase{{{"data", example}}, {"unpack", "data"}, "Extracted 1 files (3 bytes) to %CWD%/data_\n", "", 0}
        << QStringList{"data", "data_/", "data_/A.ini", "data_/temp"} << Files{{"data_/A.ini", "x=1"}};
    // The archive lies in "in", yet the output goes to the folder the tool was started in, not
    // beside the archive. The argument's backslash counts as a separator on every platform.
    QTest::newRow("default directory lies in the current one")
        << ToolCase{{{"in/Coalesced_INT.bin", example}}, {"unpack", "in\\Coalesced_INT.bin"},
                    "Extracted 1 files (3 bytes) to %CWD%/Coalesced_INT_bin\n", "", 0}
        << QStringList{"Coalesced_INT_bin/", "Coalesced_INT_bin/A.ini", "Coalesced_INT_bin/temp", "in/", "in/Coalesced_INT.bin"}
        << Files();
    // Leading "..\" steps are dropped, however many there are, but a ".." further inside makes the
    // entry fail. The order file still lists the failed name, so it mirrors the archive and not
    // the files on disk. One failed entry is enough for exit code 1, although the other one is
    // written.
    QTest::newRow("output with backslashes")
        << ToolCase{{{"x.ini", archive({{"..\\..\\Game\\Config\\Base.ini", "b"}, {"..\\Game\\..\\..\\x.ini", "evil"}})}},
                    {"unpack", "x.ini", "out\\sub"}, "Extracted 1 files (1 bytes) to %CWD%/out/sub\n",
                    "Error: Cannot write file: out/sub/Game/../../x.ini\n", 1}
        << QStringList{"out/", "out/sub/", "out/sub/Game/", "out/sub/Game/Config/", "out/sub/Game/Config/Base.ini",
                       "out/sub/temp", "x.ini"}
        << Files{{"out/sub/temp", "..\\..\\Game\\Config\\Base.ini\n..\\Game\\..\\..\\x.ini\n"}};
    QTest::newRow("empty output argument means the default")
        << ToolCase{{{"x.ini", example}}, {"unpack", "x.ini", ""}, "Extracted 1 files (3 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/A.ini", "x_ini/temp"} << Files();
    // Unpacking into an existing folder replaces files that share an entry's name and leaves
    // unrelated ones alone.
    QTest::newRow("existing directory kept")
        << ToolCase{{{"x.ini", example}, {"x_ini/mine.txt", "mine"}, {"x_ini/A.ini", "old"}}, {"unpack", "x.ini"},
                    "Extracted 1 files (3 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/A.ini", "x_ini/mine.txt", "x_ini/temp"}
        << Files{{"x_ini/mine.txt", "mine"}, {"x_ini/A.ini", "x=1"}};
    // Of six entries only "..\ok.ini" may be written, hence 1 file and 2 bytes. "..\..\" has
    // nothing left once its leading steps are gone, so its target is the output folder itself and
    // the error carries the reason for a folder. Drive and root paths are reported without the
    // "out/" prefix. The last name mixes both separators, which must not hide its inner "..".
    QTest::newRow("names that leave the directory")
        << ToolCase{{{"x.ini", archive({{"..\\..\\", "steps"}, {"..\\Game\\..\\..\\x.ini", "up"}, {"C:\\x.ini", "drive"},
                                        {"/abs/x.ini", "root"}, {"..\\ok.ini", "ok"}, {"a/..\\..\\b.ini", "mixed"}})}},
                    {"unpack", "x.ini", "out"}, "Extracted 1 files (2 bytes) to %CWD%/out\n",
                    "Error: Cannot write file: out (" + folderAsOutputReason() + ")\n"
                    "Error: Cannot write file: out/Game/../../x.ini\n"
                    "Error: Cannot write file: C:/x.ini\n"
                    "Error: Cannot write file: /abs/x.ini\n"
                    "Error: Cannot write file: out/a/../../b.ini\n",
                    1}
        << QStringList{"out/", "out/ok.ini", "out/temp", "x.ini"}
        << Files{{"out/temp", "..\\..\\\n..\\Game\\..\\..\\x.ini\nC:\\x.ini\n/abs/x.ini\n..\\ok.ini\na/..\\..\\b.ini\n"}};
    // The totals count entries written, not files left: 5 bytes of "first" plus 7 of "second!"
    // give 2 files and 12 bytes for a single a.ini.
    QTest::newRow("same name twice, later wins")
        << ToolCase{{{"x.ini", archive({{"..\\a.ini", "first"}, {"..\\a.ini", "second!"}})}}, {"unpack", "x.ini"},
                    "Extracted 2 files (12 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/a.ini", "x_ini/temp"} << Files{{"x_ini/a.ini", "second!"}};
    // x_ini/temp is where the order file lives, so an entry of that name is refused instead of
    // overwriting the list of names.
    QTest::newRow("an entry named temp leaves the order file")
        << ToolCase{{{"x.ini", archive({{"..\\a.ini", "a"}, {"..\\temp", "entry"}})}}, {"unpack", "x.ini"},
                    "Extracted 1 files (1 bytes) to %CWD%/x_ini\n",
                    "Error: Cannot write file: x_ini/temp (a file of the folder itself)\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/a.ini", "x_ini/temp"} << Files{{"x_ini/temp", "..\\a.ini\n..\\temp\n"}};
    // Even with nothing extracted the summary line is printed and the order file stays. "C:x" has
    // a drive but no slash after it, and is refused like a full drive path.
    QTest::newRow("every entry fails")
        << ToolCase{{{"x.ini", archive({{"..\\..\\", "a"}, {"C:x", "b"}})}}, {"unpack", "x.ini"},
                    "Extracted 0 files (0 bytes) to %CWD%/x_ini\n",
                    "Error: Cannot write file: x_ini (" + folderAsOutputReason() + ")\nError: Cannot write file: C:x\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/temp"} << Files();
    // An entry count of zero is a valid archive: it yields an empty order file and exit code 0.
    QTest::newRow("empty archive")
        << ToolCase{{{"e.ini", int32(0)}}, {"unpack", "e.ini"}, "Extracted 0 files (0 bytes) to %CWD%/e_ini\n", "", 0}
        << QStringList{"e.ini", "e_ini/", "e_ini/temp"} << Files{{"e_ini/temp", ""}};
    // The archive is read before the output folder is made, so a bad input leaves no empty n_ini
    // behind.
    QTest::newRow("unreadable archive creates nothing")
        << ToolCase{{{"n.ini", "[Core]\n"}}, {"unpack", "n.ini"}, "",
                    "Error: This appears to be a normal INI file, not a coalesced file\n", 1}
        << QStringList{"n.ini"} << Files();
    QTest::newRow("missing archive")
        << ToolCase{{}, {"unpack", "gone.ini"}, "", "Error: File not found: gone.ini\n", 1} << QStringList() << Files();
    QTest::newRow("usage") << ToolCase{{}, {"unpack"}, "", "Error: Usage: inibale unpack <file> [output_dir]\n", 1}
                           << QStringList() << Files();
    QTest::newRow("output is a plain file")
        << ToolCase{{{"x.ini", example}, {"f.txt", "f"}}, {"unpack", "x.ini", "f.txt"}, "",
                    "Error: Cannot create output directory: f.txt (" + folderOverFileReason() + ")\n", 1}
        << QStringList{"f.txt", "x.ini"} << Files{{"f.txt", "f"}};
    QTest::newRow("output below a plain file")
        << ToolCase{{{"x.ini", example}, {"f.txt", "f"}}, {"unpack", "x.ini", "f.txt/out"}, "",
                    "Error: Cannot create output directory: f.txt/out (" + folderBelowFileReason() + ")\n", 1}
        << QStringList{"f.txt", "x.ini"} << Files{{"f.txt", "f"}};
    // The error names the folder that could not be made, not the entry's file. Unpacking then goes
    // on with the next entry, and the plain file in the way keeps its content.
    QTest::newRow("entry directory is a plain file")
        << ToolCase{{{"x.ini", archive({{"..\\Game\\x.ini", "x"}, {"..\\b.ini", "b"}})}, {"x_ini/Game", "file"}},
                    {"unpack", "x.ini"}, "Extracted 1 files (1 bytes) to %CWD%/x_ini\n",
                    "Error: Cannot create directory: x_ini/Game (" + folderOverFileReason() + ")\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/Game", "x_ini/b.ini", "x_ini/temp"} << Files{{"x_ini/Game", "file"}};
    // A folder standing where a file should go is left as it is, together with what it holds.
    QTest::newRow("entry target is a directory")
        << ToolCase{{{"x.ini", archive({{"..\\Game", "x"}})}, {"x_ini/Game/keep.ini", "k"}},
                    {"unpack", "x.ini"}, "Extracted 0 files (0 bytes) to %CWD%/x_ini\n",
                    "Error: Cannot write file: x_ini/Game (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/Game/", "x_ini/Game/keep.ini", "x_ini/temp"} << Files();
    // The trailing slash in "x_ini/temp/" makes the setup create a folder of that name. The order
    // file comes before the entries, so this failure ends the run: A.ini is absent and no summary
    // is printed.
    QTest::newRow("order file cannot be written")
        << ToolCase{{{"x.ini", example}, {"x_ini/temp/", ""}}, {"unpack", "x.ini"}, "",
                    "Error: Failed to open temp file: x_ini/temp (" + folderAsOutputReason() + ")\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/temp/"} << Files();
    QTest::newRow("big-endian unpack removes a stale byte-order file")
        << ToolCase{{{"x.ini", example}, {"x_ini/temp.endian", "little-endian\n"}}, {"unpack", "x.ini"},
                    "Extracted 1 files (3 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/A.ini", "x_ini/temp"} << Files();
    // A marker of another layout that stays would make pack read the folder as that layout. The
    // order file is new by then, so the folder is not whole: it keeps the mark of an unpack that
    // did not finish.
    QTest::newRow("a stale byte-order file that cannot be removed")
        << ToolCase{{{"x.ini", example}, {"x_ini/temp.endian/keep", "k"}}, {"unpack", "x.ini"}, "",
                    "Error: Failed to write temp file: x_ini/temp.endian (" + folderRemovedAsFileReason() + ")\n", 1}
        << QStringList{"x.ini", "x_ini/", "x_ini/temp", "x_ini/temp.endian/", "x_ini/temp.endian/keep",
                       "x_ini/temp.unpacking"} << Files();
    // Entries are written whatever their extension, even without one, and missing folders are
    // created several levels deep.
    QTest::newRow("names outside the patterns and long names")
        << ToolCase{{{"x.ini", archive({{"..\\Notes.txt", "n"}, {"..\\README", "r"},
                                        {"..\\Game\\Localization\\CHN\\" + QByteArray(60, 'L') + ".chn", "c"}})}},
                    {"unpack", "x.ini"}, "Extracted 3 files (3 bytes) to %CWD%/x_ini\n", "", 0}
        << QStringList{"x.ini", "x_ini/", "x_ini/Game/", "x_ini/Game/Localization/", "x_ini/Game/Localization/CHN/",
                       "x_ini/Game/Localization/CHN/" + QString(60, u'L') + ".chn", "x_ini/Notes.txt", "x_ini/README",
                       "x_ini/temp"}
        << Files();
}

void TestUnpack::unpack()
{
    // The names and types fetched here must match the columns added in unpack_data().
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestUnpack::roundTripThroughDirectory()
{
    Corpus::Shape shape;
    shape.entryCount = 330;
    const Corpus::Entries entries = Corpus::gameEntries(shape);
    QList<QPair<QByteArray, QByteArray>> withDuplicate = entries;
    // The copy goes in at index 10 and pushes the original from 20 to 21. Unpack therefore writes
    // "earlier duplicate" first and the original content over it.
    withDuplicate.insert(10, {entries.at(20).first, "earlier duplicate"});
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("Coalesced.ini"), ArchiveBytes::archive(withDuplicate)));
    const ToolResult result = runTool(dir.path(), {"unpack", "Coalesced.ini"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);

    // The same folder is loaded by absolute and by relative path; the relative one only resolves
    // while the current directory is the temporary one.
    for (const QString &path : {dir.filePath("Coalesced_ini"), QStringLiteral("Coalesced_ini")}) {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        CoalescedFile loaded;
        const bool ok = loaded.loadFromDirectory(path);
        // Restored before the check below, because a failing QVERIFY2 returns at once and would
        // leave later tests in a folder about to be deleted.
        QDir::setCurrent(previous);
        QVERIFY2(ok, qPrintable(loaded.errorString()));
        // The duplicate counts twice, as the order file lists both entries although only one file
        // exists.
        QCOMPARE(loaded.entryCount(), withDuplicate.size());
        for (int i = 0; i < withDuplicate.size(); ++i) {
            const CoalescedEntry *entry = loaded.entryAt(i);
            QCOMPARE(entry->name.toLatin1(), withDuplicate.at(i).first);
            // Both entries of one name come back with what unpack left on disk: the later content.
            const QByteArray expectedContent = i == 10 ? entries.at(20).second : withDuplicate.at(i).second;
            QCOMPARE(entry->content.bytes(), expectedContent);
        }
        // Packing and reading back must keep names, order and contents, duplicates included.
        QVERIFY(loaded.save(dir.filePath("repacked.ini")));
        CoalescedFile reloaded;
        QVERIFY(reloaded.load(dir.filePath("repacked.ini")));
        QCOMPARE(reloaded.entryCount(), loaded.entryCount());
        for (int i = 0; i < loaded.entryCount(); ++i) {
            QCOMPARE(reloaded.entryAt(i)->name, loaded.entryAt(i)->name);
            QCOMPARE(reloaded.entryAt(i)->content.bytes(), loaded.entryAt(i)->content.bytes());
        }
    }
}

// Enough entries for unpack to write files with several threads: the files, the messages and
// their order must be those of writing one entry after the other.
void TestUnpack::manyEntriesEndAsOneAfterTheOther()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < 300; ++i)
        entries.append({"..\\..\\Game\\Config\\Default" + QByteArray::number(i) + ".ini", "n=" + QByteArray::number(i)});
    // The entries that follow collide in pairs far apart in the list, so threads working on
    // different parts could reach the later one first. 10 and 200 share one target, where 200 must
    // win.
    entries[10] = {"..\\Game\\dup.ini", "first"};
    entries[200] = {"..\\Game\\dup.ini", "second and last"};
    // These names differ only in case, so whether they collide depends on the platform.
    entries[20] = {"..\\Case\\x.ini", "lower"};
    entries[150] = {"..\\CASE\\X.INI", "upper"};
    // Mods becomes a file at 30, so 160 cannot make a folder of that name. Written the other way
    // round, entry 30 would be the one to fail.
    entries[30] = {"..\\Game\\Mods", "a file"};
    entries[160] = {"..\\Game\\Mods\\y.ini", "under the file"};
    // The reverse clash: 40 creates the folder Dir, and 170 then cannot be written as a file over
    // it.
    entries[40] = {"..\\Dir\\z.ini", "in a folder"};
    entries[170] = {"..\\Dir", "where the folder is"};
    // CON is a device name on Windows, and the expected error is the same on all platforms.
    entries[50] = {"..\\CON", "device"};
    // Entry 7 from the loop has this name too, with content "n=7", which must be replaced.
    entries[250] = {"..\\Game\\Config\\Default7.ini", "later"};
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("x.ini"), archive(entries)));
    const ToolResult result = runTool(dir.path(), {"unpack", "x.ini", "out"});
    // Messages come in entry order, 50, 160, 170, regardless of which thread met its failure
    // first.
    QCOMPARE(result.err, QByteArray("Error: Cannot write file: out/CON\n"
                                    "Error: Cannot create directory: out/Game/Mods (" + folderOverFileReason() + ")\n"
                                    "Error: Cannot write file: out/Dir (" + folderAsOutputReason() + ")\n"));
    qint64 bytes = 0;
    for (int i = 0; i < entries.size(); ++i) {
        // Just the three failed entries are left out, giving 297 of 300. Overwritten ones such as
        // entry 10 still count with their bytes.
        if (i != 50 && i != 160 && i != 170)
            bytes += entries.at(i).second.size();
    }
    // The tool prints the resolved path of its working folder, which differs from dir.path() when
    // the temporary folder is reached through a symbolic link.
    QCOMPARE(result.out, "Extracted 297 files (" + QByteArray::number(bytes) + " bytes) to "
                             + QFile::encodeName(QDir(dir.path()).canonicalPath()) + "/out\n");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(readFile(dir.filePath("out/Game/dup.ini")), QByteArray("second and last"));
    QCOMPARE(readFile(dir.filePath("out/Game/Config/Default7.ini")), QByteArray("later"));
    QCOMPARE(readFile(dir.filePath("out/Game/Mods")), QByteArray("a file"));
    QCOMPARE(readFile(dir.filePath("out/Dir/z.ini")), QByteArray("in a folder"));
    QCOMPARE(readFile(dir.filePath("out/Game/Config/Default299.ini")), QByteArray("n=299"));
#ifdef Q_OS_WIN
    // Here both spellings mean one file, so entry 150 replaces the content of entry 20.
    QCOMPARE(readFile(dir.filePath("out/Case/x.ini")), QByteArray("upper"));
#else
    QCOMPARE(readFile(dir.filePath("out/Case/x.ini")), QByteArray("lower"));
    QCOMPARE(readFile(dir.filePath("out/CASE/X.INI")), QByteArray("upper"));
#endif
}

void TestUnpack::fullDiskSkipsEntry()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a write that fails part-way (RLIMIT_FSIZE); wine cannot fill a disk. The row 'entry target is a directory' covers the skipped entry");
#endif
    RunLimits limits;
    // The limit applies to each file the tool writes: big.ini with 20000 bytes breaks it, while
    // c.int with exactly 10000 still fits. The total is 5 + 10000 = 10005 bytes.
    limits.fileSize = 10000;
    const ToolCase c{{{"x.ini", archive({{"..\\a.ini", "small"}, {"..\\Game\\big.ini", QByteArray(20000, 'b')},
                                         {"..\\Game\\c.int", QByteArray(10000, 'c')}})},
                      {"x_ini/Game/big.ini", "older file of that name"}},
                     {"unpack", "x.ini"},
                     "Extracted 2 files (10005 bytes) to %CWD%/x_ini\n",
                     "Error: Cannot write file: x_ini/Game/big.ini (" + fileSizeLimitReason() + ")\n",
                     1};
    const auto dir = runToolCase(c, limits);
    // big.ini is missing altogether: a failed write leaves neither a truncated file nor the older
    // one, and the entry after it is still written.
    QCOMPARE(listTree(dir->path()), (QStringList{"x.ini", "x_ini/", "x_ini/Game/", "x_ini/Game/c.int", "x_ini/a.ini", "x_ini/temp"}));
    QCOMPARE(readFile(dir->filePath("x_ini/Game/c.int")), QByteArray(10000, 'c'));
}

void TestUnpack::fullDiskKeepsOrderFile()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    // Each name takes 34 to 36 bytes with its line end, 17890 in total, far above the 4096 byte
    // limit set below. The contents are one byte each, so only the order file can hit that limit.
    for (int i = 0; i < 500; ++i)
        entries.append({"..\\..\\UDKGame\\Config\\Default" + QByteArray::number(i) + ".ini", "x"});
#ifdef Q_OS_WIN
    // No file size limit there, and wine cannot fill a disk: the new order file is written in
    // full, and replacing the old one fails because this process holds it open.
    auto dir = std::make_unique<QTemporaryDir>();
    // The folder is held by pointer so that the checks after the #endif work for both branches.
    QVERIFY(createFiles(dir->path(), {{"x.ini", archive(entries)}, {"x_ini/temp", "..\\old.ini\n"}}));
    {
        // The inner block ends the hold before the old order file is read back and the folder is
        // removed.
        ScopedFileHold cause(dir->filePath("x_ini/temp"));
        QVERIFY(cause.isHeld());
        const ToolResult result = runTool(dir->path(), {"unpack", "x.ini"});
        QCOMPARE(result.out, QByteArray());
        QCOMPARE(result.err, "Error: Failed to write temp file: x_ini/temp (" + heldFileReplaceReason() + ")\n");
        QCOMPARE(result.exitCode, 1);
    }
#else
    RunLimits limits;
    limits.fileSize = 4096;
    const ToolCase c{{{"x.ini", archive(entries)}, {"x_ini/temp", "..\\old.ini\n"}}, {"unpack", "x.ini"}, "",
                     "Error: Failed to write temp file: x_ini/temp (" + fileSizeLimitReason() + ")\n", 1};
    const auto dir = runToolCase(c, limits);
#endif
    // A failure while writing the order file must leave the folder as it was: the old list intact,
    // no entry extracted and no temporary file left over.
    QCOMPARE(listTree(dir->path()), (QStringList{"x.ini", "x_ini/", "x_ini/temp"}));
    QCOMPARE(readFile(dir->filePath("x_ini/temp")), QByteArray("..\\old.ini\n"));
}

// The test needs no GUI. The moc output is included after it because a class with Q_OBJECT defined
// in a .cpp file has to be visible to that generated code.
QTEST_GUILESS_MAIN(TestUnpack)
#include "tst_unpack.moc"
