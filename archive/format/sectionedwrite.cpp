#include "archive/format/sectionedwrite.h"

#include "archive/format/initext.h"
#include "archive/format/lineerror.h"

#include <utility>

SectionedWriter::SectionedWriter(ByteSink sink, ByteOrder order) : m_sink(std::move(sink)), m_order(order) {}

bool SectionedWriter::written(bool storable, const QString &error)
{
    m_failure = storable ? Failure() : Failure(error);
    return storable && m_sink(m_bytes.constData(), m_bytes.size());
}

bool SectionedWriter::writeCount(qsizetype fileCount)
{
    QString error;
    return written(SectionedFormat::countField(fileCount, m_order, &m_bytes, &error), error);
}

bool SectionedWriter::writeFile(const SectionedFile &file, const QString &name)
{
    QString error;
    return written(SectionedFormat::writeFileNamed(file, name, m_order, &m_bytes, &error), error);
}

bool SectionedWriter::writeFile(SectionedFile file, const StringKinds &kinds)
{
    QString error;
    return written(SectionedFormat::writeFileWithKinds(std::move(file), kinds, m_order, &m_bytes, &error), error);
}

Failure SectionedWriter::storedFromText(const QByteArray &text, const QString &name, const QString &shownPath,
                                        const StringKinds &kinds, ByteOrder order, QByteArray *stored)
{
    LineError parseError;
    bool storable = true;
    if (!IniText::parseToStored(text, name, kinds, order, stored, &parseError, &storable))
        return Failure(parseError.messageFor(shownPath));
    if (storable)
        return Failure();
    // What cannot be stored is said as the writer of its structure says it.
    SectionedFile file;
    QString error;
    if (!IniText::parseFile(text, name, shownPath, &file, &error)
        || !SectionedFormat::writeFileWithKinds(std::move(file), kinds, order, stored, &error)) {
        return Failure(error);
    }
    return Failure();
}
