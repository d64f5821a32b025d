#pragma once

#include "archive/failure.h"
#include "archive/format/archivelayout.h"
#include "archive/format/stringkinds.h"
#include "archive/format/sectionedformat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

/// How the unpacked text of a flat entry is encoded, told by its first bytes.
enum class TextEncoding {
    /// No byte-order mark: 8-bit Windows-1252, its five unassigned bytes read as Latin-1.
    Windows1252,
    /// After the byte-order mark EF BB BF.
    Utf8,
    /// After the byte-order mark FF FE; also the text of every sectioned file.
    Utf16LittleEndian,
};

/// How one line of a text ends.
enum class LineEnding : quint8 { None, Lf, CrLf };

/// What a line of unpacked text is: "[Name]", "Key=Value", or anything else (blank lines,
/// ";" comments), which takes part in no change.
enum class LineRole : quint8 { Other, Section, Pair };

/// One line of an entry's unpacked text.
struct TextLine
{
    /// The line as the unpacked text shows it, without its ending; a lone CR belongs to it.
    QString text;
    /// Flat UTF-8 entries: the line's bytes as stored, without its ending, when they are no valid
    /// UTF-8 and so text would not give them back; empty when text does. (Windows-1252 and
    /// UTF-16LE text always gives its bytes back, so those lines keep none: an entry's lines
    /// then hold little more than its text.)
    QByteArray stored;
    LineEnding ending = LineEnding::None;
    /// What the line is, told from its text when it is made.
    LineRole role = LineRole::Other;
    /// The line's position in the text it was read from; -1 for a line a change made.
    qsizetype origin = -1;
    /// For a line that took the place of a removed one, the removed line's origin, else -1:
    /// a replaced value of a sectioned file keeps its string kinds where they can hold it.
    qsizetype replacedOrigin = -1;
    /// For a line a patch added: which patch of the call (an index the editor gives), and the
    /// patch's line; -1 and 0 for any other line. Says who set a value that a later patch meets.
    qint32 patchIndex = -1;
    qint32 patchLine = 0;
    /// While one entry's hunks apply: marks the place of a run of section occurrences, found
    /// before the entry's other hunks changed the text; 0 otherwise.
    qint32 runMark = 0;
};

/// The lines of one entry's unpacked text, as a change sees them: for a flat entry its own text,
/// for a file of a sectioned archive the text unpack writes, with its escapes. Made from what an
/// entry holds (a flat entry's bytes, a sectioned file's structure), never from the archive, and
/// turns back into the entry's bytes or file, keeping every line no change touched as it was.
class EntryText
{
public:
    EntryText() = default;

    /// The text of a flat entry's content bytes.
    static EntryText fromFlat(const QByteArray &bytes);
    /// The text of a new flat entry in the encoding and line ending given.
    static EntryText emptyFlat(TextEncoding encoding, LineEnding ending);
    /// The text unpack writes for a file of a sectioned archive.
    static EntryText fromSectioned(const SectionedFile &file);
    /// The text of an entry's content bytes as CoalescedFile gives them in an archive of layout:
    /// for sectioned archives its text is read back into its file (the kinds of strings then are
    /// those IniText::parse() gives). Fails, at the line where and why ("Cannot parse", its cause
    /// and line), when such a text cannot be parsed.
    static Failure fromContent(const QByteArray &content, Layout layout, EntryText *text);

    /// The text of a line's bytes (without byte-order mark or ending) in encoding, as a line of
    /// fromFlat() reads it.
    static QString decode(QByteArrayView bytes, TextEncoding encoding);

    /// The flat entry's bytes: its byte-order mark, then every line with its ending.
    QByteArray toFlat() const;
    /// The sectioned file of these lines: untouched strings keep their kinds, a replaced value keeps
    /// its kind where that kind can hold it, and added strings take the usual kinds of kinds.
    SectionedFile toSectioned(const StringKinds &kinds) const;

    bool isSectioned() const { return m_sectioned; }
    TextEncoding encoding() const { return m_encoding; }
    /// The ending that added lines take: the first one in the text, CRLF when it has none.
    LineEnding usualEnding() const { return m_usualEnding; }
    void setUsualEnding(LineEnding ending) { m_usualEnding = ending; }

    const QList<TextLine> &lines() const { return m_lines; }
    qsizetype lineCount() const { return m_lines.size(); }
    const TextLine &line(qsizetype index) const { return m_lines.at(index); }

    /// What a line of text is; "[Name]" with trailing blanks after "]" is a section line.
    LineRole roleOf(QStringView text) const;
    /// The name of a section line, between its brackets, as written.
    static QStringView sectionName(QStringView text);
    /// The key of a pair line as written: before its first "=" (sectioned: the first one that
    /// is not part of an escape); empty when text holds none.
    QStringView pairKey(QStringView text) const;
    /// The value of a pair line as written: everything after the key's "=".
    QStringView pairValue(QStringView text) const;

    /// True when text can be stored as a line of this entry: no line feed, and for 8-bit
    /// entries every character in Windows-1252; else the failure says why.
    Failure canStore(const QString &text) const;
    /// The bytes line is written as, without its ending: what it was read from when it is no
    /// change's, else its text in this entry's encoding.
    QByteArray storedBytes(const TextLine &line) const;
    /// A line a change makes, stored in this entry's encoding; text must pass canStore().
    TextLine makeLine(const QString &text, LineEnding ending) const;

    /// Replaces every line; the caller keeps the lines' endings consistent.
    void setLines(QList<TextLine> lines)
    {
        m_lines = std::move(lines);
        m_sectionsIndexed = false;
        m_sectionLines.clear();
    }
    /// Adds lines after the last one, which takes the usual ending when it has none; the lines
    /// before are neither copied nor looked at again.
    void appendLines(const QList<TextLine> &lines);

    /// The section lines of name (as sameIniName() compares names), in text order. Found in one
    /// pass when first asked for and kept until the lines are replaced, so that the many hunks
    /// of one entry do not each pass over all of its lines; like the text, not asked on two
    /// threads at once.
    QList<qsizetype> sectionLines(QStringView name) const;

private:
    QList<TextLine> m_lines;
    TextEncoding m_encoding = TextEncoding::Windows1252;
    LineEnding m_usualEnding = LineEnding::CrLf;
    // UTF-16LE only: a last byte that makes no code unit. It stays the entry's last byte, after
    // any line a change adds, so that those lines stay aligned.
    QByteArray m_oddByte;
    bool m_sectioned = false;
    // Sectioned only: the file the text was made from (shared with whoever holds it, not
    // copied), and per origin where in it the strings the line was made of are: a section's
    // name, or a pair's key and value; nothing for a blank line. Indices rather than the strings
    // keep a file of millions of pairs small.
    SectionedFile m_file;
    struct Origin
    {
        enum Kind : quint8 { None, Section, Pair } kind = None;
        qint32 section = 0;
        qint32 pair = 0;
    };
    QList<Origin> m_origins;
    const SectionedString &sectionNameAt(const Origin &origin) const
    {
        return m_file.sections.at(origin.section).name;
    }
    const SectionedPair &pairAt(const Origin &origin) const
    {
        return m_file.sections.at(origin.section).pairs.at(origin.pair);
    }
    // See sectionLines(): by the name's key (sectionKey() in entrytext.cpp).
    mutable QHash<QString, QList<qsizetype>> m_sectionLines;
    mutable bool m_sectionsIndexed = false;
};

/// Sections and keys compare as the engine compares them: ignoring ASCII letter case and
/// trailing spaces and tabs.
bool sameIniName(QStringView a, QStringView b);
/// Text without its trailing spaces and tabs.
QStringView withoutTrailingBlanks(QStringView text);
/// True for an empty text or one of only spaces and tabs.
bool isBlankText(QStringView text);
