#pragma once

#include "archive/coalescedentry.h"
#include "archive/format/archivelayout.h"

#include <QList>
#include <QString>

#include <memory>

class SourceFile;

/// What list and info show of an archive: each entry's name and content size, and the archive's
/// layout. It reads exactly what CoalescedFile::load reads, with the same messages, but for the
/// tool's own big-endian files it reads only the entries' headers, never their contents.
class ArchiveListing
{
public:
    ArchiveListing();
    ~ArchiveListing();
    ArchiveListing(const ArchiveListing &) = delete;
    ArchiveListing &operator=(const ArchiveListing &) = delete;

    struct Item
    {
        QString name;
        qint64 size = 0;
        /// Where the content starts in the file, when only the headers were read; else -1.
        qint64 contentOffset = -1;
    };

    /// Reads the archive at path; on false, errorString() says why.
    [[nodiscard]] bool load(const QString &path);

    QList<Item> items() const { return m_items; }
    int entryCount() const { return int(m_items.size()); }
    qint64 totalSize() const;
    ArchiveLayout layout() const { return m_layout; }
    /// As CoalescedFile's: the entries the file's count promised and the bytes after the last that
    /// were not read.
    qint64 promisedEntryCount() const { return m_promisedEntryCount; }
    qint64 unreadByteCount() const { return m_unreadByteCount; }
    QString filePath() const { return m_filePath; }
    /// The content of the entry at index, as CoalescedFile would hold it: read from the file on
    /// demand when only the headers were read. False when it cannot be read (errorString()).
    [[nodiscard]] bool content(int index, QByteArray *bytes);
    QString errorString() const { return m_errorString; }

private:
    bool loadHeaders(const QString &path);

    QList<Item> m_items;
    // The file whose headers were read, kept open for content(); else the entries read in full.
    std::shared_ptr<SourceFile> m_file;
    QList<CoalescedEntry> m_entries;
    ArchiveLayout m_layout;
    qint64 m_promisedEntryCount = 0;
    qint64 m_unreadByteCount = 0;
    QString m_filePath;
    QString m_errorString;
};
