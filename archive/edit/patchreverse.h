#pragma once

#include "archive/edit/patch.h"

#include <QList>

/// The patch that takes another's changes out again: applied after it, it gives back what the
/// patch was applied to.
namespace PatchReverse {

/// The reverse of patch: its entries and their hunks last first, each turned around. Pairs added
/// go and pairs removed come back (a "+" line that took the place of a "-" line gives that place
/// back); a hunk that adds only becomes one that takes its pairs from the end of the last
/// occurrence (PatchHunk::Kind::Appended); a run of sections puts back the lines it replaced
/// (PatchHunk::reversed); "+++" becomes a removal of an entry that holds exactly what it added
/// (PatchEntry::onlyAsAdded). "---" cannot be reversed, as the patch does not hold what the entry
/// held: false, with the patch line of each in *unreversible.
bool reverse(const Patch &patch, Patch *reversed, QList<int> *unreversible);

} // namespace PatchReverse
