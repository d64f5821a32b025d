#pragma once

#include "archive/failure.h"
#include "archive/format/archivelayout.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// The marker file beside the order file that says what the unpacked text cannot: the layout,
/// the integer order and the kind of every string that is not stored the archive's usual way.
/// UTF-8 text, one setting per line, the first line naming the layout:
///   layout=sectioned
///   integers=big-endian            (or little-endian)
///   strings=utf16                  (the usual kind of non-empty strings: utf16 or 8bit)
///   empty=none                     (the usual kind of empty strings: none, 8bit or utf16)
///   name <file> <kind>             (one line per string stored otherwise, by position:
///   section <file> <section> <kind> indexes from 0 in archive order; kind none, 8bit or utf16)
///   key <file> <section> <pair> <kind>
///   value <file> <section> <pair> <kind>
/// or, for flat little-endian files with obfuscated strings:
///   layout=obfuscated
///   key=<the key's bytes>
namespace LayoutMarker {

/// The marker's file name, beside the order file "temp".
inline constexpr char fileName[] = "temp.layout";

/// The marker's text (UTF-8, LF line ends).
QByteArray render(const ArchiveLayout &layout);

/// Parses a marker's text (CRLF line ends, a UTF-8 byte-order mark and empty lines are allowed).
/// A failure says what is wrong ("bad value"), with the line it is on and that line's text as its
/// cause where there is one; errorText() words it.
[[nodiscard]] Failure parse(const QByteArray &text, ArchiveLayout *layout);
/// What is wrong with a marker, as the tool says it: "line <n>: <what>: <cause>", of the parts
/// there are ("line 5: bad value: key 0 0 x 8bit", "missing setting: key").
QString errorText(const Failure &failure);

} // namespace LayoutMarker
