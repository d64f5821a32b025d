#include "archive/edit/archivediff.h"

#include "archive/edit/archiveeditor.h"
#include "archive/edit/entrytext.h"

#include <QHash>

namespace {

QString layoutName(const ArchiveLayout &layout)
{
    const QString order = layout.byteOrder == ByteOrder::BigEndian ? QStringLiteral("big-endian") : QStringLiteral("little-endian");
    switch (layout.type) {
    case Layout::Flat:
        return QStringLiteral("flat, ") + order;
    case Layout::Obfuscated:
        return QStringLiteral("obfuscated, ") + order;
    case Layout::Sectioned:
        break;
    }
    return QStringLiteral("sectioned, ") + order;
}

} // namespace

bool diffArchives(CoalescedFile &old, CoalescedFile &updated, const TextDiff::Options &options, ArchiveDiff *diff,
                  QString *error)
{
    *diff = ArchiveDiff();
    const ArchiveLayout oldLayout = old.layout();
    const ArchiveLayout newLayout = updated.layout();
    if (oldLayout.type != newLayout.type || oldLayout.byteOrder != newLayout.byteOrder || oldLayout.key != newLayout.key) {
        diff->warnings.append(QStringLiteral("%1: the layout differs (%2 against %3; a patch does not carry it)")
                                  .arg(updated.filePath(), layoutName(oldLayout), layoutName(newLayout)));
    }
    ArchiveEditor oldEditor(&old);
    ArchiveEditor newEditor(&updated);
    auto textFailed = [error](const ArchiveEditor &editor) {
        *error = editor.errorString();
        return false;
    };

    // Entries of one name (ignoring case) pair up in order.
    QHash<QString, QList<int>> newByName;
    for (int j = updated.entryCount() - 1; j >= 0; --j)
        newByName[updated.entryAt(j)->name.toCaseFolded()].append(j);
    QList<int> matchOfNew(updated.entryCount(), -1);
    // A patch names entries by name, so of several entries of one name it reaches the first.
    QHash<QString, int> firstOfName;
    for (int i = old.entryCount() - 1; i >= 0; --i)
        firstOfName.insert(old.entryAt(i)->name.toCaseFolded(), i);
    auto reachable = [&](int i) {
        if (firstOfName.value(old.entryAt(i)->name.toCaseFolded()) == i)
            return true;
        diff->warnings.append(QStringLiteral("%1: an earlier entry has the same name, and a patch changes only the first")
                                  .arg(old.entryAt(i)->name));
        return false;
    };
    diff->same = old.entryCount() == updated.entryCount();
    for (int i = 0; diff->same && i < old.entryCount(); ++i)
        diff->same = old.entryAt(i)->name.compare(updated.entryAt(i)->name, Qt::CaseInsensitive) == 0;
    QList<PatchEntry> removed;
    qsizetype lastMatched = -1;
    bool orderWarned = false;
    for (int i = 0; i < old.entryCount(); ++i) {
        const CoalescedEntry *oldEntry = old.entryAt(i);
        QList<int> &candidates = newByName[oldEntry->name.toCaseFolded()];
        if (candidates.isEmpty()) {
            if (reachable(i))
                diff->patch.entries.append(PatchEntry{PatchEntry::Action::Remove, oldEntry->name, 0, {}});
            continue;
        }
        const int j = candidates.takeLast();
        matchOfNew[j] = i;
        const CoalescedEntry *newEntry = updated.entryAt(j);
        if (j < lastMatched && !orderWarned) {
            diff->warnings.append(QStringLiteral("%1: stands elsewhere in the order of entries (a patch does not carry it)")
                                      .arg(newEntry->name));
            orderWarned = true;
        }
        lastMatched = qMax<qsizetype>(lastMatched, j);
        if (newEntry->name != oldEntry->name) {
            diff->warnings.append(QStringLiteral("%1: the letter case of the name differs (a patch does not carry it)")
                                      .arg(newEntry->name));
        }
        if (newEntry->content.bytes() == oldEntry->content.bytes())
            continue;
        EntryText oldText, newText;
        if (!oldEditor.text(i, &oldText))
            return textFailed(oldEditor);
        if (!newEditor.text(j, &newText))
            return textFailed(newEditor);
        diff->same = diff->same && TextDiff::samePairs(oldText, newText, options);
        const TextDiff::EntryDiff entryDiff = TextDiff::diff(oldText, newText, options);
        diff->lineBreakPairs += entryDiff.lineBreakPairs;
        for (const QString &warning : entryDiff.warnings)
            diff->warnings.append(newEntry->name + QLatin1String(": ") + warning);
        if (!entryDiff.hunks.isEmpty() && reachable(i))
            diff->patch.entries.append(PatchEntry{PatchEntry::Action::Change, oldEntry->name, 0, entryDiff.hunks});
    }

    if (!diff->patch.entries.isEmpty())
        diff->same = false;
    // Added entries go at the end, in the form "+++" writes; what that form cannot hold is said.
    Patch structure;
    QList<int> added;
    for (int j = 0; j < updated.entryCount(); ++j) {
        if (matchOfNew.at(j) >= 0)
            continue;
        const QString &name = updated.entryAt(j)->name;
        if (j < lastMatched)
            diff->warnings.append(QStringLiteral("%1: added other than at the end (a patch adds entries at the end)").arg(name));
        EntryText text;
        if (!newEditor.text(j, &text))
            return textFailed(newEditor);
        QStringList warnings;
        PatchEntry part{PatchEntry::Action::Add, name, 0, TextDiff::addedHunks(text, &warnings)};
        for (const QString &warning : std::as_const(warnings))
            diff->warnings.append(name + QLatin1String(": ") + warning);
        diff->patch.entries.append(part);
        structure.entries.append(part);
        added.append(j);
    }
    if (added.isEmpty())
        return true;
    for (const PatchEntry &part : std::as_const(diff->patch.entries)) {
        if (part.action == PatchEntry::Action::Remove)
            structure.entries.prepend(part);
    }
    // Added entries are checked against what applying the patch makes of them.
    CoalescedFile copy = old;
    ArchiveEditor check(&copy);
    bool alreadyApplied = false;
    if (!check.applyPatch(structure, &alreadyApplied)) {
        diff->warnings.append(QStringLiteral("%1: %2").arg(updated.filePath(), check.errorString()));
        return true;
    }
    for (qsizetype k = 0; k < added.size(); ++k) {
        EntryText made, wanted;
        if (!check.text(check.entryCount() - int(added.size()) + int(k), &made) || !newEditor.text(added.at(k), &wanted))
            continue;
        for (const QString &difference : TextDiff::differences(made, wanted, options))
            diff->warnings.append(updated.entryAt(added.at(k))->name + QLatin1String(": ") + difference);
    }
    return true;
}
