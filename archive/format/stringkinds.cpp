/*
 * Reduces the stored kind of every string in a list of files to two usual kinds plus a list of
 * exceptions, and puts the kinds back later. Collecting runs two passes: the first tallies kinds,
 * the second records each string that the usual kinds would get wrong. Applying reverses this, and
 * both directions predict through usualKindFor(), so they must keep sharing it for the round trip
 * to hold.
 */
#include "archive/format/stringkinds.h"

#include "archive/format/latin1.h"

namespace {

// Calls visit(string, position) for every string of files in archive order.
template<typename Files, typename Visit>
void forEachString(Files &files, Visit visit)
{
    for (int f = 0; f < files.size(); ++f) {
        auto &file = files[f];
        // The Wide in each position is only a placeholder; collectKinds() overwrites it before
        // storing the position.
        visit(file.name, KindException{f, 0, 0, StringPart::Name, StringKind::Wide});
        for (int s = 0; s < file.sections.size(); ++s) {
            auto &section = file.sections[s];
            visit(section.name, KindException{f, s, 0, StringPart::Section, StringKind::Wide});
            for (int p = 0; p < section.pairs.size(); ++p) {
                auto &pair = section.pairs[p];
                visit(pair.key, KindException{f, s, p, StringPart::Key, StringKind::Wide});
                visit(pair.value, KindException{f, s, p, StringPart::Value, StringKind::Wide});
            }
        }
    }
}

// Each index is checked only once the part needs it, so a name resolves even in a file without
// sections. The pointer leads into the list and lasts only until that list changes.
SectionedString *stringAt(QList<SectionedFile> *files, const KindException &at)
{
    if (at.file < 0 || at.file >= files->size())
        return nullptr;
    SectionedFile &file = (*files)[at.file];
    if (at.part == StringPart::Name)
        return &file.name;
    if (at.section < 0 || at.section >= file.sections.size())
        return nullptr;
    SectionedSection &section = file.sections[at.section];
    if (at.part == StringPart::Section)
        return &section.name;
    if (at.pair < 0 || at.pair >= section.pairs.size())
        return nullptr;
    SectionedPair &pair = section.pairs[at.pair];
    return at.part == StringPart::Key ? &pair.key : &pair.value;
}

} // namespace

namespace SectionedFormat {

bool canHold(StringKind kind, const QString &text)
{
    switch (kind) {
    case StringKind::Empty:
        return text.isEmpty();
    case StringKind::Narrow:
        return isLatin1(text);
    case StringKind::Wide:
        return true;
    }
    return false;
}

StringKind usualKindFor(const StringKinds &kinds, const QString &text)
{
    if (text.isEmpty())
        return kinds.usualEmpty;
    // With Narrow usual, "abc" gives Narrow but a text with U+4E2D gives Wide; with Wide usual,
    // both give Wide.
    return kinds.usual == StringKind::Narrow && isLatin1(text) ? StringKind::Narrow : StringKind::Wide;
}

StringKinds usualKinds(const KindCounts &counts)
{
    StringKinds kinds;
    kinds.usual = counts.narrow > counts.wide ? StringKind::Narrow : StringKind::Wide;
    const qint64 empty = counts.empty[int(StringKind::Empty)];
    const qint64 emptyNarrow = counts.empty[int(StringKind::Narrow)];
    const qint64 emptyWide = counts.empty[int(StringKind::Wide)];
    // Counts of 2 empty, 3 narrow and 3 wide give Wide; 3, 3 and 1 match neither branch and keep
    // the default Empty, as do all zeros.
    if (emptyWide > empty && emptyWide >= emptyNarrow)
        kinds.usualEmpty = StringKind::Wide;
    else if (emptyNarrow > empty && emptyNarrow > emptyWide)
        kinds.usualEmpty = StringKind::Narrow;
    return kinds;
}

void countKinds(const SectionedFile &file, KindCounts *counts)
{
    // The walk takes a list, so the file is wrapped in one; its index is then 0, which the visitor
    // ignores.
    const QList<SectionedFile> alone{file};
    forEachString(alone, [counts](const SectionedString &string, const KindException &) {
        counts->count(string.kind, string.text.isEmpty());
    });
}

StringKinds collectKinds(const QList<SectionedFile> &files)
{
    KindCounts counts;
    for (const SectionedFile &file : files)
        countKinds(file, &counts);
    StringKinds kinds = usualKinds(counts);
    forEachString(files, [&](const SectionedString &string, KindException at) {
        if (string.kind != usualKindFor(kinds, string.text)) {
            at.kind = string.kind;
            kinds.exceptions.append(at);
        }
    });
    return kinds;
}

void applyKinds(const StringKinds &kinds, QList<SectionedFile> *files)
{
    // Usual kinds go first, since this pass overwrites every string and would erase exceptions set
    // earlier.
    forEachString(*files, [&](SectionedString &string, const KindException &) {
        string.kind = usualKindFor(kinds, string.text);
    });
    for (const KindException &exception : kinds.exceptions) {
        SectionedString *string = stringAt(files, exception);
        // The text may have changed since collecting: a Narrow exception on a string that now
        // holds U+4E2D is skipped, leaving it Wide.
        if (string && canHold(exception.kind, string->text))
            string->kind = exception.kind;
    }
}

} // namespace SectionedFormat
