#pragma once

#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"
#include "archive/failure.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// Changes to the lines of one entry's text: hunks of a patch, and the value of one key.
/// Sections and keys compare as sameIniName() does; the lines of a hunk compare whole, exactly.
/// A hunk that does not apply fails at a line of its patch (Failure::line()), with what the tool
/// says of it there as the failure's what().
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

/// What applying a hunk says besides success: a line of the patch and a sentence
/// ("context changed: ...", "[S] K now has 2 values").
struct Note
{
    int line = 0;
    QString text;
};

/// Who applies a hunk, for what the engine says and marks.
struct Source
{
    /// The patch being applied among those of one call (-1 for none): the lines it adds carry it.
    int patch = -1;
    /// The names of the call's patches by index, to say which one set a line a hunk does not find.
    QStringList names;

    /// ", set by <name>, line <n>": what is said of a line that the patch of index among names
    /// added from its line n; empty for no patch, or one without a name.
    QString setBy(int patch, int line) const;
};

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
/// occurrence of its section (header -1 when it has none). Only when it matches exactly nowhere
/// may a context line match the one pair of its key in an occurrence whose value differs (first
/// consecutively, then with pairs between); each such match adds a "context changed" note. On
/// failure (at a line of the patch) says what was not found and, when its key is in the section,
/// what stands (with the patch of source that set it).
Failure locate(const EntryText &text, const PatchHunk &hunk, Match *match, QList<Note> *notes = nullptr,
               const Source &source = Source());

/// True when the hunk's change already stands in text: a hunk that adds only when its lines end
/// the last occurrence of its section; any other when its reverse matches consecutively (a
/// reverse with nothing to match where the section exists) and, when it removes lines, it does
/// not; where its reverse matches exactly nowhere and the hunk does not apply exactly, with the
/// context fallback of locate() (its notes added to notes).
bool isInPlace(const EntryText &text, const PatchHunk &hunk, QList<Note> *notes = nullptr);

/// Applies the hunk at match (from locate()); fails when a line to add cannot be stored in the
/// entry. The lines it adds carry source's patch and their patch lines.
Failure apply(EntryText *text, const PatchHunk &hunk, const Match &match, const Source &source = Source());

/// locate() and apply().
Failure applyHunk(EntryText *text, const PatchHunk &hunk, QList<Note> *notes = nullptr, const Source &source = Source());

/// " (the entry has K=1, K=2)": the pairs of pairLine's key in every occurrence of section, with
/// the patch of source that set each one; empty when the section holds none.
QString whatStands(const EntryText &text, QStringView section, QStringView pairLine, const Source &source);

/// Every section occurrence of a text, whatever its name, for finding runs of them.
struct Outline
{
    /// The pair lines before the first section line.
    QList<qsizetype> preamble;
    QList<SectionSpan> sections;
    /// The occurrences of each section line, by its exact text.
    QHash<QString, QList<qsizetype>> byLine;
};
Outline outline(const EntryText &text);

/// The lines of a text that a run of sections (a hunk of Kind::Sections) replaces: from the line
/// after the last pair line of its anchor before (its section line when it has none; the start,
/// after any pairs before the first section) up to the section line of its anchor after (or the
/// end). Both anchors, and the occurrences removed between them, are found by their section line
/// and every pair line as the hunk has them; of equal anchors, the first where the whole run stands.
struct RunPlace
{
    qsizetype start = 0;
    qsizetype end = 0;
};

/// Finds where the run applies in text (outline is text's); the failure says what is not as the
/// hunk has it.
Failure locateRun(const EntryText &text, const Outline &outline, const PatchHunk &hunk, RunPlace *place,
                  const Source &source = Source());

/// True when the run's "+" lines stand right before an occurrence named as its anchor after (or
/// end the text), with only lines that are no pair or section between them and the last pair
/// line (or section line) of an occurrence named as its anchor before (or the pairs before the
/// first section, or the start); neither of those two occurrences being one the run removes (the
/// first, the last).
///
/// A run made by reversing one (PatchHunk::reversed) is in place, taken out, where the run it
/// reverses would apply (locateRun()), and, when that run removes no occurrence, its own "-" lines
/// do not stand (locateReversedRun()).
bool isRunInPlace(const EntryText &text, const PatchHunk &hunk);

/// Where a run made by reversing one (PatchHunk::reversed) applies: where its "-" lines (what the
/// run it reverses put there) stand as isRunInPlace() finds "+" lines, its anchors by name only,
/// as the entry's other hunks may have changed their pairs. Fails when they do not stand so.
Failure locateReversedRun(const EntryText &text, const PatchHunk &hunk, RunPlace *place);

/// Marks the places of runs (in order, apart) so that they are found again after other hunks
/// changed the text around them.
void markRuns(EntryText *text, const QList<RunPlace> &places);

/// Where the count places that markRuns() marked stand now, once other hunks changed the text
/// around them: from each one's first marked line to its anchor after, or to the line after its
/// last marked one, or the end.
QList<RunPlace> markedPlaces(const EntryText &text, qsizetype count);

/// Replaces each marked place with its run's "+" lines (runs in the order of markRuns()) and
/// clears the marks; fails when a line cannot be stored in the entry.
Failure applyRuns(EntryText *text, const QList<const PatchHunk *> &runs, const Source &source = Source());

/// Every value of key in every occurrence of section, in text order, as the text writes it.
QStringList values(const EntryText &text, QStringView section, QStringView key);
/// values() of the text of a sectioned file, without making that text: each line is made as
/// EntryText::fromSectioned() makes it and looked at alone, so that a file of millions of pairs
/// costs no more memory than its bytes. From the file's bytes stored in order: false, with no
/// values, when they are not one whole file (its structure then says why).
bool storedValues(const QByteArray &stored, ByteOrder order, QStringView section, QStringView key, QStringList *values);
/// The same from the file's structure.
QStringList values(const SectionedFile &file, QStringView section, QStringView key);

/// What setValue() did.
enum class SetOutcome { Replaced, Added };

/// Why setValue() changed nothing.
enum class SetRefusal { SeveralValues, CannotStore };

/// What became of setValue().
struct SetResult
{
    /// On true: what it did, and for Replaced the value the key had.
    SetOutcome outcome = SetOutcome::Added;
    QString previous;
    /// On false: the key has several values (valueCount of them), or the value cannot be stored
    /// (failure says why).
    SetRefusal refusal = SetRefusal::CannotStore;
    qsizetype valueCount = 0;
    Failure failure;
};

/// Makes key in section have value (all as the text writes them): the one pair of that key is
/// given the value, or a pair is added where a hunk adds it. On false, result says why nothing
/// changed.
bool setValue(EntryText *text, const QString &section, const QString &key, const QString &value, SetResult *result);

/// setValue() on the text of a sectioned file stored in order in stored, without making that
/// text: *changed becomes the stored bytes of the file the changed text would be saved as (new
/// strings in the usual kinds of kinds, a replaced one keeping its kinds where they can hold it),
/// and only the strings of the one pair change, so that a file of millions of pairs costs little
/// more memory than its bytes twice. True with *changed empty when the bytes are not one whole
/// file, or its text or the change holds a line whose role differs from the string it stands for
/// (a key that reads as a section line): setValue() on the text then decides.
bool setStoredValue(const QByteArray &stored, ByteOrder order, const StringKinds &kinds, const QString &section,
                    const QString &key, const QString &value, QByteArray *changed, SetResult *result);

/// The escapes of value that a sectioned entry's text stores as control characters ("\n", "\r"
/// and the \uXXXX forms), each as written, once, in the order they first appear: what set warns of.
QStringList controlEscapes(QStringView value);
/// What escape, one of controlEscapes(), stores, as a warning says it: "a line break", "a
/// carriage return", "a tab" or "the control character U+0007".
QString escapeMeaning(const QString &escape);

} // namespace TextEdit
