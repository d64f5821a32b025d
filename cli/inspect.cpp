#include "archive/coalescedfile.h"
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

// Writes value in decimal at out, right-aligned in width characters, never cut; returns the end.
char *writeNumber(char *out, qint64 value, int width)
{
    char digits[24];
    char *end = digits + sizeof(digits);
    char *start = end;
    const bool negative = value < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--start = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (negative)
        *--start = '-';
    for (int pad = width - int(end - start); pad > 0; --pad)
        *out++ = ' ';
    while (start < end)
        *out++ = *start++;
    return out;
}

// True when a character of name is beyond one byte (a sectioned file's name may be any text).
bool hasWideCharacters(const QString &name)
{
    for (const QChar c : name) {
        if (c.unicode() >= 0x100)
            return true;
    }
    return false;
}

// Appends one row of the list table in UTF-8, written in place: "%1  %2  %3" with widths 5 and
// 8, right-aligned, never cut.
void appendRow(QByteArray *table, qint64 index, qint64 size, const QString &name)
{
    const bool wide = hasWideCharacters(name);
    // Room for both numbers whatever their size, and for a name of single bytes as UTF-8.
    const qsizetype start = table->size();
    table->resize(start + 64 + 2 * name.size());
    char *out = writeNumber(table->data() + start, index, 5);
    *out++ = ' ';
    *out++ = ' ';
    out = writeNumber(out, size, 8);
    *out++ = ' ';
    *out++ = ' ';
    if (wide) {
        // Converted whole.
        table->resize(out - table->constData());
        table->append(name.toUtf8());
        table->append('\n');
        return;
    }
    for (const QChar c : name) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            *out++ = char(unit);
        } else {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    *out++ = '\n';
    table->resize(out - table->constData());
}

} // namespace

int runList(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchiveFile(archive, args.first()))
        return 1;
    QTextStream &stream = out();
    stream.setFieldAlignment(QTextStream::AlignRight);
    printRow(stream, QLatin1String("Index"), QLatin1String("Size"), QStringLiteral("Filename"));
    printRow(stream, QLatin1String("-----"), QLatin1String("--------"), QString(50, u'-'));
    // The rows of a large archive are tens of thousands: formatted by the stream one field at a
    // time they cost a fifth of the run, so they are made as the UTF-8 the stream would write.
    // Counts every size at once (a sectioned archive's on several threads).
    const qint64 totalSize = archive.totalSize();
    QByteArray rows;
    rows.reserve(archive.entryCount() * 64);
    for (int index = 0; index < archive.entryCount(); ++index) {
        const CoalescedEntry &entry = *archive.entryAt(index);
        appendRow(&rows, index, entry.content.size(), entry.name);
    }
    writeOutBytes(rows);
    stream << "\nTotal: " << archive.entryCount() << " files, " << totalSize << " bytes\n";
    stream.flush();
    return 0;
}

int runInfo(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchiveFile(archive, args.first()))
        return 1;
    QTextStream &stream = out();
    stream << "Archive Information:\n"
           << "  File: " << archive.filePath() << '\n';
    const char *integers = byteOrderName(archive.byteOrder());
    if (archive.layoutType() != Layout::Flat)
        stream << "  Layout: " << layoutName(archive.layoutType()) << ", " << integers << '\n';
    else if (archive.byteOrder() == ByteOrder::LittleEndian)
        stream << "  Byte order: " << integers << '\n';
    stream << "  Entries: " << archive.entryCount() << '\n'
           << "  Total content size: " << archive.totalSize() << " bytes\n";

    qint64 smallestSize = std::numeric_limits<qint64>::max();
    qint64 largestSize = 0;
    QString smallestName;
    QString largestName;
    for (int index = 0; index < archive.entryCount(); ++index) {
        const CoalescedEntry &entry = *archive.entryAt(index);
        const qint64 size = entry.content.size();
        if (size < smallestSize) {
            smallestSize = size;
            smallestName = entry.name;
        }
        if (size > largestSize) {
            largestSize = size;
            largestName = entry.name;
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
