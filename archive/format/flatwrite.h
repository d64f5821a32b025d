#pragma once

#include "archive/format/byteorder.h"
#include "archive/format/bytewriter.h"
#include "archive/format/obfuscation.h"

#include <QByteArray>
#include <QString>

/// Writes the records of a flat file (see FlatFormat) to a sink as the archive's writer hands
/// over its entries one by one: the string count, then per entry its name's length, name and
/// terminator, its content's length, its content and terminator; names and contents scrambled
/// for the obfuscated layout. Which entries, in which order, and where each content comes from
/// (memory, a file, the archive read) are the caller's; every write is false when the sink
/// refused the bytes, whose owner says why.
class FlatWriter
{
public:
    /// Writes in order to sink; a key that is not empty scrambles every name and content as the
    /// obfuscated layout stores them (see Obfuscation), whose key runs on from one to the next.
    FlatWriter(ByteSink sink, ByteOrder order, const QByteArray &key = QByteArray());

    /// The string count that begins a file of entryCount entries (see FlatFormat::checkEntryCount()).
    [[nodiscard]] bool writeCount(qsizetype entryCount);
    /// A whole entry whose content is in memory (see FlatFormat::checkEntry()).
    [[nodiscard]] bool writeEntry(const QString &name, QByteArray content);
    /// What comes before the content of an entry of contentSize bytes. The content follows,
    /// written by the caller as it is stored, piece by piece through scramble(), then endEntry().
    [[nodiscard]] bool beginEntry(const QString &name, qint64 contentSize);
    /// Scrambles in place a piece of the content of the entry begun, when the layout is
    /// obfuscated; else leaves it.
    void scramble(char *data, qint64 size);
    /// The terminator that ends the content of the entry begun.
    [[nodiscard]] bool endEntry();

private:
    ByteSink m_sink;
    ByteOrder m_order;
    bool m_scrambles;
    Obfuscation::KeyStream m_scrambler;
};
