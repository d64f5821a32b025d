#pragma once

#include "archive/edit/patch.h"

class ArchiveEditor;

/// How much a patch changes, as apply reports it: each hunk (of pairs, or a run of sections),
/// each entry added and each entry removed is one change; entries count once each, by name.
struct PatchChanges
{
    qsizetype changes = 0;
    qsizetype entries = 0;
};

/// What patch changes when it applies onto the entries that editor holds now and is not already
/// applied, counted before it is applied. Such a patch applies every hunk and adds every entry it
/// adds (a part that stood already would make it a conflict); of the entries it removes, only
/// those that exist go, since a "--- X" of no entry X stands as in place.
PatchChanges countChanges(const Patch &patch, const ArchiveEditor &editor);
