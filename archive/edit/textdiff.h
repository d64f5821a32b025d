#pragma once

#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"

#include <QList>
#include <QStringList>

/// The hunks that turn one entry's text into another's.
namespace TextDiff {

struct Options
{
    /// Leaves out pairs whose values differ only in LF against CRLF inside the value.
    bool ignoreLineBreaks = false;
};

struct EntryDiff
{
    /// In the order they apply.
    QList<PatchHunk> hunks;
    /// What the hunks cannot carry or place, one sentence each, without the entry's name.
    QStringList warnings;
    /// How many pairs were left out because they differ only in line breaks.
    qsizetype lineBreakPairs = 0;
    /// How many pairs of the hunks have a value changed (a "-" line and the "+" line of its key
    /// that takes its place), and how many of those differ only in line breaks.
    qsizetype changedPairs = 0;
    qsizetype lineBreakOnlyPairs = 0;
};

/// The hunks that turn old into updated: each run of changed pair lines with the nearest pair
/// line before and after it as context, and more where the hunk would otherwise be placed
/// elsewhere, be taken as already applied, or not be seen as applied once it is. Comments,
/// blank lines, line endings, the encoding and sections inserted other than at the end are not
/// carried; warnings say so.
EntryDiff diff(const EntryText &old, const EntryText &updated, const Options &options = Options());

/// The hunks of "+++" that make an entry of text's sections and pairs; warnings say what such an
/// entry cannot hold (pairs before the first section).
QList<PatchHunk> addedHunks(const EntryText &text, QStringList *warnings);

/// True when both texts hold the same pair lines in the same section occurrences (section lines
/// alike), in order, and the same pairs before the first section: what diff calls the same.
bool samePairs(const EntryText &a, const EntryText &b, const Options &options = Options());

/// What differs between two texts that should hold the same, one sentence per kind of
/// difference (the encoding, line endings, comments or blank lines, pairs).
QStringList differences(const EntryText &actual, const EntryText &expected, const Options &options = Options());

} // namespace TextDiff
