#include "archive/edit/archivediff.h"

#include "archive/edit/archiveeditor.h"
#include "archive/edit/archivetext.h"
#include "archive/edit/entrytext.h"

#include <QHash>

namespace {

// "flat, big-endian", "sectioned, little-endian", …: the layout as diff's refusal names it.
QString layoutDescription(const CoalescedFile &archive)
{
    const Layout type = archive.layoutType();
    return QStringLiteral("%1, %2").arg(QLatin1String(type == Layout::Flat ? "flat" : layoutName(type)),
                                        QLatin1String(byteOrderName(archive.byteOrder())));
}

// The steps of one diff of two archives, with what they share: the editors that read each
// archive's text and how the entries of one pair up with the entries of the other.
class ArchiveDiffer
{
public:
    ArchiveDiffer(CoalescedFile &old, CoalescedFile &updated, const TextDiff::Options &options, ArchiveDiff *diff)
        : m_old(old), m_updated(updated), m_options(options), m_diff(diff), m_oldEditor(&old), m_newEditor(&updated)
    {
    }

    Failure run();

private:
    void warnOfLayout();
    void pairByName();
    bool reachable(int i);
    Failure diffPairedEntries();
    Failure diffPair(int i, int j);
    Failure diffAddedEntries(Patch *structure, QList<int> *added);
    void checkAddedEntries(Patch structure, const QList<int> &added);

    CoalescedFile &m_old;
    CoalescedFile &m_updated;
    const TextDiff::Options &m_options;
    ArchiveDiff *m_diff;
    ArchiveEditor m_oldEditor;
    ArchiveEditor m_newEditor;
    // The new entries of each name (ignoring case) not yet paired, the last first.
    QHash<QString, QList<int>> m_newByName;
    // For each new entry, the old entry it pairs with; -1 for an added entry.
    QList<int> m_matchOfNew;
    // A patch names entries by name, so of several entries of one name it reaches the first.
    QHash<QString, int> m_firstOfName;
    // The highest index of a new entry paired so far, or -1 before the first pair. Its final value
    // separates entries added at the end from those added in between.
    qsizetype m_lastMatched = -1;
};

Failure ArchiveDiffer::run()
{
    *m_diff = ArchiveDiff();
    warnOfLayout();
    pairByName();
    m_diff->same = m_old.entryCount() == m_updated.entryCount();
    for (int i = 0; m_diff->same && i < m_old.entryCount(); ++i)
        m_diff->same = m_old.entryAt(i)->name.compare(m_updated.entryAt(i)->name, Qt::CaseInsensitive) == 0;
    if (const Failure unreadable = diffPairedEntries())
        return unreadable;
    if (!m_diff->patch.entries.isEmpty())
        m_diff->same = false;
    Patch structure;
    QList<int> added;
    if (const Failure unreadable = diffAddedEntries(&structure, &added))
        return unreadable;
    if (!added.isEmpty())
        checkAddedEntries(std::move(structure), added);
    return Failure();
}

void ArchiveDiffer::warnOfLayout()
{
    if (m_old.layoutType() != m_updated.layoutType() || m_old.byteOrder() != m_updated.byteOrder()
        || m_old.obfuscationKey() != m_updated.obfuscationKey()) {
        m_diff->warnings.append(QStringLiteral("%1: the layout differs (%2 against %3; a patch does not carry it)")
                                    .arg(m_updated.filePath(), layoutDescription(m_old), layoutDescription(m_updated)));
    }
}

// Both loops run backwards. For new entries A, B, a the list under "a" becomes 2, 0, so takeLast()
// hands out 0 first and 2 next. In m_firstOfName a later insert replaces an earlier one, which
// leaves the lowest index of each name.
void ArchiveDiffer::pairByName()
{
    // Entries of one name (ignoring case) pair up in order.
    for (int j = m_updated.entryCount() - 1; j >= 0; --j)
        m_newByName[m_updated.entryAt(j)->name.toCaseFolded()].append(j);
    m_matchOfNew = QList<int>(m_updated.entryCount(), -1);
    for (int i = m_old.entryCount() - 1; i >= 0; --i)
        m_firstOfName.insert(m_old.entryAt(i)->name.toCaseFolded(), i);
}

// Tells whether a patch that names entry i would really reach it, and adds a warning when it would
// not. Callers ask only once there is a removal or a change to write, so unchanged duplicates
// cause no warning.
bool ArchiveDiffer::reachable(int i)
{
    if (m_firstOfName.value(m_old.entryAt(i)->name.toCaseFolded()) == i)
        return true;
    m_diff->warnings.append(QStringLiteral("%1: an earlier entry has the same name, and a patch changes only the first")
                                .arg(m_old.entryAt(i)->name));
    return false;
}

Failure ArchiveDiffer::diffPairedEntries()
{
    bool orderWarned = false;
    for (int i = 0; i < m_old.entryCount(); ++i) {
        const CoalescedEntry *oldEntry = m_old.entryAt(i);
        QList<int> &candidates = m_newByName[oldEntry->name.toCaseFolded()];
        if (candidates.isEmpty()) {
            if (reachable(i))
                m_diff->patch.entries.append(PatchEntry{PatchEntry::Action::Remove, oldEntry->name, 0, {}});
            continue;
        }
        const int j = candidates.takeLast();
        m_matchOfNew[j] = i;
        const CoalescedEntry *newEntry = m_updated.entryAt(j);
        if (j < m_lastMatched && !orderWarned) {
            m_diff->warnings.append(QStringLiteral("%1: stands elsewhere in the order of entries (a patch does not carry it)")
                                        .arg(newEntry->name));
            orderWarned = true;
        }
        m_lastMatched = qMax<qsizetype>(m_lastMatched, j);
        if (newEntry->name != oldEntry->name) {
            m_diff->warnings.append(QStringLiteral("%1: the letter case of the name differs (a patch does not carry it)")
                                        .arg(newEntry->name));
        }
        if (!newEntry->content.sameBytes(oldEntry->content)) {
            if (const Failure unreadable = diffPair(i, j))
                return unreadable;
        }
        oldEntry->content.releaseLookedAt();
        newEntry->content.releaseLookedAt();
    }
    return Failure();
}

Failure ArchiveDiffer::diffPair(int i, int j)
{
    // Read here rather than through the editors, which keep every text they read: the texts of
    // a pair go once the pair is diffed, so that two large archives are never held whole.
    EntryText oldText, newText;
    if (const Failure unreadable = ArchiveText::ofEntry(m_old, i, &oldText))
        return unreadable;
    if (const Failure unreadable = ArchiveText::ofEntry(m_updated, j, &newText))
        return unreadable;
    m_diff->same = m_diff->same && TextDiff::samePairs(oldText, newText, m_options);
    const TextDiff::EntryDiff entryDiff = TextDiff::diff(oldText, newText, m_options);
    m_diff->lineBreakPairs += entryDiff.lineBreakPairs;
    m_diff->changedPairs += entryDiff.changedPairs;
    m_diff->lineBreakOnlyPairs += entryDiff.lineBreakOnlyPairs;
    const QString &newName = m_updated.entryAt(j)->name;
    for (const QString &warning : entryDiff.warnings)
        m_diff->warnings.append(newName + QLatin1String(": ") + warning);
    if (!entryDiff.hunks.isEmpty() && reachable(i))
        m_diff->patch.entries.append(PatchEntry{PatchEntry::Action::Change, m_old.entryAt(i)->name, 0, entryDiff.hunks});
    return Failure();
}

// Added entries go at the end, in the form "+++" writes; what that form cannot hold is said.
Failure ArchiveDiffer::diffAddedEntries(Patch *structure, QList<int> *added)
{
    for (int j = 0; j < m_updated.entryCount(); ++j) {
        if (m_matchOfNew.at(j) >= 0)
            continue;
        const QString &name = m_updated.entryAt(j)->name;
        if (j < m_lastMatched)
            m_diff->warnings.append(QStringLiteral("%1: added other than at the end (a patch adds entries at the end)").arg(name));
        EntryText text;
        if (!m_newEditor.text(j, &text))
            return Failure(m_newEditor.errorString());
        QStringList warnings;
        PatchEntry part{PatchEntry::Action::Add, name, 0, TextDiff::addedHunks(text, &warnings)};
        for (const QString &warning : std::as_const(warnings))
            m_diff->warnings.append(name + QLatin1String(": ") + warning);
        m_diff->patch.entries.append(part);
        structure->entries.append(part);
        added->append(j);
    }
    return Failure();
}

// Added entries are checked against what applying the patch makes of them.
void ArchiveDiffer::checkAddedEntries(Patch structure, const QList<int> &added)
{
    // The removals go in front because a new flat entry takes its encoding and line ending from
    // the first entry with its extension, and that entry may be one the patch removes.
    for (const PatchEntry &part : std::as_const(m_diff->patch.entries)) {
        if (part.action == PatchEntry::Action::Remove)
            structure.entries.prepend(part);
    }
    CoalescedFile copy = m_old;
    ArchiveEditor check(&copy);
    bool alreadyApplied = false;
    // A failed trial becomes a warning; the diff itself still succeeds and keeps its patch.
    if (!check.applyPatch(structure, &alreadyApplied)) {
        m_diff->warnings.append(QStringLiteral("%1: %2").arg(m_updated.filePath(), check.errorString()));
        return;
    }
    for (qsizetype k = 0; k < added.size(); ++k) {
        EntryText made, wanted;
        // New entries are appended in patch order, so the k-th one stands at the count less the
        // number added, plus k: with 10 entries of which 2 are new, at 8 and 9.
        if (!check.text(check.entryCount() - int(added.size()) + int(k), &made) || !m_newEditor.text(added.at(k), &wanted))
            continue;
        for (const QString &difference : TextDiff::differences(made, wanted, m_options))
            m_diff->warnings.append(m_updated.entryAt(added.at(k))->name + QLatin1String(": ") + difference);
    }
}

} // namespace

Failure diffArchives(CoalescedFile &old, CoalescedFile &updated, const TextDiff::Options &options, ArchiveDiff *diff)
{
    return ArchiveDiffer(old, updated, options, diff).run();
}
