// Any bytes as a patch and as an entry's text. The patch parser never crashes (hunks of pairs
// and runs of sections alike), and a patch it accepts renders to a text that parses to the same
// patch. An accepted patch is applied to a small
// archive of each kind, which must never crash; when it applies, the patch that diff makes of the
// archive and the result must give the result again whenever diff warns of nothing (for a
// sectioned archive its text: a patch does not carry how its strings are stored). The bytes as
// an entry's text come back byte for byte when no change touches them. The reverse of an accepted
// patch is applied to what the patch made, which must never crash either.
#include "archive/coalescedfile.h"
#include "archive/edit/archivediff.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/patch.h"
#include "archive/edit/patchreverse.h"
#include "archive/format/sectionedformat.h"

#include <cstdlib>

namespace {

QByteArray flatArchive()
{
    auto entry = [](const QByteArray &name, const QByteArray &content) {
        QByteArray bytes;
        for (const QByteArray &part : {name, content}) {
            const quint32 length = quint32(part.size() + 1);
            bytes += char(length >> 24) + QByteArray(1, char(length >> 16)) + char(length >> 8) + char(length);
            bytes += part + '\0';
        }
        return bytes;
    };
    return QByteArray("\0\0\0\x06", 4) + entry("..\\..\\Game\\Config\\A.ini", "[S]\r\nK=1\r\nK=1\r\n; c\r\nL=2\r\n\r\n[T]\r\n")
         + entry("..\\..\\Game\\Localization\\INT\\B.int", QByteArray("\xFF\xFE[\0S\0]\0\n\0K\0=\0\xE9\0", 16))
         + entry("..\\..\\Game\\Config\\C.ini", "[S]\nM\xF6=1");
}

QByteArray sectionedArchive()
{
    SectionedFile file{{QStringLiteral("..\\..\\Game\\Config\\A.ini"), StringKind::Wide}, {}};
    file.sections.append({{QStringLiteral("S"), StringKind::Wide},
                          {{{QStringLiteral("K"), StringKind::Wide}, {QStringLiteral("a\nb"), StringKind::Wide}},
                           {{QStringLiteral("K"), StringKind::Narrow}, {QString(), StringKind::Empty}}}});
    QByteArray bytes;
    QByteArray fileBytes;
    if (SectionedFormat::countField(1, ByteOrder::LittleEndian, &bytes)
        || SectionedFormat::writeFile(file, ByteOrder::LittleEndian, &fileBytes)) {
        std::abort();
    }
    return bytes + fileBytes;
}

QByteArray bytesOf(CoalescedFile &archive)
{
    QByteArray bytes;
    if (!archive.writeToMemory(&bytes))
        return QByteArray();
    return bytes;
}

void applyAndDiff(const QByteArray &archiveBytes, const Patch &patch)
{
    CoalescedFile archive;
    if (!archive.loadFromData(archiveBytes))
        std::abort();
    ArchiveEditor editor(&archive);
    bool alreadyApplied = false;
    if (!editor.applyPatch(patch, &alreadyApplied) || !editor.commit())
        return;
    const QByteArray result = bytesOf(archive);
    Patch reversed;
    QList<int> unreversible;
    if (PatchReverse::reverse(patch, &reversed, &unreversible)) {
        CoalescedFile modded;
        if (result.isEmpty() || !modded.loadFromData(result))
            std::abort();
        ArchiveEditor reverseEditor(&modded);
        if (reverseEditor.applyPatch(reversed, &alreadyApplied) && !reverseEditor.commit())
            std::abort();
    }
    CoalescedFile old, updated;
    if (result.isEmpty() || !old.loadFromData(archiveBytes) || !updated.loadFromData(result))
        return;
    ArchiveDiff diff;
    if (diffArchives(old, updated, TextDiff::Options(), &diff) || !diff.warnings.isEmpty())
        return;
    CoalescedFile again;
    if (!again.loadFromData(archiveBytes))
        std::abort();
    ArchiveEditor againEditor(&again);
    if (!againEditor.applyPatch(diff.patch, &alreadyApplied) || !againEditor.commit())
        std::abort();
    const QByteArray againBytes = bytesOf(again);
    if (againBytes == result)
        return;
    // A patch carries text, not how a sectioned file stores its strings: a value that one patch
    // put in the place of another keeps that one's kind, while the diff may add it afresh with the
    // usual kind (an empty value of length -1 against 0). The texts must still be the same.
    CoalescedFile shown, wanted;
    if (archive.layout().type != Layout::Sectioned || !shown.loadFromData(againBytes) || !wanted.loadFromData(result)
        || shown.entryCount() != wanted.entryCount()) {
        std::abort();
    }
    for (int i = 0; i < shown.entryCount(); ++i) {
        if (shown.entryAt(i)->name != wanted.entryAt(i)->name
            || shown.entryAt(i)->content.bytes() != wanted.entryAt(i)->content.bytes()) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (EntryText::fromFlat(bytes).toFlat() != bytes)
        std::abort();
    Patch patch;
    if (PatchText::parse(bytes, &patch))
        return 0;
    const QByteArray rendered = PatchText::render(patch);
    Patch reread;
    if (PatchText::parse(rendered, &reread) || PatchText::render(reread) != rendered)
        std::abort();
    applyAndDiff(flatArchive(), patch);
    applyAndDiff(sectionedArchive(), patch);
    return 0;
}
