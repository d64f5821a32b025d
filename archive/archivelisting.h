#pragma once

#include "archive/archivelayout.h"
#include "archive/coalescedentry.h"
#include "archive/format/flatformat.h"

#include <QList>
#include <QString>

#include <memory>

class QFile;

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

    /// The entry headers of file (open to read) when it is a whole, well-formed big-endian
    /// archive: every promised entry and nothing after the last. False for anything else, which
    /// only a reading of the whole file can tell.
    static bool readWholeBigEndianHeaders(QFile &file, QList<FlatFormat::EntryHeader> *headers);

    QList<Item> items() const { return m_items; }
    int entryCount() const { return int(m_items.size()); }
    qint64 totalSize() const;
    ArchiveLayout layout() const { return m_layout; }
    /// The number of entries the file's count promised, and whether fewer could be read.
    qint64 promisedEntryCount() const { return m_promisedEntryCount; }
    bool isDamaged() const { return m_promisedEntryCount > entryCount(); }
    QString filePath() const { return m_filePath; }
    /// The content of the entry at index, as CoalescedFile would hold it: read from the file on
    /// demand when only the headers were read. False when it cannot be read (errorString()).
    [[nodiscard]] bool content(int index, QByteArray *bytes);
    QString errorString() const { return m_errorString; }

private:
    bool loadHeaders(const QString &path);

    QList<Item> m_items;
    // The file whose headers were read, kept open for content(); else the entries read in full.
    std::unique_ptr<QFile> m_file;
    QList<CoalescedEntry> m_entries;
    ArchiveLayout m_layout;
    qint64 m_promisedEntryCount = 0;
    QString m_filePath;
    QString m_errorString;
};
