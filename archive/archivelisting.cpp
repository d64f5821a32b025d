#include "archive/archivelisting.h"

#include "archive/coalescedfile.h"
#include "archive/format/flatformat.h"
#include "archive/io/inputfile.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"


ArchiveListing::ArchiveListing() = default;
ArchiveListing::~ArchiveListing() = default;

bool ArchiveListing::load(const QString &path)
{
    if (loadHeaders(path))
        return true;
    // Anything else is read in full, by the one reader that knows every layout and every message.
    CoalescedFile archive;
    const bool loaded = archive.load(path);
    m_items.clear();
    m_entries = archive.entries();
    for (const CoalescedEntry &entry : std::as_const(m_entries))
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
    QString error;
    std::shared_ptr<SourceFile> file = SourceFile::open(WindowsPath::toSlashes(path), path, &error);
    if (!file)
        return false;
    const qint64 size = file->size();
    if (size <= 4)
        return false;
    // Reads of a few KiB take in several headers each where entries are small.
    FileWindow window(*file);
    FlatFormat::Reading reading;
    if (!FlatFormat::scan(size, [&window](qint64 offset, qint64 length) { return window.read(offset, length); },
                          ByteOrder::BigEndian, &reading)
        || reading.headers.isEmpty() || reading.headers.size() != reading.promisedEntries() || reading.end != size) {
        return false;
    }
    m_items.clear();
    m_items.reserve(reading.headers.size());
    for (const FlatFormat::EntryHeader &header : std::as_const(reading.headers))
        m_items.append({header.name, header.contentSize, header.contentOffset});
    m_file = std::move(file);
    m_layout = ArchiveLayout();
    m_promisedEntryCount = reading.promisedEntries();
    m_unreadByteCount = 0;
    m_filePath = path;
    m_errorString.clear();
    return true;
}

bool ArchiveListing::content(int index, QByteArray *bytes)
{
    const Item &item = m_items.at(index);
    if (item.contentOffset < 0) {
        *bytes = m_entries.at(index).content.bytes();
        return true;
    }
    // The size was checked against the file's when the headers were read.
    *bytes = QByteArray(qsizetype(item.size), Qt::Uninitialized);
    QString cause;
    if (m_file->read(item.contentOffset, bytes->data(), item.size, &cause))
        return true;
    m_errorString = unreadableFileMessage(m_filePath, cause);
    return false;
}

qint64 ArchiveListing::totalSize() const
{
    qint64 total = 0;
    for (const Item &item : m_items)
        total += item.size;
    return total;
}
