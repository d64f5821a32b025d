#pragma once

#include "archive/edit/patch.h"

#include <QList>
#include <QStringList>

/// How much a patch changes, as apply reports it: each hunk (of pairs, or a run of sections),
/// each entry added and each entry removed is one change; entries count once each, by name.
struct PatchChanges
{
    qsizetype changes = 0;
    qsizetype entries = 0;
};

/// What patch changes when it applies onto entries as they stand before it, counted before it is
/// applied: inPlace holds, for each of its parts, whether each of its hunks (for "===" with
/// hunks) or the part itself stands already, and entryKeys the name of the entry each part
/// names, folded (its own for one not there). Parts in place change nothing; an entry it removes
/// counts once, however many "--- X" lines name it.
PatchChanges countChanges(const Patch &patch, const QList<QList<bool>> &inPlace, const QStringList &entryKeys);
