#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"
#include "archive/edit/patchchanges.h"
#include "archive/edit/textdiff.h"
#include "archive/edit/textedit.h"
#include "archive/io/spillfile.h"

#include <QHash>
#include <QList>
#include <QPair>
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
    /// left them. Every part is judged first, on those entries ("===" and "---" name an entry as
    /// EntrySelector::resolveName() does, "+++" exactly); when every part already stands,
    /// nothing changes and *alreadyApplied is true. Otherwise each part that stands is one of
    /// notes() ("already in place", with the earlier patch of this call that put it there), and
    /// the others apply, entry by entry: the runs of sections are found, the hunks of pairs apply
    /// in order, and the runs are replaced; changes() counts what they change. On false,
    /// problems() lists every part that does not apply, in patch order (the first also as
    /// errorLine() and errorString()), and nothing changes: a later patch is judged on what the
    /// patches before this one made. warnings() are those of this patch either way, in patch order.
    [[nodiscard]] bool applyPatch(const Patch &patch, const QString &name, bool *alreadyApplied);
    [[nodiscard]] bool applyPatch(const Patch &patch, bool *alreadyApplied) { return applyPatch(patch, QString(), alreadyApplied); }
    const QList<PatchNote> &problems() const { return m_problems; }
    const QList<PatchNote> &warnings() const { return m_warnings; }
    const QList<PatchNote> &notes() const { return m_notes; }
    /// What the last patch applied changes: its parts not already in place.
    const PatchChanges &changes() const { return m_changes; }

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
    /// A changed flat text held as its bytes and the marks of its lines, which make the same text
    /// again: the changed entries of a whole archive are not held as their texts at once. The
    /// bytes are put aside in the spill file where it takes them (then bytes is empty).
    struct HeldText
    {
        QByteArray bytes;
        qint64 spillOffset = -1;
        qint64 spillSize = 0;
        LineEnding usualEnding = LineEnding::CrLf;
        struct Mark
        {
            qsizetype line = 0;
            qint32 patchIndex = -1;
            qint32 patchLine = 0;
        };
        QList<Mark> marks;
    };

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
        /// A file of a sectioned archive changed without its text (see TextEdit::setStoredValue()):
        /// its stored bytes in the archive's order; empty otherwise.
        QByteArray stored;
        /// A flat text a change left, held while no part works on it (see HeldText); else null.
        std::shared_ptr<const HeldText> held;
        /// Removed by the patch being applied: kept in its place until the patch is through, so
        /// that removing one of thousands moves no other.
        bool removed = false;
    };

    bool fail(int line, const QString &message)
    {
        m_errorLine = line;
        m_errorString = message;
        return false;
    }
    bool ensureText(QList<Entry> &entries, qsizetype index);
    void releaseText(Entry &entry) const;
    static std::shared_ptr<HeldText> heldTextOf(const EntryText &text);
    bool textOfHeld(const HeldText &held, EntryText *text);
    bool refused(int index, const QString &section, const QString &key, const TextEdit::SetResult &result);
    bool setStoredValue(int index, const QString &section, const QString &key, const QString &value,
                        TextEdit::SetOutcome *outcome, QString *previous, bool *done);
    bool holdsExactly(QList<Entry> &entries, qsizetype index, const QList<PatchHunk> &hunks);
    bool addEntry(QList<Entry> &entries, const PatchEntry &part);
    bool judge(QList<Entry> &entries, const PatchEntry &part, int index, QList<bool> *inPlace);
    void changeEntry(Entry &entry, const PatchEntry &part, const QList<bool> &inPlace);
    void placeRuns(const EntryText &text, const PatchEntry &part, const QList<bool> &inPlace, QList<const PatchHunk *> *runs,
                   QList<TextEdit::RunPlace> *places);
    bool finishPatch(bool applied);
    bool judgeAll(QList<Entry> &entries, const Patch &patch, QList<QList<bool>> *inPlace, QStringList *entryKeys,
                  bool *pending);
    static QList<qsizetype> standingLines(const EntryText &text, const PatchHunk &hunk);
    QString setBy(const QList<Entry> &entries, const PatchEntry &part, qsizetype hunk, int index) const;
    void noteInPlace(const QList<Entry> &entries, const PatchEntry &part, const QList<bool> &judged, int index,
                     QList<PatchNote> *notes) const;
    bool applyPart(QList<Entry> &entries, const PatchEntry &part, const QList<bool> &judged, int index, bool *namesChanged);
    void noteMeetingMods(const Entry &entry, const EntryText &text, const PatchHunk &hunk);
    void problem(int line, const QString &text) { m_problems.append({line, text}); }
    /// A part that does not apply, as TextEdit says it: at a line of the patch.
    void problem(const Failure &failure) { problem(failure.line(), failure.what()); }
    void warning(int line, const QString &text) { m_warnings.append({line, text}); }

    CoalescedFile *m_archive;
    QList<Entry> m_entries;
    bool m_sectioned = false;
    int m_errorLine = 0;
    QString m_errorString;
    // The patches of this call by name, and the one being applied, for the lines they add.
    TextEdit::Source m_source;
    QList<PatchNote> m_problems;
    QList<PatchNote> m_warnings;
    QList<PatchNote> m_notes;
    PatchChanges m_changes;
    // The patch of this call and its line that added each entry, by its name folded.
    QHash<QString, QPair<int, int>> m_addedBy;
    // Where the changed entries' bytes wait for the commit.
    std::shared_ptr<SpillFile> m_spill;
};
