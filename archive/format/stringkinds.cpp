/*
 * Boils the kinds of an archive's strings down to two usual kinds and a list of exceptions, and
 * gives them back to strings parsed from text. Collecting counts the kinds, picks the majority,
 * then records each string that usualKindFor() answers differently; applying asks the same
 * function first and lays the exceptions over its answer, so both sides depend on it and on one
 * numbering of places. KindsInOrder reaches the same result string by string, with a cursor that
 * needs the questions in archive order.
 */
#include "archive/format/stringkinds.h"

#include "archive/format/latin1.h"

#include <algorithm>
#include <utility>

namespace {

// Hands every string of one file, the archive's file at index, on to visit(string, place): its
// place as a KindException names it (of kind Wide). A visitor of both visitFile() and
// SectionedFormat::StoredWalk.
template<typename Visit>
struct PlacedStrings
{
    int file;
    Visit &visit;

    template<typename String>
    void name(String &name, qsizetype)
    {
        // Wide only fills the field: a visitor that records the place first sets the string's real
        // kind.
        visit(name, KindException{file, 0, 0, StringPart::Name, StringKind::Wide});
    }
    template<typename String>
    void section(String &name, qsizetype s, qsizetype)
    {
        visit(name, KindException{file, int(s), 0, StringPart::Section, StringKind::Wide});
    }
    template<typename String>
    void pair(String &key, String &value, qsizetype s, qsizetype p)
    {
        visit(key, KindException{file, int(s), int(p), StringPart::Key, StringKind::Wide});
        visit(value, KindException{file, int(s), int(p), StringPart::Value, StringKind::Wide});
    }
};

// Calls visit(string, place) for every string of file, the archive's file at index.
template<typename File, typename Visit>
void forEachString(File &file, int index, Visit visit)
{
    PlacedStrings<Visit> placed{index, visit};
    SectionedFormat::visitFile(file, placed);
}

// Calls visit(string, place) for every string of files in archive order.
template<typename Files, typename Visit>
void forEachString(Files &files, Visit visit)
{
    for (int f = 0; f < files.size(); ++f)
        forEachString(files[f], f, visit);
}

// Checks only the indexes the part uses, so a Name is found whatever its section and pair hold.
// The pointer leads into *files and lasts until its lists change.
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

namespace {

using SectionedFormat::StoredString;

// Whether the text of a stored string is Latin-1, as reading it would tell.
bool storedIsLatin1(const StoredString &string)
{
    if (!string.wide)
        return true;
    const uchar *units = reinterpret_cast<const uchar *>(string.data);
    // length counts units of two bytes, low byte first. A high byte other than 0 means a character
    // above U+00FF: U+20AC lies as AC 20 and fails, U+00E9 as E9 00 and passes.
    for (qsizetype i = 0; i < string.length; ++i) {
        if (units[2 * i + 1] != 0)
            return false;
    }
    return true;
}

// usualKindFor() on the text the string holds.
StringKind usualStoredKind(const StringKinds &kinds, const StoredString &string)
{
    // Has to answer as usualKindFor() does, or the exceptions found in stored bytes would differ
    // from those found in the structure.
    if (string.length == 0)
        return kinds.usualEmpty;
    return kinds.usual == StringKind::Narrow && storedIsLatin1(string) ? StringKind::Narrow : StringKind::Wide;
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
    return kinds.usual == StringKind::Narrow && isLatin1(text) ? StringKind::Narrow : StringKind::Wide;
}

StringKinds usualKinds(const KindCounts &counts)
{
    StringKinds kinds;
    kinds.usual = counts.narrow > counts.wide ? StringKind::Narrow : StringKind::Wide;
    const qint64 empty = counts.empty[int(StringKind::Empty)];
    const qint64 emptyNarrow = counts.empty[int(StringKind::Narrow)];
    const qint64 emptyWide = counts.empty[int(StringKind::Wide)];
    // Counts of 2 empty, 3 narrow and 3 wide give Wide; 3 empty, 1 narrow and 3 wide pass neither
    // test and keep the default, Empty.
    if (emptyWide > empty && emptyWide >= emptyNarrow)
        kinds.usualEmpty = StringKind::Wide;
    else if (emptyNarrow > empty && emptyNarrow > emptyWide)
        kinds.usualEmpty = StringKind::Narrow;
    return kinds;
}

void countKinds(const SectionedFile &file, KindCounts *counts)
{
    forEachString(file, 0, [counts](const SectionedString &string, const KindException &) {
        counts->count(string.kind, string.text.isEmpty());
    });
}

StringKinds collectKinds(const QList<SectionedFile> &files)
{
    KindCounts counts;
    for (const SectionedFile &file : files)
        countKinds(file, &counts);
    StringKinds kinds = usualKinds(counts);
    // A second walk, as the usual kinds are known only once every file is counted. Appending to
    // kinds meanwhile changes no answer: usualKindFor() reads only usual and usualEmpty.
    forEachString(files, [&](const SectionedString &string, KindException at) {
        if (string.kind != usualKindFor(kinds, string.text)) {
            at.kind = string.kind;
            kinds.exceptions.append(at);
        }
    });
    return kinds;
}

void collectExceptions(const SectionedFile &file, int index, const StringKinds &kinds, QList<KindException> *exceptions)
{
    forEachString(file, index, [&](const SectionedString &string, KindException at) {
        if (string.kind != usualKindFor(kinds, string.text)) {
            at.kind = string.kind;
            exceptions->append(at);
        }
    });
}

void applyKinds(const StringKinds &kinds, QList<SectionedFile> *files)
{
    forEachString(*files, [&](SectionedString &string, const KindException &) {
        string.kind = usualKindFor(kinds, string.text);
    });
    // A later exception overwrites an earlier one at the same place. One that cannot hold the text
    // leaves the usual kind: where a string was edited from "abc" to "€", its Narrow exception is
    // passed over and it stays Wide.
    for (const KindException &exception : kinds.exceptions) {
        SectionedString *string = stringAt(files, exception);
        if (string && canHold(exception.kind, string->text))
            string->kind = exception.kind;
    }
}

void collectStoredExceptions(const QByteArray &stored, ByteOrder order, int index, const StringKinds &kinds,
                             QList<KindException> *exceptions)
{
    // Gathered apart, since the walk can fail or leave bytes over after strings were already
    // visited; *exceptions then stays as it was.
    QList<KindException> found;
    const auto collect = [&](const StoredString &string, KindException at) {
        at.kind = storedKind(string);
        if (at.kind != usualStoredKind(kinds, string))
            found.append(at);
    };
    PlacedStrings<decltype(collect)> placed{index, collect};
    StoredWalk walk(stored, order);
    if (walk.file(placed) && walk.atEnd())
        exceptions->append(found);
}

KindsInOrder::KindsInOrder(const StringKinds &kinds) : m_kinds(kinds)
{
    for (const KindException &exception : kinds.exceptions) {
        const bool inSection = exception.part != StringPart::Name;
        const bool inPair = exception.part == StringPart::Key || exception.part == StringPart::Value;
        // A negative index would collide with the -1 of placeOf(): a Key at section 0, pair -1
        // would take the place of that section's own name. A Name is kept whatever its indexes, as
        // in stringAt().
        if (exception.file != 0 || (inSection && exception.section < 0) || (inPair && exception.pair < 0))
            continue;
        m_exceptions.append({placeOf(exception.part, exception.section, exception.pair), exception.kind});
    }
    // kindOf() only moves forward, so the places must ascend. The stable sort keeps exceptions at
    // one place in their given order, on which the last one's precedence rests.
    std::stable_sort(m_exceptions.begin(), m_exceptions.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
}

// The -1 sorts a name before what it heads: the file's name {-1,-1,0}, section 0's name {0,-1,0},
// its first key {0,0,0}, that key's value {0,0,1}, the next key {0,1,0}.
KindsInOrder::Place KindsInOrder::placeOf(StringPart part, int section, int pair)
{
    switch (part) {
    case StringPart::Name:
        return Place{-1, -1, 0};
    case StringPart::Section:
        return Place{section, -1, 0};
    case StringPart::Key:
        return Place{section, pair, 0};
    case StringPart::Value:
        break;
    }
    return Place{section, pair, 1};
}

StringKind KindsInOrder::kindOf(StringPart part, int section, int pair, const QString &text)
{
    StringKind kind = usualKindFor(m_kinds, text);
    const Place place = placeOf(part, section, pair);
    // Passes exceptions whose strings were not asked for, such as those of a removed pair. The
    // cursor does not go back, so asking for an earlier place would miss its exception.
    while (m_next < m_exceptions.size() && m_exceptions.at(m_next).first < place)
        ++m_next;
    // As applyKinds(): of several exceptions at one place, the last that can hold the text.
    for (; m_next < m_exceptions.size() && m_exceptions.at(m_next).first == place; ++m_next) {
        if (canHold(m_exceptions.at(m_next).second, text))
            kind = m_exceptions.at(m_next).second;
    }
    return kind;
}

std::vector<StringKinds> kindsPerFile(const StringKinds &kinds, qsizetype fileCount)
{
    StringKinds usual = kinds;
    usual.exceptions.clear();
    // fileCount must not be negative, as it becomes the vector's size.
    std::vector<StringKinds> perFile(size_t(fileCount), usual);
    for (KindException exception : kinds.exceptions) {
        if (exception.file < 0 || exception.file >= fileCount)
            continue;
        const int file = exception.file;
        // Each file is later handled alone, so an exception of file 2 goes to perFile[2] as one of
        // file 0; KindsInOrder drops any other number.
        exception.file = 0;
        perFile[size_t(file)].exceptions.append(exception);
    }
    return perFile;
}

Failure writeFileNamed(const SectionedFile &file, const QString &name, ByteOrder order, QByteArray *bytes)
{
    if (file.name.text == name)
        return writeFile(file, order, bytes);
    SectionedFile renamed = file;
    renamed.name.text = name;
    // A Narrow name stays Narrow when renamed to "b.txt" but turns Wide for "€.txt". Only the copy
    // changes, not the caller's file.
    if (!canHold(renamed.name.kind, name))
        renamed.name.kind = StringKind::Wide;
    return writeFile(renamed, order, bytes);
}

Failure writeFileWithKinds(SectionedFile file, const StringKinds &kinds, ByteOrder order, QByteArray *bytes)
{
    // applyKinds() takes a list, so the file becomes index 0 of one, the number its exceptions
    // must carry.
    QList<SectionedFile> alone{std::move(file)};
    applyKinds(kinds, &alone);
    return writeFile(alone.first(), order, bytes);
}

} // namespace SectionedFormat
