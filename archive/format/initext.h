#pragma once

#include "archive/failure.h"
#include "archive/format/parsefailure.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

/// The unpacked text of one file of a sectioned archive: what a modder opens in an editor.
/// UTF-16LE with a byte-order mark and CRLF line ends, as the engines' own localization files:
///   [Section]
///   Key=Value
/// with a blank line before every section but the first. Escapes, the same in section names,
/// keys and values: \\ backslash, \n LF, \r CR, \= "=", \; ";", \[ "[", \uXXXX one UTF-16 code
/// unit (four hex digits). A backslash that does not begin one of these is a literal backslash,
/// so paths such as ..\Content\Maps read as they are.
namespace IniText {

/// The text of file: the byte-order mark FF FE, then every section in order. A file without
/// sections is the byte-order mark alone. parse() gives back every name, key and value exactly.
QByteArray render(const SectionedFile &file);
/// The number of bytes render() gives for file, counted without rendering it.
qint64 renderedSize(const SectionedFile &file);
/// render() of the file stored in bytes in order, made on its bytes without reading them into a
/// file. The bytes must be one whole file as SectionedFormat::scan() accepted it (a file of a
/// scan(), or bytes made as writeFile() makes them).
QByteArray render(const QByteArray &stored, ByteOrder order);
/// renderedSize() of the file stored in bytes in order, counted on its bytes; the bytes must be
/// one whole file, as for render().
qint64 renderedSize(const QByteArray &stored, ByteOrder order);

/// What a line of render()'s text is.
enum class LineKind { Blank, Section, Pair };
/// Hands every line render() writes for file on to take(kind, section, pair, text), in order,
/// without its line end: a blank line (before every section but the first: of the section that
/// follows, pair 0), a section's line (of that section, from 0; pair 0) or a pair's (of that
/// section and pair, each from 0).
void forEachLine(const SectionedFile &file,
                 const std::function<void(LineKind kind, qsizetype section, qsizetype pair, QString text)> &take);

/// The line "[name]" that render() writes for a section, escapes in place, without a line end.
QString sectionLine(const QString &name);
/// The line "key=value" that render() writes for a pair, escapes in place, without a line end.
QString pairLine(const QString &key, const QString &value);
/// The separator of a rendered pair line, which is the length of its key: the index of its first
/// "=" that is not part of an escape, or -1 when it has none.
qsizetype indexOfSeparator(QStringView line);
/// The index of the first character of text that render() writes as an escape in a value or a
/// section name though it is no backslash (a control but TAB, U+FEFF, a lone surrogate), or -1
/// when there is none.
qsizetype indexOfFirstEscaped(QStringView text);
/// The text that rendered text stands for: every escape replaced by what it means.
QString unescape(QStringView text);
/// The escapes of text that stand for control characters (U+0000 to U+001F: "\n", "\r" and the
/// \uXXXX forms), each as written, once, in the order they first appear.
QStringList controlEscapes(QStringView text);

/// Parses text in UTF-16LE or UTF-8, with or without a byte-order mark (without one, text that
/// holds a 0x00 byte is UTF-16LE). Empty lines, lines of blanks and lines beginning with ";" are
/// skipped. Strings get a provisional kind: Wide when non-empty, Empty when empty. On a failure
/// (see ParseFailure, of the line and what is wrong, concerning no file), sections is left empty.
Failure parse(const QByteArray &text, QList<SectionedSection> *sections);
/// parse() of text straight into *stored: the stored bytes of the file of those sections named
/// name, each string in the kind SectionedFormat::applyKinds() gives it with kinds (one file's,
/// see SectionedFormat::KindsInOrder), as SectionedFormat::writeFile() writes it; no section is
/// made, so that a text of millions of pairs takes little more than its bytes and theirs. Fails as
/// parse() does; succeeds with *storable false and *stored empty when writeFile() would refuse the
/// file.
Failure parseToStored(const QByteArray &text, const QString &name, const StringKinds &kinds, ByteOrder order,
                      QByteArray *stored, bool *storable);

/// Parses text as the sectioned file called name into *file, as parse() does; its failure
/// concerns the file shown as shownPath (ParseFailure::message() words it).
Failure parseFile(const QByteArray &text, const QString &name, const QString &shownPath, SectionedFile *file);

} // namespace IniText
