/*
 * Checks how a folder of unpacked config files is read back into an archive: an order file called
 * temp lists the entry names, a name is resolved to a file below the folder, and the outcome is
 * either the entries in that order or one error string. Slots ending in _data fill tables that the
 * slot of the same name fetches by column name, so names and types must agree on both sides. The
 * loading tests build their folders in temporary directories, and one of them also switches the
 * working directory of the process for a while.
 */
#include "archive/coalescedfile.h"
#include "archive/directorysource.h"
#include "archive/windowspath.h"
#include "common/toolrun.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Flattens entries to lines such as "..\b.ini = B", so one list comparison covers names, data,
// order and count together. Latin-1 turns each byte into one character, so differing data can't
// compare as equal.
QStringList describe(const QList<CoalescedEntry> &entries)
{
    QStringList lines;
    for (const CoalescedEntry &e : entries)
        lines.append(e.name + QLatin1String(" = ") + QString::fromLatin1(e.data));
    return lines;
}

} // namespace

class TestDirectorySource : public QObject
{
    Q_OBJECT

private slots:
    void parseOrderFile_data();
    void parseOrderFile();
    void loadFromDirectory_data();
    void loadFromDirectory();
    void absoluteAndRelativeDirectoryGiveSameNames();
    void missingDirectory();
    void readsFilesThatClaimNoSize();
    void detectExtension_data();
    void detectExtension();
};

void TestDirectorySource::parseOrderFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");

    // A name this long would expose a reader that cuts or splits lines at a smaller fixed size.
    const QByteArray longName(130, 'n');
    QTest::newRow("lines") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("last line without line feed") << QByteArray("a\n..\\Base.ini") << QStringList{"a", "..\\Base.ini"};
    // A line feed ends a line and doesn't separate two: no bytes give no names, a lone line feed
    // gives one empty name, and "a\nb\n" gives two names, not three.
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("one empty line") << QByteArray("\n") << QStringList{""};
    QTest::newRow("empty line inside") << QByteArray("a\n\nb\n") << QStringList{"a", "", "b"};
    QTest::newRow("carriage return kept") << QByteArray("a\r\nb\r\n") << QStringList{"a\r", "b\r"};
    QTest::newRow("130-byte name whole") << longName + "\nx\n" << QStringList{QString::fromLatin1(longName), "x"};
    QTest::newRow("63-byte name whole") << QByteArray(63, 'm') + "\n" << QStringList{QString(63, u'm')};
    QTest::newRow("utf-8") << QByteArray("..\\M\xC3\xB6.ini\n") << QStringList{QStringLiteral("..\\M\u00F6.ini")};
    // The byte E9 announces a longer UTF-8 sequence, but a dot follows, so it decodes to the
    // replacement character and the original byte is lost.
    QTest::newRow("invalid utf-8") << QByteArray("..\\\xE9.ini\n") << QStringList{QStringLiteral("..\\\uFFFD.ini")};
}

void TestDirectorySource::parseOrderFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QCOMPARE(DirectorySource::parseOrderFile(bytes), names);
    // Writing the names back must restore the bytes, but only where that is possible: the writer
    // ends the last line with a line feed, and a replaced byte can't be recovered. The E9 test
    // fits this table only; a valid three-byte character may start with that byte too and would be
    // skipped.
    if (!names.isEmpty() && bytes.endsWith('\n') && !bytes.contains('\xE9'))
        QCOMPARE(DirectorySource::orderFileContent(names), bytes);
}

void TestDirectorySource::loadFromDirectory_data()
{
    // Keys are paths relative to the folder and values are file contents. An empty error means
    // that the load must succeed; entries and littleEndian are compared only then.
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("littleEndian");

    const QByteArray longName = "Game\\Config\\Mods\\AVeryLongFolderNameForTesting\\DefaultWeaponBalancing.ini";
    // Leading steps don't climb out of the folder. Both "..\..\Game\Config\Base.ini" and a name
    // with one step are looked up below the folder, and the entry gets exactly one step in front.
    QTest::newRow("steps collapse to one")
        << Files{{"temp", "..\\..\\Game\\Config\\Base.ini\n..\\Game\\Localization\\INT\\Core.int\n"},
                 {"Game/Config/Base.ini", "b=1"}, {"Game/Localization/INT/Core.int", "c=2"}}
        << QString() << QStringList{"..\\Game\\Config\\Base.ini = b=1", "..\\Game\\Localization\\INT\\Core.int = c=2"}
        << false;
    QTest::newRow("order file decides the order")
        << Files{{"temp", "..\\b.ini\n..\\a.ini\n"}, {"a.ini", "A"}, {"b.ini", "B"}}
        << QString() << QStringList{"..\\b.ini = B", "..\\a.ini = A"} << false;
    QTest::newRow("name without steps")
        << Files{{"temp", "Base.ini\n"}, {"Base.ini", "x"}} << QString() << QStringList{"..\\Base.ini = x"} << false;
    QTest::newRow("slash steps")
        << Files{{"temp", "../../a/b.ini\n"}, {"a/b.ini", "x"}} << QString() << QStringList{"..\\a\\b.ini = x"} << false;
    // Only a whole ".." component is a step. Removing the two dots inside the name would lead to
    // myfile.ini, which exists here so that the mistake shows up as wrong data.
    QTest::newRow("dots inside a name")
        << Files{{"temp", "..\\my..file.ini\n"}, {"my..file.ini", "x"}, {"myfile.ini", "wrong"}}
        << QString() << QStringList{"..\\my..file.ini = x"} << false;
    QTest::newRow("name outside the patterns kept")
        << Files{{"temp", "..\\a.ini\n..\\Notes.txt\n..\\README\n..\\Game\\UDKGame.chn\n"}, {"a.ini", "a"},
                 {"Notes.txt", "n"}, {"README", "r"}, {"Game/UDKGame.chn", "c"}}
        << QString() << QStringList{"..\\a.ini = a", "..\\Notes.txt = n", "..\\README = r", "..\\Game\\UDKGame.chn = c"}
        << false;
    // Duplicates are kept: two lines give two entries, both filled from the one file on disk.
    QTest::newRow("same name twice")
        << Files{{"temp", "..\\a.ini\n..\\a.ini\n"}, {"a.ini", "later"}}
        << QString() << QStringList{"..\\a.ini = later", "..\\a.ini = later"} << false;
    QTest::newRow("long name")
        << Files{{"temp", "..\\..\\" + longName + "\n"}, {QString::fromLatin1(longName).replace(u'\\', u'/'), "w"}}
        << QString() << QStringList{QLatin1String("..\\") + QString::fromLatin1(longName) + QLatin1String(" = w")} << false;
    QTest::newRow("last line without line feed")
        << Files{{"temp", "..\\a.ini\n..\\Base.ini"}, {"a.ini", "a"}, {"Base.ini", "b"}}
        << QString() << QStringList{"..\\a.ini = a", "..\\Base.ini = b"} << false;
    QTest::newRow("dot steps inside cleaned")
        << Files{{"temp", "..\\a\\.\\b.ini\n..\\a\\\\c.ini\n"}, {"a/b.ini", "b"}, {"a/c.ini", "c"}}
        << QString() << QStringList{"..\\a\\b.ini = b", "..\\a\\c.ini = c"} << false;
    QTest::newRow("no order file") << Files{{"a.ini", "a"}} << "Failed to open temp file: No such file or directory"
                                   << QStringList() << false;
    // This folder also lacks a matching file and has an unaccepted byte order marker, so the row
    // fixes which of three errors wins.
    QTest::newRow("missing order file reported first")
        << Files{{"Notes.txt", "n"}, {"temp.endian", "big-endian"}}
        << "Failed to open temp file: No such file or directory" << QStringList() << false;
    // The listed file exists, yet the load fails because nothing in the folder matches the config
    // patterns. With a.ini beside it, as in an earlier row, Notes.txt is accepted.
    QTest::newRow("no matching file")
        << Files{{"temp", "..\\Notes.txt\n"}, {"Notes.txt", "n"}}
        << "No config/localization files found in directory" << QStringList() << false;
    QTest::newRow("guard before byte order")
        << Files{{"temp", "..\\Notes.txt\n"}, {"Notes.txt", "n"}, {"temp.endian", "big-endian"}}
        << "No config/localization files found in directory" << QStringList() << false;
    QTest::newRow("hidden files do not count")
        << Files{{"temp", "..\\.hidden.ini\n"}, {".hidden.ini", "h"}, {".git/config.ini", "g"}}
        << "No config/localization files found in directory" << QStringList() << false;
    QTest::newRow("pattern ignores case")
        << Files{{"temp", "..\\CORE.INT\n"}, {"CORE.INT", "c"}} << QString() << QStringList{"..\\CORE.INT = c"} << false;
    // A matching file on disk isn't enough: an order file that lists nothing gives the same error,
    // so a successful load has at least one entry.
    QTest::newRow("empty order file")
        << Files{{"temp", ""}, {"a.ini", "a"}} << "No config/localization files found in directory" << QStringList()
        << false;
    QTest::newRow("missing file")
        << Files{{"temp", "..\\a.ini\n..\\Game\\gone.ini\n"}, {"a.ini", "a"}}
        << "Cannot open file: %DIR%/Game/gone.ini" << QStringList() << false;
    QTest::newRow("carriage return stays in the name")
        << Files{{"temp", "..\\a.ini\r\n"}, {"a.ini", "a"}} << "Cannot open file: %DIR%/a.ini\r" << QStringList() << false;
    QTest::newRow("empty line names the directory")
        << Files{{"temp", "..\\a.ini\n\n"}, {"a.ini", "a"}} << "Cannot open file: %DIR%/" << QStringList() << false;
    QTest::newRow("a directory is no file")
        << Files{{"temp", "..\\Game\n"}, {"Game/a.ini", "a"}} << "Cannot open file: %DIR%/Game" << QStringList() << false;
    // Files outside the directory exist in each of these rows (see loadFromDirectory) and must not be read.
    QTest::newRow("leftover step")
        << Files{{"temp", "..\\Game\\..\\..\\outside.ini\n"}, {"Game/a.ini", "a"}}
        << "Cannot open file: %DIR%/Game/../../outside.ini" << QStringList() << false;
    // Three dots are an ordinary name, so the removal of leading steps stops there. What remains
    // is "...\..\outside.ini", and the later step stays visible in the reported path.
    QTest::newRow("step after steps")
        << Files{{"temp", "..\\..\\...\\..\\outside.ini\n"}, {"a.ini", "a"}}
        << "Cannot open file: %DIR%/.../../outside.ini" << QStringList() << false;
    // Removing the step leaves "\outside.ini", still with a leading separator, hence the double
    // slash in the message. A doubled separator further inside a name is cleaned instead, as in
    // the c.ini row.
    QTest::newRow("absolute")
        << Files{{"temp", "..\\\\outside.ini\n"}, {"a.ini", "a"}} << "Cannot open file: %DIR%//outside.ini"
        << QStringList() << false;
    // The file is created under this very path inside the folder, so the failure comes from the
    // form of the name and not from a missing file.
    QTest::newRow("drive")
        << Files{{"temp", "C:\\outside.ini\n"}, {"a.ini", "a"}, {"C:/outside.ini", "inside but refused"}}
        << "Cannot open file: %DIR%/C:/outside.ini" << QStringList() << false;
    QTest::newRow("little-endian marker")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", "little-endian\n"}}
        << QString() << QStringList{"..\\a.ini = a"} << true;
    QTest::newRow("little-endian marker without line feed")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", "little-endian"}}
        << QString() << QStringList{"..\\a.ini = a"} << true;
    // The marker must be "little-endian" in lower case with at most one line feed after it. Even
    // "big-endian" is refused, since that order is expressed by leaving the file out. Row names
    // use hex to keep line ends out of them: "big-endian\n" becomes 6269672d656e6469616e0a.
    for (const QByteArray &marker : {QByteArray(), QByteArray("little-endian\r\n"), QByteArray("big-endian\n"),
                                     QByteArray("little-endian\n\n"), QByteArray("LITTLE-ENDIAN\n")}) {
        QTest::addRow("byte order file holding '%s'", marker.toHex().constData())
            << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", marker}}
            << "Unknown byte order in temp.endian" << QStringList() << false;
    }
    // Something called temp.endian exists but can't be read as a file. That must be an error and
    // not be treated like an absent marker, which would let the load succeed.
    QTest::newRow("byte order file that is a directory")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian/", ""}}
        << "Unknown byte order in temp.endian" << QStringList() << false;
}

void TestDirectorySource::loadFromDirectory()
{
    QFETCH(Files, files);
    QFETCH(QString, error);
    QFETCH(QStringList, entries);
    QFETCH(bool, littleEndian);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Lies beside the folder, so a path that climbs one level reaches a real file. Without it, the
    // rows about outside files would pass merely because nothing was there to open.
    QVERIFY(writeFile(root.filePath(QStringLiteral("outside.ini")), "secret"));
    const QString dir = root.filePath(QStringLiteral("coalesced_ini"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(createFiles(dir, files));

    CoalescedFile archive;
    QCOMPARE(archive.loadFromDirectory(dir, QString()), error.isEmpty());
    // The temporary path isn't known when the table is built, so rows carry %DIR% and it is filled
    // in here. On success this also checks that the error string is empty.
    QCOMPARE(archive.errorString(), QString(error).replace(QLatin1String("%DIR%"), dir));
    if (error.isEmpty()) {
        QCOMPARE(describe(archive.entries()), entries);
        QCOMPARE(archive.byteOrder() == ByteOrder::LittleEndian, littleEndian);
        QCOMPARE(archive.filePath(), QString());
    }
}

void TestDirectorySource::absoluteAndRelativeDirectoryGiveSameNames()
{
    QTemporaryDir root;
    QVERIFY(createFiles(root.path(), {{"coalesced_ini/temp", "..\\..\\Game\\Config\\Base.ini\n"},
                                      {"coalesced_ini/Game/Config/Base.ini", "b"}}));
    // QVERIFY returns from the function on failure. The results are therefore stored and checked
    // only after the old directory is restored; otherwise a failure would leave later tests
    // running in a deleted folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    CoalescedFile relative;
    const bool relativeOk = relative.loadFromDirectory(QStringLiteral("coalesced_ini"), QString());
    CoalescedFile backslashed;
    const bool backslashedOk = backslashed.loadFromDirectory(QStringLiteral(".\\coalesced_ini\\"), QString());
    QDir::setCurrent(previous);
    CoalescedFile absolute;
    QVERIFY(absolute.loadFromDirectory(root.filePath(QStringLiteral("coalesced_ini")), QString()));
    QVERIFY(relativeOk);
    QVERIFY(backslashedOk);
    const QStringList expected{"..\\Game\\Config\\Base.ini = b"};
    QCOMPARE(describe(relative.entries()), expected);
    QCOMPARE(describe(backslashed.entries()), expected);
    QCOMPARE(describe(absolute.entries()), expected);

    // A base directory above the unpacked one keeps the path from there.
    CoalescedFile based;
    // The order file doesn't mention coalesced_ini; that part comes from the path between the base
    // and the folder. With an empty base, the same folder gave "..\Game\Config\Base.ini" above.
    QVERIFY(based.loadFromDirectory(root.filePath(QStringLiteral("coalesced_ini")), root.path()));
    QCOMPARE(describe(based.entries()), QStringList{"..\\coalesced_ini\\Game\\Config\\Base.ini = b"});
}

void TestDirectorySource::missingDirectory()
{
    QTemporaryDir root;
    QVERIFY(writeFile(root.filePath(QStringLiteral("file.ini")), "x"));
    CoalescedFile archive;
    // Covers a path that doesn't exist, a plain file and an empty string. One archive object
    // serves all three, so each failed load has to replace the previous error string.
    for (const QString &dir : {root.filePath(QStringLiteral("nope")), root.filePath(QStringLiteral("file.ini")), QString()}) {
        QVERIFY(!archive.loadFromDirectory(dir, QString()));
        QCOMPARE(archive.errorString(), QLatin1String("Directory not found: ") + dir);
    }
}

// Files below /proc report a size of 0 and still have content; a symlink into the folder may
// name one.
void TestDirectorySource::readsFilesThatClaimNoSize()
{
#ifndef Q_OS_LINUX
    QSKIP("needs /proc");
#else
    QTemporaryDir root;
    QVERIFY(createFiles(root.path(), {{"temp", "..\\version.ini\n..\\empty.ini\n"}, {"empty.ini", ""}}));
    QVERIFY(QFile::link(QStringLiteral("/proc/version"), root.filePath("version.ini")));
    CoalescedFile archive;
    QVERIFY(archive.loadFromDirectory(root.path(), QString()));
    QCOMPARE(archive.entryCount(), 2);
    // Comes before the comparison because that would also pass if both reads returned nothing. The
    // second entry is the counterpart: a file that really is empty loads as empty data without an
    // error.
    QVERIFY(!archive.entryAt(0)->data.isEmpty());
    QCOMPARE(archive.entryAt(0)->data, readFile(QStringLiteral("/proc/version")));
    QCOMPARE(archive.entryAt(1)->data, QByteArray());
#endif
}

// Names are examined in order until one decides. A language folder or a suffix other than ini
// decides, and the result is in lower case; ini and missing suffixes decide nothing, and "ini" is
// the answer when no name decides.
void TestDirectorySource::detectExtension_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("extension");

    QTest::newRow("empty archive") << QStringList() << "ini";
    QTest::newRow("all ini") << QStringList{"..\\a.ini", "..\\Game\\B.INI", "..\\NoSuffix"} << "ini";
    QTest::newRow("language folder any case") << QStringList{"..\\a.ini", "..\\Game\\Int\\x.ini"} << "int";
    QTest::newRow("language suffix") << QStringList{"..\\..\\Game\\Localization\\DEU\\Core.deu"} << "deu";
    QTest::newRow("other suffix") << QStringList{"..\\Notes.txt", "..\\INT\\x.int"} << "txt";
    QTest::newRow("first deciding name wins") << QStringList{"..\\a.ini", "..\\b.FRA", "..\\INT\\x.int"} << "fra";
    // DEU comes first in the path and is the suffix too, yet INT wins: the order in which the
    // codes are tried counts, not their position in the name.
    QTest::newRow("earlier code wins") << QStringList{"..\\DEU\\INT\\x.deu"} << "int";
    QTest::newRow("code needs both backslashes") << QStringList{"..\\INTx\\a.ini", "..\\xINT\\b.ini"} << "ini";
    QTest::newRow("dot in a folder only") << QStringList{"..\\v1.5\\readme"} << "ini";
}

void TestDirectorySource::detectExtension()
{
    QFETCH(QStringList, names);
    QFETCH(QString, extension);
    QTemporaryDir root;
    Files files;
    QByteArray order;
    for (const QString &name : names) {
        order += name.toUtf8() + '\n';
        // Stores the file at the path derived from the entry name, so that the load finds it
        // there.
        files.insert(WindowsPath::entryRelativePath(name), "x");
    }
    files.insert(QStringLiteral("temp"), order);
    // Gives the folder a file that matches the patterns whatever names a row has. It isn't listed
    // in temp, so it doesn't become an entry and can't affect the result.
    files.insert(QStringLiteral("guard.ini"), "");
    QVERIFY(createFiles(root.path(), files));
    CoalescedFile archive;
    // An empty order file makes the load fail, so the row without names skips it and asks a newly
    // constructed archive.
    QVERIFY(names.isEmpty() || archive.loadFromDirectory(root.path(), QString()));
    QCOMPARE(archive.detectExtension(), extension);
}

QTEST_GUILESS_MAIN(TestDirectorySource)
#include "tst_directorysource.moc"
