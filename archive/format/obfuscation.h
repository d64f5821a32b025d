#pragma once

#include "archive/format/flatformat.h"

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

/// XORs bytes with a key whose position runs on from one call to the next, as the layout's
/// strings follow one another: for writing an obfuscated file piece by piece.
class KeyStream
{
public:
    /// An empty key changes nothing.
    explicit KeyStream(QByteArray key = defaultKey()) : m_key(std::move(key)) {}
    void apply(char *data, qsizetype size);
    /// Only the low byte of each character is XORed, which for a Latin-1 name is exactly the byte.
    void apply(QString *name);

private:
    QByteArray m_key;
    qsizetype m_position = 0;
};

/// XORs the names and contents of entries with key in place; applying it twice gives back the
/// original. Names hold one character per byte (Latin-1); only the low byte of each character is
/// XORed, which for such names is exactly the byte. An empty key changes nothing.
void apply(QList<FlatFormat::FlatEntry> *entries, const QByteArray &key = defaultKey());

} // namespace Obfuscation
