/*
 * Builds labelled archives and records where each entry ends. flat() and sectioned() serialize a
 * list, then serialize every prefix of it to learn its size; Sample::entriesWithin() later turns a
 * cut position into a number of whole entries from those sizes. all() feeds them generated game
 * entries, scrambled ones, files with 8-bit names and the hazard files.
 */
#include "common/layoutsamples.h"

#include "archive/format/obfuscation.h"
#include "common/corpus.h"
#include "common/sectionedbytes.h"

namespace LayoutSamples {

namespace {

using ArchiveBytes::Order;

Order order(ByteOrder byteOrder)
{
    return byteOrder == ByteOrder::BigEndian ? Order::Big : Order::Little;
}

Sample flat(const QString &tag, const Corpus::Entries &entries, Layout type, ByteOrder byteOrder)
{
    Sample sample{tag, ArchiveBytes::archive(entries, order(byteOrder)), type, byteOrder, {}};
    // The count field takes four bytes whatever its value, so the size of an archive of the first
    // k entries equals the offset where entry k ends in the full one. k = 0 gives 4.
    for (qsizetype k = 0; k <= entries.size(); ++k)
        sample.ends.append(ArchiveBytes::archive(entries.first(k), order(byteOrder)).size());
    return sample;
}

Sample sectioned(const QString &tag, const QList<SectionedFile> &files, ByteOrder byteOrder)
{
    Sample sample{tag, SectionedBytes::archive(files, order(byteOrder)), Layout::Sectioned, byteOrder, {}};
    for (qsizetype k = 0; k <= files.size(); ++k)
        sample.ends.append(SectionedBytes::archive(files.first(k), order(byteOrder)).size());
    return sample;
}

Corpus::Shape pcShape(int entryCount, int averageContentSize)
{
    Corpus::Shape shape;
    shape.entryCount = entryCount;
    shape.leadingSteps = "..\\";
    shape.game = "BIOGame";
    shape.configFolder = "Config\\PC\\Cooked";
    shape.configPrefix = "BIO";
    shape.averageContentSize = averageContentSize;
    return shape;
}

Corpus::Entries scrambled(const Corpus::Entries &entries)
{
    QList<FlatFormat::FlatEntry> list;
    // Latin-1 maps each byte to the character of the same number, so reading the names this way
    // loses nothing.
    for (const auto &[name, content] : entries)
        list.append({QString::fromLatin1(name), content});
    Obfuscation::apply(&list);
    Corpus::Entries result;
    for (const FlatFormat::FlatEntry &entry : list)
        result.append({entry.name.toLatin1(), entry.content});
    return result;
}

// Files whose names are stored as 8-bit text: a flat reading takes such a name for an entry's.
QList<SectionedFile> withNarrowNames(QList<SectionedFile> files)
{
    // files is the function's own copy, so the caller's list keeps its kinds. Section names, keys
    // and values are left as they are.
    for (SectionedFile &file : files)
        file.name.kind = StringKind::Narrow;
    return files;
}

} // namespace

qsizetype Sample::entriesWithin(qint64 size) const
{
    // In this one layout the last content's NUL may be cut off. For ends {4, 25}, a cut at 24
    // bytes gives 1 entry in flat big-endian and 0 in the others.
    const qint64 slack = type == Layout::Flat && order == ByteOrder::BigEndian ? 1 : 0;
    qsizetype count = 0;
    // ends rises with k, so the first entry that does not fit ends the search. count + 1 stays a
    // valid index because entryCount() is one less than the size of ends.
    while (count < entryCount() && ends.at(count + 1) - slack <= size)
        ++count;
    return count;
}

QList<Sample> all()
{
    Corpus::Shape udk;
    udk.entryCount = 16;
    udk.averageContentSize = 300;
    SectionedBytes::Shape console;
    console.fileCount = 8;
    console.sectionCount = 40;
    console.pairCount = 240;
    const Corpus::Entries pc = Corpus::gameEntries(pcShape(14, 300));
    SectionedBytes::Shape few = console;
    few.fileCount = 3;
    return {
        flat(QStringLiteral("flat big-endian"), Corpus::gameEntries(udk), Layout::Flat, ByteOrder::BigEndian),
        flat(QStringLiteral("flat little-endian"), pc, Layout::Flat, ByteOrder::LittleEndian),
        flat(QStringLiteral("obfuscated"), scrambled(pc), Layout::Obfuscated, ByteOrder::LittleEndian),
        sectioned(QStringLiteral("sectioned big-endian"), SectionedBytes::gameFiles(console), ByteOrder::BigEndian),
        sectioned(QStringLiteral("sectioned little-endian"), SectionedBytes::gameFiles(console), ByteOrder::LittleEndian),
        // Two or three files promise one flat entry, which an 8-bit first name and its section count make.
        sectioned(QStringLiteral("sectioned big-endian, three files, 8-bit names"),
                  withNarrowNames(SectionedBytes::gameFiles(few)), ByteOrder::BigEndian),
        sectioned(QStringLiteral("sectioned little-endian, three files, 8-bit names"),
                  withNarrowNames(SectionedBytes::gameFiles(few)), ByteOrder::LittleEndian),
        // Every kind of string, 8-bit names among them: the names a flat reading could take for its own.
        sectioned(QStringLiteral("sectioned big-endian, every string kind"), SectionedBytes::hazardFiles(), ByteOrder::BigEndian),
        sectioned(QStringLiteral("sectioned little-endian, every string kind"), SectionedBytes::hazardFiles(),
                  ByteOrder::LittleEndian),
    };
}

Sample pcGameFile()
{
    return flat(QStringLiteral("PC game file"), Corpus::gameEntries(pcShape(15, 42000)), Layout::Flat, ByteOrder::LittleEndian);
}

} // namespace LayoutSamples
