// Any bytes into the archive reader. Whatever it accepts must write out and read back to the
// same entries in the same byte order, as long as every name is plain ASCII (other names are
// re-encoded as Latin-1 on the way out, by design).
#include "archive/coalescedfile.h"
#include "archive/coalescedformat.h"

#include <cstdlib>

static bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CoalescedFile archive;
    if (!archive.loadFromData(bytes, QStringLiteral("input")))
        return 0;
    for (const CoalescedEntry &entry : archive.entries()) {
        if (!isAscii(entry.name))
            return 0;
    }
    QByteArray written;
    QString error;
    if (!CoalescedFormat::write(
            archive.entries(), archive.byteOrder(),
            [&written](const char *p, qint64 n) {
                written.append(p, qsizetype(n));
                return true;
            },
            &error)) {
        std::abort();
    }
    CoalescedFile reread;
    if (!reread.loadFromData(written) || reread.byteOrder() != archive.byteOrder()
        || reread.entryCount() != archive.entryCount()) {
        std::abort();
    }
    for (int i = 0; i < archive.entryCount(); ++i) {
        if (reread.entryAt(i)->name != archive.entryAt(i)->name || reread.entryAt(i)->data != archive.entryAt(i)->data)
            std::abort();
    }
    return 0;
}
