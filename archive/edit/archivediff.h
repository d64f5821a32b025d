#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/patch.h"
#include "archive/edit/textdiff.h"
#include "archive/failure.h"

#include <QString>
#include <QStringList>

/// The patch that turns one archive into another, and what it cannot carry.
struct ArchiveDiff
{
    Patch patch;
    /// One line each, "<entry>: <what>"; for the layout, "<file>: <what>".
    QStringList warnings;
    /// How many pairs were left out because they differ only in line breaks.
    qsizetype lineBreakPairs = 0;
    /// How many pairs the patch changes the value of, and of those how many only in line breaks.
    qsizetype changedPairs = 0;
    qsizetype lineBreakOnlyPairs = 0;
    /// True when both archives hold the same entries (names ignoring letter case, in order) with
    /// the same pairs in the same section occurrences, in order (TextDiff::samePairs()).
    bool same = false;
};

/// The patch that turns old into updated: entries removed, changed and added, unchanged entries
/// told apart by their bytes alone. Fails when an archive's text cannot be read, as the model's
/// failure (CoalescedFile::wording() words it).
Failure diffArchives(CoalescedFile &old, CoalescedFile &updated, const TextDiff::Options &options, ArchiveDiff *diff);
