/*
 * Gives tests an archive's bytes as a value; a refused write gives null.
 */
#include "common/archivetesting.h"

#include "archive/coalescedfile.h"

namespace ArchiveTesting {

QByteArray bytesOf(CoalescedFile &archive)
{
    QByteArray bytes;
    return archive.writeToMemory(&bytes) ? bytes : QByteArray();
}

} // namespace ArchiveTesting
