#pragma once

#include "archive/format/byteorder.h"
#include "archive/format/sectionedformat.h"
#include "common/sectionedbytes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

Q_DECLARE_METATYPE(SectionedFile)
Q_DECLARE_METATYPE(SectionedSection)
Q_DECLARE_METATYPE(ByteOrder)

// What the tests of the sectioned layout, its text and its kinds share: comparisons that name the
// first difference, and short ways through the code under test (unlike SectionedBytes, which
// builds bytes without it).
namespace SectionedTesting {

using SectionedBytes::Order;

ByteOrder byteOrder(Order order);
/// "big-endian" or "little-endian", for row tags.
const char *orderTag(Order order);

/// text with every character outside printable ASCII as <xxxx>, so a failure shows it.
QString visible(const QString &text);

/// The first place where two lists of sections differ, or an empty string; kinds false compares
/// the texts alone.
QString sectionsDifference(const QString &where, const QList<SectionedSection> &actual,
                           const QList<SectionedSection> &expected, bool kinds = true);
/// The first place where two lists of files differ (names, kinds included), or an empty string.
QString filesDifference(const QList<SectionedFile> &actual, const QList<SectionedFile> &expected);

/// The bytes of an archive of files as the archive's writer puts them together (a count, then
/// SectionedFormat::writeFile() of each); empty, and *ok false, when it refuses.
QByteArray written(const QList<SectionedFile> &files, ByteOrder order, bool *ok = nullptr);
/// The files of bytes read as a whole sectioned archive (every file the count promises, up to
/// the end, as layout detection takes one); false, with *files empty, for any other bytes.
bool parsedWhole(const QByteArray &bytes, ByteOrder order, QList<SectionedFile> *files);

/// UTF-16LE bytes of text, built here without the code under test.
QByteArray utf16le(const QString &text);
/// The text of UTF-16LE bytes; an odd last byte is left out.
QString fromUtf16le(const QByteArray &bytes);

/// The sections IniText::parse reads from text; without ok, a parse error is printed as a warning.
QList<SectionedSection> parsedText(const QByteArray &text, bool *ok = nullptr);

/// Kinds as text parsing gives them: Wide when non-empty, Empty when empty.
SectionedString provisional(const QString &text);
/// sections with every string given its provisional kind.
QList<SectionedSection> provisionalSections(QList<SectionedSection> sections);

/// A file of one section "S" whose pairs are strings taken two by two (a last odd one gets the
/// value "v").
SectionedFile fileOfStrings(const QList<SectionedString> &strings);

} // namespace SectionedTesting
