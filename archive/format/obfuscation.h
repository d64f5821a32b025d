#pragma once

#include "archive/coalescedentry.h"

#include <QByteArray>
#include <QList>

/// The obfuscated flat layout of a PC game: the flat little-endian layout with every string byte
/// but the terminators XORed with a repeating key. The key's position runs on across all strings
/// of the file: it starts at the key's first byte with the first name byte and advances by one
/// for every XORed byte (name and content of every entry, in file order).
namespace Obfuscation {

/// The key that game's files use, a constant of their format.
inline constexpr char gameKey[] = "as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn";

/// gameKey as bytes (61 of them).
QByteArray defaultKey();

/// XORs the names and contents of entries with key in place; applying it twice gives back the
/// original. Names hold one character per byte (Latin-1); only the low byte of each character is
/// XORed, which for such names is exactly the byte. An empty key changes nothing.
void apply(QList<CoalescedEntry> *entries, const QByteArray &key = defaultKey());

} // namespace Obfuscation
