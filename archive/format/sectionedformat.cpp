#include "archive/format/sectionedformat.h"

#include "archive/format/bytereader.h"
#include "archive/format/bytewriter.h"
#include "archive/format/latin1.h"
#include "archive/format/utf16le.h"

#include <limits>

namespace SectionedFormat {

namespace {

// The smallest a section and a pair can be: a count needs no more bytes than the remaining data
// could hold, which bounds the loops without trusting the count.
constexpr qint64 minSectionSize = 8;
constexpr qint64 minPairSize = 8;

// Reads the strings and counts of a sectioned file on the one byte reader.
class Reader
{
public:
    Reader(const QByteArray &bytes, ByteOrder order) : m_bytes(bytes.constData(), bytes.size(), order) {}

    qint64 position() const { return m_bytes.position(); }

    // A count of things each at least minSize bytes long, checked against the bytes left.
    bool readCount(qint64 minSize, qint32 *count)
    {
        return m_bytes.readInt32(count) && *count >= 0 && qint64(*count) <= m_bytes.remaining() / minSize;
    }

    bool readInt(qint32 *value) { return m_bytes.readInt32(value); }

    // Reads one string into *string, or when string is null only checks it and counts its kind.
    bool readString(SectionedString *string)
    {
        qint32 length = 0;
        if (!m_bytes.readInt32(&length) || length == std::numeric_limits<qint32>::min())
            return false;
        if (length == 0) {
            if (string) {
                string->text = QString();
                string->kind = StringKind::Empty;
            }
            m_kinds.count(StringKind::Empty, true);
            return true;
        }
        if (length > 0) {
            const char *text = m_bytes.take(length);
            if (!text || text[length - 1] != 0)
                return false;
            if (string) {
                string->text = QString::fromLatin1(text, length - 1);
                string->kind = StringKind::Narrow;
            }
            m_kinds.count(StringKind::Narrow, length == 1);
            return true;
        }
        const qint64 units = -qint64(length);
        const uchar *p = reinterpret_cast<const uchar *>(m_bytes.take(2 * units));
        if (!p || p[2 * units - 2] != 0 || p[2 * units - 1] != 0)
            return false;
        if (string) {
            // Code units are taken as they are: lone surrogates and a leading U+FEFF stay.
            string->text = Utf16Le::decode(QByteArrayView(p, 2 * (units - 1)));
            string->kind = StringKind::Wide;
        }
        m_kinds.count(StringKind::Wide, units == 1);
        return true;
    }

    // Takes one string as stored, making nothing of it.
    bool takeStoredString(StoredString *string)
    {
        const qint64 field = m_bytes.position();
        qint32 length = 0;
        if (!m_bytes.readInt32(&length) || length == std::numeric_limits<qint32>::min())
            return false;
        *string = StoredString();
        string->field = field;
        if (length == 0)
            return true;
        const qint64 units = length > 0 ? qint64(length) : -qint64(length);
        const qint64 unitSize = length > 0 ? 1 : 2;
        const char *p = m_bytes.take(unitSize * units);
        if (!p || p[unitSize * units - 1] != 0 || p[unitSize * units - unitSize] != 0)
            return false;
        *string = StoredString{p, qsizetype(units - 1), length < 0, qsizetype(unitSize * units + m_bytes.remaining()), field};
        return true;
    }

    const KindCounts &kinds() const { return m_kinds; }
    void setKinds(const KindCounts &kinds) { m_kinds = kinds; }

private:
    ByteReader m_bytes;
    KindCounts m_kinds;
};

// Reads a section into *section, or when section is null only checks it.
bool readSection(Reader &reader, SectionedSection *section)
{
    qint32 pairCount = 0;
    if (!reader.readString(section ? &section->name : nullptr) || !reader.readCount(minPairSize, &pairCount))
        return false;
    if (!section) {
        // Only checked: the scan of a whole archive, which makes no pair.
        for (qint32 i = 0; i < pairCount; ++i) {
            if (!reader.readString(nullptr) || !reader.readString(nullptr))
                return false;
        }
        return true;
    }
    // Held from the start rather than grown, which would pass through half as much again: the
    // count is no larger than the bytes left can hold (readCount()), so what it takes stays in
    // proportion to the file.
    section->pairs.reserve(pairCount);
    for (qint32 i = 0; i < pairCount; ++i) {
        SectionedPair pair;
        if (!reader.readString(&pair.key) || !reader.readString(&pair.value))
            return false;
        section->pairs.append(std::move(pair));
    }
    return true;
}

// Reads a file into *file, or when sections is false only its name, checking the rest.
bool readFile(Reader &reader, SectionedFile *file, bool sections = true)
{
    qint32 sectionCount = 0;
    if (!reader.readString(&file->name) || !reader.readCount(minSectionSize, &sectionCount))
        return false;
    if (sections)
        file->sections.reserve(sectionCount);
    for (qint32 i = 0; i < sectionCount; ++i) {
        SectionedSection section;
        if (!readSection(reader, sections ? &section : nullptr))
            return false;
        if (sections)
            file->sections.append(std::move(section));
    }
    return true;
}

// Gathers the output in blocks so that the sink sees a few large writes, not one per string.
class Writer
{
public:
    Writer(ByteOrder order, const ByteSink &sink) : m_order(order), m_sink(sink)
    {
        m_buffer.reserve(blockSize + 64);
    }

    bool writeCount(qsizetype count) { return count <= maxLength && writeInt(qint32(count)); }

    bool writeString(const SectionedString &string)
    {
        const QString &text = string.text;
        switch (string.kind) {
        case StringKind::Empty:
            return text.isEmpty() && writeInt(0);
        case StringKind::Narrow: {
            if (text.size() + 1 > maxLength || !isLatin1(text))
                return false;
            if (!writeInt(qint32(text.size() + 1)))
                return false;
            const QByteArray latin1 = text.toLatin1();
            return append(latin1.constData(), latin1.size()) && append("", 1);
        }
        case StringKind::Wide: {
            if (text.size() + 1 > maxLength || !writeInt(-qint32(text.size() + 1)))
                return false;
            static const char terminator[2] = {0, 0};
            return appendUtf16(text) && append(terminator, 2);
        }
        }
        return false;
    }

    bool flush()
    {
        const bool written = m_buffer.isEmpty() || m_sink(m_buffer.constData(), m_buffer.size());
        m_buffer.clear();
        if (!written)
            m_sinkFailed = true;
        return written;
    }

    bool sinkFailed() const { return m_sinkFailed; }

private:
    static constexpr qint64 maxLength = std::numeric_limits<qint32>::max();
    static constexpr qsizetype blockSize = 1 << 16;

    bool writeInt(qint32 value)
    {
        char field[4];
        putInt32(value, m_order, field);
        return append(field, 4);
    }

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

    bool appendUtf16(const QString &text)
    {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return append(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
        const QByteArray bytes = Utf16Le::encode(text);
        return append(bytes.constData(), bytes.size());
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
    scan->end = qMin<qint64>(bytes.size(), 4);
    Reader reader(bytes, order);
    if (!reader.readInt(&scan->fileCount) || scan->fileCount < 0) {
        scan->fileCount = 0;
        return false;
    }
    // As read(): every file read takes at least eight bytes, which bounds the loop.
    for (qint32 i = 0; i < scan->fileCount; ++i) {
        const qint64 start = reader.position();
        const KindCounts before = reader.kinds();
        SectionedFile file;
        if (!readFile(reader, &file, false)) {
            // Only the strings of whole files count.
            reader.setKinds(before);
            break;
        }
        scan->names.append(std::move(file.name));
        scan->starts.append(start);
        scan->end = reader.position();
    }
    scan->kinds = reader.kinds();
    return true;
}

bool readStoredFile(const QByteArray &stored, ByteOrder order, SectionedFile *file)
{
    *file = SectionedFile();
    Reader reader(stored, order);
    if (readFile(reader, file) && reader.position() == stored.size())
        return true;
    *file = SectionedFile();
    return false;
}

QString storedText(const StoredString &string)
{
    if (!string.data || string.length == 0)
        return QString();
    return string.wide ? Utf16Le::decode(QByteArrayView(string.data, 2 * string.length))
                       : QString::fromLatin1(string.data, string.length);
}

bool visitStoredStrings(const QByteArray &stored, ByteOrder order,
                        const std::function<void(StringPart part, const StoredString &string)> &visit)
{
    Reader reader(stored, order);
    StoredString string;
    qint32 sectionCount = 0;
    if (!reader.takeStoredString(&string) || !reader.readCount(minSectionSize, &sectionCount))
        return false;
    visit(StringPart::Name, string);
    for (qint32 s = 0; s < sectionCount; ++s) {
        qint32 pairCount = 0;
        if (!reader.takeStoredString(&string) || !reader.readCount(minPairSize, &pairCount))
            return false;
        visit(StringPart::Section, string);
        for (qint32 p = 0; p < pairCount; ++p) {
            if (!reader.takeStoredString(&string))
                return false;
            visit(StringPart::Key, string);
            if (!reader.takeStoredString(&string))
                return false;
            visit(StringPart::Value, string);
        }
    }
    return reader.position() == stored.size();
}

void countStoredKinds(const QByteArray &stored, ByteOrder order, KindCounts *counts)
{
    Reader reader(stored, order);
    reader.setKinds(*counts);
    SectionedFile file;
    if (readFile(reader, &file, false))
        *counts = reader.kinds();
}

bool read(const QByteArray &bytes, ByteOrder order, Reading *reading)
{
    *reading = Reading();
    reading->end = qMin<qint64>(bytes.size(), 4);
    Reader reader(bytes, order);
    if (!reader.readInt(&reading->fileCount) || reading->fileCount < 0) {
        reading->fileCount = 0;
        return false;
    }
    // The count is not checked against the bytes left, since a damaged file holds fewer files than
    // it promises; every file read takes at least eight bytes, which bounds the loop.
    for (qint32 i = 0; i < reading->fileCount; ++i) {
        SectionedFile file;
        if (!readFile(reader, &file))
            break;
        reading->files.append(std::move(file));
        reading->end = reader.position();
    }
    return true;
}

namespace {

Failure cannotStore(const SectionedString &fileName)
{
    return Failure(QStringLiteral("Cannot store %1 in a sectioned file").arg(fileName.text));
}

// False when a string or a count cannot be stored; a failed sink leaves writer.sinkFailed().
bool writeOneFile(Writer &writer, const SectionedFile &file)
{
    if (!writer.writeString(file.name) || !writer.writeCount(file.sections.size()))
        return false;
    for (const SectionedSection &section : file.sections) {
        if (!writer.writeString(section.name) || !writer.writeCount(section.pairs.size()))
            return false;
        for (const SectionedPair &pair : section.pairs) {
            if (!writer.writeString(pair.key) || !writer.writeString(pair.value))
                return false;
        }
    }
    return true;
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
    // As Writer::writeString(), straight into the bytes: a file parsed from its text appends
    // millions of strings.
    constexpr qint64 maxLength = std::numeric_limits<qint32>::max();
    const QString &text = string.text;
    switch (string.kind) {
    case StringKind::Empty:
        if (!text.isEmpty())
            return false;
        appendInt32(bytes, 0, order);
        return true;
    case StringKind::Narrow:
        if (text.size() + 1 > maxLength || !isLatin1(text))
            return false;
        appendInt32(bytes, qint32(text.size() + 1), order);
        bytes->append(text.toLatin1());
        bytes->append('\0');
        return true;
    case StringKind::Wide:
        if (text.size() + 1 > maxLength)
            return false;
        appendInt32(bytes, -qint32(text.size() + 1), order);
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            bytes->append(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
        else
            bytes->append(Utf16Le::encode(text));
        bytes->append("\0\0", 2);
        return true;
    }
    return false;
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
