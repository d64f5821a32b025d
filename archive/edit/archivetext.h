#pragma once

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/failure.h"

#include <QStringList>
#include <QStringView>

/// The texts of an archive's entries, made from what the model gives of each: a flat entry's
/// bytes, a sectioned file's structure or its stored bytes. The editors read entries here, so
/// that EntryText and TextEdit work on one entry's text alone and never reach back into the
/// archive.
namespace ArchiveText {

/// The text of the entry at index of archive: a sectioned file's made from its structure, a flat
/// entry's from its bytes. Fails when a sectioned text in memory cannot be parsed or the bytes
/// cannot be read, with archive.failure() (CoalescedFile::wording() words it).
Failure ofEntry(CoalescedFile &archive, int index, EntryText *text);

/// TextEdit::values() of the text of the file at index of a sectioned archive, without making
/// that text: from the file's stored bytes where it is held so (TextEdit::storedValues()), else
/// from its structure. Fails as ofEntry() does.
Failure sectionedValues(CoalescedFile &archive, int index, QStringView section, QStringView key, QStringList *values);

} // namespace ArchiveText
