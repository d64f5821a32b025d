#include "archive/format/sectionedformat.h"

#include "archive/format/bytereader.h"
#include "archive/format/bytewriter.h"
#include "archive/format/latin1.h"
#include "archive/format/utf16le.h"

#include <limits>

namespace SectionedFormat {

namespace {

// What a stored string holds as read() gives it: its text and its kind. Code units are taken as
// they are: lone surrogates and a leading U+FEFF stay.
SectionedString madeString(const StoredString &string)
{
    if (!string.data)
        return SectionedString{QString(), StringKind::Empty};
    if (!string.wide)
        return SectionedString{QString::fromLatin1(string.data, string.length), StringKind::Narrow};
    return SectionedString{Utf16Le::decode(QByteArrayView(string.data, 2 * string.length)), StringKind::Wide};
}

// Counts the kinds of every string of a file, empty ones apart.
struct KindCounter
{
    KindCounts kinds;

    void count(const StoredString &string) { kinds.count(storedKind(string), string.length == 0); }
    void name(const StoredString &name, qsizetype) { count(name); }
    void section(const StoredString &name, qsizetype, qsizetype) { count(name); }
    void pair(const StoredString &key, const StoredString &value, qsizetype, qsizetype)
    {
        count(key);
        count(value);
    }
};

// What scan() keeps of a file: its name made, the kinds of all of its strings counted.
struct NameAndKinds : KindCounter
{
    SectionedString fileName;

    void name(const StoredString &name, qsizetype sectionCount)
    {
        fileName = madeString(name);
        KindCounter::name(name, sectionCount);
    }
};

// Makes the whole structure of a file.
struct FileMaker
{
    SectionedFile file;

    void name(const StoredString &name, qsizetype sectionCount)
    {
        file.name = madeString(name);
        file.sections.reserve(sectionCount);
    }
    void section(const StoredString &name, qsizetype, qsizetype pairCount)
    {
        file.sections.append(SectionedSection{madeString(name), {}});
        // Held from the start rather than grown, which would pass through half as much again: the
        // count is no larger than the bytes left can hold, so what it takes stays in proportion
        // to the file.
        file.sections.last().pairs.reserve(pairCount);
    }
    void pair(const StoredString &key, const StoredString &value, qsizetype, qsizetype)
    {
        file.sections.last().pairs.append(SectionedPair{madeString(key), madeString(value)});
    }
};

// Walks the files of an archive in order while each is whole, as read() and scan() do, handing
// each whole one to take(visitor, start); the visitor is made afresh for every file.
template<typename Visitor, typename Take>
bool walkArchive(const QByteArray &bytes, ByteOrder order, qint32 *fileCount, qint64 *end, Take take)
{
    *end = qMin<qint64>(bytes.size(), 4);
    StoredWalk walk(bytes, order);
    if (!walk.readFileCount(fileCount)) {
        *fileCount = 0;
        return false;
    }
    // The count is not checked against the bytes left, since a damaged file holds fewer files than
    // it promises; every file read takes at least eight bytes, which bounds the loop.
    for (qint32 i = 0; i < *fileCount; ++i) {
        const qint64 start = walk.position();
        Visitor visitor{};
        if (!walk.file(visitor))
            break;
        take(visitor, start);
        *end = walk.position();
    }
    return true;
}

// The one encoder of a stored string: its length field and its bytes in its kind, handed to
// out.append(data, size) (false when out fails); false, with nothing handed on, when the string
// cannot be stored (see writeFile()).
template<typename Out>
bool encodeString(const SectionedString &string, ByteOrder order, Out &out)
{
    constexpr qint64 maxLength = std::numeric_limits<qint32>::max();
    const QString &text = string.text;
    char field[4];
    switch (string.kind) {
    case StringKind::Empty:
        if (!text.isEmpty())
            return false;
        putInt32(0, order, field);
        return out.append(field, 4);
    case StringKind::Narrow: {
        if (text.size() + 1 > maxLength || !isLatin1(text))
            return false;
        putInt32(qint32(text.size() + 1), order, field);
        const QByteArray latin1 = text.toLatin1();
        return out.append(field, 4) && out.append(latin1.constData(), latin1.size()) && out.append("", 1);
    }
    case StringKind::Wide: {
        if (text.size() + 1 > maxLength)
            return false;
        putInt32(-qint32(text.size() + 1), order, field);
        if (!out.append(field, 4))
            return false;
        static const char terminator[2] = {0, 0};
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return out.append(reinterpret_cast<const char *>(text.utf16()), 2 * text.size()) && out.append(terminator, 2);
        const QByteArray units = Utf16Le::encode(text);
        return out.append(units.constData(), units.size()) && out.append(terminator, 2);
    }
    }
    return false;
}

// Appends straight to bytes: a file parsed from its text appends millions of strings.
struct ByteArrayOut
{
    QByteArray *bytes;

    bool append(const char *data, qsizetype size)
    {
        bytes->append(data, size);
        return true;
    }
};

// Gathers the output in blocks so that the sink sees a few large writes, not one per string.
class Writer
{
public:
    Writer(ByteOrder order, const ByteSink &sink) : m_order(order), m_sink(sink)
    {
        m_buffer.reserve(blockSize + 64);
    }

    bool writeCount(qsizetype count) { return count <= maxLength && writeInt(qint32(count)); }

    bool writeString(const SectionedString &string) { return encodeString(string, m_order, *this); }

    bool flush()
    {
        const bool written = m_buffer.isEmpty() || m_sink(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
        if (!written)
            m_sinkFailed = true;
        return written;
    }

    bool sinkFailed() const { return m_sinkFailed; }

    // Public as the out of encodeString().
    bool append(const char *data, qsizetype size)
    {
        if (m_buffer.size() + size > blockSize && !flush())
            return false;
        if (size > blockSize) {
            if (!m_sink(data, size))
                m_sinkFailed = true;
            return !m_sinkFailed;
        }
        m_buffer.append(data, size);
        return true;
    }

private:
    static constexpr qint64 maxLength = std::numeric_limits<qint32>::max();
    static constexpr qsizetype blockSize = 1 << 16;

    bool writeInt(qint32 value)
    {
        char field[4];
        putInt32(value, m_order, field);
        return append(field, 4);
    }

    ByteOrder m_order;
    const ByteSink &m_sink;
    QByteArray m_buffer;
    bool m_sinkFailed = false;
};

} // namespace

bool scan(const QByteArray &bytes, ByteOrder order, Scan *scan)
{
    *scan = Scan();
    // Only the strings of whole files count.
    return walkArchive<NameAndKinds>(bytes, order, &scan->fileCount, &scan->end, [scan](NameAndKinds &file, qint64 start) {
        scan->names.append(std::move(file.fileName));
        scan->starts.append(start);
        scan->kinds.add(file.kinds);
    });
}

bool read(const QByteArray &bytes, ByteOrder order, Reading *reading)
{
    *reading = Reading();
    return walkArchive<FileMaker>(bytes, order, &reading->fileCount, &reading->end, [reading](FileMaker &file, qint64) {
        reading->files.append(std::move(file.file));
    });
}

bool readStoredFile(const QByteArray &stored, ByteOrder order, SectionedFile *file)
{
    *file = SectionedFile();
    FileMaker maker;
    if (!walkStoredFile(stored, order, maker))
        return false;
    *file = std::move(maker.file);
    return true;
}

QString storedText(const StoredString &string)
{
    if (!string.data || string.length == 0)
        return QString();
    return string.wide ? Utf16Le::decode(QByteArrayView(string.data, 2 * string.length))
                       : QString::fromLatin1(string.data, string.length);
}

void countStoredKinds(const QByteArray &stored, ByteOrder order, KindCounts *counts)
{
    StoredWalk walk(stored, order);
    KindCounter counter{*counts};
    if (walk.file(counter))
        *counts = counter.kinds;
}

namespace {

Failure cannotStore(const SectionedString &fileName)
{
    return Failure(QStringLiteral("Cannot store %1 in a sectioned file").arg(fileName.text));
}

// Writes the strings and counts of a file as visitFile() hands them on, until one cannot be.
struct FileWriter
{
    Writer &writer;
    bool written = true;

    void name(const SectionedString &name, qsizetype sectionCount)
    {
        written = written && writer.writeString(name) && writer.writeCount(sectionCount);
    }
    void section(const SectionedString &name, qsizetype, qsizetype pairCount)
    {
        written = written && writer.writeString(name) && writer.writeCount(pairCount);
    }
    void pair(const SectionedString &key, const SectionedString &value, qsizetype, qsizetype)
    {
        written = written && writer.writeString(key) && writer.writeString(value);
    }
};

// False when a string or a count cannot be stored; a failed sink leaves writer.sinkFailed().
bool writeOneFile(Writer &writer, const SectionedFile &file)
{
    FileWriter fileWriter{writer};
    visitFile(file, fileWriter);
    return fileWriter.written;
}

} // namespace

Failure writeFile(const SectionedFile &file, ByteOrder order, QByteArray *bytes)
{
    bytes->clear();
    const ByteSink append = [bytes](const char *data, qint64 size) {
        bytes->append(data, qsizetype(size));
        return true;
    };
    Writer writer(order, append);
    if (!writeOneFile(writer, file) || !writer.flush())
        return cannotStore(file.name);
    return Failure();
}

bool appendString(const SectionedString &string, ByteOrder order, QByteArray *bytes)
{
    ByteArrayOut out{bytes};
    return encodeString(string, order, out);
}

Failure countField(qsizetype fileCount, ByteOrder order, QByteArray *bytes)
{
    bytes->clear();
    const ByteSink append = [bytes](const char *data, qint64 size) {
        bytes->append(data, qsizetype(size));
        return true;
    };
    Writer writer(order, append);
    if (!writer.writeCount(fileCount) || !writer.flush())
        return Failure(QStringLiteral("Too many files for a sectioned file"));
    return Failure();
}

} // namespace SectionedFormat
