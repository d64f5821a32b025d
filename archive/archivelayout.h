#pragma once

#include <QByteArray>
#include <QList>

/// The order of the bytes of every 32-bit integer in a coalesced file.
enum class ByteOrder { BigEndian, LittleEndian };

/// How one string of a sectioned file is stored, told apart by the sign of its length field.
enum class StringKind {
    /// Length 0: no bytes at all.
    Empty,
    /// Length L > 0: L bytes of 8-bit (Latin-1) text including a final 0x00; an empty one is L = 1.
    Narrow,
    /// Length L < 0: -L UTF-16LE code units including a final 0x0000; an empty one is L = -1.
    Wide,
};

/// Which string of a file, section or pair an exception addresses.
enum class StringPart { Name, Section, Key, Value };

/// One string stored in another kind than the usual one. Indexes that the part does not use
/// (section for a name, pair for a name or section) are 0.
struct KindException
{
    int file = 0;
    int section = 0;
    int pair = 0;
    StringPart part = StringPart::Name;
    StringKind kind = StringKind::Wide;
};

/// The kinds of the strings of a sectioned archive: the usual ones and the exceptions.
struct StringKinds
{
    /// How non-empty strings are usually stored: Wide or Narrow.
    StringKind usual = StringKind::Wide;
    /// How empty strings are usually stored: Empty (length 0), Narrow (1) or Wide (-1).
    StringKind usualEmpty = StringKind::Empty;
    /// Every string whose kind differs from what the usual kinds give it, in archive order.
    QList<KindException> exceptions;
};

/// How a coalesced file lays out its entries.
enum class Layout {
    /// A count, then each entry's name and content: the tool's own files (big-endian) and PC
    /// games' files (little-endian).
    Flat,
    /// The flat little-endian layout with every string byte XORed with a running key.
    Obfuscated,
    /// Files of sections of key/value pairs, as console releases ship them.
    Sectioned,
};

/// How a coalesced file lays out its entries, as far as a round trip through an unpacked folder
/// must remember it.
struct ArchiveLayout
{
    Layout layout = Layout::Flat;
    ByteOrder byteOrder = ByteOrder::BigEndian;
    /// Sectioned only: how its strings are stored.
    StringKinds kinds;
    /// Obfuscated only: the key's bytes.
    QByteArray key;
};
