#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/failure.h"

#include <QList>
#include <QString>
#include <QStringList>

/// The localization entries of an archive as a translator sees them: languages named by
/// three-letter codes (INT, DEU, JPN, ...), each string of a language named by a context that
/// leaves the language out, so that one translation fits every language's archive.
namespace Localization {

/// The language code of an entry (its three-letter extension, in capitals), or empty for an entry
/// that names none (a configuration entry, ".ini", never does).
QString languageOf(const QString &entryName);
/// True when the entry's extension, or one of its folder components, is code (any letter case).
bool isOfLanguage(const QString &entryName, const QString &code);
/// The languages of archive's entries, in the order they first appear.
QStringList languages(const CoalescedFile &archive);
/// The name of the entry of language from in language to: folder components that name from in
/// capitals ("JPN"), the extension in lower case (".jpn"), as the games name their own files.
QString renamed(const QString &entryName, const QString &from, const QString &to);

/// The PO language of a code ("ja" for JPN, "zh_TW" for CHT); a code without one in lower case.
QString poLanguage(const QString &code);
/// The code of a PO language: the inverse of poLanguage(), a three-letter one without a mapping
/// in capitals; empty for any other.
QString codeOfPoLanguage(const QString &language);

/// One non-empty value of a localization entry's text.
struct Value
{
    /// "BCGame\Localization\aw_01 [msgId] aw_01_3025", with " #<n>" for the n-th value of a key
    /// in one occurrence of its section and " @<n>" for the n-th occurrence of the section.
    QString context;
    /// The value as the game reads it: a sectioned string unescaped, a text entry's value without
    /// one pair of enclosing double quotes.
    QString text;
    /// Its line in the text, from 0.
    qsizetype line = 0;
    /// The value stands in double quotes.
    bool quoted = false;
};

/// The entry's name as contexts show it: without leading "..\" steps, folder components that name
/// language, and its extension.
QString contextName(const QString &entryName, const QString &language);
/// What contexts are matched by: the entry part ignoring letter case, section and key as get
/// compares them.
QString contextKey(const QString &context);

/// Every value of text (of an entry that contexts name as name) that is not empty and that a PO
/// string can hold, in text order. Only pairs under a section count, as get sees them.
QList<Value> values(const EntryText &text, const QString &name);
/// The same values of a file of a sectioned archive, read from its strings rather than from the
/// text unpack writes of it (their lines are that text's).
QList<Value> values(const SectionedFile &file, const QString &name);

/// The line of text's pair at line with its value made translation, in the value's own form
/// (quotes kept, escapes of a sectioned text); fails, saying why, when the entry cannot hold it.
Failure translatedLine(const EntryText &text, const Value &value, const QString &translation, TextLine *line);

/// text in UTF-16LE with a byte-order mark, every line as it reads: for an 8-bit text that
/// cannot hold a translation.
EntryText asUtf16(const EntryText &text);

} // namespace Localization

namespace Localization {

/// text with every letter made "X" or "x" by its case, its format codes and markup kept as they
/// are ("%s", "%d", "{0}", "<...>", "\n", "`~"): a fake language whose text shows every string
/// the game does not take from its localization.
QString pseudoTranslation(const QString &text);

} // namespace Localization
