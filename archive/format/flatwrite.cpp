/*
 * Puts entries into flat-file bytes and pushes them to the sink at once, so the call order is the
 * file order: the count, then each entry whole or as header, pieces and terminator. Names and
 * contents share one running key stream, so a skipped or reordered piece would garble what
 * follows.
 */
#include "archive/format/flatwrite.h"

#include "archive/format/flatformat.h"

#include <utility>

FlatWriter::FlatWriter(ByteSink sink, ByteOrder order, const QByteArray &key)
    : m_sink(std::move(sink)), m_order(order), m_scrambles(!key.isEmpty()), m_scrambler(key)
{
}

bool FlatWriter::writeCount(qsizetype entryCount)
{
    const QByteArray count = FlatFormat::countField(entryCount, m_order);
    return m_sink(count.constData(), count.size());
}

bool FlatWriter::writeEntry(const QString &name, QByteArray content)
{
    // The key runs on from the name to the content.
    if (!beginEntry(name, content.size()))
        return false;
    // Only a scrambled content is copied out of the memory it shares.
    if (m_scrambles)
        m_scrambler.apply(content.data(), content.size());
    return m_sink(content.constData(), content.size()) && endEntry();
}

bool FlatWriter::beginEntry(const QString &name, qint64 contentSize)
{
    QString storedName = name;
    m_scrambler.apply(&storedName);
    // A stored name of 2 characters with 5 content bytes gives length fields 3 and 6, 11 bytes in
    // all.
    const QByteArray header = FlatFormat::entryHeader(storedName, contentSize, m_order);
    return m_sink(header.constData(), header.size());
}

void FlatWriter::scramble(char *data, qint64 size)
{
    if (m_scrambles)
        m_scrambler.apply(data, qsizetype(size));
}

bool FlatWriter::endEntry()
{
    // Goes out as a plain 0x00, without passing through the key stream.
    static const char terminator = 0;
    return m_sink(&terminator, 1);
}
