/*
 * Plants symbolic links in a test directory, runs one command of the tool there and checks both
 * its messages and the files left behind. Each row of run_data() gives the starting files, the
 * links, the expected result, the files that must hold given bytes and the paths that must be
 * absent. run() creates the files before the links, records the outside folder, runs the tool and
 * compares that folder again. Later rows use no links and name entries after files the folder
 * keeps for itself.
 */
#include "common/archivebytes.h"
#include "common/platform.h"
#include "common/toolrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Symbolic links planted in a folder that a command reads or writes: one that leads outside the
// folder (a folder on the way, or the file itself) is refused, and nothing outside is read or
// changed; one that stays inside works. And the folder's own files are no entries.

using ArchiveBytes::archive;

namespace {

// Link path to target, both below the test's directory.
using Links = QMap<QString, QString>;

const QByteArray gameName = "..\\..\\UTGame\\Config\\DefaultGame.ini";
// This is 34 bytes long and the content of Top.ini is 10, which explains the sizes 34, 10 and 44
// in the expected messages.
const QByteArray game = "[Engine.GameInfo]\r\nMaxPlayers=16\r\n";
const QByteArray topName = "..\\..\\Top.ini";
const QByteArray top = "[T]\r\nK=1\r\n";
// The order file lists entry names in archive order, one per line, so packing the folder can give
// back the same archive.
const QByteArray order = gameName + "\n" + topName + "\n";

// What lies outside the folders; no row may change it.
const Files outside{{"outside/keep.ini", "outside\n"}, {"outside/UTGame/Config/DefaultGame.ini", "[Engine.GameInfo]\r\nMaxPlayers=99\r\n"},
                    {"outside/order", order}};

const Files gameArchive{{"game.bin", archive({{gameName, game}, {topName, top}})}};

// The folder unpack makes of game.bin, at f, without the paths in left (planted as links instead).
Files unpackedFolder(const QStringList &left = {})
{
    Files files{{"f/temp", order}, {"f/UTGame/Config/DefaultGame.ini", game}, {"f/Top.ini", top}};
    for (const QString &path : left) {
        files.remove(path);
        // The removed file may have been the only one in its folder. The folder is then added by
        // itself, with a trailing slash, so that a link can be planted in it.
        const QString folder = QFileInfo(path).path();
        if (folder != QLatin1String("f"))
            files.insert(folder + u'/', QByteArray());
    }
    return withFiles(files, outside);
}

const QByteArray leadsOutside = " (a link leads outside the folder)\n";
const QByteArray ownFile = " (a file of the folder itself)\n";

// Every path below dir with what it is: a link and its target, a folder, or a file's bytes.
QStringList describeTree(const QString &dir)
{
    QStringList lines;
    // System is needed to list links whose target does not exist. Subdirectories without
    // FollowSymlinks keeps the walk from entering linked folders.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = QDir(dir).relativeFilePath(path);
        // The link test must come first, because isDir() follows a link and would describe its
        // target instead.
        if (info.isSymLink())
            lines.append(name + QLatin1String(" -> ") + info.symLinkTarget());
        else if (info.isDir())
            lines.append(name + u'/');
        else
            lines.append(name + QLatin1String(" = ") + QString::fromLatin1(readFile(path).toHex()));
    }
    // The iterator promises no order, so two listings can be compared only after sorting.
    lines.sort();
    return lines;
}

} // namespace

class TestFolderLinks : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
};

void TestFolderLinks::run_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<Links>("links");
    // Files whose bytes the run leaves exactly so (beside those outside, which no run changes).
    QTest::addColumn<Files>("after");
    // Paths where nothing may be afterwards.
    QTest::addColumn<QStringList>("absent");

    const QByteArray cannotWrite = "Error: Cannot write file: ";
    const QByteArray cannotOpen = "Error: Cannot open file: ";
    // run() replaces %CWD% with the real path of the test directory. The 10 bytes are Top.ini
    // alone, for rows where the game file is refused.
    const QByteArray unpacked = "Extracted 1 files (10 bytes) to %CWD%/f\n";
    const QByteArray gameInOut = cannotWrite + "f/UTGame/Config/DefaultGame.ini" + leadsOutside;
    const Files startUnpack = withFiles(gameArchive, outside);

    // One refused file does not stop the rest: Top.ini is still extracted and the order file still
    // lists both entries, but the exit code is 1.
    QTest::newRow("unpack: a folder on the way links outside")
        << ToolCase{withFiles(startUnpack, {{"f/", ""}}), {"unpack", "game.bin", "f"}, unpacked, gameInOut, 1}
        << Links{{"f/UTGame", "outside/UTGame"}} << Files{{"f/temp", order}, {"f/Top.ini", top}} << QStringList();
    QTest::newRow("unpack: the file links outside")
        << ToolCase{withFiles(startUnpack, {{"f/UTGame/Config/", ""}}), {"unpack", "game.bin", "f"}, unpacked, gameInOut, 1}
        << Links{{"f/UTGame/Config/DefaultGame.ini", "outside/keep.ini"}} << Files{{"f/Top.ini", top}} << QStringList();
    // Writing through a link with no target would create that target, so outside/new.ini must
    // still be absent afterwards.
    QTest::newRow("unpack: the file links to nothing yet, outside")
        << ToolCase{withFiles(startUnpack, {{"f/", ""}}), {"unpack", "game.bin", "f"},
                    "Extracted 1 files (34 bytes) to %CWD%/f\n", cannotWrite + "f/Top.ini" + leadsOutside, 1}
        << Links{{"f/Top.ini", "outside/new.ini"}} << Files{{"f/UTGame/Config/DefaultGame.ini", game}}
        << QStringList{"outside/new.ini"};
    // Unlike a refused entry, a refused order file stops the command before it extracts anything.
    QTest::newRow("unpack: the order file links outside")
        << ToolCase{withFiles(startUnpack, {{"f/", ""}}), {"unpack", "game.bin", "f"}, "",
                    "Error: Failed to open temp file: f/temp" + leadsOutside, 1}
        << Links{{"f/temp", "outside/keep.ini"}} << Files() << QStringList{"f/Top.ini", "f/UTGame"};
    // f/temp must be absent as well: the command stops at the mark before the order file is
    // written.
    QTest::newRow("unpack: the mark of an unpack under way links outside")
        << ToolCase{withFiles(startUnpack, {{"f/", ""}}), {"unpack", "game.bin", "f"}, "",
                    "Error: Failed to open temp file: f/temp.unpacking" + leadsOutside, 1}
        << Links{{"f/temp.unpacking", "outside/keep.ini"}} << Files() << QStringList{"f/temp", "f/Top.ini"};
    // Here f/Top.ini also has no target at first. Since it leads inside the folder, the write goes
    // through and creates f/Real/Top.ini.
    QTest::newRow("unpack: links inside the folder")
        << ToolCase{withFiles(startUnpack, {{"f/Real/", ""}}), {"unpack", "game.bin", "f"},
                    "Extracted 2 files (44 bytes) to %CWD%/f\n", "", 0}
        << Links{{"f/UTGame", "f/Real"}, {"f/Top.ini", "f/Real/Top.ini"}}
        << Files{{"f/Real/Config/DefaultGame.ini", game}, {"f/Real/Top.ini", top}, {"f/temp", order}} << QStringList();
    // The folder is the source here, and one unreadable entry is enough to keep g from being made
    // at all.
    QTest::newRow("unpack of a folder whose file links outside")
        << ToolCase{unpackedFolder({"f/Top.ini"}), {"unpack", "f", "g"}, "", cannotOpen + "f/Top.ini" + leadsOutside, 1}
        << Links{{"f/Top.ini", "outside/keep.ini"}} << Files() << QStringList{"g"};

    // Packing gives no partial result: a single refused entry means that x.bin is not created.
    QTest::newRow("pack: the file links outside")
        << ToolCase{unpackedFolder({"f/UTGame/Config/DefaultGame.ini"}), {"pack", "f", "x.bin"}, "",
                    cannotOpen + "f/UTGame/Config/DefaultGame.ini" + leadsOutside, 1}
        << Links{{"f/UTGame/Config/DefaultGame.ini", "outside/keep.ini"}} << Files() << QStringList{"x.bin"};
    // f/UTGame is left out entirely, since a link of that name could not be planted over an
    // existing folder.
    const Files withoutGameFolder = withFiles(outside, {{"f/temp", order}, {"f/Top.ini", top}});
    QTest::newRow("pack: a folder on the way links outside")
        << ToolCase{withoutGameFolder, {"pack", "f", "x.bin"}, "", cannotOpen + "f/UTGame/Config/DefaultGame.ini" + leadsOutside, 1}
        << Links{{"f/UTGame", "outside/UTGame"}} << Files() << QStringList{"x.bin"};
    // outside/order holds the same bytes as the proper order file, so following the link would
    // pack without error. Only the refusal itself makes this row pass.
    QTest::newRow("pack: the order file links outside")
        << ToolCase{unpackedFolder({"f/temp"}), {"pack", "f", "x.bin"}, "", "Error: Failed to open temp file: f/temp" + leadsOutside, 1}
        << Links{{"f/temp", "outside/order"}} << Files() << QStringList{"x.bin"};
    QTest::newRow("pack: a marker links outside")
        << ToolCase{unpackedFolder(), {"pack", "f", "x.bin"}, "", "Error: Cannot read temp.layout: a link leads outside the folder\n", 1}
        << Links{{"f/temp.layout", "outside/keep.ini"}} << Files() << QStringList{"x.bin"};
    const Files linkedInside = withFiles(outside, {{"f/temp", order}, {"f/Real/Config/DefaultGame.ini", game}, {"f/Real/Top.ini", top}});
    const Links insideLinks{{"f/UTGame", "f/Real"}, {"f/Top.ini", "f/Real/Top.ini"}};
    // The result must equal game.bin byte for byte, so the links leave no trace in the archive.
    QTest::newRow("pack: links inside the folder")
        << ToolCase{linkedInside, {"pack", "f", "x.bin"}, "Packed 2 files (44 bytes) to x.bin\n", "", 0} << insideLinks
        << Files{{"x.bin", gameArchive.value("game.bin")}} << QStringList();
    // An output the user names is written where its link leads, and stays a link.
    QTest::newRow("pack: an output named through a link")
        << ToolCase{withFiles(unpackedFolder(), {{"real/", ""}}), {"pack", "f", "x.bin"}, "Packed 2 files (44 bytes) to x.bin\n", "", 0}
        << Links{{"x.bin", "real/x.bin"}} << Files{{"real/x.bin", gameArchive.value("game.bin")}} << QStringList();

    const QByteArray gameOut = cannotOpen + "f/UTGame/Config/DefaultGame.ini" + leadsOutside;
    const Files linkedGame = unpackedFolder({"f/UTGame/Config/DefaultGame.ini"});
    // The target is a valid file with MaxPlayers=99, so a command that followed the link would
    // succeed with a wrong value instead of failing by chance.
    const Links gameLink{{"f/UTGame/Config/DefaultGame.ini", "outside/UTGame/Config/DefaultGame.ini"}};
    const Links folderLink{{"f/UTGame", "outside/UTGame"}};
    const QStringList get = {"get", "f", "DefaultGame.ini", "Engine.GameInfo", "MaxPlayers"};
    QTest::newRow("get: the file links outside") << ToolCase{linkedGame, get, "", gameOut, 1} << gameLink << Files() << QStringList();
    QTest::newRow("get: a folder on the way links outside")
        << ToolCase{withoutGameFolder, get, "", gameOut, 1} << folderLink << Files() << QStringList();
    QTest::newRow("get: links inside the folder") << ToolCase{linkedInside, get, "16\n", "", 0} << insideLinks << Files() << QStringList();
    // find and diff return 2 for the error that gives 1 in get, because 1 already has a meaning
    // there: nothing found, or differences found.
    QTest::newRow("find: the file links outside")
        << ToolCase{linkedGame, {"find", "f", "Max"}, "", gameOut, 2} << gameLink << Files() << QStringList();
    QTest::newRow("diff: a folder on the way links outside")
        << ToolCase{withFiles(withoutGameFolder, gameArchive), {"diff", "game.bin", "f"}, "", gameOut, 2} << folderLink << Files()
        << QStringList();

    const QStringList set = {"set", "f", "DefaultGame.ini", "Engine.GameInfo", "MaxPlayers", "32"};
    const QByteArray setDone = "Set [Engine.GameInfo] MaxPlayers=32 in " + gameName + " (was 16)\n";
    const QByteArray game32 = "[Engine.GameInfo]\r\nMaxPlayers=32\r\n";
    QTest::newRow("set: the file links outside")
        << ToolCase{linkedGame, set, "", gameOut, 1} << gameLink << Files{{"f/temp", order}} << QStringList();
    // The absent path runs through the link, so it checks that no backup was made in
    // outside/UTGame/Config.
    QTest::newRow("set -b: a folder on the way links outside")
        << ToolCase{withoutGameFolder, set + QStringList{"-b"}, "", gameOut, 1} << folderLink << Files{{"f/temp", order}}
        << QStringList{"f/UTGame/Config/DefaultGame.ini.orig"};
    // The lock lies in the folder, not beside the order file's target (where a folder stands here).
    QTest::newRow("set: the order file links outside")
        << ToolCase{withFiles(unpackedFolder({"f/temp"}), {{"outside/order.lock/", ""}}), set, "",
                    "Error: Failed to open temp file: f/temp" + leadsOutside, 1}
        << Links{{"f/temp", "outside/order"}} << Files{{"f/UTGame/Config/DefaultGame.ini", game}} << QStringList{"f/temp.lock"};
    // A journal left by an edit that was stopped is neither read nor acted on through a link.
    const QByteArray unfinished = "Error: Cannot finish the last edit of the folder: f" + leadsOutside;
    // The journal is refused before the requested edit begins, so the game file keeps its value of
    // 16.
    QTest::newRow("set: the journal links outside")
        << ToolCase{unpackedFolder(), set, "", unfinished, 1} << Links{{"f/temp.journal", "outside/order"}}
        << Files{{"f/UTGame/Config/DefaultGame.ini", game}} << QStringList();
    // The journal itself is an ordinary file here, but the path in it resolves to an existing file
    // outside. Paths read from a journal therefore need the same check as entry paths.
    QTest::newRow("set: the journal names a file below a folder that links outside")
        << ToolCase{withFiles(unpackedFolder(), {{"f/temp.journal", "replacing\n-Linked/Config/DefaultGame.ini\n"}}), set, "",
                    unfinished, 1}
        << Links{{"f/Linked", "outside/UTGame"}} << Files{{"f/UTGame/Config/DefaultGame.ini", game}} << QStringList();
    // The backup lies beside the file the link leads to, as for an archive.
    QTest::newRow("set -b: links inside the folder")
        << ToolCase{linkedInside, {"set", "f", "Top.ini", "T", "K", "2", "-b"}, "Set [T] K=2 in " + topName + " (was 1)\n", "", 0}
        << insideLinks << Files{{"f/Real/Top.ini", "[T]\r\nK=2\r\n"}, {"f/Real/Top.ini.orig", top}} << QStringList{"f/Top.ini.orig"};
    // The new value lands in f/Real, and run() checks that f/UTGame is still a link afterwards.
    QTest::newRow("set: a folder on the way links inside")
        << ToolCase{linkedInside, set, setDone, "", 0} << insideLinks << Files{{"f/Real/Config/DefaultGame.ini", game32}}
        << QStringList();

    // Puts the header line in front, so the rows give only the body of the patch.
    auto withPatch = [](const Files &files, const QByteArray &patch) {
        return withFiles(files, {{"p.patch", "inibale patch 1\n" + patch}});
    };
    // The +++ line adds a new entry, whose name maps to f/Linked/New.ini and so through the
    // planted link.
    const QByteArray addLinked = "+++ ..\\..\\Linked\\New.ini\n[N]\n+K=1\n";
    // The === line changes an existing entry: the old pair is taken out and the new one put in.
    const QByteArray changeGame = "=== " + gameName + "\n[Engine.GameInfo]\n-MaxPlayers=16\n+MaxPlayers=32\n";
    const Links linkedFolder{{"f/Linked", "outside/UTGame"}};
    const QByteArray addedOut = cannotWrite + "f/Linked/New.ini" + leadsOutside;
    // The whole unpacked folder is compared, so the order file must not have gained the name of
    // the refused entry.
    QTest::newRow("apply: an added file below a folder that links outside")
        << ToolCase{withPatch(unpackedFolder(), addLinked), {"apply", "f", "p.patch"}, "", addedOut, 1} << linkedFolder
        << unpackedFolder() << QStringList();
    // With -b a backup of the order file could be left behind by a refused patch, so f/temp.orig
    // must be absent.
    QTest::newRow("apply -b: an added file below a folder that links outside")
        << ToolCase{withPatch(unpackedFolder(), addLinked), {"apply", "-b", "f", "p.patch"}, "", addedOut, 1} << linkedFolder
        << unpackedFolder() << QStringList{"f/temp.orig"};
    QTest::newRow("apply: the changed file links outside")
        << ToolCase{withPatch(linkedGame, changeGame), {"apply", "f", "p.patch"}, "", gameOut, 1} << gameLink
        << Files{{"f/temp", order}} << QStringList();
    // The backup follows the link as the file does and lies beside it in f/Real/Config.
    QTest::newRow("apply -b: a folder on the way links inside")
        << ToolCase{withPatch(linkedInside, changeGame), {"apply", "-b", "f", "p.patch"},
                    "p.patch: 1 change in 1 entry\nApplied 1 of 1 patch to f\n", "", 0}
        << insideLinks << Files{{"f/Real/Config/DefaultGame.ini", game32}, {"f/Real/Config/DefaultGame.ini.orig", game}}
        << QStringList();

    // The folder's own files, in any letter case and with either separator.
    const QStringList apply = {"apply", "f", "p.patch"};
    const QStringList applyKeeping = {"apply", "-b", "f", "p.patch"};
    // Writing this entry would replace the list of entries with the entry's own text.
    QTest::newRow("apply: an added entry is the order file")
        << ToolCase{withPatch(unpackedFolder(), "+++ ..\\..\\temp\n[N]\n+K=1\n"), apply, "", cannotWrite + "f/temp" + ownFile, 1}
        << Links() << unpackedFolder() << QStringList();
    // The name is refused in any letter case, even where the file system would treat TEMP.Lock and
    // temp.lock as two files. The message keeps the spelling of the entry.
    QTest::newRow("apply -b: an added entry is the lock")
        << ToolCase{withPatch(unpackedFolder(), "+++ ..\\..\\TEMP.Lock\n[N]\n+K=1\n"), applyKeeping, "",
                    cannotWrite + "f/TEMP.Lock" + ownFile, 1}
        << Links() << unpackedFolder() << QStringList{"f/TEMP.Lock", "f/temp.orig"};
    // The name uses forward slashes, so the check has to work on the path it resolves to and not
    // on the backslash form.
    QTest::newRow("apply: an added entry is a marker")
        << ToolCase{withPatch(unpackedFolder(), "+++ ../../Temp.Layout\n[N]\n+K=1\n"), apply, "", cannotWrite + "f/Temp.Layout" + ownFile, 1}
        << Links() << unpackedFolder() << QStringList{"f/Temp.Layout"};
    // The marker exists and can be read, so the refusal comes from its name and not from a missing
    // file.
    QTest::newRow("pack: the order file lists a marker")
        << ToolCase{withFiles(unpackedFolder(), {{"f/temp", order + "..\\..\\temp.endian\n"}, {"f/temp.endian", "little-endian\n"}}),
                    {"pack", "f", "x.bin"}, "", cannotOpen + "f/temp.endian" + ownFile, 1}
        << Links() << Files() << QStringList{"x.bin"};
    QTest::newRow("pack: the order file lists itself")
        << ToolCase{withFiles(unpackedFolder(), {{"f/temp", "..\\..\\TEMP\n" + order}}), {"pack", "f", "x.bin"}, "",
                    cannotOpen + "f/TEMP" + ownFile, 1}
        << Links() << Files() << QStringList{"x.bin"};
    // A file an edit writes beside its place before putting it there is the folder's own too: an
    // entry of that name would be overwritten by the staged file and then lost.
    const QByteArray stagedName = "..\\..\\UTGame\\Config\\DefaultGame.ini.Inibale-New";
    // The staged name is present both in the order file and on disk. The row below compares this
    // whole set after the run, so the text kept must survive the refused edit.
    const Files withStagedEntry = withFiles(unpackedFolder(), {{"f/temp", order + stagedName + "\n"},
                                                               {"f/UTGame/Config/DefaultGame.ini.Inibale-New", "kept\n"}});
    QTest::newRow("set: the order file lists a staged file's name")
        << ToolCase{withStagedEntry, set, "", cannotOpen + "f/UTGame/Config/DefaultGame.ini.Inibale-New" + ownFile, 1}
        << Links() << withStagedEntry << QStringList();
    QTest::newRow("apply: an added entry is a staged file's name")
        << ToolCase{withPatch(unpackedFolder(), "+++ " + stagedName + "\n[N]\n+K=1\n"), apply, "",
                    cannotWrite + "f/UTGame/Config/DefaultGame.ini.Inibale-New" + ownFile, 1}
        << Links() << unpackedFolder() << QStringList{"f/UTGame/Config/DefaultGame.ini.Inibale-New"};
    QTest::newRow("get: the order file lists the lock")
        << ToolCase{withFiles(unpackedFolder(), {{"f/temp", order + "..\\temp.lock\n"}}), get, "", cannotOpen + "f/temp.lock" + ownFile, 1}
        << Links() << Files() << QStringList();
}

void TestFolderLinks::run()
{
    QFETCH(ToolCase, c);
    QFETCH(Links, links);
    QFETCH(Files, after);
    QFETCH(QStringList, absent);

    QTemporaryDir dir;
    QVERIFY(createFiles(dir.path(), c.files));
    // Links come after the files because their parent folders must exist. The map's key is the
    // link and its value the target, while makeSymbolicLink takes the target first.
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!makeSymbolicLink(dir.filePath(it.value()), dir.filePath(it.key())))
            QSKIP("this system makes no symbolic links here");
    }
    // Taken after the setup and just before the run, so a difference later can only come from the
    // command.
    const QStringList outsideBefore = describeTree(dir.filePath("outside"));

    const ToolResult result = runTool(dir.path(), c.args);
    // The canonical path is used because the temporary directory may itself be reached through a
    // link, and the tool prints the resolved path.
    const QByteArray cwd = QFile::encodeName(QDir(dir.path()).canonicalPath());
    // Error text is compared first, so an unexpected failure shows its message and not just a
    // wrong exit code.
    QCOMPARE(result.err, QByteArray(c.err).replace("%CWD%", cwd));
    QCOMPARE(result.out, QByteArray(c.out).replace("%CWD%", cwd));
    QCOMPARE(result.exitCode, c.exitCode);

    QCOMPARE(describeTree(dir.filePath("outside")), outsideBefore);
    // A link that was replaced by a regular file would give an empty target here. This holds for
    // successful edits too, which must write through the link and leave it in place.
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        QCOMPARE(QFileInfo(dir.filePath(it.key())).symLinkTarget(), dir.filePath(it.value()));
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // Sets built by unpackedFolder() contain the outside files as well. These are skipped
        // because the listing above has already compared them.
        if (!it.key().startsWith(QLatin1String("outside/")))
            QCOMPARE(readFile(dir.filePath(it.key())), it.value());
    }
    for (const QString &path : absent) {
        const QFileInfo info(dir.filePath(path));
        // exists() follows links and is false for one without a target, so isSymLink() is needed
        // to notice a dangling link left at the path.
        QVERIFY2(!info.exists() && !info.isSymLink(), qPrintable(path));
    }
}

QTEST_GUILESS_MAIN(TestFolderLinks)
#include "tst_folderlinks.moc"
