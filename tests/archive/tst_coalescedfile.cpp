/*
 * Checks reading, damage detection and writing of coalesced archives, both from memory and from
 * files. The tables build archives byte by byte: a count of strings, then a name and a content for
 * each entry, each led by a length that includes its terminating zero. Loading comes first, then
 * saving, extracting and unpacking, also where the target is refused, the source shrinks on disk
 * or the output is the source itself. init() gives every test and row a fresh folder and clears
 * the record of changed files, which would otherwise carry over.
 */
#include "archive/coalescedfile.h"
#include "archive/format/flatformat.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"
#include "common/archivebytes.h"
#include "common/files.h"
#include "common/limits.h"
#include "common/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using ArchiveBytes::entry;
using ArchiveBytes::int32;

namespace {

// Entries as "name = hex(content)" lines, so a mismatch shows which entry differs.
QStringList describe(const QList<CoalescedEntry> &entries)
{
    QStringList lines;
    for (const CoalescedEntry &e : entries)
        lines.append(e.name + QLatin1String(" = ") + QString::fromLatin1(e.content.bytes().toHex()));
    return lines;
}

// Builds one expected line from a name and raw bytes. It must format exactly as describe() does,
// or the load rows with entries fail.
QString line(const QString &name, const QByteArray &content)
{
    return name + QLatin1String(" = ") + QString::fromLatin1(content.toHex());
}

} // namespace

class TestCoalescedFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void load_data();
    void load();
    // Uses the rows of load(), so a row added there is checked through a file on disk as well.
    void headersReadWhatBytesRead_data() { load_data(); }
    void headersReadWhatBytesRead();
    void damage_data();
    void damage();
    void loadFailsOnFileSystem();
    void largeFileReadsWhole();
    void boundedCostOfBogusLengths_data();
    void boundedCostOfBogusLengths();
    void saveWritesTheFormat_data();
    void saveWritesTheFormat();
    void lookups();
    void entriesOwnTheirBytes();
    void failedSaveLeavesOldFile();
    void saveRefusesNamesItCannotStore_data();
    void saveRefusesNamesItCannotStore();
    void saveRefusesUnwritableTargets_data();
    void saveRefusesUnwritableTargets();
    void entriesStayInTheArchive_data();
    void entriesStayInTheArchive();
    void archiveShorterThanItsHeadersFails_data();
    void archiveShorterThanItsHeadersFails();
    void unpackOntoTheArchiveItself_data();
    void unpackOntoTheArchiveItself();

private:
    // Replaced by init() before each test and each row. Destroying the old object deletes its
    // folder with everything in it, so no test can build on files of an earlier one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestCoalescedFile::init()
{
    // A file cut by one test is no change for the next.
    ReadChange::forgetChanges();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// As a rule, an archive with at least one readable entry loads and keeps what could be read. It is
// refused when no entry comes out of it or when its count is beyond the limit; the one archive
// allowed to have no entries is a bare count of zero.
void TestCoalescedFile::load_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("entries");

    // These are 21 bytes: the length 9, eight name characters and a zero, then the length 4, three
    // content bytes and a zero.
    const QByteArray a = entry("..\\A.ini", "x=1");
    const QStringList oneA = {line(QStringLiteral("..\\A.ini"), "x=1")};

    QTest::newRow("example") << ArchiveBytes::example() << true << QString() << oneA;
    QTest::newRow("empty archive") << int32(0) << true << QString() << QStringList();
    // Fewer bytes than the four of a count get a message of their own; longer text is reported as
    // an INI file or as an unknown layout.
    QTest::newRow("three bytes") << QByteArray("[ab") << false
                                 << "File too small to be a valid coalesced file" << QStringList();
    QTest::newRow("normal ini") << QByteArray("[Core.System]\nPaths=..\\Engine\n") << false
                                << "This appears to be a normal INI file, not a coalesced file" << QStringList();
    // The count is of strings, not of entries: 3 makes one pair and a name without content, and
    // that name is no entry.
    QTest::newRow("odd count leaves last string") << int32(3) + a + a << true << QString() << oneA;
    QTest::newRow("count promises more") << int32(4) + a << true << QString() << oneA;
    QTest::newRow("one stray byte") << int32(4) + a + "\x00" << true << QString() << oneA;
    QTest::newRow("three stray bytes") << int32(4) + a + QByteArray(3, '\x00') << true << QString() << oneA;
    QTest::newRow("trailing bytes not read") << int32(2) + a + "garbage" << true << QString() << oneA;
    QTest::newRow("zeros after the last entry") << int32(2) + a + QByteArray(70000, '\0') << true << QString() << oneA;
    QTest::newRow("zeros, then a byte") << int32(2) + a + QByteArray(70000, '\0') + "\x01" << true << QString() << oneA;
    // The content's length of 4 reaches one byte past the end. This is forgiven because the
    // content itself is complete; a name without its terminator, as in a row below, is not.
    QTest::newRow("last terminator missing") << int32(2) + a.chopped(1) << true << QString() << oneA;
    QTest::newRow("name length 1025 stops") << int32(4) + a + int32(1025) + QByteArray(1025, 'n') << true
                                            << QString() << oneA;
    QTest::newRow("name length 0 stops") << int32(4) + a + int32(0) + a << true << QString() << oneA;
    QTest::newRow("negative name length stops") << int32(4) + a + int32(-5) + a << true << QString() << oneA;
    // The limit includes the terminator: 1023 characters give the length 1024, the largest
    // accepted, and 1025 ends the reading.
    QTest::newRow("name length 1024 accepted")
        << int32(2) + entry(QByteArray(1023, 'n'), "c") << true << QString()
        << QStringList{line(QString(1023, u'n'), "c")};
    // Empty content has the length 1, for its terminator alone. A length of 0 is therefore a
    // broken entry and not an empty one, as the row for content length 0 shows.
    QTest::newRow("empty content") << int32(2) + entry("..\\E.ini", "") << true << QString()
                                   << QStringList{line(QStringLiteral("..\\E.ini"), "")};
    // A name byte is one character, so every name reads back as the bytes it was written from.
    QTest::newRow("latin-1 name") << int32(2) + entry("..\\\xE9.ini", "x") << true << QString()
                                  << QStringList{line(QStringLiteral("..\\\u00E9.ini"), "x")};
    QTest::newRow("utf-8 bytes are two characters") << int32(2) + entry("..\\M\xC3\xB6.ini", "x") << true << QString()
                                                    << QStringList{line(QStringLiteral("..\\M\u00C3\u00B6.ini"), "x")};
    // The length 8 has to be given because the bytes contain zeros, and a plain literal would be
    // cut at the first of them.
    QTest::newRow("binary content") << int32(2) + entry("..\\U.jpn", QByteArray("\xFF\xFE\x41\x00\r\x00\n\x00", 8))
                                    << true << QString()
                                    << QStringList{line(QStringLiteral("..\\U.jpn"), QByteArray("\xFF\xFE\x41\x00\r\x00\n\x00", 8))};
    // Data that ends inside an entry keeps the entries before it; the cut one is not added.
    QTest::newRow("ends inside name") << int32(4) + a + int32(9) + "..\\B" << true << QString() << oneA;
    // All eight characters are there and only the zero is missing, but with no content behind it
    // the name makes no entry.
    QTest::newRow("ends before name terminator") << int32(4) + a + int32(9) + "..\\B.ini" << true << QString() << oneA;
    QTest::newRow("ends inside content length") << int32(4) + a + int32(2) + "b" + '\0' + "\x00\x00" << true
                                                << QString() << oneA;
    QTest::newRow("content length 0") << int32(4) + a + int32(2) + "b" + '\0' + int32(0) << true << QString() << oneA;
    QTest::newRow("negative content length") << int32(4) + a + int32(2) + "b" + '\0' + int32(-1) + "xyz" << true
                                             << QString() << oneA;
    // The length says 10 and five bytes follow. The entry is dropped, not shortened, and the one
    // before it stays.
    QTest::newRow("content longer than data") << int32(4) + a + int32(2) + "b" + '\0' + int32(10) + "short" << true
                                              << QString() << oneA;
    // More than the four bytes of a count, and no entry in any layout: not an archive at all.
    QTest::newRow("only name lengths") << int32(2) + int32(9) << false << "Unrecognised coalesced file layout" << QStringList();
    QTest::newRow("empty archive with a stray byte") << int32(0) + QByteArray(1, '\0') << false << "Unrecognised coalesced file layout"
                                                     << QStringList();
    QTest::newRow("text that is no archive") << QByteArray("root:x:0:0:root:/root:/bin/bash\n") << false
                                             << "Unrecognised coalesced file layout" << QStringList();
    // Of four-byte files only the count of nothing is an archive.
    QTest::newRow("four bytes promising entries") << int32(2) << false << "Unrecognised coalesced file layout" << QStringList();
    // A count that promises more than 2^20 entries is no reading of a damaged file.
    QTest::newRow("count with top bit") << int32(-2) + a << false << "Unrecognised coalesced file layout" << QStringList();
    QTest::newRow("count of 2^20 + 1 entries") << int32(2 * ((1 << 20) + 1)) + a << false
                                               << "Unrecognised coalesced file layout" << QStringList();
    // 2^20 entries are 2097152 strings, the highest count accepted, even though only one entry is
    // present. With one entry more, in the row above, the file is refused although its first entry
    // could be read.
    QTest::newRow("count of 2^20 entries") << int32(2 * (1 << 20)) + a << true << QString() << oneA;
}

void TestCoalescedFile::load()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QStringList, entries);

    CoalescedFile archive;
    QCOMPARE(archive.loadFromData(bytes, QStringLiteral("a.bin")), ok);
    QCOMPARE(archive.errorString(), error);
    QCOMPARE(describe(archive.entries()), entries);
    // The path passed in is kept only when the load succeeded; after a failure it is empty.
    QCOMPARE(archive.filePath(), ok ? QStringLiteral("a.bin") : QString());
    // No row holds a little-endian archive, so the order is big-endian throughout, after a failed
    // load too.
    QCOMPARE(archive.byteOrder(), ByteOrder::BigEndian);
}

// A file is read from its headers where its layout allows; whatever the bytes, that must see
// exactly what a full read of them sees.
void TestCoalescedFile::headersReadWhatBytesRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    const QString file = path(QStringLiteral("a.bin"));
    QVERIFY(writeFile(file, bytes));
    CoalescedFile fromFile;
    CoalescedFile fromBytes;
    QCOMPARE(fromFile.load(file), ok);
    // Both loads are given the same path, so that messages and filePath() can be compared as they
    // are.
    QCOMPARE(fromBytes.loadFromData(bytes, file), ok);
    QCOMPARE(fromFile.errorString(), fromBytes.errorString());
    QCOMPARE(fromFile.filePath(), fromBytes.filePath());
    QCOMPARE(fromFile.promisedEntryCount(), fromBytes.promisedEntryCount());
    QCOMPARE(fromFile.unreadByteCount(), fromBytes.unreadByteCount());
    QCOMPARE(fromFile.layout().byteOrder, fromBytes.layout().byteOrder);
    // Size and bytes are listed separately. For an entry left in the file the size comes from its
    // header and the bytes from a later read, and both must match what the full read holds.
    const auto listed = [](const CoalescedFile &archive) {
        QStringList lines;
        for (const CoalescedEntry &entry : archive.entries())
            lines.append(entry.name + QLatin1String(" = ") + QString::number(entry.content.size()) + u' '
                         + QString::fromLatin1(entry.content.bytes().toHex()));
        return lines;
    };
    QCOMPARE(listed(fromFile), listed(fromBytes));
}

// The promised number is half the string count, rounded down, so a count of 3 promises 1. The
// unread number is what follows the last promised entry, unless that is nothing but zeros.
void TestCoalescedFile::damage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("promised");
    QTest::addColumn<qint64>("unread");

    const QByteArray a = entry("..\\A.ini", "x=1");
    QTest::newRow("whole") << int32(4) + a + a << 2 << qint64(2) << qint64(0);
    QTest::newRow("padding after the last entry") << int32(2) + a + QByteArray(7, '\0') << 1 << qint64(1) << qint64(0);
    QTest::newRow("odd count") << int32(3) + a << 1 << qint64(1) << qint64(0);
    // The 13 bytes are the length, the eight characters and the zero of a name that has no
    // content. They follow the last full pair, so they count as unread and make the archive
    // damaged, which the odd count alone does not.
    QTest::newRow("odd count and its last name") << int32(3) + a + a.left(13) << 1 << qint64(1) << qint64(13);
    // The remains of a cut entry are not counted as unread; having fewer entries than promised
    // already marks the damage.
    QTest::newRow("cut inside the second entry") << int32(4) + a + a.left(6) << 1 << qint64(2) << qint64(0);
    QTest::newRow("bad length in the second entry") << int32(6) + a + int32(0) + a << 1 << qint64(3) << qint64(0);
    QTest::newRow("junk after the last entry") << int32(2) + a + "garbage" << 1 << qint64(1) << qint64(7);
    // A single byte that is not zero makes the zeros before it count as well: 5 + 1 = 6.
    QTest::newRow("junk after zeros") << int32(2) + a + QByteArray(5, '\0') + "x" << 1 << qint64(1) << qint64(6);
    QTest::newRow("empty archive") << int32(0) << 0 << qint64(0) << qint64(0);
}

// An archive is damaged when its count promises more entries than could be read, or when bytes
// that are not padding follow the last one.
void TestCoalescedFile::damage()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    QFETCH(qint64, promised);
    QFETCH(qint64, unread);
    CoalescedFile archive;
    // Damage does not make a load fail, so a caller who cares has to ask isDamaged() afterwards.
    QVERIFY(archive.loadFromData(bytes));
    QCOMPARE(archive.entryCount(), entries);
    QCOMPARE(archive.promisedEntryCount(), promised);
    QCOMPARE(archive.unreadByteCount(), unread);
    QCOMPARE(archive.isDamaged(), promised > entries || unread > 0);
}

void TestCoalescedFile::loadFailsOnFileSystem()
{
    // One object serves all the loads below, so each failure must replace the message before it
    // and a success must clear it.
    CoalescedFile archive;
    QVERIFY(!archive.load(path(QStringLiteral("missing.ini"))));
    QCOMPARE(archive.errorString(), QLatin1String("File not found: ") + path(QStringLiteral("missing.ini")));

    QVERIFY(!archive.load(m_dir->path()));
    // The system's reason for refusing a folder differs between platforms, so the expected wording
    // comes from a helper.
    QCOMPARE(archive.errorString().toUtf8(), "Cannot open file: " + m_dir->path().toUtf8() + " (" + folderAsFileReason() + ")");

    QVERIFY(!archive.load(QString()));
    QCOMPARE(archive.errorString(), QStringLiteral("File not found: "));

    // A later load replaces everything an earlier one left.
    QVERIFY(writeFile(path(QStringLiteral("x.ini")), ArchiveBytes::example()));
    QVERIFY(archive.load(path(QStringLiteral("x.ini"))));
    QCOMPARE(archive.errorString(), QString());
    // A failed load does not keep the archive read just before: its entries and its path are gone
    // afterwards.
    QVERIFY(!archive.load(path(QStringLiteral("missing.ini"))));
    QCOMPARE(archive.entryCount(), 0);
    QCOMPARE(archive.filePath(), QString());
}

// A large file is read in parts by a few threads; the parts must join up exactly.
void TestCoalescedFile::largeFileReadsWhole()
{
    QList<QPair<QByteArray, QByteArray>> entries;
    // Five contents of 9 MiB, each 12345 bytes longer than the one before, come to 47309370 bytes
    // and so exceed the 32 MiB checked below.
    for (int i = 0; i < 5; ++i) {
        QByteArray content(qsizetype(9 << 20) + i * 12345, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, and 251 is prime, so data displaced by a power of
        // two does not match. Adding i makes the entries differ from one another.
        for (qsizetype j = 0; j < content.size(); ++j)
            content[j] = char((j * 31 + i) % 251);
        entries.append({"..\\..\\Game\\Big" + QByteArray::number(i) + ".int", content});
    }
    const QByteArray bytes = ArchiveBytes::archive(entries);
    // Guards the test itself: with smaller contents it could pass without reading a file of the
    // size it is about.
    QVERIFY(bytes.size() > (32 << 20));
    QVERIFY(writeFile(path(QStringLiteral("big.bin")), bytes));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("big.bin"))));
    QCOMPARE(archive.entryCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(archive.entryAt(i)->name.toLatin1(), entries.at(i).first);
        QVERIFY(archive.entryAt(i)->content.bytes() == entries.at(i).second);
    }
}

void TestCoalescedFile::boundedCostOfBogusLengths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entryCount");
    // Counts beyond 2^20 entries are no reading of a damaged file: read as nothing at all.
    QTest::newRow("huge count") << int32(0x7fffffff) + entry("..\\A.ini", "x=1") << 0;
    QTest::newRow("count with top bit") << int32(-2) + entry("..\\A.ini", "x=1") << 0;
    // The second entry claims 2147483647 bytes of content where three follow, so only the first
    // one counts. Reserving memory by that length would ask for 2 GiB.
    QTest::newRow("huge content length") << int32(4) + entry("..\\A.ini", "x=1") + int32(9) + "..\\A.ini" + '\0'
                                                + int32(0x7fffffff) + "x=1" << 1;
}

// The same files under an address-space limit are the tool-level proof (tst_listinfo); here
// the parse must simply yield what the bytes hold.
void TestCoalescedFile::boundedCostOfBogusLengths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entryCount);
    CoalescedFile archive;
    QCOMPARE(archive.loadFromData(bytes), entryCount > 0);
    QCOMPARE(archive.entryCount(), entryCount);
}

// Saving builds the count, the lengths and the terminators anew from the entries. Damage in the
// input is therefore not carried over, while the bytes of names and contents are.
void TestCoalescedFile::saveWritesTheFormat_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("example") << ArchiveBytes::example() << ArchiveBytes::example();
    QTest::newRow("empty archive") << int32(0) << int32(0);
    // The expected bytes are spelled out and do not rest on the helper that builds the input:
    // count 2, length 9, eight characters and a zero, then length 1 and the terminator alone.
    QTest::newRow("empty content") << int32(2) + entry("..\\E.ini", "") << QByteArray::fromHex("00000002000000092E2E5C452E696E69000000000100");
    QTest::newRow("missing terminator restored") << int32(2) + entry("..\\A.ini", "x=1").chopped(1)
                                                 << ArchiveBytes::example();
    // The count of 4 becomes 2, because one entry was read, and the two bytes behind that entry
    // are gone.
    QTest::newRow("stray bytes dropped") << int32(4) + entry("..\\A.ini", "x=1") + "\x01\x02" << ArchiveBytes::example();
    QTest::newRow("8-bit name kept") << int32(2) + entry("..\\\xE9\xFF.ini", "x") << int32(2) + entry("..\\\xE9\xFF.ini", "x");
    QTest::newRow("utf-8 bytes kept") << int32(2) + entry("..\\\xF0\x9F\x98\x80.ini", "x")
                                      << int32(2) + entry("..\\\xF0\x9F\x98\x80.ini", "x");
    QTest::newRow("1023-byte name") << int32(2) + entry(QByteArray(1023, 'n'), "x") << int32(2) + entry(QByteArray(1023, 'n'), "x");
}

void TestCoalescedFile::saveWritesTheFormat()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, saved);
    QVERIFY(writeFile(path(QStringLiteral("in.bin")), input));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("in.bin"))));
    QVERIFY(archive.save(path(QStringLiteral("out.bin"))));
    QCOMPARE(readFile(path(QStringLiteral("out.bin"))), saved);
    // The listing also shows that a finished save leaves no temporary file beside its output.
    QCOMPARE(listTree(m_dir->path()), (QStringList{QStringLiteral("in.bin"), QStringLiteral("out.bin")}));
}

void TestCoalescedFile::lookups()
{
    CoalescedFile archive;
    // The first and last names differ only in case and still make two entries; loading does not
    // merge them, and indexes follow the order in the archive.
    QVERIFY(archive.loadFromData(ArchiveBytes::archive({{"..\\A.ini", "first"}, {"..\\B.int", "b"}, {"..\\a.INI", "second"}})));
    QCOMPARE(archive.entryCount(), 3);
    // Only contents are counted, without names and terminators: 5 + 1 + 6 = 12.
    QCOMPARE(archive.totalSize(), qint64(12));
    QCOMPARE(archive.entryAt(2)->content.bytes(), QByteArray("second"));
    // An index outside the list gives nothing, so a caller has to test the result before using it.
    QVERIFY(!archive.entryAt(-1));
    QVERIFY(!archive.entryAt(3));

    archive.clear();
    QCOMPARE(archive.entryCount(), 0);
    QCOMPARE(archive.filePath(), QString());
}

// Entries share the loaded buffer; they must stay valid and independent whatever happens to it.
void TestCoalescedFile::entriesOwnTheirBytes()
{
    CoalescedFile archive;
    {
        // The block ends the life of this array, so what the entries hold afterwards cannot depend
        // on the caller keeping it.
        const QByteArray bytes = ArchiveBytes::archive({{"..\\A.ini", "x=1"}, {"..\\B.ini", "y=2"}});
        QVERIFY(archive.loadFromData(bytes));
    }
    QList<CoalescedEntry> copy = archive.entries();
    // Writing to this array detaches it from the shared bytes, which is why the archive still has
    // x=1 after the copy was changed.
    QByteArray changed = copy[0].content.bytes();
    changed[0] = 'z';
    copy[0].content = changed;
    QCOMPARE(archive.entryAt(0)->content.bytes(), QByteArray("x=1"));
    // From here on the copied entries alone keep the loaded bytes alive.
    archive.clear();
    QCOMPARE(copy.at(0).content.bytes(), QByteArray("z=1"));
    QCOMPARE(copy.at(1).content.bytes(), QByteArray("y=2"));

    QByteArray raw = ArchiveBytes::example();
    // fromRawData() makes an array that points at the memory of raw without owning it. If the
    // loader merely shared it, as it can an ordinary array, the entry would read qqq after the
    // fill, so the loader must hold bytes of its own.
    QVERIFY(archive.loadFromData(QByteArray::fromRawData(raw.constData(), raw.size())));
    raw.fill('q');
    QCOMPARE(archive.entryAt(0)->content.bytes(), QByteArray("x=1"));
}

void TestCoalescedFile::failedSaveLeavesOldFile()
{
    QVERIFY(writeFile(path(QStringLiteral("big.bin")),
                      ArchiveBytes::archive({{"..\\Big.ini", QByteArray(200000, 'b')}})));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("big.bin"))));
    const QByteArray old = "old archive";
    QVERIFY(writeFile(path(QStringLiteral("target.ini")), old));
    {
#ifdef Q_OS_WIN
        // No file size limit there, and wine cannot fill a disk: the save fails instead where it
        // would replace a file that is held open.
        ScopedFileHold cause(path(QStringLiteral("target.ini")));
        QVERIFY(cause.isHeld());
#else
        // The content of 200000 bytes is twice this limit, so it is the writing that fails and not
        // the opening of the target.
        ScopedFileSizeLimit cause(100000);
#endif
        QVERIFY(!archive.save(path(QStringLiteral("target.ini"))));
    }
    // The hold or the limit ended with the block above, before anything is read back. The old
    // bytes must be intact, and the listing below must show no leftover temporary.
    QCOMPARE(readFile(path(QStringLiteral("target.ini"))), old);
    QCOMPARE(listTree(m_dir->path()), (QStringList{QStringLiteral("big.bin"), QStringLiteral("target.ini")}));
}

void TestCoalescedFile::saveRefusesNamesItCannotStore_data()
{
    QTest::addColumn<QString>("name");
    // U+0100 is the first character that does not fit into the one byte a name has for each
    // character.
    QTest::newRow("above U+00FF") << QStringLiteral("..\\\u0100ber.deu");
    QTest::newRow("outside the basic plane") << QStringLiteral("..\\\U0001F600.ini");
    // With its terminator this name has the length 1025, at which the reader stops, so 1023
    // characters are the most that can be saved and read back.
    QTest::newRow("1024 characters") << QString(1024, u'n');
}

// What the flat layouts cannot hold is refused before anything is written, not stored as "?"
// or as a name the reader would stop at.
void TestCoalescedFile::saveRefusesNamesItCannotStore()
{
    QFETCH(QString, name);
    CoalescedFile archive;
    // The entry that can be stored comes first, so a save that checked each name only on reaching
    // it would already have begun its output.
    archive.appendEntry({QStringLiteral("..\\a.ini"), QByteArray("a")});
    archive.appendEntry({name, QByteArray("b")});
    const QString target = path(QStringLiteral("out.bin"));
    QVERIFY(!archive.save(target));
    QCOMPARE(archive.errorString(), QLatin1String("Entry name cannot be stored: ") + name);
    QVERIFY(!QFileInfo::exists(target));
}

void TestCoalescedFile::saveRefusesUnwritableTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("a directory") << "dir";
    QTest::newRow("through a plain file") << "file.ini/x.ini";
    QTest::newRow("missing parent") << "missing/x.ini";
    QTest::newRow("empty path") << "";
}

void TestCoalescedFile::saveRefusesUnwritableTargets()
{
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("dir")));
    QVERIFY(writeFile(path(QStringLiteral("file.ini")), "keep"));
    CoalescedFile archive;
    // path() would place the empty name in the test folder, so it is passed on as it is.
    QVERIFY(!archive.save(target.isEmpty() ? target : path(target)));
    QVERIFY(!archive.errorString().isEmpty());
    QCOMPARE(readFile(path(QStringLiteral("file.ini"))), QByteArray("keep"));
    // Folders are listed with a slash at the end. The absence of missing/ shows that save() does
    // not create parent folders.
    QCOMPARE(listTree(m_dir->path()), (QStringList{QStringLiteral("dir/"), QStringLiteral("file.ini")}));
}

// The saved column is the result of a plain save, the changed column the result after entry 2 was
// replaced. A save keeps the byte order that was read, so the little-endian rows expect
// little-endian output.
void TestCoalescedFile::entriesStayInTheArchive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("changed");
    // The test relies on these positions: entry 2 is the large one that it extracts and later
    // replaces.
    const QList<QPair<QByteArray, QByteArray>> entries = {
        {"..\\A.ini", "x=1"}, {"..\\..\\Game\\Empty.ini", ""}, {"..\\B.int", QByteArray(300000, 'b')}, {"..\\C.ini", "c=3"}};
    QList<QPair<QByteArray, QByteArray>> withChange = entries;
    withChange[2].second = "changed";
    const QByteArray big = ArchiveBytes::archive(entries);
    const QByteArray little = ArchiveBytes::archive(entries, ArchiveBytes::Order::Little);
    // A big-endian file is read without its terminators; written, it gets them as 0x00, so its
    // entries are copied one by one rather than in one run.
    QByteArray oddTerminators = big;
    // Index 16 is the terminator of the first name: 4 bytes of count, 4 of length and 8 characters
    // come before it.
    oddTerminators[4 + 4 + 8] = 'n';
    // The last byte of the archive is the terminator of the content c=3.
    oddTerminators[oddTerminators.size() - 1] = 'c';
    QByteArray cutTerminator = big;
    cutTerminator.chop(1);
    // Each archive is tried twice: with 0 the kernel copy is left alone, with EXDEV it is refused,
    // and the output has to be the same.
    for (int refusal : {0, EXDEV}) {
        const QByteArray how = refusal ? ", copy refused" : "";
        QTest::newRow("big-endian" + how) << big << refusal << big << ArchiveBytes::archive(withChange);
        QTest::newRow("little-endian" + how) << little << refusal << little
                                             << ArchiveBytes::archive(withChange, ArchiveBytes::Order::Little);
        QTest::newRow("big-endian, terminators not 0x00" + how) << oddTerminators << refusal << big
                                                                << ArchiveBytes::archive(withChange);
        QTest::newRow("big-endian, last terminator cut" + how) << cutTerminator << refusal << big
                                                               << ArchiveBytes::archive(withChange);
    }
}

// Unpack, extract and save copy the entries' bytes from the archive, in the kernel or through a
// buffer where it refuses, and give what they gave from the archive in memory.
void TestCoalescedFile::entriesStayInTheArchive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, refusal);
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, changed);
    // Must outlive the copies below, so that every save, extract and unpack in this run meets the
    // same refusal.
    ScopedKernelCopyRefusal refused(refusal);
    QVERIFY(writeFile(path(QStringLiteral("in.ini")), bytes));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("in.ini"))));
    // The same bytes loaded from memory serve as the reference for what the file on disk must
    // yield.
    CoalescedFile inMemory;
    QVERIFY(inMemory.loadFromData(bytes));
    QCOMPARE(describe(archive.entries()), describe(inMemory.entries()));
    QCOMPARE(archive.byteOrder(), inMemory.byteOrder());
    // Neither a missing last terminator nor another byte in place of a terminator counts as
    // damage.
    QVERIFY(!archive.isDamaged());

    QVERIFY(archive.save(path(QStringLiteral("saved.ini"))));
    QCOMPARE(readFile(path(QStringLiteral("saved.ini"))), saved);
    QVERIFY(archive.saveEntry(*archive.entryAt(2), path(QStringLiteral("entry.int"))));
    QCOMPARE(readFile(path(QStringLiteral("entry.int"))), QByteArray(300000, 'b'));
    CoalescedFile::DirectorySummary summary;
    QStringList problems;
    // Leading steps are dropped when a name becomes a path, so ..\..\Game\Empty.ini is written as
    // out/Game/Empty.ini.
    QVERIFY(archive.saveToDirectory(path(QStringLiteral("out")), [&problems](const QString &message) { problems.append(message); },
                                    &summary));
    QCOMPARE(problems, QStringList());
    QCOMPARE(summary.fileCount, 4);
    QCOMPARE(readFile(path(QStringLiteral("out/B.int"))), QByteArray(300000, 'b'));
    QCOMPARE(readFile(path(QStringLiteral("out/C.ini"))), QByteArray("c=3"));
    QCOMPARE(readFile(path(QStringLiteral("out/Game/Empty.ini"))), QByteArray(""));

    // The entries around a changed one are still copied; the changed one comes from memory.
    archive.setEntryContent(2, EntryContent(QByteArray("changed")));
    QVERIFY(archive.save(path(QStringLiteral("changed.ini"))));
    QCOMPARE(readFile(path(QStringLiteral("changed.ini"))), changed);
    // Saved over the archive it was read from, as set and apply do by default.
    QVERIFY(archive.save(path(QStringLiteral("in.ini"))));
    // One save both reads this file and replaces it, so the old bytes must stay readable until the
    // new archive is complete.
    QCOMPARE(readFile(path(QStringLiteral("in.ini"))), changed);
}

void TestCoalescedFile::archiveShorterThanItsHeadersFails_data()
{
    QTest::addColumn<int>("refusal");
    QTest::newRow("copy in the kernel") << 0;
    QTest::newRow("copy refused") << EXDEV;
}

// An archive changed on disk after its headers were read (cut shorter than they say) is an error,
// never a short file: unpack fails and writes no file, a save and an extract leave the old output
// as it was and no temporary.
void TestCoalescedFile::archiveShorterThanItsHeadersFails()
{
#ifndef Q_OS_UNIX
    QSKIP("the archive is read whole on this system");
#else
    QFETCH(int, refusal);
    ScopedKernelCopyRefusal refused(refusal);
    const QByteArray bytes = ArchiveBytes::archive({{"..\\A.ini", "x=1"}, {"..\\B.int", QByteArray(300000, 'b')}});
    QVERIFY(writeFile(path(QStringLiteral("in.ini")), bytes));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("in.ini"))));
    QFile file(path(QStringLiteral("in.ini")));
    // The first entry lies in the first 25 bytes and survives the cut. The content of the second
    // starts at byte 42 and should run for 300000 bytes, so it now ends too early.
    QVERIFY(file.resize(1000));
    QVERIFY(writeFile(path(QStringLiteral("old.ini")), "old"));
    const QString changed = QStringLiteral("File changed while it was read: %1").arg(path(QStringLiteral("in.ini")));

    QVERIFY(!archive.save(path(QStringLiteral("old.ini"))));
    QCOMPARE(archive.errorString(), changed);
    // Entry 1 is the one that was cut, so its bytes cannot be delivered in full.
    QVERIFY(!archive.saveEntry(*archive.entryAt(1), path(QStringLiteral("old.ini"))));
    QCOMPARE(archive.errorString(), changed);
    QCOMPARE(readFile(path(QStringLiteral("old.ini"))), QByteArray("old"));

    // Even unseen by the reads before, the change is found before the unpack writes a file.
    ReadChange::forgetChanges();
    CoalescedFile::DirectorySummary summary;
    QStringList problems;
    QVERIFY(!archive.saveToDirectory(path(QStringLiteral("out")), [&problems](const QString &message) { problems.append(message); },
                                     &summary));
    QCOMPARE(archive.errorString(), changed);
    // The change is no problem of a single entry: it ends the unpack and is reported by
    // errorString(), not through the callback.
    QCOMPARE(problems, QStringList());
    // The output folder is made but stays empty. Even A.ini is missing, although its bytes are
    // still in the archive, because the check comes before the first entry is written.
    QCOMPARE(listTree(m_dir->path()), (QStringList{"in.ini", "old.ini", "out/"}));
#endif
}

void TestCoalescedFile::unpackOntoTheArchiveItself_data()
{
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<int>("order");
    // The PC games' files are copied from; a little-endian file whose names take no steps is read
    // whole first.
    QTest::newRow("copied from the archive") << QByteArray("..\\") << int(ArchiveBytes::Order::Big);
    QTest::newRow("read into memory") << QByteArray() << int(ArchiveBytes::Order::Little);
}

// An archive unpacked into its own folder, with entries whose file is the archive: they are
// skipped, the archive stays as it was, and every other entry is written.
void TestCoalescedFile::unpackOntoTheArchiveItself()
{
    QFETCH(QByteArray, steps);
    QFETCH(int, order);
    // Two entries carry the archive's own file name. One stands before B.int, so B.int can only
    // come out right if the first of them was skipped without touching the archive.
    const QByteArray bytes = ArchiveBytes::archive({{steps + "A.ini", "x=1"},
                                                    {steps + "in.ini", "replaced"},
                                                    {steps + "B.int", QByteArray(300000, 'b')},
                                                    {steps + "in.ini", "again"}},
                                                   ArchiveBytes::Order(order));
    QVERIFY(writeFile(path(QStringLiteral("in.ini")), bytes));
    CoalescedFile archive;
    QVERIFY(archive.load(path(QStringLiteral("in.ini"))));
    CoalescedFile::DirectorySummary summary;
    QStringList problems;
    // Skipped entries do not make the unpack fail; they show only in the messages and in
    // skippedCount.
    QVERIFY(archive.saveToDirectory(m_dir->path(), [&problems](const QString &message) { problems.append(message); }, &summary));
    const QString refused = QStringLiteral("Output is an input: ") + QDir(m_dir->path()).filePath(QStringLiteral("in.ini"));
    // The same message is expected twice, once for each entry that would have been written over
    // the archive.
    QCOMPARE(problems, (QStringList{refused, refused}));
    QCOMPARE(summary.fileCount, 2);
    QCOMPARE(summary.skippedCount, 2);
    // Neither replaced nor again may have reached the archive.
    QCOMPARE(readFile(path(QStringLiteral("in.ini"))), bytes);
    QCOMPARE(readFile(path(QStringLiteral("B.int"))), QByteArray(300000, 'b'));
    QCOMPARE(readFile(path(QStringLiteral("A.ini"))), QByteArray("x=1"));
}

QTEST_GUILESS_MAIN(TestCoalescedFile)
#include "tst_coalescedfile.moc"
