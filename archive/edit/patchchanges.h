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
/// applied, counted before it is applied. Such a patch has no part in place (that would make it a
/// conflict), so it applies every hunk and adds every entry it adds; an entry it removes counts
/// once, however many "--- X" lines name it, and only when it exists.
PatchChanges countChanges(const Patch &patch, const ArchiveEditor &editor);
