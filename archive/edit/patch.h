#pragma once

#include "archive/failure.h"
#include "archive/format/parsefailure.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// One line of a hunk: a pair line of the unpacked text and what the hunk does with it.
struct PatchLine
{
    enum class Op {
        /// " ": a pair that must stand there.
        Context,
        /// "-": a pair that must stand there and is removed.
        Remove,
        /// "+": a pair that is added.
        Add,
    };
    Op op = Op::Context;
    /// The pair line, as the unpacked text writes it.
    QString text;
    /// Where the line stands in its patch, from 1.
    int lineNumber = 0;
};

/// A kept section occurrence beside a run of occurrences that a hunk replaces: "@ after [S]" or
/// "@ before [S]" with the occurrence's pair lines as " " lines, all as the old text has them; or
/// the entry's start ("@ at the start") or end ("@ at the end").
struct SectionAnchor
{
    /// False for the entry's start or end.
    bool exists = false;
    /// The occurrence's section line, exactly as the old text has it ("[S]").
    QString sectionLine;
    /// Its pair lines, every one, as " " lines.
    QList<PatchLine> pairs;
    int lineNumber = 0;
};

/// The changes a patch makes in one section ("[Section]" and the lines below it), or a run of
/// whole section occurrences that it replaces ("@ after", "-" and "+" lines, "@ before").
struct PatchHunk
{
    enum class Kind {
        /// Pair lines of one section, matched by their pairs.
        Pairs,
        /// The lines between the last pair line of one kept occurrence and the section line of
        /// the next one: its "-" lines are the lines that stand there before (the section and
        /// pair lines of the occurrences removed there, which must be as the hunk has them, and
        /// comments and blank lines, which go as they stand), its "+" lines every line that
        /// stands there afterwards (section lines, pairs, comments and blank lines alike).
        Sections,
        /// Made by reversing a hunk that adds only, never read from a patch: its "-" lines end
        /// the last occurrence of its section, and go; with them the occurrence's section line
        /// and the blank line before it when they were all the occurrence held, at the end of the
        /// entry, and it is its section's only occurrence (so the hunk appended it).
        Appended,
        /// Made by reversing a hunk of "-" lines only, never read from a patch: its "+" lines go
        /// back into the first occurrence of its section that holds no pairs (the hunk took them
        /// all from it), else at the end of the last one; in place where they stand together.
        Emptied,
    };
    /// The section's name, as the unpacked text writes it between the brackets; for a run of
    /// sections, the name of the anchor before it (else after it), for messages.
    QString section;
    int lineNumber = 0;
    QList<PatchLine> lines;
    Kind kind = Kind::Pairs;
    /// Kind::Sections only: the kept occurrences around the run.
    SectionAnchor after;
    SectionAnchor before;
    /// Kind::Sections made by reversing a run: it is found where its "-" lines stand between
    /// occurrences named as its anchors (as a run is judged in place), whatever their pairs.
    bool reversed = false;

    /// True when the hunk holds no context or "-" line: it adds to the end of its section.
    bool addsOnly() const;
    bool removes() const;
    bool isSections() const { return kind == Kind::Sections; }
};

/// What a "-" line of a run of sections is, told as the text of a flat entry tells it.
enum class RunLineRole {
    /// "[Name]", trailing blanks allowed: an occurrence the run removes begins.
    Section,
    /// Key=Value: a pair line of that occurrence.
    Pair,
    /// A blank line, a ";" comment or any other line without "=": goes as it stands.
    Other,
};
RunLineRole runLineRole(const QString &text);

/// What a patch does with one entry: "=== name" changes it, "+++ name" adds it (made of the
/// hunks, which hold "+" lines only), "--- name" removes it.
struct PatchEntry
{
    enum class Action { Change, Add, Remove };
    Action action = Action::Change;
    /// The whole entry name; entries compare ignoring letter case.
    QString name;
    int lineNumber = 0;
    QList<PatchHunk> hunks;
    /// Action::Remove made by reversing "+++": the entry goes only when it holds exactly the
    /// hunks, else the part does not apply; an entry that is not there is in place.
    bool onlyAsAdded = false;
};

/// A patch: the changes that turn one archive into another, entry by entry, in the text of
/// "inibale patch 1" (UTF-8, LF or CRLF line ends, "#" lines and blank lines as comments).
struct Patch
{
    QList<PatchEntry> entries;
};

namespace PatchText {

/// The first line of every patch.
inline constexpr char header[] = "inibale patch 1";

/// Parses the text of a patch; it fails as every text that cannot be parsed does (ParseFailure:
/// the line that is wrong and why, and no path, as the caller knows which patch it read).
Failure parse(const QByteArray &text, Patch *patch);

/// The text of patch: UTF-8 without a byte-order mark, LF line ends.
QByteArray render(const Patch &patch);

/// True when a pair line written as a hunk line with op reads back as that line: "+" before
/// "++ x" would read as "+++ x", an entry to add.
bool canWrite(PatchLine::Op op, const QString &text);

/// True when a section line can be written as the anchor of a run of sections ("@ after [S]"):
/// it begins with "[" and ends in "]", with no blanks after it.
bool canWriteSectionLine(const QString &sectionLine);

} // namespace PatchText
