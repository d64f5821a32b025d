#pragma once

#include "archive/failure.h"
#include "archive/format/parsefailure.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// One message of a PO file (GNU gettext's format for translators).
struct PoMessage
{
    /// msgctxt; a null string for a message without one.
    QString context;
    QString id;
    /// msgstr (msgstr[0] of a message with plural forms); empty when untranslated.
    QString translation;
    /// The text of its "#:" comment, without the "#: "; empty for none.
    QString reference;
    /// Marked "#, fuzzy": a translator's guess that is not to be used yet.
    bool fuzzy = false;
    /// The line of its first keyword, from 1, in the file it was read from.
    int line = 0;
};

/// The messages of a PO file and its header (the translation of the empty msgid without context).
struct PoCatalog
{
    /// The header's "Name: value" lines, each without its line break, in order.
    QList<QPair<QString, QString>> header;
    QList<PoMessage> messages;

    /// The value of the header field name (compared ignoring ASCII letter case); empty when it
    /// has none.
    QString headerField(const QString &name) const;
};

/// Reads and writes PO files as GNU gettext does. Obsolete messages ("#~") are skipped when read.
namespace PoFile {

/// The PO text of catalog in UTF-8 (which its header's Content-Type then names), formatted as
/// `msgcat --no-wrap` formats it: a string is never split
/// except after each line break that is not its last character (then it begins with ""),
/// a blank line between messages, the reference comment before each keyword.
QByteArray write(const PoCatalog &catalog);

/// Reads the PO text bytes into *catalog; strings are decoded in the header's charset (UTF-8 when
/// it names none). It fails as a parse does (see ParseFailure, which words it), of the line and why: "not UTF-8 text", "an
/// unterminated string", "a keyword out of place", "a broken escape", "an unknown keyword", "a NUL
/// byte", "the charset <name> cannot be read".
Failure read(const QByteArray &bytes, PoCatalog *catalog);

} // namespace PoFile
