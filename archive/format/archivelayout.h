#pragma once

#include "archive/format/byteorder.h"
#include "archive/format/stringkinds.h"

#include <QByteArray>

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
    Layout type = Layout::Flat;
    ByteOrder byteOrder = ByteOrder::BigEndian;
    /// Sectioned only: how its strings are stored.
    StringKinds kinds;
    /// Obfuscated only: the key's bytes.
    QByteArray key;
};

/// The word for a layout other than the flat one, as the folder's marker and info name it:
/// "sectioned" or "obfuscated".
inline const char *layoutName(Layout type)
{
    return type == Layout::Obfuscated ? "obfuscated" : "sectioned";
}

/// The word for a byte order, as the folder's marker and info name it: "big-endian" or
/// "little-endian".
inline const char *byteOrderName(ByteOrder order)
{
    return order == ByteOrder::LittleEndian ? "little-endian" : "big-endian";
}
