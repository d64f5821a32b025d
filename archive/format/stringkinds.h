#pragma once

#include "archive/format/sectionedformat.h"

#include <QList>
#include <QPair>
#include <QString>

#include <tuple>
#include <vector>

/// One string stored in another kind than the usual one. Indexes that the part does not use
/// (section for a name, pair for a name or section) are 0.
struct KindException
{
    int file = 0;
    int section = 0;
    int pair = 0;
    StringPart part = StringPart::Name;
    StringKind kind = StringKind::Wide;
};

/// The kinds of the strings of a sectioned archive: the usual ones and the exceptions. The text
/// of a file cannot tell how its strings were stored, so this is what a round trip through text
/// must remember.
struct StringKinds
{
    /// How non-empty strings are usually stored: Wide or Narrow.
    StringKind usual = StringKind::Wide;
    /// How empty strings are usually stored: Empty (length 0), Narrow (1) or Wide (-1).
    StringKind usualEmpty = StringKind::Empty;
    /// Every string whose kind differs from what the usual kinds give it, in archive order.
    QList<KindException> exceptions;
};

namespace SectionedFormat {

/// True when a string of that kind can hold text: Empty only the empty text, Narrow only Latin-1.
bool canHold(StringKind kind, const QString &text);

/// The kind the usual kinds give text: usualEmpty for the empty text, else usual when it can hold
/// the text, else Wide.
StringKind usualKindFor(const StringKinds &kinds, const QString &text);

/// The usual kinds of files that hold strings of those counts: for non-empty strings the majority
/// kind, ties Wide; for empty ones the majority of the three, ties Empty, then Wide. No exceptions.
StringKinds usualKinds(const KindCounts &counts);
/// Adds the kinds of the strings of file to *counts.
void countKinds(const SectionedFile &file, KindCounts *counts);

/// The usual kinds of files (see usualKinds()) and every string they do not give its kind.
StringKinds collectKinds(const QList<SectionedFile> &files);
/// Appends to *exceptions the strings of file, the archive's file at index, that kinds' usual
/// kinds do not give their kind, as collectKinds() finds them.
void collectExceptions(const SectionedFile &file, int index, const StringKinds &kinds, QList<KindException> *exceptions);
/// Appends to *exceptions the strings of one stored file (the archive's file at index) that
/// kinds' usual kinds do not give their kind, as collectKinds() finds them on its structure,
/// making none of them; nothing when the bytes are not one whole file.
void collectStoredExceptions(const QByteArray &stored, ByteOrder order, int index, const StringKinds &kinds,
                             QList<KindException> *exceptions);

/// Gives every string of files (parsed from text) its kind: the exception at its position when
/// there is one that can hold its text, else the usual kind (a Narrow usual kind that cannot hold
/// a string gives Wide). Exceptions whose position no longer exists are ignored.
void applyKinds(const StringKinds &kinds, QList<SectionedFile> *files);

/// The kinds of each of fileCount files' strings apart, as if it were the only file (its
/// exceptions at file 0): a file is then given its kinds wherever it is parsed, without looking
/// through every other file's exceptions. Exceptions of no such file are left out.
std::vector<StringKinds> kindsPerFile(const StringKinds &kinds, qsizetype fileCount);

/// Writes file as writeFile() does, under name (the name of its entry), which a string of its
/// own kind is given when its kind cannot hold it.
Failure writeFileNamed(const SectionedFile &file, const QString &name, ByteOrder order, QByteArray *bytes);

/// Writes file (parsed from text) as writeFile() does once applyKinds() gave its strings the
/// kinds of one file (see kindsPerFile()).
Failure writeFileWithKinds(SectionedFile file, const StringKinds &kinds, ByteOrder order, QByteArray *bytes);

/// The kinds applyKinds() gives the strings of one file, asked for one string at a time in archive
/// order, so that a file's strings are given their kinds as they are made: kinds are one file's
/// (its exceptions at file 0, as the archive's are per file).
class KindsInOrder
{
public:
    explicit KindsInOrder(const StringKinds &kinds);
    /// The kind of the string at that place (indices the part does not use are ignored) holding
    /// text; each call names a later place than the one before.
    StringKind kindOf(StringPart part, int section, int pair, const QString &text);

private:
    struct Place
    {
        int section = 0;
        int pair = 0;
        int part = 0;
        bool operator<(const Place &other) const
        {
            return std::tie(section, pair, part) < std::tie(other.section, other.pair, other.part);
        }
        bool operator==(const Place &other) const
        {
            return section == other.section && pair == other.pair && part == other.part;
        }
    };
    static Place placeOf(StringPart part, int section, int pair);

    StringKinds m_kinds;
    // The exceptions that name a string of the file, by place (in their order where they share one).
    QList<QPair<Place, StringKind>> m_exceptions;
    qsizetype m_next = 0;
};

} // namespace SectionedFormat
