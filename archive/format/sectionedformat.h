#pragma once

#include "archive/format/byteorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

/// How one string of a sectioned file is stored, told apart by the sign of its length field.
enum class StringKind {
    /// Length 0: no bytes at all.
    Empty,
    /// Length L > 0: L bytes of 8-bit (Latin-1) text including a final 0x00; an empty one is L = 1.
    Narrow,
    /// Length L < 0: -L UTF-16LE code units including a final 0x0000; an empty one is L = -1.
    Wide,
};

/// One string of a sectioned file: its text and the way it is stored.
struct SectionedString
{
    QString text;
    StringKind kind = StringKind::Wide;
};

/// One key/value pair of a section; keys may repeat within a section (array entries).
struct SectionedPair
{
    SectionedString key;
    SectionedString value;
};

/// One [Section] of a file: its name and its pairs in order.
struct SectionedSection
{
    SectionedString name;
    QList<SectionedPair> pairs;
};

/// One INI file held in a sectioned archive.
struct SectionedFile
{
    /// The name as stored, normally a relative Windows path such as "..\..\Game\Config\Base.ini".
    SectionedString name;
    QList<SectionedSection> sections;
};

/// The sectioned binary layout of console games: a file count, then per file its name, a section
/// count and sections; per section its name, a pair count and pairs of two strings. Every integer
/// is 32-bit signed in one byte order; every string is a length and text in its kind.
namespace SectionedFormat {

/// Parses bytes as a sectioned archive, strictly: every count and length fits in the bytes left,
/// no count is negative, no length is -2^31, every terminator is present and zero, and the data
/// ends exactly after the last file. On false, files is left empty.
bool parse(const QByteArray &bytes, ByteOrder order, QList<SectionedFile> *files);

/// Writes files through sink(const char *data, qint64 size), which returns false when the bytes
/// could not be written; each string is written in its kind. False when the sink fails, a count or
/// length does not fit in 32 bits, a Narrow string holds a character above U+00FF, or an Empty
/// string holds text.
bool write(const QList<SectionedFile> &files, ByteOrder order, const std::function<bool(const char *, qint64)> &sink);

} // namespace SectionedFormat
