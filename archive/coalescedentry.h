#pragma once

#include <QByteArray>
#include <QString>

/// Where the content of an entry is: bytes in memory, or a file of an unpacked folder that is read
/// only while the archive is written, so that packing a large folder holds little in memory.
class EntryContent
{
public:
    EntryContent() = default;
    /// Bytes in memory. When bytes only views memory it does not own (QByteArray::fromRawData),
    /// buffer is the array that owns that memory, kept alive as long as any copy of this content.
    EntryContent(QByteArray bytes, QByteArray buffer = QByteArray())
        : m_bytes(std::move(bytes)), m_buffer(std::move(buffer))
    {
    }
    /// The content of the file at path (in "/" form), which held size bytes when it was checked;
    /// or the size bytes from offset of a file that holds more, such as an archive.
    static EntryContent inFile(const QString &path, qint64 size, qint64 offset = 0)
    {
        EntryContent content;
        content.m_filePath = path;
        content.m_fileSize = size;
        content.m_fileOffset = offset;
        return content;
    }

    bool isInFile() const { return !m_filePath.isEmpty(); }
    /// The number of content bytes, wherever they are.
    qint64 size() const { return isInFile() ? m_fileSize : m_bytes.size(); }
    /// The bytes in memory; empty for content in a file.
    const QByteArray &bytes() const { return m_bytes; }
    /// The file that holds the content; empty for content in memory.
    const QString &filePath() const { return m_filePath; }
    /// Where in that file the content starts.
    qint64 fileOffset() const { return m_fileOffset; }

private:
    QByteArray m_bytes;
    QByteArray m_buffer;
    QString m_filePath;
    qint64 m_fileSize = 0;
    qint64 m_fileOffset = 0;
};

/// One file held in a coalesced archive: its name and its content. What the content is depends on
/// the archive's layout:
/// - flat (either byte order): the bytes exactly as stored, never decoded;
/// - obfuscated: the bytes as stored once unscrambled (names too are unscrambled);
/// - sectioned: the file's text as unpack writes it (see IniText), since the archive stores no
///   bytes of the file, only its sections and pairs; how its strings are stored is kept in the
///   archive's layout (ArchiveLayout::kinds).
struct CoalescedEntry
{
    /// The name as stored, normally a relative Windows path such as "..\..\Game\Config\Base.ini".
    QString name;
    EntryContent content;
};
