#pragma once

#include "archive/format/archivelayout.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

// Archives of real shape in every layout, with the place where each entry ends, so that tests can
// cut them anywhere and know which entries lie whole before the cut.
namespace LayoutSamples {

struct Sample
{
    QString tag;
    QByteArray bytes;
    Layout type = Layout::Flat;
    ByteOrder order = ByteOrder::BigEndian;
    /// ends[k]: the size of the same archive holding only its first k entries (ends[0] is the
    /// count alone, the last is the whole file).
    QList<qint64> ends;

    qsizetype entryCount() const { return ends.size() - 1; }
    /// How many entries a reader finds whole in the first size bytes: the tool's own layout does
    /// without the last content's terminator, the others need every byte.
    qsizetype entriesWithin(qint64 size) const;
};

} // namespace LayoutSamples

Q_DECLARE_METATYPE(LayoutSamples::Sample)

namespace LayoutSamples {

/// Flat big-endian (the tool's own), flat little-endian and obfuscated (PC games), and sectioned
/// of both integer orders (console releases), each a few kilobytes to a few dozen.
QList<Sample> all();

/// A PC game's little-endian file: 15 entries, about 575 kB.
Sample pcGameFile();

} // namespace LayoutSamples
