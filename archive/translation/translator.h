#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/po/pofile.h"
#include "archive/translation/localization.h"

#include <QHash>
#include <QList>
#include <QString>

/// Writes the translations of PO catalogs into the values of one language of an archive, found
/// by context (see Localization). When the archive holds the language, its values change; when it
/// holds only the source language, its localization entries become the language's (renamed);
/// when it holds others too, the source language's entries are copied as the language's next to
/// them. Configuration entries are never touched. Nothing changes in the archive before commit().
class Translator
{
public:
    /// Translates archive, which must outlive the translator.
    explicit Translator(CoalescedFile *archive);

    /// Makes ready to write into target from source (both three-letter codes); false with
    /// errorString() when the archive holds neither, or a text cannot be read.
    [[nodiscard]] bool prepare(const QString &source, const QString &target);

    /// What a message that is not used, or an entry that changes form, makes the tool say.
    struct Note
    {
        enum Kind {
            /// The archive's source text is no longer the message's msgid.
            SourceChanged,
            /// No value has the message's context.
            NoSuchString,
            /// The entry could not hold the translation in its encoding and is now UTF-16LE.
            NowUtf16,
            /// The value cannot hold the translation (a line break in a text entry).
            CannotStore,
        } kind;
        /// The message's line in its PO.
        int line = 0;
        /// The message's context, or the entry's name.
        QString subject;
        /// For CannotStore: why.
        QString reason;
    };
    /// Takes the translated messages of catalog (not fuzzy, msgstr not empty), each over what an
    /// earlier one gave the same value; the messages not used, and entries that changed form,
    /// are added to notes in the catalog's order.
    void apply(const PoCatalog &catalog, QList<Note> *notes);

    /// The values whose text the translations change, and the entries that hold them.
    int changedValues() const;
    int changedEntries() const;
    /// True when the entries are renamed or copied as well.
    bool addsLanguage() const { return m_mode != Mode::InPlace; }

    /// Puts every change into the archive.
    void commit();

    QString errorString() const { return m_errorString; }

private:
    enum class Mode { InPlace, Rename, Copy };
    struct Entry
    {
        /// Its index in the archive.
        int source = -1;
        QString name;
        EntryText text;
        QList<Localization::Value> values;
        /// The new lines, by line index.
        QHash<qsizetype, TextLine> changes;
        /// Made UTF-16LE to hold a translation.
        bool reencoded = false;
    };
    struct Slot
    {
        qsizetype entry = 0;
        qsizetype value = 0;
    };

    bool fail(const QString &message)
    {
        m_errorString = message;
        return false;
    }
    bool addEntry(int index, const QString &language, const QString &name);
    void keep(Entry &entry, qsizetype index, TextLine line);
    bool indexSourceTexts();
    void translate(Entry &entry, const Localization::Value &value, const PoMessage &message, QList<Note> *notes);
    EntryContent contentOf(const Entry &entry) const;

    CoalescedFile *m_archive;
    Mode m_mode = Mode::InPlace;
    QString m_source;
    QString m_target;
    QList<Entry> m_entries;
    QHash<QString, Slot> m_slots;
    // In place with the source language beside the target: the source text of each context.
    QHash<QString, QString> m_sourceTexts;
    bool m_checksOwnTexts = false;
    QString m_errorString;
};
