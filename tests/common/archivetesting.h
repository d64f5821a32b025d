#pragma once

#include <QByteArray>

class CoalescedFile;

// Short ways through the archive model for the tests that look at the bytes of a whole archive
// (unlike ArchiveBytes, which builds bytes without it).
namespace ArchiveTesting {

/// The bytes archive writes (see CoalescedFile::writeToMemory()); empty when it cannot be written.
QByteArray bytesOf(CoalescedFile &archive);

} // namespace ArchiveTesting
