#include "archive/archivelisting.h"

#include "archive/coalescedfile.h"
#include "archive/format/flatformat.h"
#include "archive/io/inputfile.h"
#include "archive/io/windowspath.h"

#include <QFile>

bool ArchiveListing::load(const QString &path)
{
    if (loadHeaders(path))
        return true;
    // Anything else is read in full, by the one reader that knows every layout and every message.
    CoalescedFile archive;
    const bool loaded = archive.load(path);
    m_items.clear();
    for (const CoalescedEntry &entry : archive.entries())
        m_items.append({entry.name, entry.content.size()});
    m_layout = archive.layout();
    m_promisedEntryCount = archive.promisedEntryCount();
    m_unreadByteCount = archive.unreadByteCount();
    m_filePath = archive.filePath();
    m_errorString = archive.errorString();
    return loaded;
}

// Listing a large archive costs the time to read it whole into fresh memory; its headers are a
// tiny part of it. Only a file that the full reader takes for the tool's own at once (every
// promised big-endian entry read, up to the end) is listed from its headers; any other (another
// layout, damage, padding that another layout might account for) is left to the full reader,
// so both always say the same.
bool ArchiveListing::loadHeaders(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFile file(WindowsPath::toSlashes(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.isSequential())
        return false;
    const qint64 size = file.size();
    if (size <= 4)
        return false;
    FileWindow window(file);
    FlatFormat::Reading reading;
    if (!FlatFormat::scan(size, [&window](qint64 offset, qint64 length) { return window.read(offset, length); },
                          ByteOrder::BigEndian, &reading)
        || reading.headers.isEmpty() || reading.headers.size() != reading.promisedEntries() || reading.end != size) {
        return false;
    }
    m_items.clear();
    m_items.reserve(reading.headers.size());
    for (const FlatFormat::EntryHeader &header : std::as_const(reading.headers))
        m_items.append({header.name, header.contentSize});
    m_layout = ArchiveLayout();
    m_promisedEntryCount = reading.promisedEntries();
    m_unreadByteCount = 0;
    m_filePath = path;
    m_errorString.clear();
    return true;
}

qint64 ArchiveListing::totalSize() const
{
    qint64 total = 0;
    for (const Item &item : m_items)
        total += item.size;
    return total;
}
