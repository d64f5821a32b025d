/*
 * Fetches an entry's text or values for the editors, picking the source by layout: the structure
 * of a sectioned file, the raw bytes of a flat entry. Callers test the returned Failure first,
 * because ofEntry() sets its text only on success.
 */
#include "archive/edit/archivetext.h"

#include "archive/edit/textedit.h"

namespace ArchiveText {

Failure ofEntry(CoalescedFile &archive, int index, EntryText *text)
{
    if (archive.layoutType() == Layout::Sectioned) {
        SectionedFile file;
        if (!archive.sectionedFile(index, &file))
            return archive.failure();
        *text = EntryText::fromSectioned(file);
        return Failure();
    }
    QByteArray bytes;
    if (!archive.entryBytes(index, &bytes))
        return archive.failure();
    *text = EntryText::fromFlat(bytes);
    return Failure();
}

Failure sectionedValues(CoalescedFile &archive, int index, QStringView section, QStringView key, QStringList *values)
{
    const QByteArray stored = archive.entryAt(index)->content.storedFile(archive.byteOrder());
    if (!stored.isEmpty() && TextEdit::storedValues(stored, archive.byteOrder(), section, key, values))
        return Failure();
    // Not held as stored bytes, or they are not one whole file: its structure says why.
    SectionedFile file;
    if (!archive.sectionedFile(index, &file)) {
        // Whatever the list held before, or the stored-bytes attempt left in it, no values go out
        // together with a failure.
        values->clear();
        return archive.failure();
    }
    *values = TextEdit::values(file, section, key);
    return Failure();
}

} // namespace ArchiveText
