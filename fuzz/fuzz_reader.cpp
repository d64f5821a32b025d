// Any bytes into the archive reader, whatever layout they are taken for. What it accepts must
// write out in the same layout and read back to the same entries; a layout read strictly (all
// but the tool's own, which stops at damage and drops what follows) must write back the very
// bytes it was read from.
#include "archive/coalescedfile.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CoalescedFile archive;
    if (!archive.loadFromData(bytes, QStringLiteral("input")))
        return 0;
    QByteArray written;
    if (!archive.write([&written](const char *p, qint64 n) {
            written.append(p, qsizetype(n));
            return true;
        })) {
        std::abort();
    }
    const ArchiveLayout layout = archive.layout();
    const bool strict = layout.type != Layout::Flat || layout.byteOrder == ByteOrder::LittleEndian;
    if (strict && written != bytes)
        std::abort();
    CoalescedFile reread;
    if (!reread.loadFromData(written) || reread.layout().type != layout.type
        || reread.byteOrder() != layout.byteOrder || reread.entryCount() != archive.entryCount()) {
        std::abort();
    }
    for (int i = 0; i < archive.entryCount(); ++i) {
        if (reread.entryAt(i)->name != archive.entryAt(i)->name || reread.entryAt(i)->content.bytes() != archive.entryAt(i)->content.bytes())
            std::abort();
    }
    return 0;
}
