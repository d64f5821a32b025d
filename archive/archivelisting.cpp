#include "archive/archivelisting.h"

#include "archive/coalescedfile.h"
#include "archive/format/flatformat.h"
#include "archive/io/inputfile.h"
#include "archive/io/windowspath.h"

#include <QFile>

ArchiveListing::ArchiveListing() = default;
ArchiveListing::~ArchiveListing() = default;

bool ArchiveListing::load(const QString &path)
{
    if (loadHeaders(path))
        return true;
    // Anything but a whole, well-formed big-endian file is read in full, by the one reader that
    // knows every layout and every message.
    CoalescedFile archive;
    const bool loaded = archive.load(path);
    m_items.clear();
    m_entries = archive.entries();
    for (const CoalescedEntry &entry : std::as_const(m_entries))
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
bool ArchiveListing::readWholeBigEndianHeaders(QFile &file, QList<FlatFormat::EntryHeader> *headers)
{
    if (file.isSequential())
        return false;
    const qint64 size = file.size();
    if (size <= 4)
        return false;
    FileWindow window(file);
    const char *first = window.read(0, 1);
    if (!first || *first == '[')
        return false;
    quint32 promised = 0;
    qint64 end = 0;
    return FlatFormat::scanBigEndian(size, [&window](qint64 offset, qint64 length) { return window.read(offset, length); },
                                     headers, &promised, &end)
        && !headers->isEmpty() && headers->size() == qsizetype(promised) && end == size;
}

bool ArchiveListing::loadHeaders(const QString &path)
{
    if (path.isEmpty())
        return false;
    auto opened = std::make_unique<QFile>(WindowsPath::toSlashes(path));
    QList<FlatFormat::EntryHeader> headers;
    if (!opened->open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !readWholeBigEndianHeaders(*opened, &headers))
        return false;
    m_items.clear();
    m_items.reserve(headers.size());
    for (const FlatFormat::EntryHeader &header : headers)
        m_items.append({header.name, header.contentSize, header.contentOffset});
    m_file = std::move(opened);
    m_layout = ArchiveLayout();
    m_promisedEntryCount = headers.size();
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
    qint64 done = 0;
    if (m_file->seek(item.contentOffset)) {
        while (done < item.size) {
            const qint64 got = m_file->read(bytes->data() + done, item.size - done);
            if (got <= 0)
                break;
            done += got;
        }
    }
    if (done == item.size)
        return true;
    m_errorString = QStringLiteral("Cannot open file: %1 (%2)").arg(m_filePath, m_file->errorString());
    return false;
}

qint64 ArchiveListing::totalSize() const
{
    qint64 total = 0;
    for (const Item &item : m_items)
        total += item.size;
    return total;
}
