#pragma once

/// The order of the bytes of every 32-bit integer in a coalesced file.
enum class ByteOrder { BigEndian, LittleEndian };

/// How a coalesced file lays out its entries, as far as a round trip through an unpacked folder
/// must remember it.
struct ArchiveLayout
{
    ByteOrder byteOrder = ByteOrder::BigEndian;
};
