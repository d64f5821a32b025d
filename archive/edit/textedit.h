#pragma once

#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"

#include <QList>
#include <QString>
#include <QStringList>

/// Changes to the lines of one entry's text: hunks of a patch, and the value of one key.
/// Sections and keys compare as sameIniName() does; the lines of a hunk compare whole, exactly.
namespace TextEdit {

/// One occurrence of a section: its "[Name]" line and the pair lines below it, up to the next
/// section line.
struct SectionSpan
{
    qsizetype header = -1;
    QList<qsizetype> pairs;
    /// The line after the occurrence's last line.
    qsizetype end = 0;
};

/// Every occurrence of section in text, in order.
QList<SectionSpan> occurrences(const EntryText &text, QStringView section);

/// Which lines of a hunk are matched: forward its context and "-" lines, reverse its context
/// and "+" lines (what the hunk leaves behind).
enum class Direction { Forward, Reverse };

/// Where a hunk's lines stand in a text.
struct Match
{
    /// The index of each matched line, in the hunk's order; for a hunk that adds only, empty.
    QList<qsizetype> lines;
    /// The occurrence's "[Name]" line; -1 when the section is to be appended.
    qsizetype header = -1;
};

/// Finds the hunk's lines of direction as consecutive pair lines in the first occurrence of its
/// section where they stand so, leftmost; false when they stand so nowhere (or the section is
/// missing). Lines of neither direction count as matched where the section exists.
bool matchConsecutive(const EntryText &text, const PatchHunk &hunk, Direction direction, Match *match);

/// Where the hunk applies: consecutively; or, when neither it nor its reverse stands so anywhere,
/// the leftmost match with other pair lines between them; a hunk that adds only, the last
/// occurrence of its section (header -1 when it has none). On false, *line (a line of the patch)
/// and *reason say what was not found.
bool locate(const EntryText &text, const PatchHunk &hunk, Match *match, int *line, QString *reason);

/// True when the hunk's change already stands in text: a hunk that adds only when its lines end
/// the last occurrence of its section; any other when its reverse matches consecutively (a
/// reverse with nothing to match where the section exists) and, when it removes lines, it does not.
bool isInPlace(const EntryText &text, const PatchHunk &hunk);

/// Applies the hunk at match (from locate()); false with *line and *reason when a line to add
/// cannot be stored in the entry.
bool apply(EntryText *text, const PatchHunk &hunk, const Match &match, int *line, QString *reason);

/// locate() and apply().
bool applyHunk(EntryText *text, const PatchHunk &hunk, int *line, QString *reason);

/// Every value of key in every occurrence of section, in text order, as the text writes it.
QStringList values(const EntryText &text, QStringView section, QStringView key);

/// What setValue() did.
enum class SetOutcome { Replaced, Added };

/// Makes key in section have value (all as the text writes them): the one pair of that key is
/// given the value, or a pair is added where a hunk adds it. False when the key has several
/// values (*valueCount says how many) or the value cannot be stored (*reason says why).
bool setValue(EntryText *text, const QString &section, const QString &key, const QString &value, SetOutcome *outcome,
              QString *previous, qsizetype *valueCount, QString *reason);

} // namespace TextEdit
