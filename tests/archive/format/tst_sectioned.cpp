/*
 * Drives the sectioned archive code from bytes to text and back: archives are parsed into
 * SectionedFile lists and written again, the lists are rendered as INI text and parsed again, and
 * a layout marker carries what the text cannot, the byte order and the string kinds. Expected
 * values come from literals or from the SectionedBytes helpers, so that the reader and the writer
 * are not checked against each other alone. packed() joins the stages in the order they need:
 * marker, texts, kinds, bytes. The last part checks the XOR scrambling of flat entries against a
 * second implementation built here.
 */
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/folder/layoutmarker.h"
#include "archive/format/obfuscation.h"
#include "archive/format/sectionedformat.h"
#include "common/sectionedbytes.h"

#include <QTest>

#include <limits>

using ArchiveBytes::int32;
using SectionedBytes::Order;
using SectionedBytes::empty;
using SectionedBytes::narrow;
using SectionedBytes::pair;
using SectionedBytes::wide;

// QTest moves column values through Qt's meta types, so a type used in addColumn and QFETCH has to
// be known there. A QList of a declared type needs no declaration of its own.
Q_DECLARE_METATYPE(SectionedFile)
Q_DECLARE_METATYPE(SectionedSection)
Q_DECLARE_METATYPE(ByteOrder)

namespace {

// The sample builders take an Order and the code under test takes a ByteOrder. Loops run over
// Order and convert here, so the bytes of a row and the order it is read in cannot drift apart.
ByteOrder byteOrder(Order order)
{
    return order == Order::Big ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
}

const char *orderTag(Order order)
{
    return order == Order::Big ? "big-endian" : "little-endian";
}

QString kindName(StringKind kind)
{
    return kind == StringKind::Empty ? QStringLiteral("Empty") : kind == StringKind::Narrow ? QStringLiteral("Narrow") : QStringLiteral("Wide");
}

// Replaces each code unit outside printable ASCII by its four hex digits, so that a failure
// message shows controls and lone surrogates which a console would drop or change. A line feed
// becomes <000a>. It goes by code unit, not by character, so U+1F600 becomes <d83d><de00>.
QString visible(const QString &text)
{
    QString out;
    for (QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() > 0x7e ? QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QChar(u'0')) : QString(c);
    return out;
}

// Returns an empty string when both are equal, else a message that starts with the place. The
// texts are compared first, as a kind matters only once the text is right. Callers that compare
// against parsed INI text pass false for kinds, because the text has no way to say how a string
// was stored. A null and an empty QString count as the same text.
QString stringDifference(const QString &where, const SectionedString &actual, const SectionedString &expected, bool kinds)
{
    if (actual.text != expected.text)
        return QStringLiteral("%1: \"%2\" instead of \"%3\"").arg(where, visible(actual.text), visible(expected.text));
    if (kinds && actual.kind != expected.kind)
        return QStringLiteral("%1: %2 instead of %3").arg(where, kindName(actual.kind), kindName(expected.kind));
    return QString();
}

// The first place where two lists of sections differ, or an empty string.
QString sectionsDifference(const QString &where, const QList<SectionedSection> &actual,
                           const QList<SectionedSection> &expected, bool kinds = true)
{
    // The sizes must agree before the loop, which runs over the actual list and uses the same
    // index in the expected one. The pair counts below are checked for the same reason.
    if (actual.size() != expected.size())
        return QStringLiteral("%1: %2 sections instead of %3").arg(where).arg(actual.size()).arg(expected.size());
    for (int s = 0; s < actual.size(); ++s) {
        const QString at = QStringLiteral("%1 section %2").arg(where).arg(s);
        QString difference = stringDifference(at, actual[s].name, expected[s].name, kinds);
        if (!difference.isEmpty())
            return difference;
        if (actual[s].pairs.size() != expected[s].pairs.size())
            return QStringLiteral("%1: %2 pairs instead of %3").arg(at).arg(actual[s].pairs.size()).arg(expected[s].pairs.size());
        for (int p = 0; p < actual[s].pairs.size(); ++p) {
            difference = stringDifference(QStringLiteral("%1 key %2").arg(at).arg(p), actual[s].pairs[p].key,
                                          expected[s].pairs[p].key, kinds);
            // The value is compared only if the key matched, so that the message names the first
            // difference in file order.
            if (difference.isEmpty())
                difference = stringDifference(QStringLiteral("%1 value %2").arg(at).arg(p), actual[s].pairs[p].value,
                                              expected[s].pairs[p].value, kinds);
            if (!difference.isEmpty())
                return difference;
        }
    }
    return QString();
}

// Compares kinds as well as texts, so it suits lists that come from bytes or have been through
// applyKinds. Tests compare its result with an empty QString, and a failure then prints the file,
// section and pair where the lists part.
QString filesDifference(const QList<SectionedFile> &actual, const QList<SectionedFile> &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("%1 files instead of %2").arg(actual.size()).arg(expected.size());
    for (int f = 0; f < actual.size(); ++f) {
        const QString at = QStringLiteral("file %1").arg(f);
        QString difference = stringDifference(at + QStringLiteral(" name"), actual[f].name, expected[f].name, true);
        if (difference.isEmpty())
            difference = sectionsDifference(at, actual[f].sections, expected[f].sections);
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}

// Collects what the writer hands to its sink into one array. An empty result means that the writer
// refused, since even an archive without files has the four bytes of its count. Callers that must
// tell a refusal for certain pass ok.
QByteArray written(const QList<SectionedFile> &files, ByteOrder order, bool *ok = nullptr)
{
    QByteArray bytes;
    // The sink may be called many times, so each block is appended to the ones before it. It
    // always returns true: a false result therefore comes from the writer and not from the sink.
    const bool result = SectionedFormat::write(files, order, [&bytes](const char *data, qint64 size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    if (ok)
        *ok = result;
    return result ? bytes : QByteArray();
}

// UTF-16LE bytes of text, built here without the code under test.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        // The low byte goes first, so U+65E5 becomes E5 65. A character outside the basic plane is
        // two code units and takes four bytes. No byte-order mark is added; callers that want one
        // put FF FE in front.
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// The reverse of utf16le. A byte-order mark is not removed but becomes a first character U+FEFF,
// which callers expect, skip with mid(1) or leave in place for writing back. An odd last byte is
// dropped.
QString fromUtf16le(const QByteArray &bytes)
{
    QString text;
    // The casts to uchar matter where char is signed: a low byte E9 would otherwise be extended to
    // a negative int, and its upper ones would overwrite the high byte.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return text;
}

// A caller that passes ok judges the failure itself. Without ok a failure is only logged, and the
// test then fails on the sections it gets back, with the line and the reason in the log.
QList<SectionedSection> parsedText(const QByteArray &text, bool *ok = nullptr)
{
    QList<SectionedSection> sections;
    int line = 0;
    QString error;
    const bool result = IniText::parse(text, &sections, &line, &error);
    if (ok)
        *ok = result;
    else if (!result)
        qWarning("unexpected parse error, line %d: %s", line, qPrintable(error));
    return sections;
}

// Kinds as text parsing gives them: Wide when non-empty, Empty when empty.
SectionedString provisional(const QString &text)
{
    return text.isEmpty() ? empty() : wide(text);
}

// Takes the list by value, so the caller keeps its original for comparing. This puts sections into
// the state that parsed text has, before applyKinds. The name of the file is not part of its
// sections, and callers reset it themselves.
QList<SectionedSection> provisionalSections(QList<SectionedSection> sections)
{
    for (SectionedSection &section : sections) {
        section.name = provisional(section.name.text);
        for (SectionedPair &p : section.pairs) {
            p.key = provisional(p.key.text);
            p.value = provisional(p.value.text);
        }
    }
    return sections;
}

// What pack does with what unpack wrote: the text of every file, the names from the order file
// and the marker.
QByteArray packed(const QList<QByteArray> &texts, const QList<QString> &names, const QByteArray &marker, bool *ok)
{
    *ok = false;
    // The marker comes first because it holds the byte order and the kinds. The result flag is
    // false from the start and only written() can set it, so each early return below counts as a
    // failure.
    ArchiveLayout parsedMarker;
    QString error;
    if (!LayoutMarker::parse(marker, &parsedMarker, &error)) {
        qWarning("marker: %s", qPrintable(error));
        return QByteArray();
    }
    QList<SectionedFile> files;
    for (int f = 0; f < texts.size(); ++f) {
        SectionedFile file;
        // Texts and names belong together by index, so there must be a name for each text, in
        // archive order. The name is not in the text itself and would be lost without this list.
        file.name = provisional(names[f]);
        bool parsed = false;
        file.sections = parsedText(texts[f], &parsed);
        if (!parsed)
            return QByteArray();
        files.append(file);
    }
    // Kinds can be applied only when the list is complete, as an exception names its file by
    // position. It has to happen before writing, because the kind decides the bytes: U+00E9 is E9
    // as a narrow string and E9 00 as a wide one.
    SectionedFormat::applyKinds(parsedMarker.kinds, &files);
    return written(files, parsedMarker.byteOrder, ok);
}

// Builds one file with one section and takes the strings two at a time as key and value. With an
// odd count the last string becomes a key with the wide value "v", so a single string can be
// tested without inventing its partner. The name and the section name add two non-empty wide
// strings, which count when kinds are collected.
SectionedFile fileOfStrings(const QList<SectionedString> &strings)
{
    SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {SectionedSection{wide(QStringLiteral("S")), {}}}};
    for (int i = 0; i + 1 < strings.size(); i += 2)
        file.sections[0].pairs.append(pair(strings[i], strings[i + 1]));
    if (strings.size() % 2 == 1)
        file.sections[0].pairs.append(pair(strings.last(), wide(QStringLiteral("v"))));
    return file;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data is not a
// test but fills the table of the slot it is named after, which then runs once per row. The class
// has no members, so no test depends on another having run before it.
class TestSectioned : public QObject
{
    Q_OBJECT

private slots:
    void parseValid_data();
    void parseValid();
    void everyPrefixIsRefused();
    void malformed_data();
    void malformed();
    void writeRefuses_data();
    void writeRefuses();
    void writeReportsSinkFailure();

    void renderExact();
    void renderWithoutSections();
    void escapes_data();
    void escapes();
    void textRoundTrip_data();
    void textRoundTrip();
    void textSurvivesUtf8Editor();
    void parseText_data();
    void parseText();
    void encodings_data();
    void encodings();
    void parseErrors_data();
    void parseErrors();

    void usualKinds_data();
    void usualKinds();
    void markerExact();
    void markerObfuscatedExact();
    void markerRoundTrip();
    void markerTolerance();
    void markerErrors_data();
    void markerErrors();
    void applyKinds_data();
    void applyKinds();

    void fullRoundTrip_data();
    void fullRoundTrip();
    void editedValueChangesOnlyIt();
    void longStrings();
    void gameShape();

    void obfuscationKey();
    void obfuscationKnownAnswer();
    void obfuscationInvolution_data();
    void obfuscationInvolution();
};

// --- the binary layout -------------------------------------------------------------------

void TestSectioned::parseValid_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<QList<SectionedFile>>("expected");

    // The game-shaped row is asked for in a small size here, since it is built for both byte
    // orders and compared string by string. The large sizes are left to fullRoundTrip.
    SectionedBytes::Shape small;
    small.fileCount = 24;
    small.sectionCount = 40;
    small.pairCount = 300;
    for (Order order : {Order::Big, Order::Little}) {
        const auto row = [&](const char *tag, const QList<SectionedFile> &files) {
            QTest::addRow("%s, %s", tag, orderTag(order)) << SectionedBytes::archive(files, order) << byteOrder(order) << files;
        };
        row("no files", {});
        row("one file without sections", {SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}}});
        row("empty section", {SectionedFile{wide(QStringLiteral("a")), {SectionedSection{wide(QStringLiteral("S")), {}}}}});
        // An empty string can be stored in three ways: as a length of zero with nothing after it,
        // as a narrow string of just a terminator (length 1), or as a wide one (length -1). All
        // three have the same text, so only the kind tells them apart.
        row("the three empty forms", {SectionedFile{empty(), {SectionedSection{narrow(QString()), {pair(wide(QString()), empty())}}}}});
        // The stored length decides where a string ends, not the first NUL. A reader that stopped
        // at a NUL would turn "a", NUL, "b" into "a". QStringLiteral keeps such characters because
        // it takes the size of the literal.
        row("NUL inside strings", {SectionedFile{narrow(QStringLiteral("a\0b")), {SectionedSection{wide(QStringLiteral("\0")), {pair(narrow(QStringLiteral("\0\0")), wide(QStringLiteral("x\0")))}}}}});
        row("hazards", SectionedBytes::hazardFiles());
        row("game shape", SectionedBytes::gameFiles(small));
    }
    // Code units are little-endian even where the integers are big-endian.
    QTest::newRow("wide text in a big-endian file")
        << QByteArray::fromHex("00000001" "FFFFFFFE" "41000000" "00000000") << ByteOrder::BigEndian
        << QList<SectionedFile>{SectionedFile{wide(QStringLiteral("A")), {}}};
    // Read in order: one file, a length of 2, E9 with its terminator, and no sections. A positive
    // length counts bytes with the terminator, one per character. In the row above the length is
    // -2: the minus sign marks UTF-16, and the 2 counts the code units 41 00 and 00 00.
    QTest::newRow("narrow text in a little-endian file")
        << QByteArray::fromHex("01000000" "02000000" "E900" "00000000") << ByteOrder::LittleEndian
        << QList<SectionedFile>{SectionedFile{narrow(QStringLiteral("\u00e9")), {}}};
}

void TestSectioned::parseValid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);
    QFETCH(QList<SectionedFile>, expected);

    QList<SectionedFile> files;
    QVERIFY(SectionedFormat::parse(bytes, order, &files));
    QCOMPARE(filesDifference(files, expected), QString());
    // Writing the parsed list must give the same bytes again. This holds only if the parser keeps
    // the kind of each string, even of an empty one, and the order of files, sections and pairs.
    QCOMPARE(written(files, order), bytes);
}

void TestSectioned::everyPrefixIsRefused()
{
    for (Order order : {Order::Big, Order::Little}) {
        const QByteArray bytes = SectionedBytes::archive(SectionedBytes::hazardFiles(), order);
        for (qsizetype size = 0; size < bytes.size(); ++size) {
            // The list starts with one file in it, so that finding it empty afterwards proves that
            // a failed parse cleared it. With an empty list to begin with, the check below would
            // show nothing.
            QList<SectionedFile> files{SectionedFile()};
            if (SectionedFormat::parse(bytes.left(size), byteOrder(order), &files))
                QFAIL(qPrintable(QStringLiteral("a prefix of %1 bytes was accepted").arg(size)));
            QVERIFY(files.isEmpty());
        }
    }
}

void TestSectioned::malformed_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");

    for (Order o : {Order::Big, Order::Little}) {
        const auto i = [o](qint64 value) { return int32(value, o); };
        const QByteArray name = SectionedBytes::string(wide(QStringLiteral("a.ini")), o);
        const QByteArray key = SectionedBytes::string(wide(QStringLiteral("k")), o);
        // The pattern that many rows damage in one place: one file "a.ini" with one section "k"
        // that holds one pair, "k" and "k". Its first four bytes are the file count, so
        // valid.mid(4) is the archive without its count, ready for another one.
        const QByteArray valid = i(1) + name + i(1) + key + i(1) + key + key;
        // -2^31 has no positive counterpart in 32 bits, so a reader that turns its sign around in
        // a 32-bit integer overflows. It is tried as a file count, a length, a section count and a
        // pair count.
        const qint64 min = std::numeric_limits<qint32>::min();
        const auto row = [&](const char *tag, const QByteArray &bytes) {
            QTest::addRow("%s, %s", tag, orderTag(o)) << bytes << byteOrder(o);
        };
        row("no bytes", QByteArray());
        row("three bytes", i(0).left(3));
        row("count promises a file", i(1));
        row("count promises two files", valid.mid(4).prepend(i(2)));
        row("negative file count", i(-1) + valid.mid(4));
        row("file count -2^31", i(min) + valid.mid(4));
        row("huge file count", i(0x7fffffff) + valid.mid(4));
        // Nothing may follow the last file, not even a zero byte. The parser has to compare its
        // end position with the size of the data and not merely read what the counts promise.
        row("trailing byte", valid + '\0');
        row("trailing bytes after no files", i(0) + "x");
        row("cut in a length", i(1) + i(-2).left(2));
        row("length -2^31", i(1) + i(min) + QByteArray(64, '\0'));
        row("narrow length beyond the data", i(1) + i(100) + "abc" + '\0' + i(0));
        row("wide length beyond the data", i(1) + i(-100) + utf16le(QStringLiteral("abc")) + QByteArray(2, '\0') + i(0));
        // A length of -(2^31-1) means 2^31-1 code units, or 2^32-2 bytes. Doubled in 32 bits this
        // wraps around to -2, which would pass a plain check against the bytes left.
        row("wide length of 2^31-1", i(1) + i(-0x7fffffff) + QByteArray(64, '\0'));
        row("narrow length of 2^31-1", i(1) + i(0x7fffffff) + QByteArray(64, '\0'));
        row("narrow terminator not zero", i(1) + i(3) + "ab" + 'c' + i(0));
        // The length 2 covers only "ab", so the last byte it counts is "b" and not a terminator. A
        // reader that looked for the next NUL instead of trusting the length would accept this
        // name.
        row("narrow length one too short", i(1) + i(2) + "ab" + '\0' + i(0));
        // The terminator here is the bytes 00 01, and in the next row 01 00. Both bytes must be
        // zero, so a check of only one of them lets one of these two rows through.
        row("wide terminator high byte not zero", i(1) + i(-2) + "A" + '\0' + '\0' + '\x01' + i(0));
        row("wide terminator low byte not zero", i(1) + i(-2) + "A" + '\0' + '\x01' + '\0' + i(0));
        // Two code units need four bytes and only three are there. Rounding down to whole code
        // units would hide the cut.
        row("wide string cut in a code unit", i(1) + i(-2) + "A" + '\0' + '\0');
        row("negative section count", i(1) + name + i(-1));
        row("section count -2^31", i(1) + name + i(min));
        row("huge section count", i(1) + name + i(0x7fffffff) + key + i(0));
        // The name and the pair count of zero make one whole section; the second one promised has
        // no bytes at all.
        row("section count one too many", i(1) + name + i(2) + key + i(0));
        row("negative pair count", i(1) + name + i(1) + key + i(-1));
        row("pair count -2^31", i(1) + name + i(1) + key + i(min));
        row("huge pair count", i(1) + name + i(1) + key + i(0x7fffffff) + key + key);
        row("pair without value", i(1) + name + i(1) + key + i(1) + key);
        // With a pair count of zero the section ends early, and the two strings of the pair are
        // left over as trailing bytes.
        row("pair count one too few", i(1) + name + i(1) + key + i(0) + key + key);
        row("last terminator missing", valid.chopped(2));
    }
    // The other integer order makes the counts absurd.
    const QByteArray big = SectionedBytes::archive(SectionedBytes::hazardFiles(), Order::Big);
    // A count of 5 is stored as 00 00 00 05 and reads as 83,886,080 in the other order, far more
    // than the data can hold.
    QTest::newRow("big-endian file read little-endian") << big << ByteOrder::LittleEndian;
    const QByteArray little = SectionedBytes::archive(SectionedBytes::hazardFiles(), Order::Little);
    QTest::newRow("little-endian file read big-endian") << little << ByteOrder::BigEndian;
    // A flat archive is no sectioned one.
    QTest::newRow("flat archive") << ArchiveBytes::example() << ByteOrder::BigEndian;
}

void TestSectioned::malformed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files{SectionedFile()};
    QVERIFY(!SectionedFormat::parse(bytes, order, &files));
    QVERIFY(files.isEmpty());
}

void TestSectioned::writeRefuses_data()
{
    QTest::addColumn<QList<SectionedFile>>("files");

    // A narrow string has one byte per character, so U+0100 is the first character that does not
    // fit. The writer must refuse it rather than store some other byte in its place.
    QTest::newRow("narrow name above U+00FF") << QList<SectionedFile>{SectionedFile{narrow(QStringLiteral("\u0100")), {}}};
    QTest::newRow("narrow value above U+00FF") << QList<SectionedFile>{fileOfStrings({narrow(QStringLiteral("k")), narrow(QStringLiteral("a\u3042"))})};
    // The empty kind stores a length of zero and no characters. Writing it for the text "x" would
    // lose the text without a sign, so it counts as an error.
    QTest::newRow("empty kind with text") << QList<SectionedFile>{fileOfStrings({SectionedString{QStringLiteral("x"), StringKind::Empty}})};
}

void TestSectioned::writeRefuses()
{
    QFETCH(QList<SectionedFile>, files);
    // Starts as true, so that the check also fails if the result is never set.
    bool ok = true;
    written(files, ByteOrder::BigEndian, &ok);
    QVERIFY(!ok);
}

void TestSectioned::writeReportsSinkFailure()
{
    // Large enough for several blocks: the failure of any one of them must show.
    const QList<SectionedFile> files = SectionedBytes::gameFiles();
    const QByteArray all = written(files, ByteOrder::LittleEndian);
    QVERIFY(all.size() > 1000000);
    // The sink refuses the block that takes the total above the limit. A limit of 0 refuses the
    // first block with any bytes in it, while all.size() - 1 accepts everything but the last one,
    // where a failure is easily missed because nothing is written after it.
    for (qint64 limit : {qint64(0), qint64(10), qint64(70000), qint64(all.size() - 1)}) {
        qint64 total = 0;
        const bool ok = SectionedFormat::write(files, ByteOrder::LittleEndian, [&](const char *, qint64 size) {
            total += size;
            return total <= limit;
        });
        QVERIFY2(!ok, qPrintable(QString::number(limit)));
    }
    // A sink that takes everything must make the same write succeed, and the sizes it is given
    // must add up to the whole archive.
    qint64 total = 0;
    QVERIFY(SectionedFormat::write(files, ByteOrder::LittleEndian, [&](const char *, qint64 size) {
        total += size;
        return true;
    }));
    QCOMPARE(total, all.size());
}

// --- the text ----------------------------------------------------------------------------

void TestSectioned::renderExact()
{
    const SectionedFile file{
        wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")),
        {SectionedSection{wide(QStringLiteral("DevilGame.DevilAIController")),
                          {pair(QStringLiteral("SightRadius"), QStringLiteral("1200.0")),
                           pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\new")),
                           pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\Maps")),
                           pair(QStringLiteral("Line"), QStringLiteral("a\nb\r\nc")),
                           pair(QStringLiteral(";Key=1"), QStringLiteral("  v;=[x] ")),
                           pair(QString(), QString())}},
         SectionedSection{wide(QStringLiteral("Empty")), {}},
         SectionedSection{narrow(QStringLiteral("Last [1]")), {pair(QStringLiteral("Tab"), QStringLiteral("\t\u65E5\\"))}}}};
    // Shows the rules of the text together. The backslash of "\new" is doubled, since \n would
    // read back as a line feed, while the one of "\Maps" stays. A key escapes a ";" at its start
    // and each "=", but a value keeps both. Repeated keys stay separate and in order, an empty
    // pair is a bare "=", and a blank line stands between sections but not after the last.
    const QString expected = QStringLiteral("[DevilGame.DevilAIController]\r\n"
                                            "SightRadius=1200.0\r\n"
                                            "Paths=..\\Content\\\\new\r\n"
                                            "Paths=..\\Content\\Maps\r\n"
                                            "Line=a\\nb\\r\\nc\r\n"
                                            "\\;Key\\=1=  v;=[x] \r\n"
                                            "=\r\n"
                                            "\r\n"
                                            "[Empty]\r\n"
                                            "\r\n"
                                            "[Last [1]]\r\n"
                                            "Tab=\t\u65E5\\\r\n");
    QCOMPARE(IniText::render(file), QByteArray("\xFF\xFE") + utf16le(expected));
}

void TestSectioned::renderWithoutSections()
{
    // Without sections only the byte-order mark is left, and it must parse back to an empty list
    // rather than to an error.
    QCOMPARE(IniText::render(SectionedFile{wide(QStringLiteral("x.ini")), {}}), QByteArray("\xFF\xFE"));
    QCOMPARE(parsedText("\xFF\xFE").size(), 0);
}

void TestSectioned::escapes_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The numbers go into the table as ints, and escapes() compares them with 0 and 1, since this
    // enum is local to the method. The order of the names here must therefore match the branches
    // there.
    enum { Section, Key, Value };
    const QChar loneHigh(char16_t(0xd800));
    // A backslash is doubled only where the character written after it would make the two an
    // escape. This keeps ordinary paths readable, and the rows from here on mark the limits of the
    // rule.
    QTest::newRow("value path with \\n") << int(Value) << QStringLiteral("..\\Content\\new") << QStringLiteral("..\\Content\\\\new");
    QTest::newRow("value path") << int(Value) << QStringLiteral("..\\Content\\Maps") << QStringLiteral("..\\Content\\Maps");
    QTest::newRow("value LF") << int(Value) << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    QTest::newRow("value CR") << int(Value) << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
    QTest::newRow("value CRLF") << int(Value) << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
    QTest::newRow("value literal backslash-n") << int(Value) << QStringLiteral("\\n") << QStringLiteral("\\\\n");
    QTest::newRow("value literal backslash-r") << int(Value) << QStringLiteral("\\r") << QStringLiteral("\\\\r");
    QTest::newRow("value lone backslash") << int(Value) << QStringLiteral("\\") << QStringLiteral("\\");
    // The first backslash is followed by another and is doubled; the second ends the value and
    // stays single. Two become three, which read back as one escaped and one plain backslash.
    QTest::newRow("value two backslashes") << int(Value) << QStringLiteral("\\\\") << QStringLiteral("\\\\\\");
    // The line feed is written as \n, which itself starts with a backslash. The one before it must
    // therefore be doubled, or the reader would pair the wrong two and find a plain "n".
    QTest::newRow("value backslash then LF") << int(Value) << QStringLiteral("\\\n") << QStringLiteral("\\\\\\n");
    QTest::newRow("value backslash then lone surrogate") << int(Value) << QStringLiteral("\\") + loneHigh << QStringLiteral("\\\\\\uD800");
    QTest::newRow("value backslash-u and four hex digits") << int(Value) << QStringLiteral("\\u0041") << QStringLiteral("\\\\u0041");
    QTest::newRow("value backslash-u and three hex digits") << int(Value) << QStringLiteral("\\u004") << QStringLiteral("\\u004");
    QTest::newRow("value backslash-u and non-hex") << int(Value) << QStringLiteral("\\u004G") << QStringLiteral("\\u004G");
    // A value may hold "=", ";" and "[" as they are, but the reader also resolves \=, \; and \[
    // inside values. A backslash in front of them has to be doubled for that reason.
    QTest::newRow("value backslash before = ; [") << int(Value) << QStringLiteral("\\=\\;\\[") << QStringLiteral("\\\\=\\\\;\\\\[");
    QTest::newRow("value backslash before ] t x") << int(Value) << QStringLiteral("\\]\\t\\x") << QStringLiteral("\\]\\t\\x");
    QTest::newRow("value = ; [ ]") << int(Value) << QStringLiteral("=x;y[z]") << QStringLiteral("=x;y[z]");
    QTest::newRow("value edge spaces and tabs") << int(Value) << QStringLiteral(" \t x \t ") << QStringLiteral(" \t x \t ");
    QTest::newRow("value NUL") << int(Value) << QString(QChar(u'\0')) << QStringLiteral("\\u0000");
    QTest::newRow("value controls") << int(Value) << QStringLiteral("\x01\x1f\x7f") << QStringLiteral("\\u0001\\u001F\x7f");
    QTest::newRow("value lone high surrogate") << int(Value) << QString(loneHigh) << QStringLiteral("\\uD800");
    QTest::newRow("value lone low surrogate") << int(Value) << QStringLiteral("a\xdfff") << QStringLiteral("a\\uDFFF");
    QTest::newRow("value byte-order mark") << int(Value) << QStringLiteral("\xfeffx") << QStringLiteral("\\uFEFFx");
    QTest::newRow("value outside the basic plane") << int(Value) << QStringLiteral("\U0001F600\U00020BB7") << QStringLiteral("\U0001F600\U00020BB7");
    // The first "=" without a backslash ends the key, so each one inside a key is escaped. A ";"
    // or "[" matters only as the first character of the line, where it would start a comment or a
    // section; later ones stay.
    QTest::newRow("key =") << int(Key) << QStringLiteral("a=b=") << QStringLiteral("a\\=b\\=");
    QTest::newRow("key first ;") << int(Key) << QStringLiteral(";x;") << QStringLiteral("\\;x;");
    QTest::newRow("key first [") << int(Key) << QStringLiteral("[x[") << QStringLiteral("\\[x[");
    QTest::newRow("key ] and spaces") << int(Key) << QStringLiteral(" ]k ") << QStringLiteral(" ]k ");
    // The separator "=" comes right after the key. A single backslash at the end would make \= of
    // it, and the line would have no separator left.
    QTest::newRow("key ending in a backslash") << int(Key) << QStringLiteral("dir\\") << QStringLiteral("dir\\\\");
    QTest::newRow("key backslash and =") << int(Key) << QStringLiteral("\\=") << QStringLiteral("\\\\\\=");
    QTest::newRow("key LF") << int(Key) << QStringLiteral("a\n") << QStringLiteral("a\\n");
    QTest::newRow("key empty") << int(Key) << QString() << QString();
    // A section name runs from the first character of its line to the last one, so brackets inside
    // it need no escape: the whole line is [[a]=;b]]. For the same reason a backslash before the
    // closing bracket stays single, as \] is no escape.
    QTest::newRow("section ] [ = ;") << int(Section) << QStringLiteral("[a]=;b]") << QStringLiteral("[a]=;b]");
    QTest::newRow("section first ;") << int(Section) << QStringLiteral(";c") << QStringLiteral(";c");
    QTest::newRow("section ending in a backslash") << int(Section) << QStringLiteral("dir\\") << QStringLiteral("dir\\");
    QTest::newRow("section LF") << int(Section) << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    QTest::newRow("section empty") << int(Section) << QString() << QString();
}

void TestSectioned::escapes()
{
    QFETCH(int, role);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    SectionedFile file{wide(QStringLiteral("f")), {SectionedSection{wide(QStringLiteral("S")), {}}}};
    QString line;
    if (role == 0) {
        file.sections[0].name = provisional(text);
        line = u'[' + expected + u']';
    } else if (role == 1) {
        file.sections[0].pairs = {pair(provisional(text), wide(QStringLiteral("v")))};
        line = QStringLiteral("[S]\r\n") + expected + QStringLiteral("=v");
    } else {
        file.sections[0].pairs = {pair(wide(QStringLiteral("k")), provisional(text))};
        line = QStringLiteral("[S]\r\nk=") + expected;
    }
    const QByteArray rendered = IniText::render(file);
    // Both sides go through visible() so that a failure prints controls and surrogates legibly.
    // The rendered text starts with U+FEFF, and the last line ends in CRLF like the others.
    QCOMPARE(visible(fromUtf16le(rendered)), visible(QChar(0xfeff) + line + QStringLiteral("\r\n")));
    // The escaped form must also lead back to the text it came from. Kinds are left out, because
    // parsing cannot know them.
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), parsedText(rendered), file.sections, false), QString());
}

void TestSectioned::textRoundTrip_data()
{
    QTest::addColumn<SectionedFile>("file");

    const QList<SectionedFile> hazards = SectionedBytes::hazardFiles();
    for (int i = 0; i < hazards.size(); ++i)
        QTest::addRow("hazard file %d", i) << hazards[i];
    SectionedBytes::Shape shape;
    shape.fileCount = 30;
    shape.pairCount = 3000;
    const QList<SectionedFile> game = SectionedBytes::gameFiles(shape);
    for (int i = 0; i < 4; ++i)
        QTest::addRow("game file %d", i) << game[i];
    // Every code unit once, in a value, a key and a section name.
    SectionedFile every{wide(QStringLiteral("every")), {}};
    // Sixteen sections of 4096 code units each. The one from 0xD000 holds the surrogates in
    // ascending order, so nearly all of them are lone; only DBFF followed by DC00 makes a valid
    // pair, U+10FC00. This tests both the escaping and the pairing right at that border.
    for (int start = 0; start < 0x10000; start += 0x1000) {
        QString text;
        for (int unit = start; unit < start + 0x1000; ++unit)
            text += QChar(char16_t(unit));
        every.sections.append(SectionedSection{wide(text), {pair(wide(text), wide(text))}});
    }
    QTest::newRow("every code unit") << every;
}

void TestSectioned::textRoundTrip()
{
    QFETCH(SectionedFile, file);
    bool ok = false;
    const QList<SectionedSection> sections = parsedText(IniText::render(file), &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, file.sections, false), QString());
    // The kinds must be the provisional ones, Wide for text and Empty for none, whatever kinds the
    // file had before rendering. applyKinds starts from this state.
    QCOMPARE(sectionsDifference(QStringLiteral("kinds"), sections, provisionalSections(file.sections)), QString());
}

void TestSectioned::textSurvivesUtf8Editor()
{
    // An editor that saves the text as UTF-8 (with or without a BOM, LF line ends) loses nothing:
    // the text holds no lone surrogate and no character that an editor would take away.
    for (const SectionedFile &file : SectionedBytes::hazardFiles()) {
        // Drops the byte-order mark, so that the next check can demand that no other U+FEFF is in
        // the text. One inside a value has to be escaped.
        QString text = fromUtf16le(IniText::render(file)).mid(1);
        QVERIFY(!text.contains(QChar(0xfeff)));
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            QVERIFY2(c == u'\t' || c == u'\r' || c == u'\n' || c.unicode() >= 0x20, qPrintable(visible(text.mid(i, 20))));
            // A high surrogate must be followed by a low one, and a low one must follow a high
            // one. Together the two checks show that the text is valid UTF-16, which toUtf8()
            // converts without loss.
            if (c.isHighSurrogate())
                QVERIFY(i + 1 < text.size() && text[i + 1].isLowSurrogate());
            if (c.isLowSurrogate())
                QVERIFY(i > 0 && text[i - 1].isHighSurrogate());
        }
        // Changing the line ends cannot touch a value: a CR or LF that belongs to one is written
        // as \r or \n in letters, so each raw one is a line end.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const QByteArray &prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
            bool ok = false;
            const QList<SectionedSection> sections = parsedText(prefix + text.toUtf8(), &ok);
            QVERIFY(ok);
            QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, file.sections, false), QString());
        }
    }
}

void TestSectioned::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SectionedSection>>("expected");

    const auto one = [](const QString &key, const QString &value) {
        return QList<SectionedSection>{SectionedSection{wide(QStringLiteral("S")), {pair(key, value)}}};
    };
    // A backslash before a character that makes no escape is kept as a plain one. Paths typed by
    // hand therefore mostly work without doubling.
    QTest::newRow("unknown escape stays") << QStringLiteral("[S]\nk=\\x\\t\\]\\ ") << one(QStringLiteral("k"), QStringLiteral("\\x\\t\\]\\ "));
    QTest::newRow("lower-case hex") << QStringLiteral("[S]\nk=\\u00e9\\u00E9") << one(QStringLiteral("k"), QStringLiteral("\u00e9\u00e9"));
    QTest::newRow("short \\u stays") << QStringLiteral("[S]\nk=\\u12 \\u \\uzzzz") << one(QStringLiteral("k"), QStringLiteral("\\u12 \\u \\uzzzz"));
    // The two escapes are resolved one code unit at a time and join to the one character U+1F600.
    QTest::newRow("surrogate pair escapes") << QStringLiteral("[S]\nk=\\uD83D\\ude00") << one(QStringLiteral("k"), QStringLiteral("\U0001F600"));
    QTest::newRow("backslash at the end") << QStringLiteral("[S]\nk=\\") << one(QStringLiteral("k"), QStringLiteral("\\"));
    QTest::newRow("escaped = in the key") << QStringLiteral("[S]\nk\\==v") << one(QStringLiteral("k="), QStringLiteral("v"));
    // Escapes are read from left to right: the two backslashes make one, and the "=" after them is
    // a plain separator. In the row before, the single backslash belongs to the first "=", and the
    // second one separates.
    QTest::newRow("backslash before the separator") << QStringLiteral("[S]\nk\\\\=v") << one(QStringLiteral("k\\"), QStringLiteral("v"));
    QTest::newRow("key of ;") << QStringLiteral("[S]\n\\;k=v") << one(QStringLiteral(";k"), QStringLiteral("v"));
    QTest::newRow("key of [") << QStringLiteral("[S]\n\\[k]=v") << one(QStringLiteral("[k]"), QStringLiteral("v"));
    // Only the first "=" without a backslash separates. Later ones belong to the value, with or
    // without a backslash.
    QTest::newRow("= in the value") << QStringLiteral("[S]\nk=a=b\\=c") << one(QStringLiteral("k"), QStringLiteral("a=b=c"));
    QTest::newRow("edge spaces kept") << QStringLiteral("[S]\n  k  =  v  ") << one(QStringLiteral("  k  "), QStringLiteral("  v  "));
    // A CR belongs to the line end only just before the LF or, as the next row shows, at the end
    // of the text. Anywhere else it is part of the value.
    QTest::newRow("raw CR inside a line") << QStringLiteral("[S]\r\nk=a\rb\r\n") << one(QStringLiteral("k"), QStringLiteral("a\rb"));
    QTest::newRow("CR at the end of the last line") << QStringLiteral("[S]\r\nk=v\r") << one(QStringLiteral("k"), QStringLiteral("v"));
    QTest::newRow("LF line ends") << QStringLiteral("[S]\nk=v\n") << one(QStringLiteral("k"), QStringLiteral("v"));
    QTest::newRow("tab in a value") << QStringLiteral("[S]\nk=\tv\t") << one(QStringLiteral("k"), QStringLiteral("\tv\t"));
    QTest::newRow("comments and blank lines")
        << QStringLiteral("; a comment before any section\r\n\r\n[S]\r\n;k=comment\r\n \t \r\n; another\r\nk=v\r\n;\r\n")
        << one(QStringLiteral("k"), QStringLiteral("v"));
    // Comments and sections are recognised by the first character of the line alone. Blanks are
    // not skipped, because they may belong to the key.
    QTest::newRow("a blank before ; makes a key") << QStringLiteral("[S]\n ;k=v") << one(QStringLiteral(" ;k"), QStringLiteral("v"));
    QTest::newRow("a blank before [ makes a key") << QStringLiteral("[S]\n [k]=v") << one(QStringLiteral(" [k]"), QStringLiteral("v"));
    QTest::newRow("empty key and value") << QStringLiteral("[S]\n=") << one(QString(), QString());
    // A section that appears twice gives two sections, not one merged, since an archive may hold
    // it that way and must be packed the same. The name "a]b" ends at the last bracket of the
    // line, and [] is a section with an empty name.
    QTest::newRow("sections empty and repeated")
        << QStringLiteral("[]\n[S]\nk=1\nk=2\n[S]\n[a]b]\n")
        << QList<SectionedSection>{SectionedSection{empty(), {}},
                                   SectionedSection{wide(QStringLiteral("S")), {pair(QStringLiteral("k"), QStringLiteral("1")), pair(QStringLiteral("k"), QStringLiteral("2"))}},
                                   SectionedSection{wide(QStringLiteral("S")), {}},
                                   SectionedSection{wide(QStringLiteral("a]b")), {}}};
    // The first \n becomes a line feed. After "b" the doubled backslash gives one backslash, and
    // the "n" behind it is an ordinary letter.
    QTest::newRow("section name escapes") << QStringLiteral("[a\\nb\\\\n]\n") << QList<SectionedSection>{SectionedSection{wide(QStringLiteral("a\nb\\n")), {}}};
    QTest::newRow("nothing") << QString() << QList<SectionedSection>{};
    QTest::newRow("only comments") << QStringLiteral(";x\n;[S]\n") << QList<SectionedSection>{};
}

void TestSectioned::parseText()
{
    QFETCH(QString, text);
    QFETCH(QList<SectionedSection>, expected);
    bool ok = false;
    const QList<SectionedSection> sections = parsedText(text.toUtf8(), &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, expected), QString());
}

void TestSectioned::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QString text = QStringLiteral("[DevilMenu]\r\nQuit=\u30b2\u30fc\u30e0\U00020BB7\\n\u00e9\r\nk=v\r\n");
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE") + utf16le(text);
    // Without a mark the text begins with the bytes 5B 00, which as UTF-8 would be "[" and a NUL.
    // The parser has to find out the encoding from the content here.
    QTest::newRow("UTF-16LE without BOM") << utf16le(text);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("UTF-8 without BOM") << text.toUtf8();
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTest::newRow("UTF-16LE with BOM, LF") << QByteArray("\xFF\xFE") + utf16le(lf);
    QTest::newRow("UTF-8 without BOM, LF") << lf.toUtf8();
}

void TestSectioned::encodings()
{
    QFETCH(QByteArray, bytes);
    // One expected list serves all rows, so neither the encoding nor the line ends may show in the
    // result. The text has a \n escape in the value of "Quit", which is a real line feed here.
    const QList<SectionedSection> expected{SectionedSection{
        wide(QStringLiteral("DevilMenu")),
        {pair(QStringLiteral("Quit"), QStringLiteral("\u30b2\u30fc\u30e0\U00020BB7\n\u00e9")), pair(QStringLiteral("k"), QStringLiteral("v"))}}};
    bool ok = false;
    const QList<SectionedSection> sections = parsedText(bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, expected), QString());
}

void TestSectioned::parseErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QString keyValue = QStringLiteral("expected Key=Value");
    const QString beforeSection = QStringLiteral("a key before the first [Section]");
    const QString sectionEnd = QStringLiteral("a section line must end in ]");
    const QString notText = QStringLiteral("not UTF-8 or UTF-16LE text");
    QTest::newRow("key before any section") << QByteArray("; comment\r\nk=v\r\n[S]\r\n") << 2 << beforeSection;
    QTest::newRow("line without =") << QByteArray("[S]\r\nk=v\r\nnovalue\r\n") << 3 << keyValue;
    QTest::newRow("only an escaped =") << QByteArray("[S]\n\n; c\n \t\nbad\\=line\n") << 5 << keyValue;
    QTest::newRow("] alone") << QByteArray("[S]\n]\n") << 2 << keyValue;
    QTest::newRow("section without ]") << QByteArray("[S]\n[T\n") << 2 << sectionEnd;
    // The bracket must be the very last character of a section line. A trailing blank is an error
    // and is not trimmed away, as blanks in a name count.
    QTest::newRow("section with a blank after ]") << QByteArray("[S] \n") << 1 << sectionEnd;
    QTest::newRow("[ alone") << QByteArray("[\r\n") << 1 << sectionEnd;
    QTest::newRow("line numbers in UTF-16LE")
        << QByteArray("\xFF\xFE") + utf16le(QStringLiteral("[S]\r\n\r\n\u65E5\r\n")) << 3 << keyValue;
    QTest::newRow("line numbers in UTF-16LE without BOM") << utf16le(QStringLiteral("[S]\nk=v\nk=v\n[x")) << 4 << sectionEnd;
    QTest::newRow("line numbers in UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[S]\nx\n") << 2 << keyValue;
    QTest::newRow("invalid UTF-8") << QByteArray("[S]\nk=v\nk=\xFF\n") << 3 << notText;
    QTest::newRow("UTF-8 cut at the end") << QByteArray("[S]\nk=\xE3\x81") << 2 << notText;
    QTest::newRow("UTF-8 cut before a line feed") << QByteArray("[S]\nk=\xE3\x81\nk=v\n") << 2 << notText;
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("[S]\nk=\xED\xA0\x80\n") << 2 << notText;
    // C0 AF spells "/" (2F) in two bytes where one is enough, and UTF-8 forbids such longer forms.
    QTest::newRow("UTF-8 overlong") << QByteArray("\xC0\xAF") << 1 << notText;
    // The literal is split after F6 because a hex escape takes in all hex digits that follow, and
    // the "c" of "chten" is one.
    QTest::newRow("Windows-1252 text") << QByteArray("[S]\nQuit=M\xF6" "chten\n") << 2 << notText;
    QTest::newRow("odd-sized UTF-16LE") << QByteArray("\xFF\xFE") + utf16le(QStringLiteral("[S]\nk=v\n")) + 'k' << 3 << notText;
    QTest::newRow("UTF-16 big-endian") << QByteArray("\xFE\xFF\0[\0S\0]\0\n", 10) << 1 << notText;
}

void TestSectioned::parseErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);

    // The list starts with a section in it and the line at 0, which is no valid line number. The
    // checks below pass only if a failed parse clears the one and sets the other.
    QList<SectionedSection> sections{SectionedSection()};
    int errorLine = 0;
    QString errorText;
    QVERIFY(!IniText::parse(bytes, &sections, &errorLine, &errorText));
    QCOMPARE(errorText, reason);
    QCOMPARE(errorLine, line);
    QVERIFY(sections.isEmpty());
}

// --- kinds and the marker ----------------------------------------------------------------

void TestSectioned::usualKinds_data()
{
    QTest::addColumn<QList<SectionedFile>>("files");
    QTest::addColumn<int>("usual");
    QTest::addColumn<int>("usualEmpty");

    const SectionedString w = wide(QStringLiteral("w"));
    const SectionedString n = narrow(QStringLiteral("n"));
    const SectionedString e = empty();
    const SectionedString ew = wide(QString());
    const SectionedString en = narrow(QString());
    const auto row = [](const char *tag, const QList<SectionedString> &strings, StringKind usual, StringKind usualEmpty) {
        QTest::newRow(tag) << QList<SectionedFile>{fileOfStrings(strings)} << int(usual) << int(usualEmpty);
    };
    // fileOfStrings adds a wide name and section: three wide strings before these.
    row("wide", {w, w}, StringKind::Wide, StringKind::Empty);
    // Four narrow strings stand against the two wide ones that fileOfStrings brings, the name and
    // the section. In the next row three narrow strings meet three wide ones, and a tie goes to
    // wide.
    row("narrow majority", {n, n, n, n}, StringKind::Narrow, StringKind::Empty);
    row("narrow and wide tie", {n, n, n, w}, StringKind::Wide, StringKind::Empty);
    // Empty strings are counted apart from the others, among the three forms an empty string can
    // have. Here the bare length of zero occurs twice and each other form once. The narrow strings
    // above had no say in this, nor do the empty ones in the usual kind of the text.
    row("empty majority", {e, e, en, ew}, StringKind::Wide, StringKind::Empty);
    row("empty narrow majority", {e, en, en, w}, StringKind::Wide, StringKind::Narrow);
    row("empty wide majority", {ew, e, ew, w}, StringKind::Wide, StringKind::Wide);
    row("empty and empty wide tie", {ew, e, ew, e}, StringKind::Wide, StringKind::Empty);
    row("empty and empty narrow tie", {en, e}, StringKind::Wide, StringKind::Empty);
    // One narrow and one wide empty string, and none without a terminator: wide wins this tie.
    // Where the bare form takes part in a tie, as in the two rows before, that one wins.
    row("empty narrow and wide tie", {en, ew}, StringKind::Wide, StringKind::Wide);
    row("empty narrow beats wide", {en, ew, en, w}, StringKind::Wide, StringKind::Narrow);
    QTest::newRow("no files") << QList<SectionedFile>{} << int(StringKind::Wide) << int(StringKind::Empty);
}

void TestSectioned::usualKinds()
{
    QFETCH(QList<SectionedFile>, files);
    QFETCH(int, usual);
    QFETCH(int, usualEmpty);

    const StringKinds kinds = SectionedFormat::collectKinds(files);
    QCOMPARE(int(kinds.usual), usual);
    QCOMPARE(int(kinds.usualEmpty), usualEmpty);
    // The exceptions and the usual kinds give every string its kind back.
    QList<SectionedFile> provisionalFiles = files;
    // Throws away the kinds, as a trip through the text does, so that what comes back can only be
    // from the collected ones.
    for (SectionedFile &file : provisionalFiles) {
        file.name = provisional(file.name.text);
        file.sections = provisionalSections(file.sections);
    }
    SectionedFormat::applyKinds(kinds, &provisionalFiles);
    QCOMPARE(filesDifference(provisionalFiles, files), QString());
}

void TestSectioned::markerExact()
{
    // Worked out by hand: four non-empty strings are wide (a file name, two keys, "T") and three
    // narrow, so the usual kind is utf16. The empty ones are one of each form, a tie that goes to
    // "none". Each string that differs gets a line with its positions, counted from zero: file,
    // section, pair. The empty key of pair 1 has the usual empty kind, so it gets no line.
    const QList<SectionedFile> files{
        SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")),
                      {SectionedSection{narrow(QStringLiteral("S")), {pair(wide(QStringLiteral("k")), narrow(QString())),
                                                                      pair(empty(), wide(QString())),
                                                                      pair(wide(QStringLiteral("k")), narrow(QStringLiteral("v")))}},
                       SectionedSection{wide(QStringLiteral("T")), {}}}},
        SectionedFile{narrow(QStringLiteral("..\\..\\DevilGame\\Config\\DevilGame.ini")), {}}};
    ArchiveLayout marker;
    marker.byteOrder = ByteOrder::LittleEndian;
    marker.kinds = SectionedFormat::collectKinds(files);
    QCOMPARE(LayoutMarker::render(marker), QByteArray("layout=sectioned\n"
                                                      "integers=little-endian\n"
                                                      "strings=utf16\n"
                                                      "empty=none\n"
                                                      "section 0 0 8bit\n"
                                                      "value 0 0 0 8bit\n"
                                                      "value 0 0 1 utf16\n"
                                                      "value 0 0 2 8bit\n"
                                                      "name 1 8bit\n"));

    // The byte order and the layout are left at their defaults, which must come out as big-endian
    // and sectioned. The one exception points into files that do not exist here, as rendering
    // needs only its numbers.
    ArchiveLayout narrowMarker;
    narrowMarker.kinds.usual = StringKind::Narrow;
    narrowMarker.kinds.usualEmpty = StringKind::Wide;
    narrowMarker.kinds.exceptions = {KindException{3, 4, 5, StringPart::Key, StringKind::Empty}};
    QCOMPARE(LayoutMarker::render(narrowMarker), QByteArray("layout=sectioned\n"
                                                            "integers=big-endian\n"
                                                            "strings=8bit\n"
                                                            "empty=utf16\n"
                                                            "key 3 4 5 none\n"));
}

void TestSectioned::markerObfuscatedExact()
{
    ArchiveLayout marker;
    marker.type = Layout::Obfuscated;
    marker.key = Obfuscation::defaultKey();
    const QByteArray text = "layout=obfuscated\nkey=as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn\n";
    QCOMPARE(LayoutMarker::render(marker), text);
    ArchiveLayout parsed;
    QString error;
    QVERIFY(LayoutMarker::parse(text, &parsed, &error));
    QCOMPARE(parsed.type, Layout::Obfuscated);
    QCOMPARE(parsed.key, Obfuscation::defaultKey());
    QCOMPARE(QByteArray(LayoutMarker::fileName), QByteArray("temp.layout"));
}

void TestSectioned::markerRoundTrip()
{
    for (Order order : {Order::Big, Order::Little}) {
        ArchiveLayout marker;
        marker.byteOrder = byteOrder(order);
        marker.kinds = SectionedFormat::collectKinds(SectionedBytes::hazardFiles());
        // Makes sure that the samples really have exceptions to carry, or the loop below would
        // compare next to nothing.
        QVERIFY(marker.kinds.exceptions.size() > 10);
        ArchiveLayout parsed;
        QString error;
        QVERIFY2(LayoutMarker::parse(LayoutMarker::render(marker), &parsed, &error), qPrintable(error));
        QCOMPARE(parsed.type, Layout::Sectioned);
        QCOMPARE(parsed.byteOrder, marker.byteOrder);
        QCOMPARE(parsed.kinds.usual, marker.kinds.usual);
        QCOMPARE(parsed.kinds.usualEmpty, marker.kinds.usualEmpty);
        QCOMPARE(parsed.kinds.exceptions.size(), marker.kinds.exceptions.size());
        for (int i = 0; i < parsed.kinds.exceptions.size(); ++i) {
            const KindException &a = parsed.kinds.exceptions[i];
            const KindException &b = marker.kinds.exceptions[i];
            QVERIFY(a.file == b.file && a.section == b.section && a.pair == b.pair && a.part == b.part && a.kind == b.kind);
        }
        // Rendering the parsed marker again also catches a field that the comparisons above leave
        // out.
        QCOMPARE(LayoutMarker::render(parsed), LayoutMarker::render(marker));
    }
}

void TestSectioned::markerTolerance()
{
    // What an editor may do to the marker: a UTF-8 BOM, CRLF line ends, blank lines.
    const QByteArray text = "\xEF\xBB\xBFlayout=sectioned\r\n\r\nempty=8bit\r\nstrings=8bit\r\nintegers=little-endian\r\n"
                            "value 2147483647 0 1 utf16\r\n\r\n";
    // The text also has its settings in another order than render() writes them, and an exception
    // for the largest index an int can hold. Whether such a file exists is not a matter for the
    // parser; applyKinds deals with that.
    ArchiveLayout marker;
    QString error;
    QVERIFY2(LayoutMarker::parse(text, &marker, &error), qPrintable(error));
    QCOMPARE(marker.byteOrder, ByteOrder::LittleEndian);
    QCOMPARE(marker.kinds.usual, StringKind::Narrow);
    QCOMPARE(marker.kinds.usualEmpty, StringKind::Narrow);
    QCOMPARE(marker.kinds.exceptions.size(), 1);
    QCOMPARE(marker.kinds.exceptions[0].file, std::numeric_limits<int>::max());
    QCOMPARE(marker.kinds.exceptions[0].pair, 1);
    QCOMPARE(marker.kinds.exceptions[0].part, StringPart::Value);
}

void TestSectioned::markerErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");

    const QByteArray head = "layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=none\n";
    QTest::newRow("nothing") << QByteArray() << QStringLiteral("not a layout marker");
    QTest::newRow("no layout line") << QByteArray("integers=big-endian\n") << QStringLiteral("not a layout marker");
    QTest::newRow("binary") << QByteArray("\x00\x01\x02", 3) << QStringLiteral("not a layout marker");
    QTest::newRow("unknown layout") << QByteArray("layout=flat\n") << QStringLiteral("unknown layout: flat");
    QTest::newRow("bad integers") << QByteArray("layout=sectioned\nintegers=middle\nstrings=utf16\nempty=none\n")
                                  << QStringLiteral("line 2: bad value: integers=middle");
    // "none" is a value for empty= only: it stores no characters, so it cannot be the usual kind
    // of strings that have some.
    QTest::newRow("strings=none") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=none\nempty=none\n")
                                  << QStringLiteral("line 3: bad value: strings=none");
    QTest::newRow("bad empty") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=zero\n")
                               << QStringLiteral("line 4: bad value: empty=zero");
    QTest::newRow("missing integers") << QByteArray("layout=sectioned\nstrings=utf16\nempty=none\n")
                                      << QStringLiteral("missing setting: integers");
    QTest::newRow("missing strings") << QByteArray("layout=sectioned\nintegers=big-endian\nempty=none\n")
                                     << QStringLiteral("missing setting: strings");
    QTest::newRow("missing empty") << QByteArray("layout=sectioned\nintegers=big-endian\nstrings=utf16\n")
                                   << QStringLiteral("missing setting: empty");
    QTest::newRow("repeated setting") << head + "integers=big-endian\n" << QStringLiteral("line 5: repeated setting: integers=big-endian");
    // The layout is read from the first line. Further down it is not a repeated setting but an
    // unknown one, which is why this message differs from the one before.
    QTest::newRow("repeated layout") << head + "layout=sectioned\n" << QStringLiteral("line 5: unknown setting: layout=sectioned");
    QTest::newRow("unknown setting") << head + "\nfoo=bar\n" << QStringLiteral("line 6: unknown setting: foo=bar");
    QTest::newRow("unknown word") << head + "kind 0 0 0 key 8bit\n" << QStringLiteral("line 5: unknown setting: kind 0 0 0 key 8bit");
    QTest::newRow("index not a number") << head + "key 0 0 x 8bit\n" << QStringLiteral("line 5: bad value: key 0 0 x 8bit");
    QTest::newRow("too few indexes") << head + "key 0 0 8bit\n" << QStringLiteral("line 5: bad value: key 0 0 8bit");
    QTest::newRow("too many indexes") << head + "name 0 0 8bit\n" << QStringLiteral("line 5: bad value: name 0 0 8bit");
    QTest::newRow("negative index") << head + "name -1 8bit\n" << QStringLiteral("line 5: bad value: name -1 8bit");
    // One more than the largest int, 2147483647, which markerTolerance accepts.
    QTest::newRow("index above 2^31-1") << head + "name 2147483648 8bit\n" << QStringLiteral("line 5: bad value: name 2147483648 8bit");
    // The value is only 1, but twelve digits are too many, so the length of a number is limited
    // and not just its value.
    QTest::newRow("long index") << head + "name 000000000001 8bit\n" << QStringLiteral("line 5: bad value: name 000000000001 8bit");
    QTest::newRow("unknown kind") << head + "value 0 0 0 wide\n" << QStringLiteral("line 5: bad value: value 0 0 0 wide");
    // Fields are separated by exactly one blank. The second one makes an empty field between them,
    // which is not skipped.
    QTest::newRow("two blanks") << head + "value 0 0  0 8bit\n" << QStringLiteral("line 5: bad value: value 0 0  0 8bit");
    QTest::newRow("obfuscated without key") << QByteArray("layout=obfuscated\n") << QStringLiteral("missing setting: key");
    QTest::newRow("obfuscated empty key") << QByteArray("layout=obfuscated\nkey=\n") << QStringLiteral("line 2: bad value: key=");
    QTest::newRow("obfuscated with integers") << QByteArray("layout=obfuscated\nkey=k\nintegers=big-endian\n")
                                              << QStringLiteral("line 3: unknown setting: integers=big-endian");
    QTest::newRow("obfuscated repeated key") << QByteArray("layout=obfuscated\nkey=k\nkey=k\n")
                                             << QStringLiteral("line 3: repeated setting: key=k");
}

void TestSectioned::markerErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    ArchiveLayout marker;
    // The marker already holds a key when parsing starts. The row without a key must still report
    // it as missing, so the parser has to go by the lines it read and not by what the structure
    // held before.
    marker.key = "x";
    QString errorText;
    QVERIFY(!LayoutMarker::parse(text, &marker, &errorText));
    QCOMPARE(errorText, error);
}

void TestSectioned::applyKinds_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<SectionedFile>("file");
    QTest::addColumn<SectionedFile>("expected");

    const QByteArray wideHead = "layout=sectioned\nintegers=big-endian\nstrings=utf16\nempty=none\n";
    const QByteArray narrowHead = "layout=sectioned\nintegers=big-endian\nstrings=8bit\nempty=8bit\n";
    const SectionedString name = wide(QStringLiteral("f.ini"));
    // The section gets the kind of the file name, so that the rows with a narrow name expect a
    // narrow section too, as the usual kind sets both.
    const auto file = [](const SectionedString &fileName, const QList<SectionedPair> &pairs) {
        return SectionedFile{fileName, {SectionedSection{fileName.kind == StringKind::Narrow ? narrow(QStringLiteral("S")) : wide(QStringLiteral("S")), pairs}}};
    };
    const SectionedFile plain = file(name, {pair(wide(QStringLiteral("k")), wide(QStringLiteral("v"))), pair(wide(QStringLiteral("k")), empty())});
    QTest::newRow("usual kinds") << wideHead << plain << plain;
    // Three strings leave the usual kind: the file name, the second key, and the empty value of
    // the second pair, which becomes a wide string of just a terminator. All the texts stay the
    // same.
    QTest::newRow("exceptions")
        << wideHead + "name 0 8bit\nkey 0 0 1 8bit\nvalue 0 0 1 utf16\n" << plain
        << SectionedFile{narrow(QStringLiteral("f.ini")), {SectionedSection{wide(QStringLiteral("S")), {pair(wide(QStringLiteral("k")), wide(QStringLiteral("v"))), pair(narrow(QStringLiteral("k")), wide(QString()))}}}};
    // After an edit an exception may point at a file, section or pair that is gone. The file has
    // one section with pairs 0 and 1, so pair 2 and section 3 do not exist, and neither does file
    // 1. Such lines must be passed over without an error or a read past the end of a list.
    QTest::newRow("positions that no longer exist")
        << wideHead + "name 1 8bit\nsection 0 1 8bit\nkey 0 0 2 8bit\nvalue 0 3 0 8bit\nname 2147483647 8bit\n" << plain << plain;
    // The user may have put U+3042 where a narrow string was. It does not fit in a byte, so the
    // string stays wide; with the narrow kind the writer would refuse the whole archive.
    QTest::newRow("narrow exception that cannot hold the text")
        << wideHead + "value 0 0 0 8bit\n"
        << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))}) << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))});
    // The value was empty when the marker was written and has text now. The exception is ignored,
    // since the empty kind would lose the text.
    QTest::newRow("empty exception on text") << wideHead + "value 0 0 0 none\n" << plain << plain;
    QTest::newRow("empty exceptions on empty text")
        << wideHead + "key 0 0 0 utf16\nvalue 0 0 0 8bit\n" << file(name, {pair(QString(), QString())})
        << file(name, {pair(wide(QString()), narrow(QString()))});
    const SectionedString narrowName = narrow(QStringLiteral("f.ini"));
    // The key "added" is in no exception and takes the usual narrow kind. Its value U+00E9 is
    // within one byte and does the same.
    QTest::newRow("narrow usual kind")
        << narrowHead << file(name, {pair(QStringLiteral("k"), QString()), pair(QStringLiteral("added"), QStringLiteral("\u00e9"))})
        << file(narrowName, {pair(narrow(QStringLiteral("k")), narrow(QString())), pair(narrow(QStringLiteral("added")), narrow(QStringLiteral("\u00e9")))});
    QTest::newRow("narrow usual kind falls back to wide")
        << narrowHead << file(name, {pair(QStringLiteral("k"), QStringLiteral("\u3042"))})
        << file(narrowName, {pair(narrow(QStringLiteral("k")), wide(QStringLiteral("\u3042")))});
}

void TestSectioned::applyKinds()
{
    QFETCH(QByteArray, marker);
    QFETCH(SectionedFile, file);
    QFETCH(SectionedFile, expected);

    ArchiveLayout parsed;
    QString error;
    QVERIFY2(LayoutMarker::parse(marker, &parsed, &error), qPrintable(error));
    QList<SectionedFile> files{file};
    // The table gives files with their kinds for easy reading. They are reset here, so that
    // applyKinds gets the state that parsed text has.
    files[0].name = provisional(file.name.text);
    files[0].sections = provisionalSections(file.sections);
    SectionedFormat::applyKinds(parsed.kinds, &files);
    QCOMPARE(filesDifference(files, {expected}), QString());
}

// --- the whole round trip ----------------------------------------------------------------

void TestSectioned::fullRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteOrder>("order");

    for (Order order : {Order::Big, Order::Little}) {
        const ByteOrder o = byteOrder(order);
        QTest::addRow("no files, %s", orderTag(order)) << int32(0, order) << o;
        QTest::addRow("hazards, %s", orderTag(order)) << SectionedBytes::archive(SectionedBytes::hazardFiles(), order) << o;
        QTest::addRow("game shape, %s", orderTag(order)) << SectionedBytes::gameArchive(SectionedBytes::Shape(), order) << o;
        SectionedBytes::Shape large;
        large.fileCount = 103;
        large.sectionCount = 700;
        large.pairCount = 21000;
        large.seed = 7;
        QTest::addRow("large game shape, %s", orderTag(order)) << SectionedBytes::gameArchive(large, order) << o;
        // An archive of 8-bit strings: the usual kind is 8-bit, the UTF-16 ones are exceptions.
        QList<SectionedFile> narrowFiles = SectionedBytes::gameFiles();
        for (SectionedFile &file : narrowFiles) {
            // Names, section names and keys are made narrow without a look at their text, so the
            // generator must keep them within U+00FF. Only values are searched for characters that
            // need a wide string.
            file.name.kind = StringKind::Narrow;
            for (SectionedSection &section : file.sections) {
                section.name.kind = StringKind::Narrow;
                for (SectionedPair &p : section.pairs) {
                    p.key.kind = StringKind::Narrow;
                    p.value.kind = [&] {
                        for (QChar c : p.value.text) {
                            if (c.unicode() > 0xff)
                                return StringKind::Wide;
                        }
                        return p.value.text.isEmpty() ? StringKind::Narrow : StringKind::Narrow;
                    }();
                }
            }
        }
        QTest::addRow("8-bit game shape, %s", orderTag(order)) << SectionedBytes::archive(narrowFiles + SectionedBytes::hazardFiles(), order) << o;
    }
}

void TestSectioned::fullRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ByteOrder, order);

    QList<SectionedFile> files;
    QVERIFY(SectionedFormat::parse(bytes, order, &files));
    // From here on the archive exists only in the three forms that unpack leaves behind: the
    // texts, the list of names and the marker. The parsed files are not handed to packed(), so
    // anything these forms fail to carry shows as a difference in the bytes.
    QList<QByteArray> texts;
    QList<QString> names;
    for (const SectionedFile &file : files) {
        texts.append(IniText::render(file));
        names.append(file.name.text);
    }
    ArchiveLayout marker;
    marker.byteOrder = order;
    marker.kinds = SectionedFormat::collectKinds(files);
    bool ok = false;
    // The marker passes through its own text form too, so rendering and parsing it are part of the
    // trip.
    const QByteArray back = packed(texts, names, LayoutMarker::render(marker), &ok);
    QVERIFY(ok);
    QVERIFY(back == bytes);
}

void TestSectioned::editedValueChangesOnlyIt()
{
    // A user edits one value and adds a key and a comment in an editor: the packed archive is the
    // original with exactly those changes, the added strings stored in the usual kind.
    QList<SectionedFile> files = SectionedBytes::hazardFiles();
    // The marker is made from the files before the edit, as in real use. Its exceptions count
    // positions in the old archive, and the edit below must not shift them.
    ArchiveLayout marker;
    marker.byteOrder = ByteOrder::LittleEndian;
    marker.kinds = SectionedFormat::collectKinds(files);
    QList<QByteArray> texts;
    QList<QString> names;
    for (const SectionedFile &file : files) {
        texts.append(IniText::render(file));
        names.append(file.name.text);
    }
    QString text = fromUtf16le(texts[3]);
    const QString title = QStringLiteral("\r\nTitle=  \u65E5\u672C\u8A9E\t\r\n");
    // Without this check a change in the sample would turn the replacement into a step that does
    // nothing.
    QVERIFY(text.contains(title));
    text.replace(title, QStringLiteral("\r\nTitle=New title\\nsecond line\r\n; a comment\r\nAdded=\u00e9\r\n"));
    // The text still starts with U+FEFF from fromUtf16le, so the byte-order mark is back in the
    // bytes without being added here.
    texts[3] = utf16le(text);

    // The same edit made on the expected files. Only the text of the value is set, so it keeps the
    // kind it had. The comment has no counterpart, as it is not packed. The new pair goes at the
    // end of section 0, which fits the text because Title is the last pair there.
    files[3].sections[0].pairs[1].value.text = QStringLiteral("New title\nsecond line");
    files[3].sections[0].pairs.append(pair(QStringLiteral("Added"), QStringLiteral("\u00e9")));
    bool ok = false;
    const QByteArray back = packed(texts, names, LayoutMarker::render(marker), &ok);
    QVERIFY(ok);
    QVERIFY(back == SectionedBytes::archive(files, Order::Little));
}

void TestSectioned::longStrings()
{
    // Millions of characters that all need escaping, and a section of a hundred thousand pairs:
    // a quadratic step anywhere would not finish.
    const QString unit = QStringLiteral("\\\n\r=;[u0041") + QChar(char16_t(0xd800)) + QStringLiteral("\\x");
    const QString text = unit.repeated(200000);
    SectionedSection many{wide(QStringLiteral("Many")), {}};
    // All the pairs have the same key. Looking for earlier ones with that key on each append would
    // make the time grow with the square of their number.
    for (int i = 0; i < 100000; ++i)
        many.pairs.append(pair(QStringLiteral("k"), QString::number(i)));
    const QList<SectionedFile> files{
        SectionedFile{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilLong.ini")),
                      {SectionedSection{wide(text), {pair(text, text)}}, many}}};
    const QByteArray bytes = SectionedBytes::archive(files, Order::Big);
    QList<SectionedFile> parsed;
    QVERIFY(SectionedFormat::parse(bytes, ByteOrder::BigEndian, &parsed));
    // The byte order is left at its default, which has to be the big-endian order of the bytes
    // built above.
    ArchiveLayout marker;
    marker.kinds = SectionedFormat::collectKinds(parsed);
    bool ok = false;
    QVERIFY(packed({IniText::render(parsed[0])}, {parsed[0].name.text}, LayoutMarker::render(marker), &ok) == bytes);
    QVERIFY(ok);
}

void TestSectioned::gameShape()
{
    // Tests the sample generator rather than the archive code. Other tests lean on its archives
    // being of a realistic size with repeated keys, line feeds and empty sections, and would lose
    // their point unnoticed if it changed.
    const QList<SectionedFile> files = SectionedBytes::gameFiles();
    const QByteArray bytes = SectionedBytes::gameArchive();
    QVERIFY2(bytes.size() > 1300000 && bytes.size() < 1900000, qPrintable(QString::number(bytes.size())));
    QVERIFY(files.size() >= 24 && files.size() <= 103);
    QCOMPARE(files[0].name.text, QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini"));
    int sections = 0, emptySections = 0, pairs = 0, repeated = 0, lineFeeds = 0, outsideBasicPlane = 0;
    for (const SectionedFile &file : files) {
        QVERIFY(file.name.text.startsWith(QStringLiteral("..\\..\\")));
        sections += int(file.sections.size());
        for (const SectionedSection &section : file.sections) {
            emptySections += section.pairs.isEmpty();
            pairs += int(section.pairs.size());
            // A fresh set for each section, so the same key in two sections is no repeat. A key
            // that occurs three times in one section counts as two repeats.
            QSet<QString> keys;
            for (const SectionedPair &p : section.pairs) {
                repeated += keys.contains(p.key.text);
                keys.insert(p.key.text);
                lineFeeds += int(p.value.text.count(u'\n'));
                // A character outside the basic plane has exactly one high surrogate, so counting
                // those counts the characters.
                for (QChar c : p.value.text)
                    outsideBasicPlane += c.isHighSurrogate();
                QCOMPARE(p.value.kind, p.value.text.isEmpty() ? StringKind::Empty : StringKind::Wide);
            }
        }
    }
    QVERIFY2(sections >= 400 && sections <= 700, qPrintable(QString::number(sections)));
    QVERIFY(emptySections > 0);
    QVERIFY2(pairs >= 14000 && pairs <= 21000, qPrintable(QString::number(pairs)));
    // Between 10 and 20 percent of the pairs repeat a key, in whole numbers to avoid division:
    // with 14,000 pairs this allows 1,400 to 2,800.
    QVERIFY2(repeated * 100 >= pairs * 10 && repeated * 100 <= pairs * 20, qPrintable(QString::number(repeated)));
    QVERIFY2(lineFeeds >= 300 && lineFeeds <= 2000, qPrintable(QString::number(lineFeeds)));
    QVERIFY(outsideBasicPlane > 0);
    qDebug("%lld bytes, %lld files, %d sections (%d empty), %d pairs, %d repeated keys, %d line feeds",
           qint64(bytes.size()), qint64(files.size()), sections, emptySections, pairs, repeated, lineFeeds);
}

// --- obfuscation -------------------------------------------------------------------------

namespace {

const QByteArray key = "as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn";

// The obfuscated bytes of a flat little-endian archive, built here: every name and content byte
// XORed with the running key, lengths and terminators as they are.
QByteArray obfuscatedArchive(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // The lambda holds this counter by reference, so the key runs on from a name into its content
    // and on into the next entry. The first entry has 41 + 190 = 231 bytes, so the second name
    // starts at key index 231 % 61 = 48. Restarting the key for each string would give other bytes
    // from the first content on.
    int position = 0;
    const auto xored = [&position](QByteArray bytes) {
        for (char &c : bytes)
            c = char(c ^ key[position++ % key.size()]);
        return bytes;
    };
    QList<QPair<QByteArray, QByteArray>> scrambled;
    for (const auto &entry : entries) {
        const QByteArray name = xored(entry.first);
        scrambled.append({name, xored(entry.second)});
    }
    return ArchiveBytes::archive(scrambled, Order::Little);
}

// Latin-1 maps each byte to the character with the same number and back. Scrambled names hold
// arbitrary bytes, and reading them as UTF-8 would replace some of them for good.
QList<CoalescedEntry> coalescedEntries(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QList<CoalescedEntry> result;
    for (const auto &entry : entries)
        result.append(CoalescedEntry{QString::fromLatin1(entry.first), entry.second});
    return result;
}

// Goes through FlatFormat::write, while the expected bytes are framed by ArchiveBytes::archive.
// The known answer thus also checks the lengths, terminators and byte order of the writer. A
// refused write gives an empty array, which equals none of the expected ones.
QByteArray flatLittleEndian(const QList<CoalescedEntry> &entries)
{
    QByteArray bytes;
    QString error;
    if (!FlatFormat::write(
            entries, ByteOrder::LittleEndian,
            [&bytes](const char *data, qint64 size) {
                bytes.append(data, qsizetype(size));
                return true;
            },
            &error)) {
        return QByteArray();
    }
    return bytes;
}

QList<QPair<QByteArray, QByteArray>> pcEntries()
{
    // The content has 190 bytes and so runs past the 61-byte key more than once. The other entries
    // add an empty content, which must not use up any key bytes, and UTF-16 bytes with NULs, whose
    // size of 16 is given so that the literal is not cut at the first one.
    return {{"..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", "[Engine.Engine]\r\nbSmoothFrameRate=True\r\n" + QByteArray(150, 'x')},
            {"..\\BIOGame\\Config\\PC\\Cooked\\Empty.ini", ""},
            {"..\\BIOGame\\Localization\\INT\\BIOGame.int", QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0\0\0\xE9\0", 16)},
            {"..\\BIOGame\\Config\\PC\\Cooked\\BIOInput.ini", "k=v"}};
}

} // namespace

void TestSectioned::obfuscationKey()
{
    QCOMPARE(Obfuscation::defaultKey(), key);
    QCOMPARE(Obfuscation::defaultKey().size(), 61);
}

void TestSectioned::obfuscationKnownAnswer()
{
    const QList<QPair<QByteArray, QByteArray>> plain = pcEntries();
    // The text checked below starts at byte 8, after the entry count and the length of the first
    // name, which are four bytes each and are not scrambled.
    const QByteArray expected = obfuscatedArchive(plain);
    // "..\" XOR "as;" is "O]g".
    QCOMPARE(expected.mid(8, 3), QByteArray("O]g"));

    QList<CoalescedEntry> entries = coalescedEntries(plain);
    Obfuscation::apply(&entries);
    QCOMPARE(flatLittleEndian(entries), expected);

    // And back: the obfuscated file read as flat little-endian, names one character per byte.
    QList<QPair<QByteArray, QByteArray>> scrambled;
    for (const CoalescedEntry &entry : entries)
        scrambled.append({entry.name.toLatin1(), entry.content.bytes()});
    QList<CoalescedEntry> read = coalescedEntries(scrambled);
    Obfuscation::apply(&read);
    QCOMPARE(flatLittleEndian(read), ArchiveBytes::archive(plain, Order::Little));
}

void TestSectioned::obfuscationInvolution_data()
{
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("game key") << Obfuscation::defaultKey();
    QTest::newRow("one byte") << QByteArray("\xA5");
    QTest::newRow("key with NUL and high bytes") << QByteArray("\0\xFF\x80z", 4);
    QTest::newRow("empty key changes nothing") << QByteArray();
}

void TestSectioned::obfuscationInvolution()
{
    // This local key hides the constant of the same name above, so the rows decide which key is
    // used.
    QFETCH(QByteArray, key);
    QList<QPair<QByteArray, QByteArray>> plain = pcEntries();
    plain.append({QByteArray(), QByteArray()});
    // The name has a NUL and bytes above 7F, which must come through the conversion to characters
    // and back. The entry before it has neither name nor content and must leave the key position
    // alone.
    plain.append({QByteArray("\x80\xFF\0", 3), QByteArray(500, '\xAA')});
    const QList<CoalescedEntry> original = coalescedEntries(plain);
    QList<CoalescedEntry> entries = original;
    Obfuscation::apply(&entries, key);
    bool changed = false;
    for (int i = 0; i < entries.size(); ++i)
        changed = changed || entries[i].name != original[i].name || entries[i].content.bytes() != original[i].content.bytes();
    QCOMPARE(changed, !key.isEmpty() && key != QByteArray(key.size(), '\0'));
    // A name character stands for one byte of the file, so scrambling must not push it above
    // U+00FF.
    for (const CoalescedEntry &entry : entries) {
        for (QChar c : entry.name)
            QVERIFY(c.unicode() <= 0xff);
    }
    // The key starts again at its first byte and the lengths are unchanged, so each byte meets the
    // same key byte as in the first run. XOR with the same value twice cancels out, which is why
    // one function serves both directions.
    Obfuscation::apply(&entries, key);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].name, original[i].name);
        QCOMPARE(entries[i].content.bytes(), original[i].content.bytes());
    }
}

QTEST_GUILESS_MAIN(TestSectioned)
#include "tst_sectioned.moc"
