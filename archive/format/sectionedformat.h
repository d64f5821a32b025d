#pragma once

#include "archive/failure.h"
#include "archive/format/byteorder.h"
#include "archive/format/bytereader.h"
#include "archive/format/bytewriter.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>

/// Which string of a file, section or pair.
enum class StringPart { Name, Section, Key, Value };

/// How one string of a sectioned file is stored, told apart by the sign of its length field.
enum class StringKind {
    /// Length 0: no bytes at all.
    Empty,
    /// Length L > 0: L bytes of 8-bit (Latin-1) text including a final 0x00; an empty one is L = 1.
    Narrow,
    /// Length L < 0: -L UTF-16LE code units including a final 0x0000; an empty one is L = -1.
    Wide,
};

/// One string of a sectioned file: its text and the way it is stored.
struct SectionedString
{
    QString text;
    StringKind kind = StringKind::Wide;
};

/// One key/value pair of a section; keys may repeat within a section (array entries).
struct SectionedPair
{
    SectionedString key;
    SectionedString value;
};

/// One [Section] of a file: its name and its pairs in order.
struct SectionedSection
{
    SectionedString name;
    QList<SectionedPair> pairs;
};

/// One INI file held in a sectioned archive.
struct SectionedFile
{
    /// The name as stored, normally a relative Windows path such as "..\..\Game\Config\Base.ini".
    SectionedString name;
    QList<SectionedSection> sections;
};

/// How many strings of each kind files hold: non-empty ones, and empty ones per kind (indexed by
/// StringKind).
struct KindCounts
{
    qint64 narrow = 0;
    qint64 wide = 0;
    qint64 empty[3] = {0, 0, 0};

    void count(StringKind kind, bool emptyText)
    {
        if (emptyText)
            ++empty[int(kind)];
        else if (kind == StringKind::Narrow)
            ++narrow;
        else
            ++wide;
    }
    void add(const KindCounts &other)
    {
        narrow += other.narrow;
        wide += other.wide;
        for (int kind = 0; kind < 3; ++kind)
            empty[kind] += other.empty[kind];
    }
};

/// The sectioned binary layout of console games: a file count, then per file its name, a section
/// count and sections; per section its name, a pair count and pairs of two strings. Every integer
/// is 32-bit signed in one byte order; every string is a length and text in its kind.
namespace SectionedFormat {

/// What a reading of a sectioned file found: the files that are whole, in file order, up to the
/// first that is not (or the last the count promises).
struct Reading
{
    QList<SectionedFile> files;
    /// The number of files the file's count promises.
    qint32 fileCount = 0;
    /// The position after the last file read (after the count when none was).
    qint64 end = 0;
};

/// Reads bytes as a sectioned archive, leniently: files are read in order while each is whole
/// (every count not negative and within the bytes left, every string with its terminator, no
/// length -2^31), and reading stops at the first that is not. False, with no files, when the file
/// count is missing or negative.
bool read(const QByteArray &bytes, ByteOrder order, Reading *reading);

/// What scan() found: where each whole file lies, without its strings made.
struct Scan
{
    /// Each whole file's name, as read() gives it.
    QList<SectionedString> names;
    /// Where each whole file begins; the next one's start (or end) is where it ends.
    QList<qint64> starts;
    qint32 fileCount = 0;
    qint64 end = 0;
    /// The kinds of every string of the whole files.
    KindCounts kinds;

    /// The stored bytes of file index of bytes (the ones scanned).
    QByteArray storedFile(const QByteArray &bytes, qsizetype index) const
    {
        const qint64 start = starts.at(index);
        const qint64 stop = index + 1 < starts.size() ? starts.at(index + 1) : end;
        return QByteArray::fromRawData(bytes.constData() + start, qsizetype(stop - start));
    }
};

/// read() that makes no string but the files' names: the files it reads are the ones read()
/// reads, and end where it ends.
bool scan(const QByteArray &bytes, ByteOrder order, Scan *scan);

/// Reads one file as it is stored (a file of a scan()), all of its bytes; false when they are
/// not exactly one whole file.
bool readStoredFile(const QByteArray &stored, ByteOrder order, SectionedFile *file);
/// One string of a stored file as its bytes hold it, without its terminator.
struct StoredString
{
    const char *data = nullptr;
    /// In characters: bytes when narrow, UTF-16 code units when wide.
    qsizetype length = 0;
    bool wide = false;
    /// How many bytes from data may be read: the string's, its terminator's and those of the file
    /// after it, so that a reader may take in more than the string at once.
    qsizetype readable = 0;
    /// Where in the stored file its length field begins.
    qint64 field = 0;

    /// The position in the stored file right after the string.
    qint64 end() const { return field + 4 + (data ? (length + 1) * (wide ? 2 : 1) : 0); }
};

/// The text of a stored string, as read() gives it.
QString storedText(const StoredString &string);
/// The kind a stored string is stored in.
inline StringKind storedKind(const StoredString &string)
{
    return !string.data ? StringKind::Empty : string.wide ? StringKind::Wide : StringKind::Narrow;
}

/// The one walk of stored sectioned files: front to back over bytes, every count and length
/// checked once against the bytes left, handing each string to a visitor as it is stored (see
/// StoredString), so that what reads, scans, counts or renders stored files is only what it does
/// with the strings. The visitor, a template parameter so that its calls are inlined, has
///   name(const StoredString &name, qsizetype sectionCount)
///   section(const StoredString &name, qsizetype section, qsizetype pairCount)
///   pair(const StoredString &key, const StoredString &value, qsizetype section, qsizetype pair)
/// (section and pair counted from 0 in their file and section) called in file order once each
/// string (and the count after it) has been found whole: the calls visitFile() makes on a file's
/// structure, so that one visitor serves both.
class StoredWalk
{
public:
    /// Walks the size bytes at data, which must stay valid while it is used; position 0 of the
    /// walk is data (a StoredString's field is counted from it).
    StoredWalk(const char *data, qint64 size, ByteOrder order) : m_bytes(data, size, order) {}
    StoredWalk(const QByteArray &bytes, ByteOrder order) : StoredWalk(bytes.constData(), bytes.size(), order) {}

    qint64 position() const { return m_bytes.position(); }
    bool atEnd() const { return m_bytes.remaining() == 0; }

    /// The file count that begins an archive; false when it is missing or negative.
    bool readFileCount(qint32 *count) { return m_bytes.readInt32(count) && *count >= 0; }

    /// Walks one file from the position, visiting its strings; false when the bytes from there do
    /// not begin with one whole file (every count not negative and within the bytes left, every
    /// string with its terminator, no length -2^31), the strings visited so far then being all
    /// that were whole.
    template<typename Visitor>
    bool file(Visitor &visitor)
    {
        StoredString name;
        qint32 sectionCount = 0;
        if (!takeString(&name) || !readCount(minSectionSize, &sectionCount))
            return false;
        visitor.name(name, sectionCount);
        for (qint32 s = 0; s < sectionCount; ++s) {
            qint32 pairCount = 0;
            if (!takeString(&name) || !readCount(minPairSize, &pairCount))
                return false;
            visitor.section(name, s, pairCount);
            for (qint32 p = 0; p < pairCount; ++p) {
                StoredString key;
                StoredString value;
                if (!takeString(&key) || !takeString(&value))
                    return false;
                visitor.pair(key, value, s, p);
            }
        }
        return true;
    }

private:
    // The smallest a section and a pair can be: a count needs no more bytes than the remaining
    // data could hold, which bounds the loops without trusting the count.
    static constexpr qint64 minSectionSize = 8;
    static constexpr qint64 minPairSize = 8;

    // A count of things each at least minSize bytes long, checked against the bytes left.
    bool readCount(qint64 minSize, qint32 *count)
    {
        return m_bytes.readInt32(count) && *count >= 0 && qint64(*count) <= m_bytes.remaining() / minSize;
    }

    // Takes one string as stored, making nothing of it.
    bool takeString(StoredString *string)
    {
        const qint64 field = m_bytes.position();
        qint32 length = 0;
        if (!m_bytes.readInt32(&length) || length == std::numeric_limits<qint32>::min())
            return false;
        if (length == 0) {
            *string = StoredString{nullptr, 0, false, 0, field};
            return true;
        }
        const qint64 units = length > 0 ? qint64(length) : -qint64(length);
        const qint64 unitSize = length > 0 ? 1 : 2;
        const char *p = m_bytes.take(unitSize * units);
        if (!p || p[unitSize * units - 1] != 0 || p[unitSize * units - unitSize] != 0)
            return false;
        *string = StoredString{p, qsizetype(units - 1), length < 0, qsizetype(unitSize * units + m_bytes.remaining()), field};
        return true;
    }

    ByteReader m_bytes;
};

/// The one visit of a file's structure (const or not): the calls StoredWalk::file() makes on
/// stored bytes, with the SectionedStrings of file.
template<typename File, typename Visitor>
void visitFile(File &file, Visitor &visitor)
{
    visitor.name(file.name, file.sections.size());
    for (qsizetype s = 0; s < file.sections.size(); ++s) {
        auto &section = file.sections[s];
        visitor.section(section.name, s, section.pairs.size());
        for (qsizetype p = 0; p < section.pairs.size(); ++p) {
            auto &pair = section.pairs[p];
            visitor.pair(pair.key, pair.value, s, p);
        }
    }
}

/// Walks the file stored in bytes in order (a file of a scan()) with visitor (see StoredWalk);
/// false when the bytes are not exactly one whole file.
template<typename Visitor>
bool walkStoredFile(const QByteArray &stored, ByteOrder order, Visitor &visitor)
{
    StoredWalk walk(stored, order);
    return walk.file(visitor) && walk.atEnd();
}

/// Adds the kinds of the strings of one stored file (a file of a scan()) to *counts, making none
/// of them.
void countStoredKinds(const QByteArray &stored, ByteOrder order, KindCounts *counts);

// An archive is its file count (countField()), then each file's bytes (writeFile()).

/// The bytes of one file, each string written in its kind, in *bytes; fails ("Cannot store <name>
/// in a sectioned file") when a count or length does not fit in 32 bits, a Narrow string holds a
/// character above U+00FF, or an Empty string holds text.
Failure writeFile(const SectionedFile &file, ByteOrder order, QByteArray *bytes);

/// Appends string, written in its kind, to *bytes; false when it cannot be stored (as writeFile()).
bool appendString(const SectionedString &string, ByteOrder order, QByteArray *bytes);

/// The file count that begins an archive of fileCount files; fails when it does not fit in 32 bits.
Failure countField(qsizetype fileCount, ByteOrder order, QByteArray *bytes);

} // namespace SectionedFormat
