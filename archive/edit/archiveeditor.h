#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"
#include "archive/edit/textdiff.h"
#include "archive/edit/textedit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

/// Changes to the entries of one archive, on the text of each entry (see EntryText), for every
/// layout: setting the value of a key, and patches applied in order. Nothing changes in the
/// archive before commit(); entries no change touched stay exactly as they were.
class ArchiveEditor
{
public:
    /// Edits archive, which must outlive the editor.
    explicit ArchiveEditor(CoalescedFile *archive);

    /// Makes key in section of the entry at index have value (see TextEdit::setValue); on false,
    /// errorString() says why.
    [[nodiscard]] bool setValue(int index, const QString &section, const QString &key, const QString &value,
                                TextEdit::SetOutcome *outcome, QString *previous);

    /// A line of a patch and what it says there: a part that does not apply, or a warning.
    struct PatchNote
    {
        int line = 0;
        QString text;
    };

    /// Applies patch (named name, as messages name it) onto the entries as the patches before it
    /// left them. Every part is judged first, on those entries; when every part already stands,
    /// nothing changes and *alreadyApplied is true. Then, entry by entry: the runs of sections
    /// are found, the hunks of pairs apply in order, and the runs are replaced. On false,
    /// problems() lists every part that does not apply, in patch order (the first also as
    /// errorLine() and errorString()), and nothing changes: a later patch is judged on what the
    /// patches before this one made. warnings() are those of this patch either way, in patch order.
    [[nodiscard]] bool applyPatch(const Patch &patch, const QString &name, bool *alreadyApplied);
    [[nodiscard]] bool applyPatch(const Patch &patch, bool *alreadyApplied) { return applyPatch(patch, QString(), alreadyApplied); }
    const QList<PatchNote> &problems() const { return m_problems; }
    const QList<PatchNote> &warnings() const { return m_warnings; }

    /// Puts every change into the archive.
    [[nodiscard]] bool commit();

    /// The text of the entry at index as the changes so far left it; false when a sectioned archive's
    /// text cannot be read (errorString()).
    [[nodiscard]] bool text(int index, EntryText *text);
    int entryCount() const { return int(m_entries.size()); }
    QString entryName(int index) const { return m_entries.at(index).name; }

    int errorLine() const { return m_errorLine; }
    QString errorString() const { return m_errorString; }

private:
    struct Entry
    {
        QString name;
        /// The entry's index in the archive; -1 for an entry a patch added.
        int source = -1;
        /// Built when first needed; shared with the copies a patch works on until it changes
        /// it, so that a patch that fails leaves every text as it was. A pointer keeps the many
        /// entries no change reaches small.
        std::shared_ptr<const EntryText> text;
        bool changed = false;
        /// The text as the archive has it, once built: what a key held before this call.
        std::shared_ptr<const EntryText> original;
        /// Removed by the patch being applied: kept in place until the patch is through, so that
        /// removing one of thousands moves no other.
        bool removed = false;
    };

    /// The entries of each key (a case-folded name or suffix) in order, kept up to date as a
    /// patch removes and adds entries rather than made again, so that a patch of thousands of
    /// entries costs in proportion to them.
    class EntryIndex
    {
    public:
        void build(const QList<Entry> &entries, QString (*keyOf)(const QString &name));
        /// The first entry of key, or -1.
        int first(const QString &key) const;
        /// index is after every entry of the index.
        void add(const QString &key, int index);
        void remove(const QString &key, int index);

    private:
        QHash<QString, QList<int>> m_entries;
    };

    bool fail(int line, const QString &message)
    {
        m_errorLine = line;
        m_errorString = message;
        return false;
    }
    bool ensureText(QList<Entry> &entries, qsizetype index);
    bool holdsExactly(QList<Entry> &entries, qsizetype index, const QList<PatchHunk> &hunks);
    bool addEntry(QList<Entry> &entries, const PatchEntry &part);
    bool judge(QList<Entry> &entries, const PatchEntry &part, int index, QList<bool> *inPlace);
    void changeEntry(Entry &entry, const PatchEntry &part, const QList<bool> &inPlace);
    void placeRuns(const EntryText &text, const PatchEntry &part, const QList<bool> &inPlace, QList<const PatchHunk *> *runs,
                   QList<TextEdit::RunPlace> *places);
    bool finishPatch(bool applied);
    bool judgeAll(QList<Entry> &entries, const Patch &patch, QList<QList<bool>> *inPlace, int *firstPending);
    void noteStanding(const PatchEntry &part, const QList<bool> &judged, int firstPending);
    bool applyPart(QList<Entry> &entries, const PatchEntry &part, const QList<bool> &judged, int index, bool *namesChanged);
    void noteMeetingMods(const Entry &entry, const EntryText &text, const PatchHunk &hunk);
    void problem(int line, const QString &text) { m_problems.append({line, text}); }
    void warning(int line, const QString &text) { m_warnings.append({line, text}); }

    void noteAddedOrRemoved(const QList<Entry> &entries, const PatchEntry &part, int index);

    CoalescedFile *m_archive;
    QList<Entry> m_entries;
    // While a patch applies: its entries by name, and by suffix for the kind of text an added one takes.
    EntryIndex m_names;
    EntryIndex m_suffixes;
    bool m_sectioned = false;
    int m_errorLine = 0;
    QString m_errorString;
    // The patches of this call by name, and the one being applied, for the lines they add.
    TextEdit::Source m_source;
    QList<PatchNote> m_problems;
    QList<PatchNote> m_warnings;
};
