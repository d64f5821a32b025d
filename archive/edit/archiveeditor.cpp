#include "archive/edit/archiveeditor.h"

#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/stringkinds.h"
#include "archive/io/windowspath.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

QString nameKey(const QString &name)
{
    return name.toCaseFolded();
}

QString suffixKey(const QString &name)
{
    return WindowsPath::suffix(name).toCaseFolded();
}

} // namespace

void ArchiveEditor::EntryIndex::build(const QList<Entry> &entries, QString (*keyOf)(const QString &name))
{
    m_entries.clear();
    m_entries.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!entries.at(i).removed)
            m_entries[keyOf(entries.at(i).name)].append(int(i));
    }
}

int ArchiveEditor::EntryIndex::first(const QString &key) const
{
    const auto found = m_entries.constFind(key);
    return found == m_entries.constEnd() ? -1 : found->first();
}

void ArchiveEditor::EntryIndex::add(const QString &key, int index)
{
    m_entries[key].append(index);
}

void ArchiveEditor::EntryIndex::remove(const QString &key, int index)
{
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    found->removeOne(index);
    if (found->isEmpty())
        m_entries.erase(found);
}

ArchiveEditor::ArchiveEditor(CoalescedFile *archive)
    : m_archive(archive), m_sectioned(archive->layoutType() == Layout::Sectioned)
{
    m_entries.reserve(archive->entryCount());
    for (int i = 0; i < archive->entryCount(); ++i)
        m_entries.append(Entry{archive->entryAt(i)->name, i, nullptr, false, nullptr});
}

bool ArchiveEditor::ensureText(QList<Entry> &entries, qsizetype index)
{
    Entry &entry = entries[index];
    if (entry.text)
        return true;
    EntryText text;
    if (!EntryText::ofEntry(*m_archive, entry.source, &text))
        return fail(0, m_archive->errorString());
    entry.text = std::make_shared<const EntryText>(std::move(text));
    entry.original = entry.text;
    // Its bytes are looked at again only when they are copied: what mapping them took goes back.
    m_archive->entryAt(entry.source)->content.releaseLookedAt();
    return true;
}

bool ArchiveEditor::text(int index, EntryText *text)
{
    if (!ensureText(m_entries, index))
        return false;
    *text = *m_entries.at(index).text;
    return true;
}

bool ArchiveEditor::setValue(int index, const QString &section, const QString &key, const QString &value,
                             TextEdit::SetOutcome *outcome, QString *previous)
{
    if (!ensureText(m_entries, index))
        return false;
    EntryText text = *m_entries.at(index).text;
    TextEdit::SetResult result;
    if (!TextEdit::setValue(&text, section, key, value, &result)) {
        if (result.refusal == TextEdit::SetRefusal::SeveralValues)
            return fail(0, QStringLiteral("Key has %1 values in [%2]: %3").arg(QString::number(result.valueCount), section, key));
        return fail(0, QStringLiteral("Value cannot be stored in %1: %2").arg(m_entries.at(index).name, result.reason));
    }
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
    qsizetype hunk = -1;
    qsizetype line = 0;
    for (const TextLine &textLine : text.lines()) {
        if (textLine.role == LineRole::Section) {
            if (hunk >= 0 && line != hunks.at(hunk).lines.size())
                return false;
            ++hunk;
            line = 0;
            if (hunk >= hunks.size() || !sameIniName(EntryText::sectionName(textLine.text), hunks.at(hunk).section))
                return false;
        } else if (textLine.role == LineRole::Pair) {
            if (hunk < 0 || line >= hunks.at(hunk).lines.size() || hunks.at(hunk).lines.at(line).text != textLine.text)
                return false;
            ++line;
        }
    }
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
                const qsizetype separator = IniText::keyLength(line.text);
                if (separator < 0)
                    return fail(line.lineNumber, QStringLiteral("expected Key=Value"));
                section.pairs.append(SectionedPair{usual(IniText::unescape(QStringView(line.text).first(separator))),
                                                   usual(IniText::unescape(QStringView(line.text).sliced(separator + 1)))});
            }
            file.sections.append(std::move(section));
        }
        entries.append(Entry{part.name, -1, std::make_shared<const EntryText>(EntryText::fromSectioned(file)), true, nullptr});
        return true;
    }
    if (!FlatFormat::canStoreName(part.name))
        return fail(part.lineNumber, QStringLiteral("the name cannot be stored in this archive: %1").arg(part.name));
    // A new entry is written as the entries of its kind are: the first one with its extension.
    TextEncoding encoding = TextEncoding::Windows1252;
    LineEnding ending = LineEnding::CrLf;
    const int same = m_suffixes.first(suffixKey(part.name));
    if (same >= 0) {
        if (!ensureText(entries, same))
            return false;
        encoding = entries.at(same).text->encoding();
        ending = entries.at(same).text->usualEnding();
    }
    EntryText text = EntryText::emptyFlat(encoding, ending);
    QList<TextLine> lines;
    for (const PatchHunk &hunk : part.hunks) {
        if (!lines.isEmpty())
            lines.append(text.makeLine(QString(), ending));
        const QString header = u'[' + hunk.section + u']';
        QString reason;
        if (!text.canStore(header, &reason))
            return fail(hunk.lineNumber, reason);
        lines.append(text.makeLine(header, ending));
        for (const PatchLine &line : hunk.lines) {
            if (!text.canStore(line.text, &reason))
                return fail(line.lineNumber, reason);
            lines.append(text.makeLine(line.text, ending));
        }
    }
    text.setLines(std::move(lines));
    entries.append(Entry{part.name, -1, std::make_shared<const EntryText>(std::move(text)), true, nullptr});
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
        inPlace->append(index < 0);
        break;
    case PatchEntry::Action::Add:
        inPlace->append(index >= 0 && holdsExactly(entries, index, part.hunks));
        break;
    case PatchEntry::Action::Change:
        if (index >= 0 && !ensureText(entries, index))
            return false;
        if (part.hunks.isEmpty())
            inPlace->append(index >= 0);
        for (const PatchHunk &hunk : part.hunks) {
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
    auto folded = [&text](QStringView line) {
        QString key = withoutTrailingBlanks(text.pairKey(line)).toString();
        for (QChar &c : key) {
            if (c.unicode() < 0x80)
                c = c.toLower();
        }
        return key;
    };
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
        LineError notFound;
        const bool found = hunk.reversed ? TextEdit::locateReversedRun(text, hunk, &place, &notFound)
                                         : TextEdit::locateRun(text, outline, hunk, &place, &notFound, m_source);
        if (!found) {
            problem(notFound.line, notFound.reason);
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
        if (EntryText::ofEntry(*m_archive, entry.source, &original))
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
        LineError notApplied;
        QList<TextEdit::Note> notes;
        if (!TextEdit::applyHunk(&text, hunk, &notApplied, &notes, m_source)) {
            problem(notApplied.line, notApplied.reason);
            continue;
        }
        for (const TextEdit::Note &note : std::as_const(notes))
            warning(note.line, note.text);
        noteMeetingMods(entry, text, hunk);
        entry.changed = true;
    }
    LineError notStored;
    if (!TextEdit::applyRuns(&text, runs, &notStored, m_source))
        problem(notStored.line, notStored.reason);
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
    if (!m_problems.isEmpty()) {
        m_errorLine = m_problems.first().line;
        m_errorString = m_problems.first().text;
    }
    return applied && m_problems.isEmpty();
}

// Every part is judged before anything changes; *firstPending is the line of the first part
// not yet in place, or -1.
bool ArchiveEditor::judgeAll(QList<Entry> &entries, const Patch &patch, QList<QList<bool>> *inPlace, int *firstPending)
{
    *firstPending = -1;
    for (const PatchEntry &part : patch.entries) {
        QList<bool> judged;
        if (!judge(entries, part, m_names.first(nameKey(part.name)), &judged))
            return false;
        for (qsizetype k = 0; k < judged.size() && *firstPending < 0; ++k) {
            if (!judged.at(k))
                *firstPending = part.hunks.isEmpty() || part.action != PatchEntry::Action::Change ? part.lineNumber
                                                                                                  : part.hunks.at(k).lineNumber;
        }
        inPlace->append(judged);
    }
    return true;
}

// A patch partly in place is a conflict: each part that stands is one.
void ArchiveEditor::noteStanding(const PatchEntry &part, const QList<bool> &judged, int firstPending)
{
    for (qsizetype k = 0; k < judged.size(); ++k) {
        if (!judged.at(k))
            continue;
        const int line = part.action == PatchEntry::Action::Change && !part.hunks.isEmpty() ? part.hunks.at(k).lineNumber
                                                                                              : part.lineNumber;
        problem(line, QStringLiteral("already applied, unlike line %1").arg(firstPending));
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
        break;
    }
    return true;
}

// An entry a part removed (at index) or added (the last one) leaves the other entries where they are.
void ArchiveEditor::noteAddedOrRemoved(const QList<Entry> &entries, const PatchEntry &part, int index)
{
    if (part.action == PatchEntry::Action::Remove) {
        m_names.remove(nameKey(entries.at(index).name), index);
        m_suffixes.remove(suffixKey(entries.at(index).name), index);
    } else {
        const int added = int(entries.size() - 1);
        m_names.add(nameKey(entries.at(added).name), added);
        m_suffixes.add(suffixKey(entries.at(added).name), added);
    }
}

bool ArchiveEditor::applyPatch(const Patch &patch, const QString &name, bool *alreadyApplied)
{
    *alreadyApplied = false;
    m_problems.clear();
    m_warnings.clear();
    m_source.names.append(name);
    m_source.patch = int(m_source.names.size() - 1);
    QList<Entry> entries = m_entries;
    m_names.build(entries, nameKey);
    m_suffixes.build(entries, suffixKey);
    QList<QList<bool>> inPlace;
    int firstPending = -1;
    if (!judgeAll(entries, patch, &inPlace, &firstPending))
        return false;
    if (firstPending < 0) {
        *alreadyApplied = true;
        return finishPatch(true);
    }
    for (qsizetype p = 0; p < patch.entries.size(); ++p) {
        const PatchEntry &part = patch.entries.at(p);
        noteStanding(part, inPlace.at(p), firstPending);
        bool namesChanged = false;
        const int index = m_names.first(nameKey(part.name));
        if (!applyPart(entries, part, inPlace.at(p), index, &namesChanged))
            return false;
        if (namesChanged)
            noteAddedOrRemoved(entries, part, index);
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
    const auto contentOf = [this, &kinds](const Entry &entry) {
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
    }
    if (m_sectioned)
        m_archive->sectionedFilesChanged();
    *this = ArchiveEditor(m_archive);
    return true;
}
