#pragma once

#include "archive/archivelayout.h"
#include "archive/sectionedformat.h"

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

/// What a marker file says: a sectioned or obfuscated layout and what it needs.
using Marker = ArchiveLayout;

/// True when a string of kind can hold text (Empty only the empty text, Narrow up to U+00FF).
bool canHold(StringKind kind, const QString &text);

/// The kind the usual kinds give a string of text: usualEmpty when it is empty, else usual,
/// except that a Narrow usual kind that cannot hold text gives Wide.
StringKind usualKindFor(const StringKinds &kinds, const QString &text);

/// The usual kinds of files (for non-empty strings the majority kind, ties Wide; for empty ones
/// the majority of the three, ties Empty, then Wide) and every string they do not give its kind.
StringKinds collectKinds(const QList<SectionedFile> &files);

/// Gives every string of files (parsed from text) its kind: the exception at its position when
/// there is one that can hold its text, else the usual kind (a Narrow usual kind that cannot hold
/// a string gives Wide). Exceptions whose position no longer exists are ignored.
void applyKinds(const StringKinds &kinds, QList<SectionedFile> *files);

/// The marker's text (UTF-8, LF line ends).
QByteArray render(const Marker &marker);

/// Parses a marker's text (CRLF line ends, a UTF-8 byte-order mark and empty lines are allowed).
/// On false, errorText says what is wrong.
bool parse(const QByteArray &text, Marker *marker, QString *errorText);

} // namespace LayoutMarker
