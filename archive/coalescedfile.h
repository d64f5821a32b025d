#pragma once

#include "archive/archivelayout.h"
#include "archive/coalescedentry.h"
#include "archive/format/flatformat.h"
#include "archive/format/sectionedformat.h"

#include <QList>
#include <QString>

/// One coalesced archive in memory: its entries in file order, the path it was read from and
/// the message of its last failure. Operations never print; on false, errorString() says why.
class CoalescedFile
{
public:
    CoalescedFile() = default;

    /// Empties the entries, the file path and the last error; the layout returns to the default.
    void clear();

    /// How load() takes an archive's contents.
    enum class ArchiveContents {
        /// Every content is read into memory.
        Read,
        /// Of a whole big-endian archive only the headers are read, and each content stays in the
        /// file until readContent() or save() needs it: changing one entry of a large archive then
        /// costs little more than copying the file. Any other archive is read whole. The file must
        /// stay as it is while the archive uses it; saving over it is the last thing done.
        OnDemand,
    };
    /// Replaces the contents with the archive read from the file at path.
    [[nodiscard]] bool load(const QString &path, ArchiveContents contents = ArchiveContents::Read);
    /// Replaces the contents with the archive held in bytes, as load() does with a file's bytes;
    /// path becomes the file path when the bytes pass the format checks.
    [[nodiscard]] bool loadFromData(const QByteArray &bytes, const QString &path = QString());
    /// How loadFromDirectory() takes the folder's files.
    enum class FolderContents {
        /// Every file is read into its entry.
        Read,
        /// Files are opened and checked, and save() reads them one at a time while it writes,
        /// so packing takes little memory whatever the folder's size; the entries hold names only.
        Streamed,
    };
    /// Replaces the contents with the files that the order file of an unpacked directory names,
    /// each stored under its name exactly as the order file lists it.
    [[nodiscard]] bool loadFromDirectory(const QString &dir, FolderContents contents = FolderContents::Read);
    /// Writes the archive to the file at path in its layout; false when a name or a text cannot be
    /// stored or any byte could not be written, in which case an existing file is left as it was.
    [[nodiscard]] bool save(const QString &path);

    /// Writes the archive's bytes in its layout through sink, as save() writes them to a file; on
    /// false, errorString() says why (empty when the sink failed).
    [[nodiscard]] bool write(const FlatFormat::Sink &sink);

    /// A copy of the entries (implicitly shared).
    QList<CoalescedEntry> entries() const { return m_entries; }
    int entryCount() const { return int(m_entries.size()); }
    /// The sum of the content sizes, terminators not counted.
    qint64 totalSize() const;
    /// The entry at index, or nullptr when index is outside 0 to entryCount() - 1.
    const CoalescedEntry *entryAt(int index) const;
    /// The first entry whose name equals name without regard to letter case, or nullptr.
    const CoalescedEntry *findEntry(const QString &name) const;

    /// The content bytes of the entry at index (0 to entryCount() - 1), read from its file when
    /// they lie there; false when they cannot be read (errorString() says why).
    [[nodiscard]] bool readContent(int index, QByteArray *bytes);
    /// Gives the entry at index (0 to entryCount() - 1) new content: for a sectioned archive the
    /// file's text, which save() parses.
    void setEntryContent(int index, EntryContent content);
    /// Removes the entry at index (0 to entryCount() - 1).
    void removeEntry(int index);
    /// Adds entry after the last one.
    void appendEntry(CoalescedEntry entry);
    /// Sectioned archives: the files of the entries' texts, each string in the kind it is stored
    /// in; false when a text cannot be parsed (errorString() says which).
    [[nodiscard]] bool sectionedFiles(QList<SectionedFile> *files);
    /// Sectioned archives: makes files the entries, with the text unpack writes for each, and
    /// stores every string in the kind it holds.
    void setSectionedFiles(const QList<SectionedFile> &files);

    /// The path given to the last load() that passed the format checks.
    QString filePath() const { return m_filePath; }
    QString errorString() const { return m_errorString; }
    ByteOrder byteOrder() const { return m_layout.byteOrder; }
    /// What an unpacked folder must remember to pack the archive back as it was.
    ArchiveLayout layout() const { return m_layout; }
    /// The number of entries the loaded file's count promised; more than entryCount() when the
    /// file is damaged (it ends or breaks off before its last entry).
    qint64 promisedEntryCount() const { return m_promisedEntryCount; }
    bool isDamaged() const { return m_promisedEntryCount > entryCount(); }

    /// A lower-case extension without a dot for a file packed from these entries: the first
    /// language directory (such as \INT\) or non-"ini" suffix among the names, else "ini".
    QString detectExtension() const;

private:
    bool fail(const QString &message)
    {
        m_errorString = message;
        return false;
    }
    // Parses a buffer that the archive then owns: the entries view it instead of copying.
    bool loadBuffer(QByteArray bytes, const QString &path);
    bool writeLayout(const QList<SectionedFile> &files, const FlatFormat::Sink &sink, QString *error) const;
    bool writeFlat(const FlatFormat::Sink &sink, QString *error) const;

    QList<CoalescedEntry> m_entries;
    QString m_filePath;
    QString m_errorString;
    ArchiveLayout m_layout;
    qint64 m_promisedEntryCount = 0;
};
