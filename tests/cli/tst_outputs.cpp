/*
 * Runs the tool with outputs that could destroy an input or fail to arrive, and checks messages,
 * exit codes and the files left behind. The first tests aim an output at something the command
 * reads, by its plain path, by another spelling and through links. The later ones put standard
 * output on a size-limited file, a pipe whose reader leaves, a closed descriptor and a terminal.
 * The last three of these go through sh or script instead of runTool(), so they quote the words
 * themselves and collect results from files or from the process. Tests skip where the system lacks
 * what they need.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Where every command's output goes: never over a file it reads, never lost on the way to
// standard output, and never binary onto a terminal.

using ArchiveBytes::archive;

namespace {

// An unpacked folder of the 25-byte example.
const Files exampleFolder{{"d/temp", "..\\A.ini\n"}, {"d/A.ini", "x=1"}};
const QStringList exampleFolderTree{"d/", "d/A.ini", "d/temp"};
// A flat little-endian folder: its marker is one of pack's inputs.
const Files littleEndianFolder = withFiles(exampleFolder, {{"d/temp.endian", "little-endian"}});
// At 23 bytes it is well over the 10 bytes that failedStandardOutput() allows.
const QByteArray longValue = "[S]\nK=0123456789abcdef\n";
const QByteArray longArchive = archive({{"..\\A.ini", longValue}});
// Applied to longArchive it turns K into 1: the minus line states the stored value and the plus
// line the one that replaces it.
const QByteArray longPatch = "inibale patch 1\n=== ..\\A.ini\n[S]\n-K=0123456789abcdef\n+K=1\n";

// The message quotes the output as typed, so rows with an odd spelling pass that same spelling in.
QByteArray refused(const QByteArray &output)
{
    return "Error: Output is an input: " + output + "\n";
}

// The reason is the system's own text; fileSizeLimitReason() is empty where no such limit can be
// set, and the test then skips before using this.
QByteArray standardOutputFailure()
{
    return "Error: Cannot write to standard output (" + fileSizeLimitReason() + ")\n";
}

QByteArray manyEntries(int count)
{
    // Rows of list output take at least 51 bytes for these names: 17 for the index and size
    // columns, 33 for the name and 1 for the newline. With 300 entries that is over 15000 bytes,
    // with 5000 over 250000.
    QList<QPair<QByteArray, QByteArray>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({"..\\..\\UDKGame\\Config\\Default" + QByteArray::number(i) + ".ini", "[S]\nK=1\n"});
    return archive(entries);
}

// Quoted for a POSIX shell.
QString quoted(const QString &word)
{
    // A quote inside the word closes the quoting, adds an escaped quote and opens it again, so
    // it's becomes 'it'\''s'. The word is copied first because replace() changes the string it is
    // called on.
    return u'\'' + QString(word).replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

} // namespace

// Tests that need sh, script or a Unix signal look for them first and skip, so a run without
// failures on another system says nothing about those cases.
class TestOutputs : public QObject
{
    Q_OBJECT

private slots:
    void outputIsAnInput_data();
    void outputIsAnInput();
    void outputIsAnInputThroughALink_data();
    void outputIsAnInputThroughALink();
    void linkThatIsNoInputIsKept();
    void failedStandardOutput_data();
    void failedStandardOutput();
    void readerThatQuitIsNoFailure_data();
    void readerThatQuitIsNoFailure();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void binaryToATerminal_data();
    void binaryToATerminal();
};

// A row gives the case, the tree expected afterwards and the contents to compare. The refused
// commands exit with 1, except diff, whose exit code for trouble is 2.
void TestOutputs::outputIsAnInput_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");

    QTest::newRow("pack into its order file")
        << ToolCase{exampleFolder, {"pack", "d", "d/temp"}, "", refused("d/temp"), 1} << exampleFolderTree << exampleFolder;
    // Resolving the dots and both kinds of slash leads back to d/temp, so comparing the paths as
    // text would miss it.
    QTest::newRow("pack into its order file, written otherwise")
        << ToolCase{exampleFolder, {"pack", "d", ".\\d/../d\\temp"}, "", refused(".\\d/../d\\temp"), 1}
        << exampleFolderTree << exampleFolder;
    QTest::newRow("pack into its byte order marker")
        << ToolCase{littleEndianFolder, {"pack", "d", "d/temp.endian"}, "", refused("d/temp.endian"), 1}
        << QStringList{"d/", "d/A.ini", "d/temp", "d/temp.endian"} << littleEndianFolder;
    QTest::newRow("pack into a file it packs")
        << ToolCase{exampleFolder, {"pack", "d", "d/A.ini"}, "", refused("d/A.ini"), 1} << exampleFolderTree << exampleFolder;
    // The output is the second file to be packed, so looking at the first input alone is not
    // enough.
    QTest::newRow("pack into a later file it packs")
        << ToolCase{withFiles(exampleFolder, {{"d/temp", "..\\A.ini\n..\\B.ini\n"}, {"d/B.ini", "y=2"}}), {"pack", "d", "d/B.ini"},
                    "", refused("d/B.ini"), 1}
        << QStringList{"d/", "d/A.ini", "d/B.ini", "d/temp"} << Files{{"d/B.ini", "y=2"}, {"d/temp", "..\\A.ini\n..\\B.ini\n"}};
    // Past the files pack reads itself: the reading threads refuse it.
    Files large{{"d/temp", ""}};
    // The entries are F0.ini to F449.ini, and the output is the last of them, as far down the
    // order file as possible.
    for (int i = 0; i < 450; ++i) {
        large["d/temp"] += "..\\F" + QByteArray::number(i) + ".ini\n";
        large["d/F" + QString::number(i) + ".ini"] = "x=" + QByteArray::number(i);
    }
    // The map holds files and no folder, so d/ is added in front, where the other trees have it.
    QStringList largeTree = large.keys();
    largeTree.prepend(QStringLiteral("d/"));
    QTest::newRow("pack into a file it packs, read by a reading thread")
        << ToolCase{large, {"pack", "d", "d/F449.ini"}, "", refused("d/F449.ini"), 1} << largeTree << large;
    // No input, but one of the folder's own files: written, it would lock the folder for good, or
    // make it read as another layout, an unfinished unpack or an edit to finish.
    auto ownFile = [](const QByteArray &output) {
        // A different message from refused(): these names are reserved even when no such file
        // exists in the folder.
        return "Error: Cannot write output file: " + output + " (a file of the folder itself)\n";
    };
    QTest::newRow("pack into the folder's lock")
        << ToolCase{exampleFolder, {"pack", "d", "d/temp.lock"}, "", ownFile("d/temp.lock"), 1} << exampleFolderTree << exampleFolder;
    // The name is recognised in other letter case and behind a backslash, even where the file
    // system tells the cases apart.
    QTest::newRow("pack into a marker the folder lacks")
        << ToolCase{exampleFolder, {"pack", "d", "d\\Temp.Layout"}, "", ownFile("d\\Temp.Layout"), 1} << exampleFolderTree
        << exampleFolder;
    QTest::newRow("pack into the journal of an edit, through the folder's parent")
        << ToolCase{exampleFolder, {"pack", "d", "./d/../d/temp.journal"}, "", ownFile("./d/../d/temp.journal"), 1}
        << exampleFolderTree << exampleFolder;
    // Here the ending .inibale-new makes the name reserved; d/A.ini alone is refused as an input,
    // with the other message.
    QTest::newRow("pack into the file an edit stages")
        << ToolCase{exampleFolder, {"pack", "d", "d/A.ini.inibale-new"}, "", ownFile("d/A.ini.inibale-new"), 1}
        << exampleFolderTree << exampleFolder;
    QTest::newRow("extract over the archive")
        << ToolCase{{{"a.bin", longArchive}}, {"extract", "a.bin", "0", "a.bin"}, "", refused("a.bin"), 1}
        << QStringList{"a.bin"} << Files{{"a.bin", longArchive}};
    QTest::newRow("extract over the archive, written otherwise")
        << ToolCase{{{"sub/a.bin", longArchive}}, {"extract", "sub/a.bin", "0", ".\\sub\\a.bin"}, "", refused(".\\sub\\a.bin"), 1}
        << QStringList{"sub/", "sub/a.bin"} << Files{{"sub/a.bin", longArchive}};
    QTest::newRow("extract from a folder into its order file")
        << ToolCase{exampleFolder, {"extract", "d", "0", "d/temp"}, "", refused("d/temp"), 1} << exampleFolderTree << exampleFolder;
    // The folder is the new side here, and its order file names the entries to compare, so it
    // counts as an input of diff too.
    QTest::newRow("diff of a folder into its order file")
        << ToolCase{withFiles(exampleFolder, {{"a.bin", ArchiveBytes::example()}}), {"diff", "a.bin", "d", "-o", "d/temp"}, "",
                    refused("d/temp"), 2}
        << QStringList{"a.bin", "d/", "d/A.ini", "d/temp"} << withFiles(exampleFolder, {{"a.bin", ArchiveBytes::example()}});
    QTest::newRow("diff of a folder into one of its entry files")
        << ToolCase{withFiles(exampleFolder, {{"a.bin", ArchiveBytes::example()}}), {"diff", "a.bin", "d", "-o", "d/A.ini"}, "",
                    refused("d/A.ini"), 2}
        << QStringList{"a.bin", "d/", "d/A.ini", "d/temp"} << withFiles(exampleFolder, {{"a.bin", ArchiveBytes::example()}});
    // The old side is protected as well, again through a path spelled with backslashes.
    QTest::newRow("diff of two folders into an entry file of the old one")
        << ToolCase{withFiles(exampleFolder, {{"e/temp", "..\\A.ini\n"}, {"e/A.ini", "x=2"}}), {"diff", "d", "e", "-o", ".\\d\\A.ini"}, "",
                    refused(".\\d\\A.ini"), 2}
        << QStringList{"d/", "d/A.ini", "d/temp", "e/", "e/A.ini", "e/temp"}
        << withFiles(exampleFolder, {{"e/temp", "..\\A.ini\n"}, {"e/A.ini", "x=2"}});
    // Index 1 asks for B.ini, yet A.ini is protected as well: the folder's entry files count as
    // inputs even when their content is not what is extracted.
    QTest::newRow("extract from a folder into one of its entry files")
        << ToolCase{withFiles(exampleFolder, {{"d/temp", "..\\A.ini\n..\\B.ini\n"}, {"d/B.ini", "y=2"}}), {"extract", "d", "1", "d/A.ini"},
                    "", refused("d/A.ini"), 1}
        << QStringList{"d/", "d/A.ini", "d/B.ini", "d/temp"} << withFiles(exampleFolder, {{"d/temp", "..\\A.ini\n..\\B.ini\n"}, {"d/B.ini", "y=2"}});
    // The archive lies in the folder where one of its entries goes: the others are written.
    const QByteArray selfArchive = archive({{"..\\A.ini", "x=1"}, {"..\\B.ini", "y=2"}, {"..\\C.ini", "z=3"}});
    // A.ini and C.ini give 2 files and 3 + 3 = 6 bytes. The order file still names B.ini, and
    // %CWD% stands for the working folder's absolute path.
    QTest::newRow("unpack an entry onto the archive")
        << ToolCase{{{"u/B.ini", selfArchive}}, {"unpack", "u/B.ini", "u"}, "Extracted 2 files (6 bytes) to %CWD%/u\n",
                    refused("u/B.ini"), 1}
        << QStringList{"u/", "u/A.ini", "u/B.ini", "u/C.ini", "u/temp"}
        << Files{{"u/A.ini", "x=1"}, {"u/B.ini", selfArchive}, {"u/C.ini", "z=3"}, {"u/temp", "..\\A.ini\n..\\B.ini\n..\\C.ini\n"}};
    // The folder's own files are written (or a stale marker removed) before any entry.
    QTest::newRow("unpack into the folder whose order file is the archive")
        << ToolCase{{{"u/temp", selfArchive}}, {"unpack", "u/temp", "u"}, "", refused("u/temp"), 1} << QStringList{"u/", "u/temp"}
        << Files{{"u/temp", selfArchive}};
    // The archive is big-endian, so unpacking would remove an old temp.endian, and here that file
    // is the archive itself.
    QTest::newRow("unpack into the folder whose byte order marker is the archive")
        << ToolCase{{{"u/temp.endian", selfArchive}}, {"unpack", "u/temp.endian", "u\\"}, "", refused("u\\temp.endian"), 1}
        << QStringList{"u/", "u/temp.endian"} << Files{{"u/temp.endian", selfArchive}};
    // Where letter case matters, D/TEMP is a different path and no input, so these rows would
    // expect the wrong result there.
    if (!caseSensitiveFileSystem()) {
        QTest::newRow("pack into its order file in other letter case")
            << ToolCase{exampleFolder, {"pack", "d", "D/TEMP"}, "", refused("D/TEMP"), 1} << exampleFolderTree << exampleFolder;
        QTest::newRow("pack into a file it packs in other letter case")
            << ToolCase{exampleFolder, {"pack", "d", "d/a.INI"}, "", refused("d/a.INI"), 1} << exampleFolderTree << exampleFolder;
        QTest::newRow("extract over the archive in other letter case")
            << ToolCase{{{"a.bin", longArchive}}, {"extract", "a.bin", "0", "A.BIN"}, "", refused("A.BIN"), 1}
            << QStringList{"a.bin"} << Files{{"a.bin", longArchive}};
    }
}

// Written, the output would replace what the command reads: it is refused, and every file stays
// as it was, byte for byte.
void TestOutputs::outputIsAnInput()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

void TestOutputs::outputIsAnInputThroughALink_data()
{
    QTest::addColumn<QStringList>("args");
    // The link made, and the file it names.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("hard");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    for (const bool hard : {false, true}) {
        const char *kind = hard ? "a hard link" : "a symbolic link";
        QTest::addRow("pack into %s to a file it packs", kind)
            << QStringList{"pack", "d", "out.ini"} << "out.ini" << "d/A.ini" << hard << QByteArray() << refused("out.ini");
        QTest::addRow("extract into %s to the archive", kind)
            << QStringList{"extract", "u/a.bin", "0", "link.bin"} << "link.bin" << "u/a.bin" << hard << QByteArray()
            << refused("link.bin");
        // The link sits where the entry A.ini would be written. The summary still appears, with 0
        // files, because the refusal concerns that entry and not the whole unpack.
        QTest::addRow("unpack onto %s to the archive", kind)
            << QStringList{"unpack", "u/a.bin", "u"} << "u/A.ini" << "u/a.bin" << hard
            << QByteArray("Extracted 0 files (0 bytes) to %CWD%/u\n") << refused("u/A.ini");
    }
}

// Another name of an input is that input: a symbolic link to it, or a second name of its file.
void TestOutputs::outputIsAnInputThroughALink()
{
    QFETCH(QStringList, args);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(bool, hard);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With a single entry, the unpack rows have nothing left to extract once it is refused.
    const QByteArray unpacked = archive({{"..\\A.ini", "x=1"}});
    const Files files = withFiles(exampleFolder, {{"u/a.bin", unpacked}});
    QVERIFY(createFiles(dir.path(), files));
    const QString linkPath = dir.filePath(link);
    const QString targetPath = dir.filePath(target);
    // Both helpers take the existing file first and the new name second. A file system may lack
    // either kind of link, hence the skip.
    if (!(hard ? makeHardLink(targetPath, linkPath) : makeSymbolicLink(targetPath, linkPath)))
        QSKIP("the system makes no such link here");
    const ToolResult result = runTool(dir.path(), args);
    QVERIFY(result.finished);
    QCOMPARE(result.err, err);
    // The placeholder is filled in here because this test calls runTool() directly.
    QCOMPARE(result.out, QByteArray(out).replace("%CWD%", QDir(dir.path()).absolutePath().toUtf8()));
    QCOMPARE(result.exitCode, 1);
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        QCOMPARE(readFile(dir.filePath(file.key())), file.value());
    // A link replaced by a plain file would still leave the archive whole, so the link itself is
    // checked. A hard link does not report itself as a symbolic one, so the expected answer
    // follows the kind of link.
    QCOMPARE(QFileInfo(linkPath).isSymLink(), !hard);
    QCOMPARE(readFile(linkPath), files.value(target));
}

// A link that names no input stays a link, and its target gets the archive, as before.
void TestOutputs::linkThatIsNoInputIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), withFiles(exampleFolder, {{"old.ini", "old"}})));
    if (!makeSymbolicLink(dir.filePath(QStringLiteral("old.ini")), dir.filePath(QStringLiteral("link.ini"))))
        QSKIP("the system makes no symbolic links here");
    const ToolResult result = runTool(dir.path(), {"pack", "d", "link.ini"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("Packed 1 files (3 bytes) to link.ini\n"));
    QCOMPARE(result.exitCode, 0);
    // Writing a new file and renaming it over the output would lose the link; the bytes must land
    // in old.ini instead.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link.ini"))).isSymLink());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("old.ini"))), ArchiveBytes::example());
}

void TestOutputs::failedStandardOutput_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("args");
    // find and diff report trouble as 2; the other commands here use 1.
    QTest::addColumn<int>("exitCode");

    const Files one{{"a.bin", longArchive}};
    const Files two = withFiles(one, {{"b.bin", archive({{"..\\A.ini", "[S]\nK=1\n"}})}, {"p.patch", longPatch}});
    QTest::newRow("list") << one << QStringList{"list", "a.bin"} << 1;
    // More than 15000 bytes are due, so the failure can come while rows are still being written
    // and not just at a final flush.
    QTest::newRow("list of many entries, cut part way") << Files{{"a.bin", manyEntries(300)}} << QStringList{"list", "a.bin"} << 1;
    QTest::newRow("info") << one << QStringList{"info", "a.bin"} << 1;
    QTest::newRow("get") << one << QStringList{"get", "a.bin", "0", "S", "K"} << 1;
    QTest::newRow("find") << one << QStringList{"find", "a.bin", "k"} << 2;
    QTest::newRow("diff") << two << QStringList{"diff", "a.bin", "b.bin"} << 2;
    QTest::newRow("apply -n") << two << QStringList{"apply", "-n", "a.bin", "p.patch"} << 1;
    QTest::newRow("help") << Files() << QStringList{"--help"} << 1;
    QTest::newRow("a command's help") << Files() << QStringList{"unpack", "--help"} << 1;
    QTest::newRow("version") << Files() << QStringList{"--version"} << 1;
    QTest::newRow("extract -") << one << QStringList{"extract", "a.bin", "0", "-"} << 1;
    QTest::newRow("pack -") << withFiles(exampleFolder, {{"d/A.ini", longValue}}) << QStringList{"pack", "d", "-"} << 1;
    QTest::newRow("set -o -") << one << QStringList{"set", "a.bin", "0", "S", "K", "1", "-o", "-"} << 1;
    QTest::newRow("apply -o -") << two << QStringList{"apply", "a.bin", "p.patch", "-o", "-"} << 1;
    // Its files fit under the limit; its summary line does not.
    QTest::newRow("unpack") << Files{{"a.bin", ArchiveBytes::example()}} << QStringList{"unpack", "a.bin", "u"} << 1;
}

// Standard output on a disk that is full after a few bytes: every command says so and fails, as
// coreutils do, instead of ending as if its output had been written.
void TestOutputs::failedStandardOutput()
{
    QFETCH(Files, files);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    if (fileSizeLimitReason().isEmpty())
        QSKIP("no file size limit here");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), files));
    RunLimits limits;
    // In the unpack row A.ini takes 3 bytes and the order file 9, so both fit under 10, while the
    // line that begins with Extracted does not.
    limits.fileSize = 10;
    // A file size limit applies to regular files and not to pipes, so standard output has to go to
    // a file.
    limits.standardOutputFile = dir.filePath(QStringLiteral("stdout.txt"));
    const ToolResult result = runTool(dir.path(), args, limits);
    QVERIFY(result.finished);
    QCOMPARE(result.err, standardOutputFailure());
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY(readFile(limits.standardOutputFile).size() <= limits.fileSize);
    // The inputs must be as they were, which matters most for set: without -o it changes the
    // archive in place.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        QCOMPARE(readFile(dir.filePath(file.key())), file.value());
}

void TestOutputs::readerThatQuitIsNoFailure_data()
{
    // Shell text placed in front of the pipeline; a signal ignored by trap stays ignored in the
    // programs the shell starts.
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("exitCode");

    // As for any program: the signal of a closed pipe ends it, and the shell says 128 + 13.
    QTest::newRow("the signal of a closed pipe") << QString() << QByteArray("141\n");
    // Ignored, the write fails instead: the reader took what it wanted, which is no failure.
    QTest::newRow("the signal ignored") << QStringLiteral("trap '' PIPE; ") << QByteArray("0\n");
}

// `inibale list x | head -1` stays as it always was: quiet.
void TestOutputs::readerThatQuitIsNoFailure()
{
    QFETCH(QString, signal);
    QFETCH(QByteArray, exitCode);
#ifndef Q_OS_UNIX
    QSKIP("no signal of a closed pipe here");
#endif
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    const QString head = QStandardPaths::findExecutable(QStringLiteral("head"));
    if (shell.isEmpty() || head.isEmpty())
        QSKIP("no POSIX shell here");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Far more than a pipe holds.
    QVERIFY(createFiles(dir.path(), {{"a.bin", manyEntries(5000)}}));
    QProcess pipeline;
    pipeline.setWorkingDirectory(dir.path());
    // The braces keep echo $? next to the tool, so rc.txt holds the tool's exit code and not that
    // of head. The call to arg() fills in the path before the two pieces are joined.
    pipeline.start(shell, {QStringLiteral("-c"),
                           signal + QStringLiteral("{ %1 list a.bin 2>err.txt; echo $? >rc.txt; } | head -c 10 >first.txt")
                                        .arg(quoted(QStringLiteral(INIBALE_TOOL)))});
    QVERIFY(pipeline.waitForFinished(60000));
    // Ten bytes of the header: the word Index and five of the blanks after it.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("first.txt"))), QByteArray("Index     "));
    // Quiet in both rows: no message even when the signal is ignored and the write itself fails.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("err.txt"))), QByteArray());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("rc.txt"))), exitCode);
}

void TestOutputs::closedStandardStreams_data()
{
    // Shell redirections that close descriptors: >&- closes 1 and <&- closes 0.
    QTest::addColumn<QString>("closing");
    QTest::addColumn<QStringList>("args");
    // The archive afterwards.
    QTest::addColumn<QByteArray>("archive");

    const QByteArray set = archive({{"..\\A.ini", "[S]\nK=1\n"}});
    QTest::newRow("list, standard output closed") << QStringLiteral(">&-") << QStringList{"list", "a.bin"} << longArchive;
    // The descriptors a closed stream leaves free go to the files the tool opens next: its status
    // line must not end in one of them (here the archive's lock) as if it had been shown.
    QTest::newRow("set, standard input and output closed")
        << QStringLiteral("<&- >&-") << QStringList{"set", "a.bin", "0", "S", "K", "1"} << set;
}

// A closed standard output is one that cannot be written, whatever files the tool opens.
void TestOutputs::closedStandardStreams()
{
    QFETCH(QString, closing);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, archive);
#ifndef Q_OS_UNIX
    QSKIP("no POSIX shell here");
#endif
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sh"));
    if (shell.isEmpty())
        QSKIP("no POSIX shell here");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(createFiles(dir.path(), {{"a.bin", longArchive}}));
    QStringList words{quoted(QStringLiteral(INIBALE_TOOL))};
    for (const QString &arg : args)
        words.append(quoted(arg));
    QProcess run;
    run.setWorkingDirectory(dir.path());
    // The error output goes to a file, so it stays available while the other streams are closed.
    // Both values are passed in one arg() call, so a percent sign in the words cannot be taken for
    // the second placeholder.
    run.start(shell, {QStringLiteral("-c"), QStringLiteral("%1 2>err.txt %2; echo $? >rc.txt").arg(words.join(u' '), closing)});
    QVERIFY(run.waitForFinished(60000));
    // Bad file descriptor is the system's text for a write to a descriptor that is not open.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("err.txt"))), QByteArray("Error: Cannot write to standard output (Bad file descriptor)\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("rc.txt"))), QByteArray("1\n"));
    // For set the archive has changed although the exit code is 1: the edit is complete before the
    // status line fails, so a caller must not take this failure for an untouched file.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), archive);
}

void TestOutputs::binaryToATerminal_data()
{
    QTest::addColumn<QStringList>("args");
    // What the terminal shows, or the empty array for the refusal.
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("set -o -") << QStringList{"set", "a.bin", "0", "S", "K", "1", "-o", "-"} << QByteArray();
    QTest::newRow("apply -o -") << QStringList{"apply", "a.bin", "p.patch", "-o", "-"} << QByteArray();
    QTest::newRow("pack -") << QStringList{"pack", "d", "-"} << QByteArray();
    QTest::newRow("extract - of an entry holding a NUL") << QStringList{"extract", "b.bin", "0", "-"} << QByteArray();
    QTest::newRow("extract - of a UTF-16 entry") << QStringList{"extract", "b.bin", "1", "-"} << QByteArray();
    // Text may go there, as cat shows it.
    QTest::newRow("extract - of a text entry") << QStringList{"extract", "a.bin", "0", "-"} << QByteArray("K=0123456789abcdef");
}

// Binary output onto a terminal only garbles it: refused before anything is written.
void TestOutputs::binaryToATerminal()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, shown);
#ifndef Q_OS_UNIX
    QSKIP("no pseudo-terminal here");
#endif
    // script gives its command a pseudo-terminal, which the pipes of QProcess are not.
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("no script(1) here to give the tool a terminal");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The length 3 is needed because a QByteArray made from a plain string stops at the NUL. The
    // second entry is the byte order mark FF FE and one little-endian unit, U+1234; it holds no
    // NUL, so looking for NULs alone would let it through.
    const QByteArray binary = archive({{"..\\B.bin", QByteArray("a\0b", 3)}, {"..\\C.int", "\xFF\xFE\x34\x12"}});
    const Files files = withFiles(exampleFolder, {{"a.bin", longArchive}, {"b.bin", binary}, {"p.patch", longPatch}});
    QVERIFY(createFiles(dir.path(), files));
    QString command = quoted(QStringLiteral(INIBALE_TOOL));
    for (const QString &argument : args)
        command += u' ' + quoted(argument);
    QProcess terminal;
    terminal.setWorkingDirectory(dir.path());
    // -e: script ends with the tool's exit code.
    terminal.start(script, {QStringLiteral("-qec"), command, dir.filePath(QStringLiteral("typescript"))});
    QVERIFY(terminal.waitForStarted(30000));
    // script also reads its own input; closing it gives an end of file instead of a wait for
    // typing.
    terminal.closeWriteChannel();
    QVERIFY(terminal.waitForFinished(60000));
    const QByteArray seen = terminal.readAllStandardOutput();
    if (shown.isEmpty()) {
        // The terminal adds carriage returns at line ends, which trimmed() removes. Comparing the
        // whole output shows that no byte of the archive came before the message.
        QCOMPARE(seen.trimmed(), QByteArray("Error: Standard output is a terminal"));
        QCOMPARE(terminal.exitCode(), 1);
    } else {
        // The terminal turns newlines into CR LF, so the expected text is a single line without
        // its end.
        QVERIFY2(seen.contains(shown), seen.constData());
        QCOMPARE(terminal.exitCode(), 0);
    }
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        QCOMPARE(readFile(dir.filePath(file.key())), file.value());
}

QTEST_GUILESS_MAIN(TestOutputs)
#include "tst_outputs.moc"
