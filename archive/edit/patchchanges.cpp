#include "archive/edit/patchchanges.h"

#include "archive/edit/archiveeditor.h"

#include <QSet>

PatchChanges countChanges(const Patch &patch, const ArchiveEditor &editor)
{
    // Entry names compare ignoring letter case, as a patch names them.
    QSet<QString> existing;
    bool existingKnown = false;
    QSet<QString> changed;
    QSet<QString> removed;
    PatchChanges count;
    for (const PatchEntry &part : patch.entries) {
        const QString name = part.name.toCaseFolded();
        switch (part.action) {
        case PatchEntry::Action::Change:
            if (part.hunks.isEmpty())
                continue;
            count.changes += part.hunks.size();
            break;
        case PatchEntry::Action::Add:
            ++count.changes;
            break;
        case PatchEntry::Action::Remove:
            if (!existingKnown) {
                existing.reserve(editor.entryCount());
                for (int i = 0; i < editor.entryCount(); ++i)
                    existing.insert(editor.entryName(i).toCaseFolded());
                existingKnown = true;
            }
            // The parts are judged on the entries as they stand before the patch: a second
            // "--- X" removes nothing more.
            if (!existing.contains(name) || removed.contains(name))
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
