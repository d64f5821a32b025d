/*
 * Encodes sectioned files piece by piece and hands each piece to a sink. The count and file
 * writers fill one shared buffer and end in the same check, while the conversion from text uses
 * neither buffer nor sink.
 */
#include "archive/format/sectionedwrite.h"

#include "archive/format/initext.h"

#include <utility>

SectionedWriter::SectionedWriter(ByteSink sink, ByteOrder order) : m_sink(std::move(sink)), m_order(order) {}

// The caller's argument has already filled m_bytes. A failure keeps those bytes from the sink;
// false with m_failure unset means the sink refused them.
bool SectionedWriter::written(Failure failure)
{
    m_failure = std::move(failure);
    return !m_failure && m_sink(m_bytes.constData(), m_bytes.size());
}

bool SectionedWriter::writeCount(qsizetype fileCount)
{
    return written(SectionedFormat::countField(fileCount, m_order, &m_bytes));
}

bool SectionedWriter::writeFile(const SectionedFile &file, const QString &name)
{
    return written(SectionedFormat::writeFileNamed(file, name, m_order, &m_bytes));
}

bool SectionedWriter::writeFile(SectionedFile file, const StringKinds &kinds)
{
    return written(SectionedFormat::writeFileWithKinds(std::move(file), kinds, m_order, &m_bytes));
}

Failure SectionedWriter::storedFromText(const QByteArray &text, const QString &name, const QString &shownPath,
                                        const StringKinds &kinds, ByteOrder order, QByteArray *stored)
{
    bool storable = true;
    // This parse names no file in its failure, so the path is added here; parseFile() does so
    // itself.
    if (const Failure failure = IniText::parseToStored(text, name, kinds, order, stored, &storable))
        return failure.withPath(shownPath);
    if (storable)
        return Failure();
    // What cannot be stored is said as the writer of its structure says it.
    SectionedFile file;
    // Parsing again builds every section, a cost paid only for unstorable text.
    if (const Failure failure = IniText::parseFile(text, name, shownPath, &file))
        return failure;
    return SectionedFormat::writeFileWithKinds(std::move(file), kinds, order, stored);
}
