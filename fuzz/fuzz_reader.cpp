// Any bytes into the archive reader, whatever layout they are taken for. What it accepts must
// write out in the same layout and read back to the same entries; a file of any layout but the
// tool's own (which is read leniently and drops what it cannot use) that reads without damage
// must write back the very bytes it was read from, but for zeros after its last entry and the
// half entry an odd flat string count promises. The same bytes in a file read the same, though
// a whole flat file is read from its headers alone and its entries copied from it: the same
// entries, and written back (copied in runs) the same bytes.
#include "archive/coalescedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

QByteArray writtenBytes(CoalescedFile &archive)
{
    QByteArray written;
    if (!archive.writeToMemory(&written))
        std::abort();
    return written;
}

// Loads bytes from a file as the tool does and checks it against the archive read from memory.
void checkReadFromFile(const QByteArray &bytes, CoalescedFile &inMemory, const QByteArray &written)
{
    // One file for the whole run, removed when it ends.
    static const struct ScratchFile
    {
        QString path = QDir::temp().filePath(QStringLiteral("fuzz_reader-%1.bin").arg(QCoreApplication::applicationPid()));
        ~ScratchFile() { QFile::remove(path); }
    } scratch;
    const QString &path = scratch.path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return;
    file.close();
    CoalescedFile fromFile;
    if (!fromFile.load(path) || fromFile.layout().type != inMemory.layout().type || fromFile.byteOrder() != inMemory.byteOrder()
        || fromFile.entryCount() != inMemory.entryCount() || fromFile.promisedEntryCount() != inMemory.promisedEntryCount()
        || fromFile.unreadByteCount() != inMemory.unreadByteCount()) {
        std::abort();
    }
    for (int i = 0; i < inMemory.entryCount(); ++i) {
        if (fromFile.entryAt(i)->name != inMemory.entryAt(i)->name
            || fromFile.entryAt(i)->content.bytes() != inMemory.entryAt(i)->content.bytes()) {
            std::abort();
        }
    }
    if (writtenBytes(fromFile) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    CoalescedFile archive;
    if (!archive.loadFromData(bytes, QStringLiteral("input")))
        return 0;
    const QByteArray written = writtenBytes(archive);
    checkReadFromFile(bytes, archive, written);
    const ArchiveLayout layout = archive.layout();
    const bool ownLayout = layout.type == Layout::Flat && layout.byteOrder == ByteOrder::BigEndian;
    if (!ownLayout && !archive.isDamaged()) {
        if (written.size() > bytes.size())
            std::abort();
        QByteArray read = bytes.left(written.size());
        // The little-endian count's lowest bit is in its first byte.
        if (layout.type != Layout::Sectioned)
            read[0] = char(read.at(0) & ~1);
        const QByteArray after = bytes.mid(written.size());
        if (written != read || after.count('\0') != after.size())
            std::abort();
    }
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
