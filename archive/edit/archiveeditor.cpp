#include "archive/edit/archiveeditor.h"

#include "archive/edit/archivetext.h"
#include "archive/entryselector.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/stringkinds.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// The entries a patch names, as the command line names them (see EntrySelector): a patch names
// its entries, and an archive holds thousands. An entry a part removes stays in its place, marked,
// until the patch is through, and stays in the index too: a name found among fewer entries is
// found the same among more, unless what is found is a removed entry or several entries, and
// only then is the index built again without the removed ones. So a patch that removes or adds
// thousands of entries builds it about once.
class NameIndex
{
public:
    /// The first entry of name, ignoring letter case: the entry "+++" would add again.
    template<typename Entries>
    int findExactly(const Entries &entries, const QString &name)
    {
        int index = entryAt(current(entries).findExactly(name));
        if (index >= 0 && entries.at(index).removed) {
            m_stale = true;
            index = entryAt(current(entries).findExactly(name));
        }
        return index;
    }
    /// Makes *index the entry text selects, or -1 when none has that name; fails, *index -1,
    /// when several have it, its what() the message to show.
    template<typename Entries>
    Failure select(const Entries &entries, const QString &text, int *index)
    {
        Failure ambiguity = find(entries, text, index);
        if (ambiguity || (*index >= 0 && entries.at(*index).removed)) {
            m_stale = true;
            ambiguity = find(entries, text, index);
        }
        return ambiguity;
    }
    /// The entry at index was added after the others.
    void appended(const QString &name, int index)
    {
        if (!m_stale) {
            m_index.append(name);
            m_entries.append(index);
        }
    }

private:
    int entryAt(int position) const { return position < 0 ? -1 : m_entries.at(position); }

    // The one look-up of select() in the index as it stands: a name that no entry has is no
    // failure here, as a patch says that of its part in its own words.
    template<typename Entries>
    Failure find(const Entries &entries, const QString &text, int *index)
    {
        int position = EntrySelector::NotFound;
        const Failure failure = current(entries).find(text, &position);
        *index = entryAt(position);
        return EntrySelector::isAmbiguous(failure) ? Failure(EntrySelector::message(failure)) : Failure();
    }

    template<typename Entries>
    EntrySelector::NameIndex &current(const Entries &entries)
    {
        if (m_stale) {
            QStringList names;
            names.reserve(entries.size());
            m_entries.clear();
            m_entries.reserve(entries.size());
            for (qsizetype i = 0; i < entries.size(); ++i) {
                if (entries.at(i).removed)
                    continue;
                names.append(entries.at(i).name);
                m_entries.append(int(i));
            }
            m_index = EntrySelector::NameIndex(std::move(names));
            m_stale = false;
        }
        return m_index;
    }

    EntrySelector::NameIndex m_index;
    // The entry of each name of the index.
    QList<int> m_entries;
    bool m_stale = true;
};

// Makes *index the entry a part names among entries, or -1: "+++", and the removal a reversed
// "+++" makes, name an entry exactly as written; "===" and "---" as the command line's <entry>
// does, and fail when several entries have that name.
template<typename Entries>
Failure entryOfPart(NameIndex &names, const Entries &entries, const PatchEntry &part, int *index)
{
    if (part.action == PatchEntry::Action::Add || part.onlyAsAdded) {
        *index = names.findExactly(entries, part.name);
        return Failure();
    }
    return names.select(entries, part.name, index);
}

} // namespace

ArchiveEditor::ArchiveEditor(CoalescedFile *archive)
    : m_archive(archive), m_sectioned(archive->layoutType() == Layout::Sectioned), m_spill(std::make_shared<SpillFile>())
{
    m_entries.reserve(archive->entryCount());
    for (int i = 0; i < archive->entryCount(); ++i)
        m_entries.append(Entry{archive->entryAt(i)->name, i, nullptr, false, nullptr, {}, nullptr});
}

bool ArchiveEditor::ensureText(QList<Entry> &entries, qsizetype index)
{
    Entry &entry = entries[index];
    if (entry.text)
        return true;
    if (entry.held) {
        EntryText text;
        if (!textOfHeld(*entry.held, &text))
            return false;
        entry.text = std::make_shared<const EntryText>(std::move(text));
        entry.held.reset();
        return true;
    }
    EntryText text;
    if (entry.source >= 0) {
        if (const Failure unreadable = ArchiveText::ofEntry(*m_archive, entry.source, &text))
            return fail(0, CoalescedFile::wording(unreadable));
    }
    entry.original = std::make_shared<const EntryText>(std::move(text));
    entry.text = entry.original;
    if (!entry.stored.isEmpty()) {
        SectionedFile changed;
        if (!SectionedFormat::readStoredFile(entry.stored, m_archive->byteOrder(), &changed))
            return fail(0, QStringLiteral("Cannot read the changed %1").arg(entry.name));
        entry.text = std::make_shared<const EntryText>(EntryText::fromSectioned(changed));
        entry.stored.clear();
        entry.held.reset();
    }
    // Its bytes are looked at again only when they are copied: what mapping them took goes back.
    m_archive->entryAt(entry.source)->content.releaseLookedAt();
    return true;
}

// A flat text no part works on now: one as the archive has it is read again when needed; a
// changed one is held as its bytes, where they make the same text again.
void ArchiveEditor::releaseText(Entry &entry) const
{
    if (m_sectioned || !entry.text)
        return;
    if (entry.changed) {
        std::shared_ptr<HeldText> held = heldTextOf(*entry.text);
        if (!held)
            return;
        // Kept in memory where the spill file takes no more (a full disk fails the write later).
        if (!held->bytes.isEmpty() && m_spill->append(held->bytes, &held->spillOffset)) {
            held->spillSize = held->bytes.size();
            held->bytes = QByteArray();
        }
        entry.held = std::move(held);
    }
    entry.text.reset();
    entry.original.reset();
}

std::shared_ptr<ArchiveEditor::HeldText> ArchiveEditor::heldTextOf(const EntryText &text)
{
    // The lines fromFlat() could not tell apart in the bytes: a line without ending before
    // another, an empty last one without ending, a CR ending a line that ends in LF, a line made
    // of what the encoding cannot give back, a first line that reads as a byte-order mark.
    auto held = std::make_shared<HeldText>();
    const QList<TextLine> &lines = text.lines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TextLine &line = lines.at(i);
        if ((line.ending == LineEnding::None && (i + 1 < lines.size() || line.text.isEmpty()))
            || (line.ending == LineEnding::Lf && line.text.endsWith(u'\r')) || line.text.contains(u'\n'))
            return nullptr;
        if (line.stored.isEmpty() && line.origin < 0 && EntryText::decode(text.storedBytes(line), text.encoding()) != line.text)
            return nullptr;
        if (line.patchIndex >= 0)
            held->marks.append({i, line.patchIndex, line.patchLine});
    }
    held->bytes = text.toFlat();
    // Held until the commit, beside every other changed entry: no room kept for growth.
    held->bytes.squeeze();
    held->usualEnding = text.usualEnding();
    const QByteArrayView bytes(held->bytes);
    if (text.encoding() == TextEncoding::Windows1252 && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xEF\xBB\xBF")))
        return nullptr;
    return held;
}

bool ArchiveEditor::textOfHeld(const HeldText &held, EntryText *text)
{
    QByteArray bytes = held.bytes;
    const Failure spillFailure = held.spillOffset >= 0 ? m_spill->read(held.spillOffset, held.spillSize, &bytes) : Failure();
    if (spillFailure)
        return fail(0, spillFailure.message());
    *text = EntryText::fromFlat(bytes);
    text->setUsualEnding(held.usualEnding);
    if (held.marks.isEmpty())
        return true;
    QList<TextLine> lines = text->lines();
    for (const HeldText::Mark &mark : held.marks) {
        lines[mark.line].patchIndex = mark.patchIndex;
        lines[mark.line].patchLine = mark.patchLine;
    }
    text->setLines(std::move(lines));
    return true;
}

bool ArchiveEditor::text(int index, EntryText *text)
{
    if (!ensureText(m_entries, index))
        return false;
    *text = *m_entries.at(index).text;
    return true;
}

bool ArchiveEditor::refused(int index, const QString &section, const QString &key, const TextEdit::SetResult &result)
{
    if (result.refusal == TextEdit::SetRefusal::SeveralValues)
        return fail(0, QStringLiteral("Key has %1 values in [%2]: %3").arg(QString::number(result.valueCount), section, key));
    return fail(0, QStringLiteral("Value cannot be stored in %1: %2").arg(m_entries.at(index).name, result.failure.what()));
}

// A file of a sectioned archive held as its stored bytes is changed there: its text, of millions
// of pairs, would take many times their memory. *done is false when its text is to be changed.
bool ArchiveEditor::setStoredValue(int index, const QString &section, const QString &key, const QString &value,
                                   TextEdit::SetOutcome *outcome, QString *previous, bool *done)
{
    *done = false;
    Entry &entry = m_entries[index];
    if (!m_sectioned || entry.text)
        return true;
    const QByteArray stored = !entry.stored.isEmpty() ? entry.stored
                                                      : m_archive->entryAt(entry.source)->content.storedFile(m_archive->byteOrder());
    if (stored.isEmpty())
        return true;
    TextEdit::SetResult result;
    QByteArray changed;
    const bool set = TextEdit::setStoredValue(stored, m_archive->byteOrder(), m_archive->usualStringKinds(), section, key, value,
                                  &changed, &result);
    // Its bytes are looked at again only when they are copied: what mapping them took goes back.
    if (entry.source >= 0)
        m_archive->entryAt(entry.source)->content.releaseLookedAt();
    if (!set)
        return refused(index, section, key, result);
    if (changed.isEmpty())
        return true;
    *outcome = result.outcome;
    *previous = result.previous;
    entry.stored = std::move(changed);
    entry.changed = true;
    *done = true;
    return true;
}

bool ArchiveEditor::setValue(int index, const QString &section, const QString &key, const QString &value,
                             TextEdit::SetOutcome *outcome, QString *previous)
{
    bool done = false;
    if (!setStoredValue(index, section, key, value, outcome, previous, &done))
        return false;
    if (done)
        return true;
    if (!ensureText(m_entries, index))
        return false;
    EntryText text = *m_entries.at(index).text;
    TextEdit::SetResult result;
    if (!TextEdit::setValue(&text, section, key, value, &result))
        return refused(index, section, key, result);
    *outcome = result.outcome;
    *previous = result.previous;
    m_entries[index].text = std::make_shared<const EntryText>(std::move(text));
    m_entries[index].changed = true;
    return true;
}

// "+++ X" already stands when X holds exactly those sections and pairs.
bool ArchiveEditor::holdsExactly(QList<Entry> &entries, qsizetype index, const QList<PatchHunk> &hunks)
{
    if (!ensureText(entries, index))
        return false;
    const EntryText &text = *entries.at(index).text;
    // Two cursors walk the hunks beside the text: hunk is the section being matched, -1 before the
    // first header, and line is the number of its pairs matched so far. Lines that are neither a
    // header nor a pair, such as blank ones, are passed over.
    qsizetype hunk = -1;
    qsizetype line = 0;
    for (const TextLine &textLine : text.lines()) {
        if (textLine.role == LineRole::Section) {
            // A new header closes the section before it, which must have used up all the lines of
            // its hunk.
            if (hunk >= 0 && line != hunks.at(hunk).lines.size())
                return false;
            ++hunk;
            line = 0;
            if (hunk >= hunks.size() || !sameIniName(EntryText::sectionName(textLine.text), hunks.at(hunk).section))
                return false;
        } else if (textLine.role == LineRole::Pair) {
            // Pairs must match character for character and in order, while section names go
            // through sameIniName(). A pair before the first header has no hunk to belong to and
            // fails.
            if (hunk < 0 || line >= hunks.at(hunk).lines.size() || hunks.at(hunk).lines.at(line).text != textLine.text)
                return false;
            ++line;
        }
    }
    // Closes the last section as a header would, and fails when hunks are left over. A text
    // without sections matches only a part without hunks, where both sides of the first test are
    // -1.
    return hunk == hunks.size() - 1 && (hunk < 0 || line == hunks.at(hunk).lines.size());
}

bool ArchiveEditor::addEntry(QList<Entry> &entries, const PatchEntry &part)
{
    if (m_sectioned) {
        const StringKinds kinds = m_archive->usualStringKinds();
        auto usual = [&kinds](QString text) {
            const StringKind kind = SectionedFormat::usualKindFor(kinds, text);
            return SectionedString{std::move(text), kind};
        };
        SectionedFile file;
        file.name = usual(part.name);
        for (const PatchHunk &hunk : part.hunks) {
            SectionedSection section;
            section.name = usual(IniText::unescape(hunk.section));
            for (const PatchLine &line : hunk.lines) {
                const qsizetype separator = IniText::indexOfSeparator(line.text);
                if (separator < 0)
                    return fail(line.lineNumber, QStringLiteral("expected Key=Value"));
                section.pairs.append(SectionedPair{usual(IniText::unescape(QStringView(line.text).first(separator))),
                                                   usual(IniText::unescape(QStringView(line.text).sliced(separator + 1)))});
            }
            file.sections.append(std::move(section));
        }
        entries.append(Entry{part.name, -1, std::make_shared<const EntryText>(EntryText::fromSectioned(file)), true, nullptr, {}, nullptr});
        return true;
    }
    if (!FlatFormat::canStoreName(part.name))
        return fail(part.lineNumber, QStringLiteral("the name cannot be stored in this archive: %1").arg(part.name));
    // A new entry is written as the entries of its kind are: the first one with its extension.
    TextEncoding encoding = TextEncoding::Windows1252;
    LineEnding ending = LineEnding::CrLf;
    const QString suffix = WindowsPath::suffix(part.name);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).removed || WindowsPath::suffix(entries.at(i).name).compare(suffix, Qt::CaseInsensitive) != 0)
            continue;
        if (!ensureText(entries, i))
            return false;
        encoding = entries.at(i).text->encoding();
        ending = entries.at(i).text->usualEnding();
        break;
    }
    EntryText text = EntryText::emptyFlat(encoding, ending);
    QList<TextLine> lines;
    for (const PatchHunk &hunk : part.hunks) {
        if (!lines.isEmpty())
            lines.append(text.makeLine(QString(), ending));
        const QString header = u'[' + hunk.section + u']';
        if (const Failure cannotStore = text.canStore(header))
            return fail(hunk.lineNumber, cannotStore.what());
        lines.append(text.makeLine(header, ending));
        for (const PatchLine &line : hunk.lines) {
            if (const Failure cannotStore = text.canStore(line.text))
                return fail(line.lineNumber, cannotStore.what());
            lines.append(text.makeLine(line.text, ending));
        }
    }
    text.setLines(std::move(lines));
    entries.append(Entry{part.name, -1, std::make_shared<const EntryText>(std::move(text)), true, nullptr, {}, nullptr});
    return true;
}

// Whether each part of an entry already stands: one flag for "---" and "+++", one per hunk for
// "===" (one for the entry when it holds none).
bool ArchiveEditor::judge(QList<Entry> &entries, const PatchEntry &part, int index, QList<bool> *inPlace)
{
    inPlace->clear();
    switch (part.action) {
    case PatchEntry::Action::Remove:
        // An entry a reversed patch takes out is rightly gone when the patch was never applied.
        if (index < 0 && !part.onlyAsAdded)
            warning(part.lineNumber, QStringLiteral("no entry %1 to remove").arg(part.name));
        // A removal already stands when no entry has the name.
        inPlace->append(index < 0);
        break;
    case PatchEntry::Action::Add:
        // An entry of that name with other contents counts as not in place; applyPart() then
        // reports that it exists.
        inPlace->append(index >= 0 && holdsExactly(entries, index, part.hunks));
        break;
    case PatchEntry::Action::Change:
        if (index >= 0 && !ensureText(entries, index))
            return false;
        if (part.hunks.isEmpty())
            inPlace->append(index >= 0);
        for (const PatchHunk &hunk : part.hunks) {
            // Without the entry no hunk can stand, but each still gets its flag, because later
            // steps use the position in this list as the hunk's index.
            if (index < 0) {
                inPlace->append(false);
                continue;
            }
            const EntryText &text = *entries.at(index).text;
            if (hunk.isSections()) {
                inPlace->append(TextEdit::isRunInPlace(text, hunk));
                continue;
            }
            QList<TextEdit::Note> notes;
            const bool stands = TextEdit::isInPlace(text, hunk, &notes);
            // Notes are passed on only for a hunk that stands. One that does not is applied later,
            // and changeEntry() takes the notes from there.
            if (stands) {
                for (const TextEdit::Note &note : std::as_const(notes))
                    warning(note.line, note.text);
            }
            inPlace->append(stands);
        }
        break;
    }
    return true;
}

// Where mods meet: a "+" line that gives a key a second value where it had exactly one before
// this call, or that adds to a key another patch of this call added to in the same occurrence,
// is said; the lines still apply, as repeated keys are the engine's arrays. One pass over the
// section's occurrences, whatever the number of lines the hunk adds.
void ArchiveEditor::noteMeetingMods(const Entry &entry, const EntryText &text, const PatchHunk &hunk)
{
    // Reduces a line to its key for comparison: trailing blanks go and only ASCII letters are
    // lowered, so "Key" and "KEY" are one key while "Ä" and "ä" stay two.
    auto folded = [&text](QStringView line) {
        QString key = withoutTrailingBlanks(text.pairKey(line)).toString();
        for (QChar &c : key) {
            if (c.unicode() < 0x80)
                c = c.toLower();
        }
        return key;
    };
    // A pair in the text carries the patch and the patch line it came from, so these line numbers
    // tell the pairs of this hunk from the rest. A hunk that adds nothing cannot give a key
    // another value.
    QSet<int> addedLines;
    for (const PatchLine &line : hunk.lines) {
        if (line.op == PatchLine::Op::Add)
            addedLines.insert(line.lineNumber);
    }
    if (addedLines.isEmpty())
        return;
    struct Count
    {
        int now = 0;
        int before = 0;
        QSet<int> ownOccurrences;
        QSet<int> otherOccurrences;
    };
    // Counted on the text after the hunk was applied, over all occurrences of the section
    // together. The two sets keep occurrence numbers, so that two patches adding to different
    // occurrences of one section do not count as meeting.
    QHash<QString, Count> counts;
    const QList<TextEdit::SectionSpan> spans = TextEdit::occurrences(text, hunk.section);
    for (qsizetype o = 0; o < spans.size(); ++o) {
        for (qsizetype index : spans.at(o).pairs) {
            const TextLine &pair = text.line(index);
            Count &count = counts[folded(pair.text)];
            ++count.now;
            if (pair.patchIndex == m_source.patch && addedLines.contains(pair.patchLine))
                count.ownOccurrences.insert(int(o));
            else if (pair.patchIndex >= 0 && pair.patchIndex != m_source.patch)
                count.otherOccurrences.insert(int(o));
        }
    }
    // Only keys that are in the section now are looked up. An entry this editor added has no
    // original, so its before counts stay 0.
    if (entry.original) {
        for (const TextEdit::SectionSpan &span : TextEdit::occurrences(*entry.original, hunk.section)) {
            for (qsizetype index : span.pairs) {
                const auto found = counts.find(folded(entry.original->line(index).text));
                if (found != counts.end())
                    ++found->before;
            }
        }
    }
    QSet<QString> said;
    for (const PatchLine &line : hunk.lines) {
        if (line.op != PatchLine::Op::Add)
            continue;
        const QString key = folded(line.text);
        const Count count = counts.value(key);
        // One value before and an added second give now 2 and before 1, which is said. A replaced
        // value leaves now at 1 and stays quiet, and so does a fourth value for a key that had
        // three, unless another patch added to that key in the same occurrence. Each key is said
        // once, at the first line that adds it.
        if (said.contains(key) || count.now < 2 || !(count.before == 1 || count.ownOccurrences.intersects(count.otherOccurrences)))
            continue;
        said.insert(key);
        warning(line.lineNumber, QStringLiteral("[%1] %2 now has %3 values")
                                     .arg(hunk.section, text.pairKey(line.text).toString(), QString::number(count.now)));
    }
}

// "=== X" in three steps: the runs of sections are found where the text stands before the
// entry's other hunks, the hunks of pairs apply in order, and the runs replace their places.
// The places of the part's runs of sections not yet in place, in text order, each apart from
// the others; a run that cannot be placed so is a problem.
void ArchiveEditor::placeRuns(const EntryText &text, const PatchEntry &part, const QList<bool> &inPlace,
                              QList<const PatchHunk *> *runs, QList<TextEdit::RunPlace> *places)
{
    bool runsSought = false;
    TextEdit::Outline outline;
    for (qsizetype k = 0; k < part.hunks.size(); ++k) {
        const PatchHunk &hunk = part.hunks.at(k);
        if (inPlace.at(k) || !hunk.isSections())
            continue;
        if (!runsSought) {
            outline = TextEdit::outline(text);
            runsSought = true;
        }
        TextEdit::RunPlace place;
        const Failure notFound = hunk.reversed ? TextEdit::locateReversedRun(text, hunk, &place)
                                               : TextEdit::locateRun(text, outline, hunk, &place, m_source);
        if (notFound) {
            problem(notFound);
            continue;
        }
        // Runs take their places in text order, each apart from the others.
        qsizetype at = places->size();
        while (at > 0 && places->at(at - 1).start > place.start)
            --at;
        const bool apart = (at == 0 || places->at(at - 1).end < place.start)
                        && (at == places->size() || place.end < places->at(at).start);
        if (!apart) {
            problem(hunk.lineNumber, QStringLiteral("the run of sections meets another run of this patch"));
            continue;
        }
        places->insert(at, place);
        runs->insert(at, &hunk);
    }
}

void ArchiveEditor::changeEntry(Entry &entry, const PatchEntry &part, const QList<bool> &inPlace)
{
    // What the entry held before this call is read again where an earlier part changed it, rather
    // than kept beside the changed text of every entry a patch changes.
    if (!entry.original && entry.source >= 0) {
        EntryText original;
        if (!ArchiveText::ofEntry(*m_archive, entry.source, &original))
            entry.original = std::make_shared<const EntryText>(std::move(original));
    }
    EntryText text = *entry.text;
    QList<const PatchHunk *> runs;
    QList<TextEdit::RunPlace> places;
    placeRuns(text, part, inPlace, &runs, &places);
    TextEdit::markRuns(&text, places);
    for (qsizetype k = 0; k < part.hunks.size(); ++k) {
        const PatchHunk &hunk = part.hunks.at(k);
        if (inPlace.at(k) || hunk.isSections())
            continue;
        QList<TextEdit::Note> notes;
        if (const Failure notApplied = TextEdit::applyHunk(&text, hunk, &notes, m_source)) {
            problem(notApplied);
            continue;
        }
        for (const TextEdit::Note &note : std::as_const(notes))
            warning(note.line, note.text);
        noteMeetingMods(entry, text, hunk);
        entry.changed = true;
    }
    if (const Failure notStored = TextEdit::applyRuns(&text, runs, m_source))
        problem(notStored);
    else if (!runs.isEmpty())
        entry.changed = true;
    entry.text = std::make_shared<const EntryText>(std::move(text));
    if (entry.changed)
        entry.original.reset();
}

// Problems and warnings in patch order; the first problem is also the error.
bool ArchiveEditor::finishPatch(bool applied)
{
    auto byLine = [](const PatchNote &a, const PatchNote &b) { return a.line < b.line; };
    std::stable_sort(m_problems.begin(), m_problems.end(), byLine);
    std::stable_sort(m_warnings.begin(), m_warnings.end(), byLine);
    std::stable_sort(m_notes.begin(), m_notes.end(), byLine);
    if (!m_problems.isEmpty()) {
        m_errorLine = m_problems.first().line;
        m_errorString = m_problems.first().text;
    }
    return applied && m_problems.isEmpty();
}

// Every part is judged before anything changes, each on the entry it names (*entryKeys: that
// entry's name, or the part's when none has it, for counting entries once); *pending when a part
// is not yet in place. A part that names several entries is not. Once the patch is known to
// apply, the parts in place are noted.
bool ArchiveEditor::judgeAll(QList<Entry> &entries, const Patch &patch, QList<QList<bool>> *inPlace, QStringList *entryKeys,
                             bool *pending)
{
    NameIndex names;
    // The parts with something in place, by their place in the patch, and their entries.
    QList<QPair<qsizetype, int>> standing;
    *pending = false;
    for (qsizetype p = 0; p < patch.entries.size(); ++p) {
        const PatchEntry &part = patch.entries.at(p);
        QList<bool> judged;
        int index = -1;
        const Failure ambiguity = entryOfPart(names, entries, part, &index);
        if (ambiguity)
            judged.fill(false, part.action == PatchEntry::Action::Change ? qMax<qsizetype>(1, part.hunks.size()) : 1);
        else if (!judge(entries, part, index, &judged))
            return false;
        *pending = *pending || judged.contains(false);
        if (judged.contains(true))
            standing.append({p, index});
        if (index >= 0)
            releaseText(entries[index]);
        inPlace->append(judged);
        entryKeys->append((index >= 0 ? entries.at(index).name : part.name).toCaseFolded());
    }
    // A patch applied already needs no word on each of its parts.
    if (*pending) {
        for (const auto &[p, index] : std::as_const(standing)) {
            if (index >= 0 && !ensureText(entries, index))
                return false;
            noteInPlace(entries, patch.entries.at(p), inPlace->at(p), index, &m_notes);
            if (index >= 0)
                releaseText(entries[index]);
        }
    }
    return true;
}

// The lines of text that make hunk stand, where it is in place: a hunk of pairs' context and "+"
// lines as they match, the pairs ending the last occurrence for one that adds only, every line
// of a run that is one of its "+" lines.
QList<qsizetype> ArchiveEditor::standingLines(const EntryText &text, const PatchHunk &hunk)
{
    QList<qsizetype> lines;
    if (hunk.isSections()) {
        QSet<QString> added;
        for (const PatchLine &line : hunk.lines) {
            if (line.op == PatchLine::Op::Add)
                added.insert(line.text);
        }
        for (qsizetype i = 0; i < text.lineCount(); ++i) {
            if (text.line(i).patchIndex >= 0 && added.contains(text.line(i).text))
                lines.append(i);
        }
    } else if (hunk.kind == PatchHunk::Kind::Pairs && hunk.addsOnly()) {
        const QList<TextEdit::SectionSpan> spans = TextEdit::occurrences(text, hunk.section);
        if (!spans.isEmpty() && spans.last().pairs.size() >= hunk.lines.size())
            lines = spans.last().pairs.mid(spans.last().pairs.size() - hunk.lines.size());
    } else if (hunk.kind == PatchHunk::Kind::Pairs) {
        TextEdit::Match match;
        if (TextEdit::matchConsecutive(text, hunk, TextEdit::Direction::Reverse, &match))
            lines = match.lines;
    }
    return lines;
}

// ", set by <patch>, line <n>" when an earlier patch of this call put in place what the part
// finds, else empty.
QString ArchiveEditor::setBy(const QList<Entry> &entries, const PatchEntry &part, qsizetype hunk, int index) const
{
    int patch = -1;
    int line = 0;
    if (part.action == PatchEntry::Action::Add && index >= 0) {
        const auto added = m_addedBy.constFind(entries.at(index).name.toCaseFolded());
        if (added != m_addedBy.cend()) {
            patch = added->first;
            line = added->second;
        }
    } else if (part.action == PatchEntry::Action::Change && index >= 0 && hunk < part.hunks.size()) {
        const EntryText &text = *entries.at(index).text;
        for (qsizetype at : standingLines(text, part.hunks.at(hunk))) {
            if (text.line(at).patchIndex >= 0 && text.line(at).patchIndex != m_source.patch) {
                patch = text.line(at).patchIndex;
                line = text.line(at).patchLine;
                break;
            }
        }
    }
    return m_source.setBy(patch, line);
}

// A part in place is no conflict: it is said, and the rest of the patch applies. A "---" of an
// entry that is not there says so already, and a "===" without hunks has nothing to place.
void ArchiveEditor::noteInPlace(const QList<Entry> &entries, const PatchEntry &part, const QList<bool> &judged, int index,
                                QList<PatchNote> *notes) const
{
    if (part.action == PatchEntry::Action::Remove && !part.onlyAsAdded)
        return;
    if (part.action == PatchEntry::Action::Change && part.hunks.isEmpty())
        return;
    for (qsizetype k = 0; k < judged.size(); ++k) {
        if (!judged.at(k))
            continue;
        const bool ofHunk = part.action == PatchEntry::Action::Change;
        const int line = ofHunk ? part.hunks.at(k).lineNumber : part.lineNumber;
        notes->append({line, QStringLiteral("already in place") + setBy(entries, part, k, index)});
    }
}

// Applies one part onto entries, where index is the first entry of its name; *namesChanged
// when entries were removed or added. False only when a text cannot be read.
bool ArchiveEditor::applyPart(QList<Entry> &entries, const PatchEntry &part, const QList<bool> &judged, int index,
                              bool *namesChanged)
{
    *namesChanged = false;
    switch (part.action) {
    case PatchEntry::Action::Remove:
        // An earlier part may have removed the one entry of that name already.
        if (!judged.first() && index >= 0) {
            if (part.onlyAsAdded && !holdsExactly(entries, index, part.hunks)) {
                problem(part.lineNumber, QStringLiteral("%1 holds other than the patch added").arg(part.name));
                break;
            }
            entries[index].removed = true;
            *namesChanged = true;
        }
        break;
    case PatchEntry::Action::Add:
        if (judged.first())
            break;
        if (index >= 0) {
            problem(part.lineNumber, QStringLiteral("entry exists: %1").arg(part.name));
            break;
        }
        if (!addEntry(entries, part)) {
            problem(m_errorLine, m_errorString);
            break;
        }
        m_addedBy.insert(part.name.toCaseFolded(), {m_source.patch, part.lineNumber});
        *namesChanged = true;
        break;
    case PatchEntry::Action::Change:
        if (index < 0) {
            problem(part.lineNumber, QStringLiteral("no entry %1").arg(part.name));
            break;
        }
        if (!ensureText(entries, index))
            return false;
        changeEntry(entries[index], part, judged);
        releaseText(entries[index]);
        break;
    }
    return true;
}

bool ArchiveEditor::applyPatch(const Patch &patch, const QString &name, bool *alreadyApplied)
{
    *alreadyApplied = false;
    m_problems.clear();
    m_warnings.clear();
    m_notes.clear();
    m_changes = PatchChanges();
    m_source.names.append(name);
    m_source.patch = int(m_source.names.size() - 1);
    QList<Entry> entries = m_entries;
    QList<QList<bool>> inPlace;
    QStringList entryKeys;
    bool pending = false;
    if (!judgeAll(entries, patch, &inPlace, &entryKeys, &pending))
        return false;
    if (!pending) {
        *alreadyApplied = true;
        return finishPatch(true);
    }
    m_changes = countChanges(patch, inPlace, entryKeys);
    NameIndex names;
    for (qsizetype p = 0; p < patch.entries.size(); ++p) {
        const PatchEntry &part = patch.entries.at(p);
        int index = -1;
        const Failure ambiguity = entryOfPart(names, entries, part, &index);
        if (ambiguity) {
            problem(part.lineNumber, ambiguity.what());
            continue;
        }
        bool namesChanged = false;
        if (!applyPart(entries, part, inPlace.at(p), index, &namesChanged))
            return false;
        // An added entry comes last, so the names before it keep their places; a removed one
        // keeps its place until the patch is through.
        if (namesChanged && part.action == PatchEntry::Action::Add)
            names.appended(part.name, int(entries.size() - 1));
    }
    entries.removeIf([](const Entry &entry) { return entry.removed; });
    if (m_problems.isEmpty())
        m_entries = std::move(entries);
    return finishPatch(true);
}

bool ArchiveEditor::commit()
{
    bool reordered = m_entries.size() != m_archive->entryCount();
    bool changed = false;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        reordered = reordered || m_entries.at(i).source != i;
        changed = changed || m_entries.at(i).changed;
    }
    if (!reordered && !changed)
        return true;
    // Only the entries a change touched are made again; the others keep what they hold.
    const StringKinds kinds = m_archive->usualStringKinds();
    // The spilled bytes are copied from it as the archive's own are: it lives as long as they.
    std::shared_ptr<const SourceFile> spilled;
    if (const Failure spillFailure = m_spill->source(&spilled))
        return fail(0, spillFailure.message());
    const auto contentOf = [this, &kinds, &spilled](const Entry &entry) {
        if (!entry.stored.isEmpty())
            return EntryContent::storedSectioned(entry.stored, m_archive->byteOrder(), entry.stored);
        if (entry.held && entry.held->spillOffset >= 0)
            return EntryContent::inSource(spilled, entry.held->spillOffset, entry.held->spillSize);
        if (entry.held)
            return EntryContent(entry.held->bytes);
        return m_sectioned ? EntryContent::sectioned(entry.text->toSectioned(kinds)) : EntryContent(entry.text->toFlat());
    };
    QList<bool> kept(m_archive->entryCount(), false);
    for (const Entry &entry : std::as_const(m_entries)) {
        if (entry.source >= 0)
            kept[entry.source] = true;
    }
    for (int i = m_archive->entryCount() - 1; i >= 0; --i) {
        if (!kept.at(i))
            m_archive->removeEntry(i);
    }
    // Each text goes once its entry's content is made, so that the texts and the contents of
    // many changed entries are not held at once.
    int position = 0;
    for (Entry &entry : m_entries) {
        if (entry.source < 0)
            m_archive->appendEntry(CoalescedEntry{entry.name, contentOf(entry)});
        else if (entry.changed)
            m_archive->setEntryContent(position++, contentOf(entry));
        else
            ++position;
        entry.text.reset();
        entry.original.reset();
        entry.stored.clear();
        entry.held.reset();
    }
    if (m_sectioned)
        m_archive->sectionedFilesChanged();
    *this = ArchiveEditor(m_archive);
    return true;
}
