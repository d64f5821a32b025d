/*
 * Exercises the path from an unpacked folder to an archive: the lines of the order file "temp"
 * become entry names, each name leads to a file below the folder, and CoalescedFile reads the
 * contents at load or streams them at save. The load tests build a throwaway folder from a table
 * of paths and bytes, then compare the entries or the error text. The error rows also fix which
 * check speaks first: order file, then a config file being there, then byte order. The save tests
 * compare output with bytes built by ArchiveBytes or with those of the same folder read whole.
 */
#include "archive/coalescedfile.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/io/windowspath.h"
#include "common/archivebytes.h"
#include "common/corpus.h"
#include "common/files.h"
#include "common/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <atomic>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// Writes content once into the FIFO at path, for the next reader that opens it: a file that tells
// no size and still has bytes, as those below /proc do. A reader that never comes is stood in for
// when it goes, so that a failed test does not hang.
class FifoFeeder
{
public:
    // The writer thread starts in the initializer list and runs beside the test. It takes its own
    // copy of content, so the caller's array need not outlive the constructor, but it uses m_path
    // and m_done through this, so the object must stay where it is until the join.
    FifoFeeder(const QString &path, const QByteArray &content)
        : m_path(QFile::encodeName(path)),
          m_writer([this, content] {
              // A reader that goes early makes the write fail rather than end the test program.
              sigset_t pipe;
              // The mask belongs to this thread alone, so SIGPIPE keeps its usual effect in the
              // test's own thread. With the signal blocked, a write without a reader returns -1.
              sigemptyset(&pipe);
              sigaddset(&pipe, SIGPIPE);
              pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
              // Opening a FIFO for writing waits until somebody opens it for reading. That wait is
              // what keeps the content ready for the loader however late it comes.
              const int fd = ::open(m_path.constData(), O_WRONLY);
              if (fd >= 0) {
                  // The result is dropped because a reader that left early shows up in the test's
                  // own comparisons. The close that follows gives the reader its end of file.
                  const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
                  Q_UNUSED(written);
                  ::close(fd);
              }
              // Set after the close, and also when the open failed, so the destructor's loop ends
              // on both paths.
              m_done = true;
          })
    {
    }
    // Frees a writer still waiting in open() by acting as its reader, then joins it. When the
    // loader has already taken the content, the loop soon finds m_done set and has nothing left to
    // do.
    ~FifoFeeder()
    {
        while (!m_done) {
            // A read-only open with O_NONBLOCK returns at once even when no writer is there.
            // Without the flag this thread could itself get stuck, when the writer finishes
            // between the test of m_done and the open.
            const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
            // The read end is held open for 5 ms so that the waiting writer gets through its open
            // and write. If that was too short, the loop tries again.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fd >= 0)
                ::close(fd);
        }
        // Destroying a std::thread that is still joinable ends the program, so the join has to
        // come before the members go.
        m_writer.join();
    }

private:
    // Members are initialised in the order they are declared, and the thread uses the first two
    // from its first moment. m_writer therefore has to stay last.
    const QByteArray m_path;
    // Written by the writer thread and polled by the destructor's thread, hence atomic.
    std::atomic<bool> m_done{false};
    std::thread m_writer;
};
#endif

// Puts name and content in one string, so that one list comparison covers names, contents and
// order: an entry Top.ini holding t becomes "Top.ini = t". Latin-1 maps each byte to one
// character, so differing bytes stay different.
QStringList describe(const QList<CoalescedEntry> &entries)
{
    QStringList lines;
    for (const CoalescedEntry &e : entries)
        lines.append(e.name + QLatin1String(" = ") + QString::fromLatin1(e.content.bytes()));
    return lines;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test: it fills the table for the slot of the same name, which then runs once for each row.
class TestUnpackedFolder : public QObject
{
    Q_OBJECT

private slots:
    void parseOrderFile_data();
    void parseOrderFile();
    void ownFiles_data();
    void ownFiles();
    void loadFromDirectory_data();
    void loadFromDirectory();
    void absoluteAndRelativeDirectoryGiveSameNames();
    void missingDirectory();
    void readsFilesThatClaimNoSize();
    void streamedContentsSaveTheSameBytes_data();
    void streamedContentsSaveTheSameBytes();
    void streamedFileIsReadWhenSaved();
    void detectExtension_data();
    void detectExtension();
};

// The names the folder keeps for its own bookkeeping count in any letter case, but only at the top
// of the folder and only as complete names.
void TestUnpackedFolder::ownFiles_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("own");
    QTest::newRow("order file") << "temp" << true;
    QTest::newRow("byte order marker, other letter case") << "TEMP.Endian" << true;
    QTest::newRow("layout marker") << "temp.layout" << true;
    QTest::newRow("lock") << "temp.lock" << true;
    QTest::newRow("an unpack not finished") << "temp.unpacking" << true;
    QTest::newRow("an edit not finished") << "Temp.Journal" << true;
    // A leading dot step does not change where a path leads, with either separator, so these still
    // name the top-level files.
    QTest::newRow("through a dot step") << "./temp" << true;
    QTest::newRow("backslash dot step") << ".\\temp.lock" << true;
    // One folder down the same name is ordinary content and has to stay packable.
    QTest::newRow("a folder below") << "Game/temp" << false;
    QTest::newRow("a folder below, backslash") << "Game\\temp.layout" << false;
    QTest::newRow("another suffix") << "temp.ini" << false;
    QTest::newRow("a backup beside the order file") << "temp.orig" << false;
    QTest::newRow("a longer name") << "temporary" << false;
    QTest::newRow("empty") << "" << false;
}

// isOwnFile() judges the text of the path alone, so no folder is made on disk here.
void TestUnpackedFolder::ownFiles()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, own);
    QCOMPARE(UnpackedFolder::isOwnFile(relativePath), own);
}

// Each row gives raw bytes and the names read from them. Reading forgives more than writing
// produces, so canonical tells which rows must also come back byte for byte.
void TestUnpackedFolder::parseOrderFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    // True when the bytes are exactly what unpack writes for names.
    QTest::addColumn<bool>("canonical");

    const QByteArray longName(130, 'n');
    QTest::newRow("lines") << QByteArray("a\nb\n") << QStringList{"a", "b"} << true;
    // Read like a finished line, yet not canonical: writing these two names ends the last one with
    // a line feed too, one byte more than the input.
    QTest::newRow("last line without line feed") << QByteArray("a\n..\\Base.ini") << QStringList{"a", "..\\Base.ini"} << false;
    QTest::newRow("empty") << QByteArray() << QStringList() << true;
    // No names are written as no bytes at all, so a single line feed does not come back, while the
    // empty input above does.
    QTest::newRow("one empty line") << QByteArray("\n") << QStringList() << false;
    QTest::newRow("empty line inside") << QByteArray("a\n\nb\n") << QStringList{"a", "b"} << false;
    QTest::newRow("130-byte name whole") << longName + "\nx\n" << QStringList{QString::fromLatin1(longName), "x"} << true;
    QTest::newRow("63-byte name whole") << QByteArray(63, 'm') + "\n" << QStringList{QString(63, u'm')} << true;
    QTest::newRow("utf-8") << QByteArray("..\\M\xC3\xB6.ini\n") << QStringList{QStringLiteral("..\\M\u00F6.ini")} << true;
    // The stray byte is replaced by U+FFFD, which is written as the three bytes EF BF BD. The byte
    // E9 is lost.
    QTest::newRow("invalid utf-8") << QByteArray("..\\\xE9.ini\n") << QStringList{QStringLiteral("..\\\uFFFD.ini")} << false;
    // As Notepad saves it.
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << false;
    // A carriage return that closes the last line is dropped even with no line feed after it.
    QTest::newRow("crlf, last line without one") << QByteArray("a\r\nb\r") << QStringList{"a", "b"} << false;
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF..\\a.ini\r\n") << QStringList{"..\\a.ini"} << false;
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << QStringList() << false;
    // The literal is split before b, since b is a hex digit and would be taken into the escape.
    // Past the first byte of the file the mark is part of the name, so it is also written back.
    QTest::newRow("byte-order mark only at the start") << QByteArray("a\n\xEF\xBB\xBF" "b\n")
                                                       << QStringList{"a", QStringLiteral("\uFEFFb")} << true;
    QTest::newRow("blank crlf lines") << QByteArray("\r\na\r\n\r\n\r\n") << QStringList{"a"} << false;
    // A carriage return belongs to the line end only when it stands right before it. In the middle
    // or at the start of a line it is part of the name and survives a round trip.
    QTest::newRow("carriage return inside kept") << QByteArray("a\rb\n\rc\n") << QStringList{"a\rb", "\rc"} << true;
    // The decoder must not hold back a sequence cut off by the end of the file.
    QTest::newRow("cut sequence at the end") << QByteArray("\xEB") << QStringList{QStringLiteral("\uFFFD")} << false;
    QTest::newRow("cut sequence after a name") << QByteArray("..\\a.ini\n..\\b\xC3") << QStringList{"..\\a.ini", QStringLiteral("..\\b\uFFFD")} << false;
    // Just one carriage return is taken off. The name "a\r" would be written as "a\r\n" and then
    // read as "a", so this row cannot be canonical.
    QTest::newRow("two carriage returns") << QByteArray("a\r\r\n") << QStringList{"a\r"} << false;
}

void TestUnpackedFolder::parseOrderFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(bool, canonical);
    QCOMPARE(UnpackedFolder::parseOrderFile(bytes), names);
    // Rows with a byte-order mark, blank lines or CRLF lose bytes in reading, so writing is
    // compared only where nothing was lost.
    if (canonical)
        QCOMPARE(UnpackedFolder::orderFileContent(names), bytes);
}

// error is empty for a load that must succeed. Otherwise it is the full message, with %DIR% for
// the folder's path, which is known only when the test runs. entries and littleEndian are looked
// at only after a successful load, so the error rows leave them empty and false.
void TestUnpackedFolder::loadFromDirectory_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("littleEndian");

    const QByteArray longName = "Game\\Config\\Mods\\AVeryLongFolderNameForTesting\\DefaultWeaponBalancing.ini";
    // The leading parent steps are skipped when the file is looked for but stay in the entry name:
    // "..\..\..\Engine\Core.ini" is read from Engine/Core.ini and keeps all three steps.
    QTest::newRow("names stored as listed")
        << Files{{"temp", "..\\..\\Game\\Config\\Base.ini\n..\\Game\\Localization\\INT\\Core.int\n"
                          "..\\..\\..\\Engine\\Core.ini\nTop.ini\n"},
                 {"Game/Config/Base.ini", "b=1"}, {"Game/Localization/INT/Core.int", "c=2"}, {"Engine/Core.ini", "e"},
                 {"Top.ini", "t"}}
        << QString()
        << QStringList{"..\\..\\Game\\Config\\Base.ini = b=1", "..\\Game\\Localization\\INT\\Core.int = c=2",
                       "..\\..\\..\\Engine\\Core.ini = e", "Top.ini = t"}
        << false;
    QTest::newRow("order file decides the order")
        << Files{{"temp", "..\\b.ini\n..\\a.ini\n"}, {"a.ini", "A"}, {"b.ini", "B"}}
        << QString() << QStringList{"..\\b.ini = B", "..\\a.ini = A"} << false;
    QTest::newRow("slash steps")
        << Files{{"temp", "../../a/b.ini\n"}, {"a/b.ini", "x"}} << QString() << QStringList{"../../a/b.ini = x"} << false;
    // Only a whole component of two dots is a step. Taking the dots out of my..file.ini would read
    // myfile.ini instead, and its content would give that away.
    QTest::newRow("dots inside a name")
        << Files{{"temp", "..\\my..file.ini\n"}, {"my..file.ini", "x"}, {"myfile.ini", "wrong"}}
        << QString() << QStringList{"..\\my..file.ini = x"} << false;
    // The file patterns decide only whether the folder is accepted, which a.ini settles. After
    // that, listed files are loaded whatever their suffix.
    QTest::newRow("name outside the patterns kept")
        << Files{{"temp", "..\\a.ini\n..\\Notes.txt\n..\\README\n..\\Game\\UDKGame.chn\n"}, {"a.ini", "a"},
                 {"Notes.txt", "n"}, {"README", "r"}, {"Game/UDKGame.chn", "c"}}
        << QString() << QStringList{"..\\a.ini = a", "..\\Notes.txt = n", "..\\README = r", "..\\Game\\UDKGame.chn = c"}
        << false;
    // Each line makes its own entry, so one file listed twice is read into two entries and nothing
    // is merged.
    QTest::newRow("same name twice")
        << Files{{"temp", "..\\a.ini\n..\\a.ini\n"}, {"a.ini", "later"}}
        << QString() << QStringList{"..\\a.ini = later", "..\\a.ini = later"} << false;
    QTest::newRow("long name")
        << Files{{"temp", "..\\..\\" + longName + "\n"}, {QString::fromLatin1(longName).replace(u'\\', u'/'), "w"}}
        << QString() << QStringList{QLatin1String("..\\..\\") + QString::fromLatin1(longName) + QLatin1String(" = w")} << false;
    QTest::newRow("last line without line feed")
        << Files{{"temp", "..\\a.ini\n..\\Base.ini"}, {"a.ini", "a"}, {"Base.ini", "b"}}
        << QString() << QStringList{"..\\a.ini = a", "..\\Base.ini = b"} << false;
    QTest::newRow("dot steps inside cleaned")
        << Files{{"temp", "..\\a\\.\\b.ini\n..\\a\\\\c.ini\n"}, {"a/b.ini", "b"}, {"a/c.ini", "c"}}
        << QString() << QStringList{"..\\a\\.\\b.ini = b", "..\\a\\\\c.ini = c"} << false;
    // The reason that ends the messages about files that are not there. The rows further down that
    // are refused for the form of their name or path expect no reason.
    const QString missing = QLatin1String(" (") + QString::fromUtf8(missingFileReason()) + u')';
    QTest::newRow("no order file") << Files{{"a.ini", "a"}} << QLatin1String("Failed to open temp file: %DIR%/temp") + missing
                                   << QStringList() << false;
    // This folder also lacks a config file and has an unknown byte order. The missing order file
    // must be the error that is told.
    QTest::newRow("missing order file reported first")
        << Files{{"Notes.txt", "n"}, {"temp.endian", "big-endian"}}
        << QLatin1String("Failed to open temp file: %DIR%/temp") + missing << QStringList() << false;
    QTest::newRow("no matching file")
        << Files{{"temp", "..\\Notes.txt\n"}, {"Notes.txt", "n"}}
        << "No config/localization files found in directory" << QStringList() << false;
    // "big-endian" is no accepted marker, but the missing config file is reported before the
    // marker is judged.
    QTest::newRow("guard before byte order")
        << Files{{"temp", "..\\Notes.txt\n"}, {"Notes.txt", "n"}, {"temp.endian", "big-endian"}}
        << "No config/localization files found in directory" << QStringList() << false;
    // Neither a hidden file nor a file in a hidden folder makes the folder acceptable, even when
    // the order file lists it.
    QTest::newRow("hidden files do not count")
        << Files{{"temp", "..\\.hidden.ini\n"}, {".hidden.ini", "h"}, {".git/config.ini", "g"}}
        << "No config/localization files found in directory" << QStringList() << false;
    QTest::newRow("pattern ignores case")
        << Files{{"temp", "..\\CORE.INT\n"}, {"CORE.INT", "c"}} << QString() << QStringList{"..\\CORE.INT = c"} << false;
    // a.ini is there, but an order file that names nothing ends in the same message. The row with
    // only blank lines below comes to the same.
    QTest::newRow("empty order file")
        << Files{{"temp", ""}, {"a.ini", "a"}} << "No config/localization files found in directory" << QStringList()
        << false;
    // One listed file that is missing fails the whole load. Game/other.ini is not listed and plays
    // no part.
    QTest::newRow("missing file")
        << Files{{"temp", "..\\a.ini\n..\\Game\\gone.ini\n"}, {"a.ini", "a"}, {"Game/other.ini", "o"}}
        << "Cannot open file: %DIR%/Game/gone.ini" + missing << QStringList() << false;
    QTest::newRow("order file saved by Notepad")
        << Files{{"temp", "\xEF\xBB\xBF..\\a.ini\r\n\r\n..\\..\\Game\\b.int\r\n"}, {"a.ini", "a"}, {"Game/b.int", "b"}}
        << QString() << QStringList{"..\\a.ini = a", "..\\..\\Game\\b.int = b"} << false;
    QTest::newRow("only blank lines")
        << Files{{"temp", "\xEF\xBB\xBF\r\n\n"}, {"a.ini", "a"}} << "No config/localization files found in directory"
        << QStringList() << false;
    QTest::newRow("latin-1 name")
        << Files{{"temp", "..\\Game\\\xC3\x9C" "ber.deu\n"}, {"Game/\xC3\x9C" "ber.deu", "u"}}
        << QString() << QStringList{QStringLiteral("..\\Game\\\u00DCber.deu = u")} << false;
    // C4 80 is U+0100, the first character past Latin-1. The file exists on disk, so it is the
    // name alone that is refused.
    QTest::newRow("name above U+00FF")
        << Files{{"temp", "..\\a.ini\n..\\\xC4\x80.ini\n"}, {"a.ini", "a"}, {"\xC4\x80.ini", "x"}}
        << QStringLiteral("Entry name cannot be stored: ..\\\u0100.ini") << QStringList() << false;
    // Together with the row of 1023 characters this fixes the longest name that can be stored:
    // 1023 passes and 1024 does not.
    QTest::newRow("name of 1024 characters")
        << Files{{"temp", "..\\a.ini\n" + QByteArray(1024, 'n') + "\n"}, {"a.ini", "a"}}
        << "Entry name cannot be stored: " + QString(1024, u'n') << QStringList() << false;
    // 3 for the step, 4 times 201 for the folders, 212 and 4 for the file make 1023 characters. No
    // single component is longer than 216, so common file systems can hold the path. mid(3) takes
    // the step off for the place on disk.
    const QByteArray deep = "..\\" + (QByteArray(200, 'd') + "\\").repeated(4) + QByteArray(212, 'f') + ".ini";
    QTest::newRow("name of 1023 characters")
        << Files{{"temp", deep + "\n"}, {QString::fromLatin1(deep.mid(3)).replace(u'\\', u'/'), "f"}}
        << QString() << QStringList{QString::fromLatin1(deep) + " = f"} << false;
    // Each name is judged whole before the next one is looked at.
    QTest::newRow("missing file before a name that cannot be stored")
        << Files{{"temp", "..\\gone.ini\n..\\\xC4\x80.ini\n"}, {"a.ini", "a"}}
        << "Cannot open file: %DIR%/gone.ini" + missing << QStringList() << false;
    // Past its leading steps this name also climbs with further parent steps, which would be
    // refused on their own. The message shows that the check for storable characters comes first.
    QTest::newRow("name that cannot be stored before its path is judged")
        << Files{{"temp", "..\\..\\..\\\xC4\x80\\..\\..\\x.ini\n"}, {"a.ini", "a"}}
        << QStringLiteral("Entry name cannot be stored: ..\\..\\..\\\u0100\\..\\..\\x.ini") << QStringList() << false;
    // Device names in any case and with any suffix, reserved characters, a control character, and
    // components ending in a dot or a space. They are refused on each platform the test runs on,
    // and none is created on disk: the message has no missing-file reason, so the name is refused
    // before an open is reported.
    for (const char *name : {"CON", "nul.ini", "Com1.txt", "con.tar.gz", "LPT9", "a:b.ini", "x.ini ", "x.", "a?.ini",
                             "a*.ini", "a|b.ini", "a<b.ini", "a>b.ini", "a\"b.ini", "dir.\\x.ini", "a\tb.ini"}) {
        QTest::addRow("Windows cannot hold %s", name)
            << Files{{"temp", "..\\" + QByteArray(name) + "\n"}, {"a.ini", "a"}}
            << QLatin1String("Cannot open file: %DIR%/") + QString::fromLatin1(name).replace(u'\\', u'/')
            << QStringList() << false;
    }
    QTest::newRow("a directory is no file")
        << Files{{"temp", "..\\Game\n"}, {"Game/a.ini", "a"}}
        << "Cannot open file: %DIR%/Game (" + QString::fromUtf8(folderAsFileReason()) + u')' << QStringList() << false;
    // Files outside the directory exist in each of these rows (see loadFromDirectory) and must not be read.
    QTest::newRow("leftover step")
        << Files{{"temp", "..\\Game\\..\\..\\outside.ini\n"}, {"Game/a.ini", "a"}}
        << "Cannot open file: %DIR%/Game/../../outside.ini" << QStringList() << false;
    // Three dots are an ordinary component, so the skipping of steps stops there and the two dots
    // after it count as a later step.
    QTest::newRow("step after steps")
        << Files{{"temp", "..\\..\\...\\..\\outside.ini\n"}, {"a.ini", "a"}}
        << "Cannot open file: %DIR%/.../../outside.ini" << QStringList() << false;
    // Once the step and its separator are gone, a second separator is left in front, which makes
    // the rest an absolute path.
    QTest::newRow("absolute")
        << Files{{"temp", "..\\\\outside.ini\n"}, {"a.ini", "a"}} << "Cannot open file: %DIR%//outside.ini"
        << QStringList() << false;
    // Where a folder can be called C: this file does exist inside, but the form of the name is
    // enough to refuse it.
    QTest::newRow("drive")
        << Files{{"temp", "C:\\outside.ini\n"}, {"a.ini", "a"}, {"C:/outside.ini", "inside but refused"}}
        << "Cannot open file: %DIR%/C:/outside.ini" << QStringList() << false;
    QTest::newRow("little-endian marker")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", "little-endian\n"}}
        << QString() << QStringList{"..\\a.ini = a"} << true;
    QTest::newRow("little-endian marker without line feed")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", "little-endian"}}
        << QString() << QStringList{"..\\a.ini = a"} << true;
    // Apart from one optional line feed the marker has to match exactly, so letter case, CRLF, a
    // second line feed and an empty file are all refused. The row names show the bytes in hex
    // because some of them are line ends.
    for (const QByteArray &marker : {QByteArray(), QByteArray("little-endian\r\n"), QByteArray("big-endian\n"),
                                     QByteArray("little-endian\n\n"), QByteArray("LITTLE-ENDIAN\n")}) {
        QTest::addRow("byte order file holding '%s'", marker.toHex().constData())
            << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian", marker}}
            << "Unknown byte order in temp.endian" << QStringList() << false;
    }
    // A folder in the marker's place must not pass for a missing marker, which would load without
    // complaint.
    QTest::newRow("byte order file that is a directory")
        << Files{{"temp", "..\\a.ini\n"}, {"a.ini", "a"}, {"temp.endian/", ""}}
        << "Unknown byte order in temp.endian" << QStringList() << false;
}

// Builds the row's folder one level below the temporary root, with outside.ini beside it, so that
// a name climbing out by one step would find a real file.
void TestUnpackedFolder::loadFromDirectory()
{
    QFETCH(Files, files);
    QFETCH(QString, error);
    QFETCH(QStringList, entries);
    QFETCH(bool, littleEndian);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeFile(root.filePath(QStringLiteral("outside.ini")), "secret"));
    const QString dir = root.filePath(QStringLiteral("coalesced_ini"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(createFiles(dir, files));

    CoalescedFile archive;
    QCOMPARE(archive.loadFromDirectory(dir), error.isEmpty());
    // Compared after a successful load as well, when the error text has to be empty.
    QCOMPARE(archive.errorString(), QString(error).replace(QLatin1String("%DIR%"), dir));
    if (error.isEmpty()) {
        QCOMPARE(describe(archive.entries()), entries);
        QCOMPARE(archive.byteOrder() == ByteOrder::LittleEndian, littleEndian);
        // Entries that come from a folder have no archive file behind them, so the path stays
        // empty.
        QCOMPARE(archive.filePath(), QString());
    }
}

// Entry names come from the lines of the order file, so the way the folder is written must not
// show in them.
void TestUnpackedFolder::absoluteAndRelativeDirectoryGiveSameNames()
{
    QTemporaryDir root;
    QVERIFY(createFiles(root.path(), {{"coalesced_ini/temp", "..\\..\\Game\\Config\\Base.ini\n"},
                                      {"coalesced_ini/Game/Config/Base.ini", "b"}}));
    // The current directory belongs to the whole process. Both loads keep their results in
    // variables and the directory is put back before any check, because a failing QVERIFY leaves
    // the function and would let later tests start in the temporary folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    CoalescedFile relative;
    const bool relativeOk = relative.loadFromDirectory(QStringLiteral("coalesced_ini"));
    CoalescedFile backslashed;
    // Backslashes and a trailing separator must work on Unix too, where a backslash is otherwise
    // an ordinary character.
    const bool backslashedOk = backslashed.loadFromDirectory(QStringLiteral(".\\coalesced_ini\\"));
    QDir::setCurrent(previous);
    CoalescedFile absolute;
    QVERIFY(absolute.loadFromDirectory(root.filePath(QStringLiteral("coalesced_ini"))));
    QVERIFY(relativeOk);
    QVERIFY(backslashedOk);
    const QStringList expected{"..\\..\\Game\\Config\\Base.ini = b"};
    QCOMPARE(describe(relative.entries()), expected);
    QCOMPARE(describe(backslashed.entries()), expected);
    QCOMPARE(describe(absolute.entries()), expected);
}

void TestUnpackedFolder::missingDirectory()
{
    QTemporaryDir root;
    QVERIFY(writeFile(root.filePath(QStringLiteral("file.ini")), "x"));
    CoalescedFile archive;
    // A path that does not exist, a path of a plain file and an empty path. QDir takes an empty
    // path for the current directory, so that one has to be refused explicitly. The archive is
    // reused, so each failure must also replace the previous message.
    for (const QString &dir : {root.filePath(QStringLiteral("nope")), root.filePath(QStringLiteral("file.ini")), QString()}) {
        QVERIFY(!archive.loadFromDirectory(dir));
        QCOMPARE(archive.errorString(), QLatin1String("Directory not found: ") + dir);
    }
}

// A FIFO, like the files below /proc, reports a size of 0 and still has content, both when the
// folder is read whole and when pack streams it. (A link to a file below /proc leads outside the
// folder, which is never read.)
void TestUnpackedFolder::readsFilesThatClaimNoSize()
{
#ifndef Q_OS_UNIX
    QSKIP("needs FIFOs");
#else
    QTemporaryDir root;
    // version.ini is listed but not created here, as it is made as a FIFO below. empty.ini really
    // is empty, so the two reported sizes of 0 must lead to different contents.
    QVERIFY(createFiles(root.path(), {{"temp", "..\\version.ini\n..\\empty.ini\n"}, {"empty.ini", ""}}));
    const QString fifo = root.filePath("version.ini");
    QVERIFY(makeFifo(fifo));
    const QByteArray version = "[Version]\nText=held by no file\n";
    CoalescedFile archive;
    {
        // The feeder has to exist before the load, because the two opens wait for each other. The
        // block ends its thread before the checks, and the content is used up after one reading,
        // so the save below needs a feeder of its own.
        FifoFeeder feeder(fifo, version);
        QVERIFY(archive.loadFromDirectory(root.path()));
    }
    QCOMPARE(archive.entryCount(), 2);
    QCOMPARE(archive.entryAt(0)->content.bytes(), version);
    QCOMPARE(archive.entryAt(1)->content.bytes(), QByteArray());
    CoalescedFile streamed;
    // No feeder runs during this load. Opening the FIFO here would wait for a writer that never
    // comes, so the streamed load has to leave it alone until save().
    QVERIFY(streamed.loadFromDirectory(root.path(), CoalescedFile::FolderContents::Streamed));
    {
        FifoFeeder feeder(fifo, version);
        QVERIFY2(streamed.save(root.filePath("streamed.bin")), qPrintable(streamed.errorString()));
    }
    // The record has to hold the length that was read, not the 0 that the FIFO reported.
    QCOMPARE(readFile(root.filePath("streamed.bin")), ArchiveBytes::archive({{"..\\version.ini", version}, {"..\\empty.ini", ""}}));
#endif
}

void TestUnpackedFolder::streamedContentsSaveTheSameBytes_data()
{
    QTest::addColumn<bool>("littleEndian");
    QTest::newRow("big-endian") << false;
    QTest::newRow("little-endian") << true;
}

// pack streams the files of a folder into the output instead of holding them all; the bytes
// written must be those of the folder read whole.
void TestUnpackedFolder::streamedContentsSaveTheSameBytes()
{
    QFETCH(bool, littleEndian);
    // About 18 MB of content in 60 files, enough that the streamed save has real amounts to copy.
    Corpus::Shape shape;
    shape.entryCount = 60;
    shape.averageContentSize = 300000;
    QTemporaryDir root;
    Files files;
    QByteArray order;
    // The order file keeps the name as generated, while the file goes where entryRelativePath()
    // puts it. The order file is read as UTF-8 and the path is made from Latin-1, so the two agree
    // only for ASCII names.
    for (const auto &[name, content] : Corpus::gameEntries(shape)) {
        order += name + '\n';
        files.insert(WindowsPath::entryRelativePath(QString::fromLatin1(name)), content);
    }
    files.insert(QStringLiteral("temp"), order);
    if (littleEndian)
        files.insert(QStringLiteral("temp.endian"), "little-endian\n");
    QVERIFY(createFiles(root.path(), files));
    CoalescedFile whole;
    QVERIFY(whole.loadFromDirectory(root.path()));
    CoalescedFile streamed;
    QVERIFY(streamed.loadFromDirectory(root.path(), CoalescedFile::FolderContents::Streamed));
    QCOMPARE(streamed.entryCount(), whole.entryCount());
    QCOMPARE(streamed.byteOrder(), whole.byteOrder());
    QVERIFY(whole.save(root.filePath(QStringLiteral("whole.bin"))));
    QVERIFY(streamed.save(root.filePath(QStringLiteral("streamed.bin"))));
    // The sizes are known once the files were read.
    QCOMPARE(streamed.totalSize(), whole.totalSize());
    // Hashes keep a mismatch readable, where comparing the arrays would mean megabytes of bytes.
    QCOMPARE(sha256(root.filePath(QStringLiteral("streamed.bin"))), sha256(root.filePath(QStringLiteral("whole.bin"))));
    // Guards the test itself: the output must exceed 60 times 200000, that is 12000000 bytes, so
    // that a smaller corpus cannot make the comparison trivial.
    QVERIFY(QFileInfo(root.filePath(QStringLiteral("whole.bin"))).size() > qint64(shape.entryCount) * 200000);
}

// pack opens each file once, while it writes: a file changed after the folder was listed goes
// into the archive as it is then.
void TestUnpackedFolder::streamedFileIsReadWhenSaved()
{
    QTemporaryDir root;
    // out.ini already holds other bytes, so the save also has to replace an existing file
    // completely.
    QVERIFY(createFiles(root.path(), {{"in/temp", "..\\a.ini\n..\\b.ini\n"}, {"in/a.ini", "a=1"}, {"in/b.ini", "b=22"},
                                      {"out.ini", "old"}}));
    CoalescedFile archive;
    QVERIFY(archive.loadFromDirectory(root.filePath(QStringLiteral("in")), CoalescedFile::FolderContents::Streamed));
    // Shrinks the file from 4 bytes to 1 between load and save. A length remembered from the load
    // would leave a wrong record.
    QVERIFY(writeFile(root.filePath(QStringLiteral("in/b.ini")), "b"));
    QVERIFY2(archive.save(root.filePath(QStringLiteral("out.ini"))), qPrintable(archive.errorString()));
    QCOMPARE(readFile(root.filePath(QStringLiteral("out.ini"))), ArchiveBytes::archive({{"..\\a.ini", "a=1"}, {"..\\b.ini", "b"}}));
    // 3 bytes of a.ini and 1 of b.ini. The count leaves out names and record headers, and would be
    // 7 with the old content.
    QCOMPARE(archive.totalSize(), qint64(4));
}

// Names are looked at in order and the first one that decides wins: by a language code as a
// folder, or by a suffix other than ini. When none decides, the answer is ini.
void TestUnpackedFolder::detectExtension_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("extension");

    QTest::newRow("empty archive") << QStringList() << "ini";
    QTest::newRow("all ini") << QStringList{"..\\a.ini", "..\\Game\\B.INI", "..\\NoSuffix"} << "ini";
    QTest::newRow("language folder any case") << QStringList{"..\\a.ini", "..\\Game\\Int\\x.ini"} << "int";
    QTest::newRow("language suffix") << QStringList{"..\\..\\Game\\Localization\\DEU\\Core.deu"} << "deu";
    // A suffix need not be a language to decide, so Notes.txt settles it before the INT folder is
    // reached.
    QTest::newRow("other suffix") << QStringList{"..\\Notes.txt", "..\\INT\\x.int"} << "txt";
    QTest::newRow("first deciding name wins") << QStringList{"..\\a.ini", "..\\b.FRA", "..\\INT\\x.int"} << "fra";
    // Within one name the codes are tried in a fixed order and not by their place in the path. DEU
    // stands first and is also the suffix, yet int is found first.
    QTest::newRow("earlier code wins") << QStringList{"..\\DEU\\INT\\x.deu"} << "int";
    // A code counts only as a whole folder name between two separators, so a file called INT at
    // the end does not count either.
    QTest::newRow("code needs both separators") << QStringList{"..\\INTx\\a.ini", "..\\xINT\\b.ini", "..\\a\\INT"} << "ini";
    QTest::newRow("slashes separate too") << QStringList{"..\\a.ini", "../Game/Jpn/x.ini"} << "jpn";
    QTest::newRow("mixed separators") << QStringList{"..\\Game/KOR\\x.ini"} << "kor";
    QTest::newRow("code must follow a separator") << QStringList{"INT\\a.ini", "RUS/b.ini"} << "ini";
    // The suffix is looked for in the last component only. Otherwise the dot of v1.5 would give
    // "5\readme".
    QTest::newRow("dot in a folder only") << QStringList{"..\\v1.5\\readme"} << "ini";
}

void TestUnpackedFolder::detectExtension()
{
    QFETCH(QStringList, names);
    QFETCH(QString, extension);
    QTemporaryDir root;
    Files files;
    QByteArray order;
    for (const QString &name : names) {
        order += name.toUtf8() + '\n';
        files.insert(WindowsPath::entryRelativePath(name), "x");
    }
    files.insert(QStringLiteral("temp"), order);
    // Lets the folder pass the check for a config file in rows that have none, such as the one
    // with just a readme. It is not in the order file, so it adds no entry that could decide.
    files.insert(QStringLiteral("guard.ini"), "");
    QVERIFY(createFiles(root.path(), files));
    CoalescedFile archive;
    // A folder with an empty order file is refused, so the empty row asks a new archive instead of
    // loading one.
    QVERIFY(names.isEmpty() || archive.loadFromDirectory(root.path()));
    QCOMPARE(archive.detectExtension(), extension);
}

QTEST_GUILESS_MAIN(TestUnpackedFolder)
#include "tst_unpackedfolder.moc"
