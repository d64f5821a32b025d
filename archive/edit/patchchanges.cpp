#include "archive/edit/patchchanges.h"

#include <QSet>

PatchChanges countChanges(const Patch &patch, const QList<QList<bool>> &inPlace, const QStringList &entryKeys)
{
    QSet<QString> changed;
    QSet<QString> removed;
    PatchChanges count;
    for (qsizetype p = 0; p < patch.entries.size(); ++p) {
        const PatchEntry &part = patch.entries.at(p);
        const QString &name = entryKeys.at(p);
        const qsizetype pending = inPlace.at(p).count(false);
        switch (part.action) {
        case PatchEntry::Action::Change:
            if (part.hunks.isEmpty() || pending == 0)
                continue;
            count.changes += pending;
            break;
        case PatchEntry::Action::Add:
            if (pending == 0)
                continue;
            ++count.changes;
            break;
        case PatchEntry::Action::Remove:
            // An entry that is not there is in place; the parts are judged on the entries as
            // they stand before the patch, so a second "--- X" removes nothing more.
            if (pending == 0 || removed.contains(name))
                continue;
            removed.insert(name);
            ++count.changes;
            break;
        }
        changed.insert(name);
    }
    count.entries = changed.size();
    return count;
}
