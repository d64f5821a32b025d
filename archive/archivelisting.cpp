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
    // Anything but a whole, well-formed big-endian file is read in full, by the one reader that
    // knows every layout and every message.
    CoalescedFile archive;
    const bool loaded = archive.load(path);
    m_items.clear();
    for (const CoalescedEntry &entry : archive.entries())
        m_items.append({entry.name, entry.content.size()});
    m_layout = archive.layout();
    m_promisedEntryCount = archive.promisedEntryCount();
    m_filePath = archive.filePath();
    m_errorString = archive.errorString();
    return loaded;
}

// Listing a large archive costs the time to read it whole into fresh memory; its headers are a
// tiny part of it. A file that is not a whole big-endian archive (another layout, damage,
// padding that another layout might account for) is left to the full reader.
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
    const char *first = window.read(0, 1);
    if (!first || *first == '[')
        return false;
    QList<FlatFormat::EntryHeader> headers;
    quint32 promised = 0;
    qint64 end = 0;
    if (!FlatFormat::scanBigEndian(size, [&window](qint64 offset, qint64 length) { return window.read(offset, length); },
                                        &headers, &promised, &end)
        || headers.isEmpty() || headers.size() != qsizetype(promised) || end != size) {
        return false;
    }
    m_items.clear();
    m_items.reserve(headers.size());
    for (const FlatFormat::EntryHeader &header : headers)
        m_items.append({header.name, header.contentSize});
    m_layout = ArchiveLayout();
    m_promisedEntryCount = promised;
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
