#include "archive/archivelisting.h"
#include "cli/commands.h"
#include "cli/console.h"

#include <limits>

namespace {

// One row of the list table: "%1  %2  %3" with widths 5 and 8, right-aligned, never cut.
template<typename Index, typename Size>
void printRow(QTextStream &stream, const Index &index, const Size &size, const QString &name)
{
    stream << qSetFieldWidth(5) << index << qSetFieldWidth(0) << "  "
           << qSetFieldWidth(8) << size << qSetFieldWidth(0) << "  " << name << '\n';
}

} // namespace

int runList(const QStringList &args)
{
    ArchiveListing archive;
    if (!loadArchive(archive, args.first()))
        return 1;
    QTextStream &stream = out();
    stream.setFieldAlignment(QTextStream::AlignRight);
    printRow(stream, QLatin1String("Index"), QLatin1String("Size"), QStringLiteral("Filename"));
    printRow(stream, QLatin1String("-----"), QLatin1String("--------"), QString(50, u'-'));
    int index = 0;
    for (const ArchiveListing::Item &item : archive.items())
        printRow(stream, index++, item.size, item.name);
    stream << "\nTotal: " << archive.entryCount() << " files, " << archive.totalSize() << " bytes\n";
    stream.flush();
    return 0;
}

int runInfo(const QStringList &args)
{
    ArchiveListing archive;
    if (!loadArchive(archive, args.first()))
        return 1;
    QTextStream &stream = out();
    stream << "Archive Information:\n"
           << "  File: " << archive.filePath() << '\n';
    const ArchiveLayout layout = archive.layout();
    const char *integers = layout.byteOrder == ByteOrder::LittleEndian ? "little-endian" : "big-endian";
    switch (layout.type) {
    case Layout::Flat:
        if (layout.byteOrder == ByteOrder::LittleEndian)
            stream << "  Byte order: little-endian\n";
        break;
    case Layout::Obfuscated:
        stream << "  Layout: obfuscated, " << integers << '\n';
        break;
    case Layout::Sectioned:
        stream << "  Layout: sectioned, " << integers << '\n';
        break;
    }
    stream << "  Entries: " << archive.entryCount() << '\n'
           << "  Total content size: " << archive.totalSize() << " bytes\n";

    qint64 smallestSize = std::numeric_limits<qint64>::max();
    qint64 largestSize = 0;
    QString smallestName;
    QString largestName;
    for (const ArchiveListing::Item &item : archive.items()) {
        if (item.size < smallestSize) {
            smallestSize = item.size;
            smallestName = item.name;
        }
        if (item.size > largestSize) {
            largestSize = item.size;
            largestName = item.name;
        }
    }
    if (archive.entryCount() > 0) {
        stream << "  Smallest: " << smallestSize << " bytes (" << smallestName << ")\n"
               << "  Largest: " << largestSize << " bytes (" << largestName << ")\n"
               << "  Average: " << archive.totalSize() / archive.entryCount() << " bytes\n";
    }
    stream.flush();
    return 0;
}
