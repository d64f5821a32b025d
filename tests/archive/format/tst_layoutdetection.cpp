#include "archive/format/initext.h"
#include "archive/format/layoutdetection.h"
#include "common/archivebytes.h"
#include "common/layoutsamples.h"
#include "common/sectionedbytes.h"

#include <QTest>

#include <set>

using ArchiveBytes::Order;
using ArchiveBytes::int32;
using LayoutSamples::Sample;

namespace {

const QString tooSmall = QStringLiteral("File too small to be a valid coalesced file");
const QString unrecognised = QStringLiteral("Unrecognised coalesced file layout");

QString layoutName(Layout type, ByteOrder order)
{
    const QString integers = order == ByteOrder::BigEndian ? QStringLiteral("big-endian") : QStringLiteral("little-endian");
    switch (type) {
    case Layout::Flat:
        return QLatin1String("flat ") + integers;
    case Layout::Obfuscated:
        return QLatin1String("obfuscated ") + integers;
    case Layout::Sectioned:
        return QLatin1String("sectioned ") + integers;
    }
    return QString();
}

QString describe(Layout type, ByteOrder order, qint64 read, qint64 promised, qint64 unread = 0)
{
    QString text = QStringLiteral("%1, %2 of %3").arg(layoutName(type, order)).arg(read).arg(promised);
    if (unread > 0)
        text += QStringLiteral(", %1 unread").arg(unread);
    return text;
}

// Each entry a reading found, as a name and content: a sectioned file's text as unpack writes it.
QList<QPair<QString, QByteArray>> entriesOf(const ArchiveReading &reading)
{
    QList<QPair<QString, QByteArray>> entries;
    for (const FlatFormat::FlatEntry &entry : reading.entries)
        entries.append({entry.name, entry.content});
    for (const QByteArray &stored : reading.storedFiles) {
        SectionedFile file;
        if (!SectionedFormat::readStoredFile(stored, reading.layout.byteOrder, &file))
            entries.append({QStringLiteral("unreadable"), stored});
        else
            entries.append({file.name.text, IniText::render(file)});
    }
    return entries;
}

// What a reading of bytes finds, in the words of describe(), or the reason it finds nothing.
QString describeReading(const QByteArray &bytes, ArchiveReading *reading = nullptr)
{
    ArchiveReading local;
    ArchiveReading *target = reading ? reading : &local;
    if (const Failure failure = LayoutDetection::read(bytes, target))
        return failure.message();
    return describe(target->layout.type, target->layout.byteOrder, target->entries.size() + target->storedFiles.size(),
                    target->promisedEntryCount,
                    target->unreadByteCount);
}

const QList<Sample> &samples()
{
    static const QList<Sample> all = LayoutSamples::all();
    return all;
}

// Every entry boundary and the bytes around it (inside a length, just short of a terminator),
// inside names and the middle of contents and sectioned strings, and a stride over all the rest.
std::set<qint64> cutPoints(const Sample &sample)
{
    std::set<qint64> cuts;
    const qint64 size = sample.bytes.size();
    for (qint64 cut = 0; cut <= 12; ++cut)
        cuts.insert(cut);
    for (qsizetype k = 0; k < sample.ends.size(); ++k) {
        const qint64 end = sample.ends.at(k);
        for (qint64 offset : {-3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 9, 17})
            cuts.insert(end + offset);
        if (k + 1 < sample.ends.size()) {
            const qint64 length = sample.ends.at(k + 1) - end;
            for (qint64 part : {2, 3, 5})
                cuts.insert(end + length / part);
        }
    }
    for (qint64 cut = 0; cut < size; cut += qMax<qint64>(1, size / 2000))
        cuts.insert(cut);
    std::set<qint64> inside;
    for (qint64 cut : cuts) {
        if (cut >= 0 && cut <= size)
            inside.insert(cut);
    }
    return inside;
}

} // namespace

class TestLayoutDetection : public QObject
{
    Q_OBJECT

private slots:
    void smallFiles_data();
    void smallFiles();
    void afterTheLastEntry_data();
    void afterTheLastEntry();
    void cutArchives_data();
    void cutArchives();
    void cutPcGameFile();
};

void TestLayoutDetection::smallFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reading");

    QTest::newRow("no bytes") << QByteArray() << tooSmall;
    QTest::newRow("three bytes") << QByteArray(3, '\0') << tooSmall;
    QTest::newRow("empty archive") << int32(0) << describe(Layout::Flat, ByteOrder::BigEndian, 0, 0);
    QTest::newRow("four bytes promising an entry") << int32(2) << unrecognised;
    QTest::newRow("four bytes promising half an entry") << int32(1) << unrecognised;
    QTest::newRow("four bytes little-endian") << int32(2, Order::Little) << unrecognised;
    QTest::newRow("four bytes of ones") << QByteArray(4, '\xff') << unrecognised;
    QTest::newRow("abcd") << QByteArray("abcd") << unrecognised;
    QTest::newRow("an INI text of four bytes") << QByteArray("[ab]") << QStringLiteral("This appears to be a normal INI file, not a coalesced file");
    QTest::newRow("an INI text") << QByteArray("[Core.System]\r\nPaths=..\\Engine\r\n")
                                 << QStringLiteral("This appears to be a normal INI file, not a coalesced file");
    QTest::newRow("five zeros") << QByteArray(5, '\0') << unrecognised;
    QTest::newRow("a count of nothing, then bytes") << int32(0) + "abcd" << unrecognised;

    // 91 files make a little-endian count that begins with "[", as an INI text does.
    QList<SectionedFile> manyFiles;
    for (int i = 0; i < 91; ++i)
        manyFiles.append({SectionedBytes::wide(QStringLiteral("..\\..\\DevilGame\\Config\\Devil%1.ini").arg(i)), {}});
    const QByteArray bracket = SectionedBytes::archive(manyFiles, Order::Little);
    QTest::newRow("sectioned little-endian, 91 files") << bracket
                                                       << describe(Layout::Sectioned, ByteOrder::LittleEndian, 91, 91);
    QTest::newRow("sectioned little-endian, 91 files, cut")
        << bracket.left(bracket.size() / 2) << describe(Layout::Sectioned, ByteOrder::LittleEndian, 45, 91);

    // An 8-bit first name and a section count read as one flat big-endian entry, and what follows
    // (empty strings, counts of nothing) is all zeros: still the sectioned file it is.
    const SectionedSection emptySection{SectionedBytes::empty(), {}};
    const QList<SectionedFile> zerosAfter = {{SectionedBytes::narrow(QStringLiteral("..\\a.ini")), QList<SectionedSection>(5, emptySection)},
                                             {SectionedBytes::empty(), {}}};
    QTest::newRow("sectioned big-endian, zeros after a flat entry")
        << SectionedBytes::archive(zerosAfter, Order::Big) << describe(Layout::Sectioned, ByteOrder::BigEndian, 2, 2);
    QTest::newRow("flat big-endian, zeros after it") << SectionedBytes::archive(zerosAfter, Order::Big).chopped(4)
                                                    << describe(Layout::Flat, ByteOrder::BigEndian, 1, 1);

    // More than 2^20 promised entries is no reading of a damaged file, in any layout.
    const QByteArray name = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
    const QList<SectionedFile> files = SectionedBytes::gameFiles({1, 3, 9, QStringLiteral("DevilGame"), 7});
    for (const Order order : {Order::Big, Order::Little}) {
        const ByteOrder byteOrder = order == Order::Big ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
        const char *tag = order == Order::Big ? "big-endian" : "little-endian";
        const QByteArray entry = ArchiveBytes::entry(name, "[Engine]\n", order);
        QTest::addRow("flat %s, 2^20 promised", tag)
            << int32(2 << 20, order) + entry << describe(Layout::Flat, byteOrder, 1, 1 << 20);
        QTest::addRow("flat %s, 2^20 + 1 promised", tag) << int32((2 << 20) + 2, order) + entry << unrecognised;
        QTest::addRow("flat %s, top bit of the count", tag) << int32(-2, order) + entry << unrecognised;
        // The limit is for damaged files only: every promised entry read is an archive, however many.
        const QByteArray tiny = int32(1, order) + '\0' + int32(1, order) + '\0';
        const QByteArray many = int32((2 << 20) + 2, order) + tiny.repeated((1 << 20) + 1);
        QTest::addRow("flat %s, 2^20 + 1 entries", tag) << many << describe(Layout::Flat, byteOrder, (1 << 20) + 1, (1 << 20) + 1);
        QTest::addRow("flat %s, 2^20 + 1 entries, cut", tag) << many.chopped(10) << unrecognised;
        const QByteArray file = SectionedBytes::archive(files, order).mid(4);
        QTest::addRow("sectioned %s, 2^20 promised", tag)
            << int32(1 << 20, order) + file << describe(Layout::Sectioned, byteOrder, 1, 1 << 20);
        QTest::addRow("sectioned %s, 2^20 + 1 promised", tag) << int32((1 << 20) + 1, order) + file << unrecognised;
        QTest::addRow("sectioned %s, negative count", tag) << int32(-1, order) + file << unrecognised;
    }
}

void TestLayoutDetection::smallFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reading);
    QCOMPARE(describeReading(bytes), reading);
}

void TestLayoutDetection::afterTheLastEntry_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reading");

    for (const Sample &sample : samples()) {
        const auto reading = [&sample](qint64 unread) {
            return describe(sample.type, sample.order, sample.entryCount(), sample.entryCount(), unread);
        };
        // Zeros after the last entry are padding; anything else is bytes the reading could not place.
        QTest::addRow("%s, one zero", qPrintable(sample.tag)) << sample.bytes + '\0' << reading(0);
        QTest::addRow("%s, zeros", qPrintable(sample.tag)) << sample.bytes + QByteArray(4096, '\0') << reading(0);
        QTest::addRow("%s, junk", qPrintable(sample.tag)) << sample.bytes + "junk" << reading(4);
        QTest::addRow("%s, zeros then junk", qPrintable(sample.tag)) << sample.bytes + QByteArray(12, '\0') + "\x01" << reading(13);
        QTest::addRow("%s, an entry of itself", qPrintable(sample.tag))
            << sample.bytes + sample.bytes.mid(4, sample.ends.at(1) - 4) << reading(sample.ends.at(1) - 4);
    }
}

void TestLayoutDetection::afterTheLastEntry()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reading);
    QCOMPARE(describeReading(bytes), reading);
}

void TestLayoutDetection::cutArchives_data()
{
    QTest::addColumn<int>("index");
    for (qsizetype i = 0; i < samples().size(); ++i)
        QTest::newRow(qPrintable(samples().at(i).tag)) << int(i);
}

// A file cut anywhere reads in its own layout: the entries whole before the cut, exactly as the
// whole file holds them, and the count the whole file promised (so the damage shows); before the
// first entry is whole it is no archive at all.
void TestLayoutDetection::cutArchives()
{
    QFETCH(int, index);
    const Sample &sample = samples().at(index);
    ArchiveReading whole;
    QCOMPARE(describeReading(sample.bytes, &whole), describe(sample.type, sample.order, sample.entryCount(), sample.entryCount()));

    QStringList mismatches;
    const std::set<qint64> cuts = cutPoints(sample);
    QVERIFY(cuts.size() > 500);
    for (qint64 cut : cuts) {
        const QByteArray bytes = sample.bytes.left(cut);
        const qsizetype within = sample.entriesWithin(cut);
        const QString expected = cut < 4        ? tooSmall
                                 : within == 0 ? unrecognised
                                               : describe(sample.type, sample.order, within, sample.entryCount());
        ArchiveReading reading;
        const QString found = describeReading(bytes, &reading);
        // Before its first file is whole, an 8-bit name and a section count read as a flat
        // entry, and a small file count promises only that one: the furthest reading, but one
        // that says it left bytes unread.
        const QList<QPair<QString, QByteArray>> read = entriesOf(reading);
        const QList<QPair<QString, QByteArray>> all = entriesOf(whole);
        const bool flatFirstName = within == 0 && sample.type == Layout::Sectioned && read.size() == 1
                                   && reading.layout.type == Layout::Flat && reading.promisedEntryCount == 1
                                   && reading.unreadByteCount > 0 && read.at(0).first == all.at(0).first;
        if (flatFirstName)
            continue;
        if (found != expected) {
            mismatches.append(QStringLiteral("cut at %1: %2, expected %3").arg(cut).arg(found, expected));
            continue;
        }
        for (qsizetype i = 0; i < read.size(); ++i) {
            if (read.at(i) != all.at(i)) {
                mismatches.append(QStringLiteral("cut at %1: entry %2 differs").arg(cut).arg(i));
            }
        }
    }
    QCOMPARE(mismatches, QStringList());
}

// The first 100,000 bytes of a PC game's file of 575 kB: what a broken download leaves.
void TestLayoutDetection::cutPcGameFile()
{
    const Sample sample = LayoutSamples::pcGameFile();
    QVERIFY(sample.bytes.size() > 500000);
    const qsizetype within = sample.entriesWithin(100000);
    QVERIFY(within > 0 && within < 15);
    QCOMPARE(describeReading(sample.bytes.left(100000)), describe(Layout::Flat, ByteOrder::LittleEndian, within, 15));
}

QTEST_GUILESS_MAIN(TestLayoutDetection)
#include "tst_layoutdetection.moc"
