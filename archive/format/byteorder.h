#pragma once

/// The order of the bytes of every 32-bit integer in a coalesced file.
enum class ByteOrder { BigEndian, LittleEndian };
