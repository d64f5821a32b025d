#include "archive/format/stringkinds.h"

#include "archive/format/latin1.h"

#include <algorithm>
#include <utility>

namespace {

// Calls visit(string, position) for every string of files in archive order.
template<typename Files, typename Visit>
void forEachString(Files &files, Visit visit)
{
    for (int f = 0; f < files.size(); ++f) {
        auto &file = files[f];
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

// The kind a string is stored in, and whether its text is Latin-1, as reading it would tell.
StringKind storedKind(const StoredString &string)
{
    return !string.data ? StringKind::Empty : string.wide ? StringKind::Wide : StringKind::Narrow;
}

bool storedIsLatin1(const StoredString &string)
{
    if (!string.wide)
        return true;
    const uchar *units = reinterpret_cast<const uchar *>(string.data);
    for (qsizetype i = 0; i < string.length; ++i) {
        if (units[2 * i + 1] != 0)
            return false;
    }
    return true;
}

// usualKindFor() on the text the string holds.
StringKind usualStoredKind(const StringKinds &kinds, const StoredString &string)
{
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
    if (emptyWide > empty && emptyWide >= emptyNarrow)
        kinds.usualEmpty = StringKind::Wide;
    else if (emptyNarrow > empty && emptyNarrow > emptyWide)
        kinds.usualEmpty = StringKind::Narrow;
    return kinds;
}

void countKinds(const SectionedFile &file, KindCounts *counts)
{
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

void collectExceptions(const SectionedFile &file, int index, const StringKinds &kinds, QList<KindException> *exceptions)
{
    const QList<SectionedFile> alone{file};
    forEachString(alone, [&](const SectionedString &string, KindException at) {
        if (string.kind != usualKindFor(kinds, string.text)) {
            at.file = index;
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
    for (const KindException &exception : kinds.exceptions) {
        SectionedString *string = stringAt(files, exception);
        if (string && canHold(exception.kind, string->text))
            string->kind = exception.kind;
    }
}

void collectStoredExceptions(const QByteArray &stored, ByteOrder order, int index, const StringKinds &kinds,
                             QList<KindException> *exceptions)
{
    QList<KindException> found;
    int section = -1;
    int pair = -1;
    const bool whole = visitStoredStrings(stored, order, [&](StringPart part, const StoredString &string) {
        if (part == StringPart::Section) {
            ++section;
            pair = -1;
        } else if (part == StringPart::Key) {
            ++pair;
        }
        const StringKind kind = storedKind(string);
        if (kind == usualStoredKind(kinds, string))
            return;
        const bool inSection = part != StringPart::Name;
        const bool inPair = part == StringPart::Key || part == StringPart::Value;
        found.append(KindException{index, inSection ? section : 0, inPair ? pair : 0, part, kind});
    });
    if (whole)
        exceptions->append(found);
}

KindsInOrder::KindsInOrder(const StringKinds &kinds) : m_kinds(kinds)
{
    for (const KindException &exception : kinds.exceptions) {
        const bool inSection = exception.part != StringPart::Name;
        const bool inPair = exception.part == StringPart::Key || exception.part == StringPart::Value;
        if (exception.file != 0 || (inSection && exception.section < 0) || (inPair && exception.pair < 0))
            continue;
        m_exceptions.append({placeOf(exception.part, exception.section, exception.pair), exception.kind});
    }
    std::stable_sort(m_exceptions.begin(), m_exceptions.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
}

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
    std::vector<StringKinds> perFile(size_t(fileCount), usual);
    for (KindException exception : kinds.exceptions) {
        if (exception.file < 0 || exception.file >= fileCount)
            continue;
        const int file = exception.file;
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
    if (!canHold(renamed.name.kind, name))
        renamed.name.kind = StringKind::Wide;
    return writeFile(renamed, order, bytes);
}

Failure writeFileWithKinds(SectionedFile file, const StringKinds &kinds, ByteOrder order, QByteArray *bytes)
{
    QList<SectionedFile> alone{std::move(file)};
    applyKinds(kinds, &alone);
    return writeFile(alone.first(), order, bytes);
}

} // namespace SectionedFormat
