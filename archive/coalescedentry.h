#pragma once

#include "archive/format/byteorder.h"
#include "archive/format/sectionedformat.h"

#include <QByteArray>
#include <QString>

#include <memory>

class SourceFile;

/// Where an entry lies in the archive it was read from, whole: its stored form (lengths, name,
/// content and terminators) from offset on is exactly what a write of an entry of that name
/// in that byte order gives, so that a writer may copy it all.
struct StoredEntry
{
    /// Where its name length begins; -1 when the stored form is not the written one.
    qint64 offset = -1;
    QString name;
    ByteOrder order = ByteOrder::BigEndian;
};

/// Where the content of an entry is: bytes in memory; a file of an unpacked folder that is
/// opened and read only while the archive is written, so that packing a large folder holds little
/// in memory; a range of the archive it was read from, which writers copy from file to file
/// (unpack, extract, and the unchanged entries of a changed archive), so that a large archive is
/// never held in memory; or, for a file of a sectioned archive, its parsed structure, whose text
/// is made only where it is looked at.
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
    /// The content of the file at path (as messages show it; either separator), of size bytes
    /// once it was read, -1 before.
    static EntryContent inFile(const QString &path, qint64 size = -1)
    {
        EntryContent content;
        content.m_filePath = path;
        content.m_fileSize = size;
        return content;
    }

    /// The size bytes at offset of source, left there until they are written or looked at.
    static EntryContent inSource(std::shared_ptr<const SourceFile> source, qint64 offset, qint64 size,
                                 StoredEntry stored = StoredEntry())
    {
        EntryContent content;
        content.m_source = std::move(source);
        content.m_sourceOffset = offset;
        content.m_fileSize = size;
        content.m_stored = std::move(stored);
        return content;
    }

    /// A file of a sectioned archive, each string in the kind it is stored in. Its content, as
    /// bytes() gives it, is the text unpack writes (see IniText).
    static EntryContent sectioned(SectionedFile file);
    /// A file of a sectioned archive as stored in order: stored views memory that buffer owns, or
    /// the mapping of mapped (either kept alive as long as any copy of this content); its structure
    /// is read from it when it is first needed, and a writer in that order copies it as it is.
    static EntryContent storedSectioned(QByteArray stored, ByteOrder order, QByteArray buffer,
                                        std::shared_ptr<const SourceFile> mapped = nullptr);

    bool isInFile() const { return !m_filePath.isEmpty(); }
    /// The number of content bytes, wherever they are; -1 for a file not read yet. For a
    /// sectioned file the size of its text, counted once without making the text.
    qint64 size() const;
    /// size() where it is known without counting (a sectioned file's once counted or made into
    /// text); else -1.
    qint64 knownSize() const;
    /// The bytes in memory; empty for content in a file. Content in its archive is viewed where
    /// the system can map the archive (taking memory only as the bytes are looked at), else read,
    /// and empty when it cannot be read. A sectioned file's text is made anew at each call.
    QByteArray bytes() const;
    /// For content in its archive: lets the system take back the memory that looking at its
    /// bytes took (see SourceFile::releaseMapped()), once a pass over the archive is past it.
    void releaseLookedAt() const;

    /// True for a file of a sectioned archive held as its structure or its stored bytes.
    bool isSectioned() const { return bool(m_sectioned); }
    /// The structure of a sectioned file (read from its stored bytes when first asked for), or
    /// nullptr for any other content. Like size() of a sectioned file, it keeps what it read in the
    /// content and its copies: one content is not asked on two threads at once.
    const SectionedFile *sectionedFile() const;
    /// The bytes of a sectioned file exactly as stored in order, when it is held that way; else
    /// empty.
    QByteArray storedFile(ByteOrder order) const;
    /// True when both contents hold the same bytes; sectioned files are compared by their
    /// strings' texts (the text of one is the same exactly when those are), not by making texts.
    bool sameBytes(const EntryContent &other) const;

    bool isInSource() const { return bool(m_source); }
    /// The archive that holds the content, or nullptr.
    const SourceFile *source() const { return m_source.get(); }
    /// Where the content begins in source().
    qint64 sourceOffset() const { return m_sourceOffset; }
    /// Where the whole entry lies in source().
    const StoredEntry &storedEntry() const { return m_stored; }
    /// The file that holds the content; empty for content in memory.
    const QString &filePath() const { return m_filePath; }

private:
    struct Sectioned
    {
        // Read from stored when first needed.
        mutable SectionedFile file;
        mutable bool read = true;
        QByteArray stored;
        ByteOrder order = ByteOrder::BigEndian;
        QByteArray buffer;
        std::shared_ptr<const SourceFile> mapped;
        mutable qint64 textSize = -1;
    };

    QByteArray m_bytes;
    QByteArray m_buffer;
    QString m_filePath;
    qint64 m_fileSize = 0;
    std::shared_ptr<const SourceFile> m_source;
    qint64 m_sourceOffset = 0;
    StoredEntry m_stored;
    std::shared_ptr<const Sectioned> m_sectioned;
};

/// One file held in a coalesced archive: its name and its content. What the content is depends on
/// the archive's layout:
/// - flat (either byte order): the bytes exactly as stored, never decoded;
/// - obfuscated: the bytes as stored once unscrambled (names too are unscrambled);
/// - sectioned: the file's sections and pairs with the kinds of their strings
///   (EntryContent::sectioned), since the archive stores no bytes of the file; its bytes are the
///   text unpack writes (see IniText). A sectioned archive read from a folder and packed in
///   streams keeps each file's text in its file until it is written.
struct CoalescedEntry
{
    /// The name as stored, normally a relative Windows path such as "..\..\Game\Config\Base.ini".
    QString name;
    EntryContent content;
};
