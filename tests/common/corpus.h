#pragma once

#include "common/archivebytes.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// Archives of the shape that shipped games have: Windows relative names with leading steps,
// config and localization files in many languages, ASCII, Windows-1252 and UTF-16LE contents,
// empty files, files without a final newline, a .chn file outside the usual extensions, and
// names longer than the longest seen in real archives.
namespace Corpus {

using Entries = QList<QPair<QByteArray, QByteArray>>;

struct Shape
{
    int entryCount = 330;
    QByteArray leadingSteps = "..\\..\\";
    QByteArray game = "UDKGame";
    /// Where config files lie below the game folder, and how their names begin.
    QByteArray configFolder = "Config";
    QByteArray configPrefix = "Default";
    /// Average size of a text content in bytes; sizes vary around it.
    int averageContentSize = 2000;
    quint32 seed = 1;
};

/// Entries of the given shape; names are unique without regard to case and plain ASCII.
Entries gameEntries(const Shape &shape = Shape());

/// The archive bytes of gameEntries(shape).
QByteArray gameArchive(const Shape &shape = Shape(), ArchiveBytes::Order order = ArchiveBytes::Order::Big);

} // namespace Corpus
