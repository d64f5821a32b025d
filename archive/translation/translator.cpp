/*
 * Carries PO translations into an archive in three steps that must come in this order: prepare()
 * chooses the mode and reads the entries, apply() takes one catalog per call, and commit() writes.
 * A message's context leads through m_slots to an entry and one of its values; the new line then
 * waits in that entry's changes under its line index, while the entry's text keeps its old lines.
 * commit() comes last because it may rebuild the archive's entry list, whose earlier indexes
 * m_entries holds.
 */
#include "archive/translation/translator.h"

#include "archive/edit/archivetext.h"

Translator::Translator(CoalescedFile *archive) : m_archive(archive) {}

// language is the one the entry is in now, which its contexts leave out; name is the one it will
// be written under, and differs from the present name when entries are renamed or copied.
bool Translator::addEntry(int index, const QString &language, const QString &name)
{
    Entry entry;
    entry.source = index;
    entry.name = name;
    if (const Failure unreadable = ArchiveText::ofEntry(*m_archive, index, &entry.text))
        return fail(CoalescedFile::wording(unreadable));
    entry.values = Localization::values(entry.text, Localization::contextName(m_archive->entryAt(index)->name, language));
    // m_entries.size() is the index this entry gets when it is appended below. A text that cannot
    // be read has returned before m_slots or m_entries changed.
    for (qsizetype i = 0; i < entry.values.size(); ++i) {
        // Two entries whose names differ only in their language folders give one context twice:
        // it names the first, as in the PO that po writes.
        const QString key = Localization::contextKey(entry.values.at(i).context);
        if (!m_slots.contains(key))
            m_slots.insert(key, Slot{m_entries.size(), i});
    }
    m_entries.append(std::move(entry));
    return true;
}

bool Translator::indexSourceTexts()
{
    for (int i = 0; i < m_archive->entryCount(); ++i) {
        const QString &name = m_archive->entryAt(i)->name;
        if (!Localization::isOfLanguage(name, m_source))
            continue;
        EntryText text;
        if (const Failure unreadable = ArchiveText::ofEntry(*m_archive, i, &text))
            return fail(CoalescedFile::wording(unreadable));
        // Leaves out the source language as addEntry() leaves out the target, so the INT and JPN
        // entries of one file meet under the same key. The first text of a key is kept, as m_slots
        // keeps the first value.
        for (const Localization::Value &value : Localization::values(text, Localization::contextName(name, m_source))) {
            const QString key = Localization::contextKey(value.context);
            if (!m_sourceTexts.contains(key))
                m_sourceTexts.insert(key, value.text);
        }
    }
    return true;
}

bool Translator::prepare(const QString &source, const QString &target)
{
    m_source = source.toUpper();
    m_target = target.toUpper();
    const QStringList languages = Localization::languages(*m_archive);
    const bool holdsTarget = languages.contains(m_target);
    const bool holdsSource = languages.contains(m_source);
    if (!holdsTarget && !holdsSource)
        return fail(QStringLiteral("No %1 or %2 strings to translate").arg(m_source, m_target));
    // With target JPN: an archive that has JPN is changed in place, one with INT alone has its INT
    // entries renamed, and one with INT and DEU gets copies of the INT entries.
    m_mode = holdsTarget ? Mode::InPlace : languages.size() == 1 ? Mode::Rename : Mode::Copy;
    // The values' contexts leave out the language they are read in.
    const QString language = m_mode == Mode::InPlace ? m_target : m_source;
    // Entries are added in rising archive index, which the single pass in commit() relies on.
    for (int i = 0; i < m_archive->entryCount(); ++i) {
        const QString &name = m_archive->entryAt(i)->name;
        if (!Localization::isOfLanguage(name, language))
            continue;
        if (!addEntry(i, language, m_mode == Mode::InPlace ? name : Localization::renamed(name, language, m_target)))
            return false;
    }
    // Values taken from the source language are their own source texts.
    m_checksOwnTexts = m_mode != Mode::InPlace || m_source == m_target;
    // In place without the source language there is nothing to compare with: m_sourceTexts stays
    // empty and apply() takes messages without that check.
    return m_checksOwnTexts || !holdsSource || indexSourceTexts();
}

// A translation that gives a line its own text back changes nothing, so that the line keeps its
// stored bytes (an invalid UTF-8 sequence reads as U+FFFD but is written as it was read).
void Translator::keep(Entry &entry, qsizetype index, TextLine line)
{
    // Compared with the entry's own text, not with an earlier change, so a later message that
    // restores the old text also takes the earlier change back.
    if (line.text == entry.text.line(index).text)
        entry.changes.remove(index);
    else
        entry.changes.insert(index, std::move(line));
}

void Translator::translate(Entry &entry, const Localization::Value &value, const PoMessage &message, QList<Note> *notes)
{
    TextLine line;
    const Failure cannotStore = Localization::translatedLine(entry.text, value, message.translation, &line);
    if (!cannotStore) {
        keep(entry, value.line, std::move(line));
        return;
    }
    const bool lineBreak = message.translation.contains(u'\n') || message.translation.contains(u'\r');
    // Only an 8-bit flat text gains from a wider encoding; a line break would be refused in UTF-16
    // as well.
    if (entry.text.isSectioned() || entry.text.encoding() != TextEncoding::Windows1252 || lineBreak) {
        notes->append(Note{Note::CannotStore, message.line, message.context, cannotStore.what()});
        return;
    }
    // UE3 reads localized text files in UTF-16LE: the one encoding that holds every translation.
    entry.text = Localization::asUtf16(entry.text);
    // These lines were made for the old encoding and are made again for the new one. Their indexes
    // still fit, since asUtf16() keeps the lines.
    for (TextLine &changed : entry.changes) {
        const qsizetype replaced = changed.replacedOrigin;
        changed = entry.text.makeLine(changed.text, changed.ending);
        changed.replacedOrigin = replaced;
    }
    // Makes commit() write the entry even if no changed line is left in it.
    entry.reencoded = true;
    notes->append(Note{Note::NowUtf16, message.line, entry.name, QString()});
    if (const Failure stillCannot = Localization::translatedLine(entry.text, value, message.translation, &line))
        notes->append(Note{Note::CannotStore, message.line, message.context, stillCannot.what()});
    else
        keep(entry, value.line, std::move(line));
}

void Translator::apply(const PoCatalog &catalog, QList<Note> *notes)
{
    for (const PoMessage &message : catalog.messages) {
        if (message.fuzzy || message.translation.isEmpty())
            continue;
        const QString key = Localization::contextKey(message.context);
        const auto slot = m_slots.constFind(key);
        if (slot == m_slots.cend()) {
            notes->append(Note{Note::NoSuchString, message.line, message.context, QString()});
            continue;
        }
        Entry &entry = m_entries[slot->entry];
        const Localization::Value &value = entry.values.at(slot->value);
        const auto sourceText = m_sourceTexts.constFind(key);
        // value.text is what prepare() read, not an earlier translation, so a second catalog is
        // still checked against the archive's text. In place, a context that the source language
        // lacks does not count as changed.
        const bool changed = m_checksOwnTexts ? value.text != message.id
                                              : sourceText != m_sourceTexts.cend() && *sourceText != message.id;
        if (changed) {
            notes->append(Note{Note::SourceChanged, message.line, message.context, QString()});
            continue;
        }
        translate(entry, value, message, notes);
    }
}

// Changes are kept by line, so a value that several messages translate counts once.
int Translator::changedValues() const
{
    int count = 0;
    for (const Entry &entry : m_entries)
        count += int(entry.changes.size());
    return count;
}

int Translator::changedEntries() const
{
    int count = 0;
    for (const Entry &entry : m_entries)
        count += entry.changes.isEmpty() ? 0 : 1;
    return count;
}

EntryContent Translator::contentOf(const Entry &entry) const
{
    EntryText text = entry.text;
    QList<TextLine> lines = text.lines();
    // Lines are replaced and none is added or removed, so the remaining indexes stay right.
    for (auto change = entry.changes.cbegin(); change != entry.changes.cend(); ++change)
        lines[change.key()] = *change;
    text.setLines(std::move(lines));
    if (text.isSectioned())
        return EntryContent::sectioned(text.toSectioned(m_archive->usualStringKinds()));
    return EntryContent(text.toFlat());
}

void Translator::commit()
{
    if (m_mode == Mode::InPlace) {
        for (const Entry &entry : std::as_const(m_entries)) {
            if (!entry.changes.isEmpty() || entry.reencoded)
                m_archive->setEntryContent(entry.source, contentOf(entry));
        }
    } else {
        // A copy of the list, because the archive is emptied below. The new contents are made
        // before that, while contentOf() can still ask the archive about its usual string kinds.
        QList<CoalescedEntry> entries = m_archive->entries();
        QList<CoalescedEntry> made;
        made.reserve(entries.size() + m_entries.size());
        qsizetype next = 0;
        for (int i = 0; i < entries.size(); ++i) {
            // next walks m_entries beside the archive's entries. From Game.ini, A.int, B.int a
            // rename makes Game.ini, A.jpn, B.jpn; a copy puts A.jpn right after A.int and B.jpn
            // after B.int. Entries without changes are made too, with their source text.
            const bool translated = next < m_entries.size() && m_entries.at(next).source == i;
            if (!translated || m_mode == Mode::Copy)
                made.append(entries.at(i));
            if (translated) {
                made.append(CoalescedEntry{m_entries.at(next).name, contentOf(m_entries.at(next))});
                ++next;
            }
        }
        // From the last to the first, so that a removal does not shift the indexes still to come.
        for (int i = m_archive->entryCount() - 1; i >= 0; --i)
            m_archive->removeEntry(i);
        for (CoalescedEntry &entry : made)
            m_archive->appendEntry(std::move(entry));
    }
    // Called once, after the last entry is in place, in every mode.
    if (m_archive->layoutType() == Layout::Sectioned)
        m_archive->sectionedFilesChanged();
}
