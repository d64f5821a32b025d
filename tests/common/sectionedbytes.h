#pragma once

#include "archive/format/sectionedformat.h"
#include "common/archivebytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Builds sectioned archive bytes independently of the code under test, so tests state the
// layout itself: a file count, then per file its name, a section count and sections; per section
// its name, a pair count and key/value pairs. A string is a length L and then L Latin-1 bytes with
// a final 0x00 (L > 0), -L UTF-16LE code units with a final 0x0000 (L < 0), or nothing (L = 0).
namespace SectionedBytes {

using ArchiveBytes::Order;

SectionedString wide(const QString &text);
/// text must hold only characters up to U+00FF.
SectionedString narrow(const QString &text);
SectionedString empty();

SectionedPair pair(const SectionedString &key, const SectionedString &value);
/// A pair of two Wide strings (Empty where empty), the kinds the real files use.
SectionedPair pair(const QString &key, const QString &value);

/// One string: its length field and its bytes.
QByteArray string(const SectionedString &string, Order order);

QByteArray archive(const QList<SectionedFile> &files, Order order);

/// Files with every hazard the text and the binary layout must survive: line feeds, CR and CRLF
/// inside values, literal backslash-n, edge spaces, tabs, "=" ";" "[" "]" in keys, values and
/// section names, empty keys, values and sections, repeated keys and sections, 8-bit, UTF-16 and
/// the three empty forms mixed, lone surrogates, characters outside the basic plane, NUL, U+FEFF.
QList<SectionedFile> hazardFiles();

// Archives of the shape the console releases ship: names like ..\..\DevilGame\Config\DevilAI.ini,
// config files and localization in several languages (Japanese with characters outside the
// basic plane), hundreds of sections, some empty, 10-20 % of keys repeating within their section,
// values with line feeds, tabs, edge spaces and backslash paths; every non-empty string UTF-16,
// every empty one of length 0.
struct Shape
{
    int fileCount = 60;
    int sectionCount = 550;
    int pairCount = 15000;
    QString game = QStringLiteral("DevilGame");
    quint32 seed = 1;
};

/// About 1.5 MB with the default shape.
QList<SectionedFile> gameFiles(const Shape &shape = Shape());

QByteArray gameArchive(const Shape &shape = Shape(), Order order = Order::Big);

} // namespace SectionedBytes
