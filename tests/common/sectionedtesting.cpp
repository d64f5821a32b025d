/*
 * Compares sectioned files and takes them through the code under test, to bytes, from bytes and
 * from text. The comparisons go from files to sections to single strings and stop at the first
 * difference, which they return as a message with its place. written() and parsedWhole() are
 * opposite ways through SectionedFormat, while the two UTF-16 functions do their own byte work.
 * The provisional functions set the kinds from the texts alone, which gives expectations for
 * parsed text.
 */
#include "common/sectionedtesting.h"

#include "archive/format/initext.h"

namespace SectionedTesting {

using SectionedBytes::empty;
using SectionedBytes::pair;
using SectionedBytes::wide;

namespace {

QString kindName(StringKind kind)
{
    return kind == StringKind::Empty ? QStringLiteral("Empty") : kind == StringKind::Narrow ? QStringLiteral("Narrow") : QStringLiteral("Wide");
}

QString stringDifference(const QString &where, const SectionedString &actual, const SectionedString &expected, bool kinds)
{
    // Texts are compared before kinds, so a message about kinds means that the texts agree.
    if (actual.text != expected.text)
        return QStringLiteral("%1: \"%2\" instead of \"%3\"").arg(where, visible(actual.text), visible(expected.text));
    if (kinds && actual.kind != expected.kind)
        return QStringLiteral("%1: %2 instead of %3").arg(where, kindName(actual.kind), kindName(expected.kind));
    return QString();
}

} // namespace

QString visible(const QString &text)
{
    QString out;
    // A tab becomes <0009> and U+00E9 becomes <00e9>. The loop goes by UTF-16 unit, so U+1F600
    // shows as its two surrogates, <d83d><de00>.
    for (QChar c : text)
        out += c.unicode() < 0x20 || c.unicode() > 0x7e ? QStringLiteral("<%1>").arg(c.unicode(), 4, 16, QChar(u'0')) : QString(c);
    return out;
}

ByteOrder byteOrder(Order order)
{
    return order == Order::Big ? ByteOrder::BigEndian : ByteOrder::LittleEndian;
}

const char *orderTag(Order order)
{
    return order == Order::Big ? "big-endian" : "little-endian";
}

QString sectionsDifference(const QString &where, const QList<SectionedSection> &actual,
                           const QList<SectionedSection> &expected, bool kinds)
{
    // The sizes must agree before the loop, which uses one index for both lists; the same holds
    // for the pairs below.
    if (actual.size() != expected.size())
        return QStringLiteral("%1: %2 sections instead of %3").arg(where).arg(actual.size()).arg(expected.size());
    for (int s = 0; s < actual.size(); ++s) {
        // Places count from 0: in "file 0", the fourth key of the third section is called "file 0
        // section 2 key 3".
        const QString at = QStringLiteral("%1 section %2").arg(where).arg(s);
        QString difference = stringDifference(at, actual[s].name, expected[s].name, kinds);
        if (!difference.isEmpty())
            return difference;
        if (actual[s].pairs.size() != expected[s].pairs.size())
            return QStringLiteral("%1: %2 pairs instead of %3").arg(at).arg(actual[s].pairs.size()).arg(expected[s].pairs.size());
        for (int p = 0; p < actual[s].pairs.size(); ++p) {
            difference = stringDifference(QStringLiteral("%1 key %2").arg(at).arg(p), actual[s].pairs[p].key,
                                          expected[s].pairs[p].key, kinds);
            if (difference.isEmpty())
                difference = stringDifference(QStringLiteral("%1 value %2").arg(at).arg(p), actual[s].pairs[p].value,
                                              expected[s].pairs[p].value, kinds);
            if (!difference.isEmpty())
                return difference;
        }
    }
    return QString();
}

QString filesDifference(const QList<SectionedFile> &actual, const QList<SectionedFile> &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("%1 files instead of %2").arg(actual.size()).arg(expected.size());
    for (int f = 0; f < actual.size(); ++f) {
        const QString at = QStringLiteral("file %1").arg(f);
        QString difference = stringDifference(at + QStringLiteral(" name"), actual[f].name, expected[f].name, true);
        // Kinds are always compared here, by the default argument.
        if (difference.isEmpty())
            difference = sectionsDifference(at, actual[f].sections, expected[f].sections);
        if (!difference.isEmpty())
            return difference;
    }
    return QString();
}

QByteArray written(const QList<SectionedFile> &files, ByteOrder order, bool *ok)
{
    // As the archive's writer puts them together.
    QByteArray bytes;
    // countField() and writeFile() return a value that tests true on a refusal, hence the
    // negations. The first refusal ends the loop.
    bool result = !SectionedFormat::countField(files.size(), order, &bytes);
    for (qsizetype i = 0; i < files.size() && result; ++i) {
        QByteArray file;
        result = !SectionedFormat::writeFile(files.at(i), order, &file);
        bytes += file;
    }
    if (ok)
        *ok = result;
    // Bytes already put together are dropped after a refusal, so a caller never gets part of an
    // archive.
    return result ? bytes : QByteArray();
}

bool parsedWhole(const QByteArray &bytes, ByteOrder order, QList<SectionedFile> *files)
{
    files->clear();
    SectionedFormat::Reading reading;
    // A successful read() is not enough. There must be as many files as the count field says, and
    // the reading must end exactly at the last byte, so bytes left over after the last file make
    // this false.
    if (!SectionedFormat::read(bytes, order, &reading) || reading.files.size() != reading.fileCount || reading.end != bytes.size())
        return false;
    *files = std::move(reading.files);
    return true;
}

QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        // The low byte goes first: U+3042 gives 42 30. Surrogates are written as two separate
        // units, so lone ones pass through too.
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

QString fromUtf16le(const QByteArray &bytes)
{
    QString text;
    // With three bytes the loop runs for i = 0 alone. The casts to uchar keep bytes from 0x80 up
    // from turning negative and setting the high bits of the unit.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(uchar(bytes[i]) | (uchar(bytes[i + 1]) << 8)));
    return text;
}

QList<SectionedSection> parsedText(const QByteArray &text, bool *ok)
{
    QList<SectionedSection> sections;
    // With ok given, a failure is told through it alone and nothing is printed. Whatever parse()
    // left in sections is returned in either case.
    const Failure failure = IniText::parse(text, &sections);
    if (ok)
        *ok = !failure;
    else if (failure)
        qWarning("unexpected parse error, line %d: %s", failure.line(), qPrintable(failure.cause()));
    return sections;
}

SectionedString provisional(const QString &text)
{
    return text.isEmpty() ? empty() : wide(text);
}

QList<SectionedSection> provisionalSections(QList<SectionedSection> sections)
{
    // The list was taken by value, so these changes do not reach the caller's sections.
    for (SectionedSection &section : sections) {
        section.name = provisional(section.name.text);
        for (SectionedPair &p : section.pairs) {
            p.key = provisional(p.key.text);
            p.value = provisional(p.value.text);
        }
    }
    return sections;
}

SectionedFile fileOfStrings(const QList<SectionedString> &strings)
{
    SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {SectionedSection{wide(QStringLiteral("S")), {}}}};
    // Five strings a, b, c, d, e give the pairs (a, b) and (c, d) here, and e gets its own pair
    // below. An empty list leaves the section without pairs.
    for (int i = 0; i + 1 < strings.size(); i += 2)
        file.sections[0].pairs.append(pair(strings[i], strings[i + 1]));
    if (strings.size() % 2 == 1)
        file.sections[0].pairs.append(pair(strings.last(), wide(QStringLiteral("v"))));
    return file;
}

} // namespace SectionedTesting
