#include "archive/format/layoutdetection.h"

#include "archive/format/flatformat.h"
#include "archive/format/obfuscation.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"

#include <algorithm>

namespace LayoutDetection {

namespace {

// One layout's reading of the file: its entries (sectioned: files) up to the first that is not
// whole.
struct Candidate
{
    ArchiveLayout layout;
    qint64 promised = 0;
    qint64 end = 0;
    bool evenStringCount = true;
    QList<FlatFormat::FlatEntry> entries;
    SectionedFormat::Scan files;

    qsizetype count() const { return layout.type == Layout::Sectioned ? files.names.size() : entries.size(); }
    bool readsEveryEntry() const { return count() > 0 && count() == promised; }
    bool isStrict(qint64 size) const { return readsEveryEntry() && evenStringCount && end == size; }
};

Candidate readFlat(const QByteArray &bytes, ByteOrder order)
{
    const FlatFormat::Reading reading = FlatFormat::read(bytes, order);
    Candidate candidate;
    candidate.layout.byteOrder = order;
    candidate.promised = reading.promisedEntries();
    candidate.end = reading.end;
    candidate.evenStringCount = reading.stringCount % 2 == 0;
    candidate.entries = FlatFormat::entries(bytes, reading.headers);
    return candidate;
}

Candidate readSectioned(const QByteArray &bytes, ByteOrder order)
{
    Candidate candidate;
    SectionedFormat::scan(bytes, order, &candidate.files);
    candidate.layout.type = Layout::Sectioned;
    candidate.layout.byteOrder = order;
    candidate.promised = candidate.files.fileCount;
    candidate.end = candidate.files.end;
    return candidate;
}

bool namesBeginWithSteps(const QList<FlatFormat::FlatEntry> &entries)
{
    for (const FlatFormat::FlatEntry &entry : entries) {
        if (!entry.name.startsWith(QLatin1String("..\\")))
            return false;
    }
    return true;
}

// The obfuscated layout is the little-endian one whose names look like names only once unscrambled.
void recogniseObfuscation(Candidate *candidate)
{
    if (namesBeginWithSteps(candidate->entries))
        return;
    QList<FlatFormat::FlatEntry> unscrambled = candidate->entries;
    Obfuscation::apply(&unscrambled);
    if (!namesBeginWithSteps(unscrambled))
        return;
    candidate->entries = std::move(unscrambled);
    candidate->layout.type = Layout::Obfuscated;
    candidate->layout.key = Obfuscation::defaultKey();
}

void take(Candidate &candidate, const QByteArray &bytes, ArchiveReading *reading)
{
    const qint64 after = bytes.size() - candidate.end;
    if (candidate.readsEveryEntry() && !isPadding(bytes.constData() + candidate.end, after))
        reading->unreadByteCount = after;
    if (candidate.layout.type == Layout::Sectioned) {
        candidate.layout.kinds = SectionedFormat::usualKinds(candidate.files.kinds);
        for (qsizetype i = 0; i < candidate.files.names.size(); ++i)
            reading->storedFiles.append(candidate.files.storedFile(bytes, i));
        reading->fileNames = std::move(candidate.files.names);
    }
    reading->entries = std::move(candidate.entries);
    reading->layout = std::move(candidate.layout);
    reading->promisedEntryCount = candidate.promised;
}

bool readLayouts(const QByteArray &bytes, ArchiveReading *reading)
{
    const qint64 size = bytes.size();
    // Four bytes are a count alone, and only a count of nothing is an archive.
    if (size == 4)
        return isPadding(bytes.constData(), size);

    Candidate bigEndian = readFlat(bytes, ByteOrder::BigEndian);
    if (bigEndian.readsEveryEntry() && bigEndian.end == size) {
        take(bigEndian, bytes, reading);
        return true;
    }
    // The other layouts are read only when the tool's own does not account for the file, each at
    // most once: its strict reading is its lenient one that reads the whole file.
    Candidate littleEndian = readFlat(bytes, ByteOrder::LittleEndian);
    if (littleEndian.isStrict(size)) {
        recogniseObfuscation(&littleEndian);
        take(littleEndian, bytes, reading);
        return true;
    }
    Candidate sectionedBig = readSectioned(bytes, ByteOrder::BigEndian);
    if (sectionedBig.isStrict(size)) {
        take(sectionedBig, bytes, reading);
        return true;
    }
    Candidate sectionedLittle = readSectioned(bytes, ByteOrder::LittleEndian);
    if (sectionedLittle.isStrict(size)) {
        take(sectionedLittle, bytes, reading);
        return true;
    }

    // Zeros after the tool's own entries are padding, but a layout that accounts for every byte
    // says more: a sectioned file of empty strings and counts is zeros after its first name.
    if (bigEndian.readsEveryEntry() && isPadding(bytes.constData() + bigEndian.end, size - bigEndian.end)) {
        take(bigEndian, bytes, reading);
        return true;
    }

    // A damaged file: the layout whose reading gets furthest is the one it was written in.
    Candidate *best = nullptr;
    for (Candidate *candidate : {&bigEndian, &littleEndian, &sectionedBig, &sectionedLittle}) {
        if (candidate->count() == 0 || candidate->promised > maxPromisedEntries)
            continue;
        if (!best || candidate->end > best->end)
            best = candidate;
    }
    if (!best)
        return false;
    if (best == &littleEndian)
        recogniseObfuscation(best);
    take(*best, bytes, reading);
    return true;
}

} // namespace

bool isPadding(const char *data, qint64 size)
{
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

Failure read(const QByteArray &bytes, ArchiveReading *reading)
{
    *reading = ArchiveReading();
    if (bytes.size() < 4)
        return Failure(QStringLiteral("File too small to be a valid coalesced file"));
    if (readLayouts(bytes, reading))
        return Failure();
    // Only now: a sectioned little-endian archive of 91 files begins with "[" too.
    return Failure(bytes.at(0) == '[' ? QStringLiteral("This appears to be a normal INI file, not a coalesced file")
                                      : QStringLiteral("Unrecognised coalesced file layout"));
}

} // namespace LayoutDetection
