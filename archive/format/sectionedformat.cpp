#include "archive/format/sectionedformat.h"

#include "archive/format/latin1.h"

#include <QtEndian>

#include <limits>

namespace SectionedFormat {

namespace {

// The smallest a file, a section and a pair can be: a count needs no more bytes than the
// remaining data could hold, which bounds the loops without trusting the count.
constexpr qint64 minFileSize = 8;
constexpr qint64 minSectionSize = 8;
constexpr qint64 minPairSize = 8;

class Reader
{
public:
    Reader(const QByteArray &bytes, ByteOrder order)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData())), m_size(bytes.size()), m_order(order) {}

    qint64 remaining() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos == m_size; }

    bool readInt(qint32 *value)
    {
        if (remaining() < 4)
            return false;
        const uchar *p = m_data + m_pos;
        *value = m_order == ByteOrder::BigEndian ? qFromBigEndian<qint32>(p) : qFromLittleEndian<qint32>(p);
        m_pos += 4;
        return true;
    }

    // A count of things each at least minSize bytes long, checked against the bytes left.
    bool readCount(qint64 minSize, qint32 *count)
    {
        return readInt(count) && *count >= 0 && qint64(*count) <= remaining() / minSize;
    }

    bool readString(SectionedString *string)
    {
        qint32 length = 0;
        if (!readInt(&length) || length == std::numeric_limits<qint32>::min())
            return false;
        if (length == 0) {
            string->text = QString();
            string->kind = StringKind::Empty;
            return true;
        }
        if (length > 0) {
            if (remaining() < length || m_data[m_pos + length - 1] != 0)
                return false;
            string->text = QString::fromLatin1(reinterpret_cast<const char *>(m_data + m_pos), length - 1);
            string->kind = StringKind::Narrow;
            m_pos += length;
            return true;
        }
        const qint64 units = -qint64(length);
        if (remaining() / 2 < units)
            return false;
        const uchar *p = m_data + m_pos;
        if (p[2 * units - 2] != 0 || p[2 * units - 1] != 0)
            return false;
        // Code units are taken as they are: lone surrogates and a leading U+FEFF stay.
        string->text = QString(qsizetype(units - 1), Qt::Uninitialized);
        qFromLittleEndian<quint16>(p, units - 1, string->text.data());
        string->kind = StringKind::Wide;
        m_pos += 2 * units;
        return true;
    }

private:
    const uchar *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
    ByteOrder m_order;
};

bool readSection(Reader &reader, SectionedSection *section)
{
    qint32 pairCount = 0;
    if (!reader.readString(&section->name) || !reader.readCount(minPairSize, &pairCount))
        return false;
    for (qint32 i = 0; i < pairCount; ++i) {
        SectionedPair pair;
        if (!reader.readString(&pair.key) || !reader.readString(&pair.value))
            return false;
        section->pairs.append(std::move(pair));
    }
    return true;
}

bool readFile(Reader &reader, SectionedFile *file)
{
    qint32 sectionCount = 0;
    if (!reader.readString(&file->name) || !reader.readCount(minSectionSize, &sectionCount))
        return false;
    for (qint32 i = 0; i < sectionCount; ++i) {
        SectionedSection section;
        if (!readSection(reader, &section))
            return false;
        file->sections.append(std::move(section));
    }
    return true;
}

// Gathers the output in blocks so that the sink sees a few large writes, not one per string.
class Writer
{
public:
    Writer(ByteOrder order, const std::function<bool(const char *, qint64)> &sink) : m_order(order), m_sink(sink)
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
        return written;
    }

private:
    static constexpr qint64 maxLength = std::numeric_limits<qint32>::max();
    static constexpr qsizetype blockSize = 1 << 16;

    bool writeInt(qint32 value)
    {
        uchar bytes[4];
        if (m_order == ByteOrder::BigEndian)
            qToBigEndian<qint32>(value, bytes);
        else
            qToLittleEndian<qint32>(value, bytes);
        return append(reinterpret_cast<const char *>(bytes), 4);
    }

    bool append(const char *data, qsizetype size)
    {
        if (m_buffer.size() + size > blockSize && !flush())
            return false;
        if (size > blockSize)
            return m_sink(data, size);
        m_buffer.append(data, size);
        return true;
    }

    bool appendUtf16(const QString &text)
    {
        if (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
            return append(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
        QByteArray bytes(2 * text.size(), Qt::Uninitialized);
        qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
        return append(bytes.constData(), bytes.size());
    }

    ByteOrder m_order;
    const std::function<bool(const char *, qint64)> &m_sink;
    QByteArray m_buffer;
};

} // namespace

bool parse(const QByteArray &bytes, ByteOrder order, QList<SectionedFile> *files)
{
    files->clear();
    Reader reader(bytes, order);
    qint32 fileCount = 0;
    if (!reader.readCount(minFileSize, &fileCount))
        return false;
    QList<SectionedFile> result;
    for (qint32 i = 0; i < fileCount; ++i) {
        SectionedFile file;
        if (!readFile(reader, &file))
            return false;
        result.append(std::move(file));
    }
    if (!reader.atEnd())
        return false;
    *files = std::move(result);
    return true;
}

bool write(const QList<SectionedFile> &files, ByteOrder order, const std::function<bool(const char *, qint64)> &sink)
{
    Writer writer(order, sink);
    if (!writer.writeCount(files.size()))
        return false;
    for (const SectionedFile &file : files) {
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
    }
    return writer.flush();
}

} // namespace SectionedFormat
