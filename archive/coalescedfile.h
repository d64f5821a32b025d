#pragma once

#include "archive/coalescedentry.h"
#include "archive/failure.h"
#include "archive/folder/writesummary.h"
#include "archive/format/archivelayout.h"
#include "archive/format/sectionedformat.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class FlatWriter;
class OutputFile;
class SourceFile;

/// One coalesced archive in memory: its entries in file order, the path it was read from and
/// the message of its last failure. Operations never print; on false, errorString() says why.
class CoalescedFile
{
public:
    CoalescedFile() = default;

    /// Empties the entries, the file path and the last error; the layout returns to the default.
    void clear();

    /// What an archive is loaded for.
    enum class LoadUse {
        /// It may be saved, over its own file too.
        MaySave,
        /// It is only read (list, info, get, find): its file may stay open wherever the system is.
        ReadOnly,
    };
    /// Replaces the contents with the archive read from the file at path.
    [[nodiscard]] bool load(const QString &path, LoadUse use = LoadUse::MaySave);
    /// Replaces the contents with the archive held in bytes, as load() does with a file's bytes;
    /// path becomes the file path when the bytes pass the format checks.
    [[nodiscard]] bool loadFromData(const QByteArray &bytes, const QString &path = QString());
    /// How loadFromDirectory() takes the folder's files.
    enum class FolderContents {
        /// Every file is read into its entry (and a sectioned file's text checked).
        Read,
        /// No file is opened yet: save() opens and reads each one once, while it writes, so that
        /// packing takes little memory whatever the folder's size, and reports the first problem
        /// among the files. The entries hold their names and files; their sizes are known once
        /// save() read them.
        Streamed,
    };
    /// Replaces the contents with the files that the order file of an unpacked directory names,
    /// each stored under its name exactly as the order file lists it. The first problem in the
    /// order file's order is the one reported.
    [[nodiscard]] bool loadFromDirectory(const QString &dir, FolderContents contents = FolderContents::Read);
    /// Writes the archive to the file at path in its layout; false when a name or a text cannot be
    /// stored, a file of the entries cannot be read, or any byte could not be written, in which
    /// case an existing file is left as it was (a FIFO or device gets no byte at all).
    [[nodiscard]] bool save(const QString &path);
    /// Writes the archive to standard output as save() writes it to a file; messages call it "-".
    [[nodiscard]] bool saveToStandardOutput();

    /// Makes *bytes the archive's bytes in its layout, as save() writes them to a file; on false
    /// (a name or a text cannot be stored), errorString() says why and *bytes is empty.
    [[nodiscard]] bool writeToMemory(QByteArray *bytes);

    /// What saveToDirectory() wrote, as the unpacked folder's writer counts it.
    using DirectorySummary = UnpackedFolder::WriteSummary;
    /// Unpacks the archive into the folder at dir (created when missing): the order file and the
    /// layout's markers, then every entry at its name's path, as loadFromDirectory() reads them
    /// back. An entry that cannot be written is skipped and problem() receives the message to
    /// show; the others go on. False when the folder or the order file cannot be written, before
    /// any entry was.
    [[nodiscard]] bool saveToDirectory(const QString &dir, const std::function<void(const QString &message)> &problem,
                                       DirectorySummary *summary);
    /// Writes the content of entry (one of entries()) to the file at path, replacing it only
    /// once the content is written in full.
    [[nodiscard]] bool saveEntry(const CoalescedEntry &entry, const QString &path);
    /// Writes the content of entry to standard output.
    [[nodiscard]] bool saveEntryToStandardOutput(const CoalescedEntry &entry);
    /// True when path names this process's own standard output (/dev/stdout, /dev/fd/1,
    /// /proc/self/fd/1), which saveEntry() writes through, neither reopened nor truncated.
    static bool isStandardOutput(const QString &path);

    /// The content of the entry at index (0 to entryCount() - 1) in memory, as bytes() gives it,
    /// but false when it lies in the archive and cannot be read (errorString() says why).
    [[nodiscard]] bool entryBytes(int index, QByteArray *bytes);

    /// A copy of the entries (implicitly shared).
    QList<CoalescedEntry> entries() const { return m_entries; }
    int entryCount() const { return int(m_entries.size()); }
    /// The sum of the content sizes, terminators not counted (contents in files not yet read
    /// count nothing); a sectioned archive's are counted on a few threads at once.
    qint64 totalSize() const;
    /// The entry at index, or nullptr when index is outside 0 to entryCount() - 1.
    const CoalescedEntry *entryAt(int index) const;

    /// Gives the entry at index (0 to entryCount() - 1) new content: for a sectioned archive the
    /// file's structure (EntryContent::sectioned()), or its text, which save() parses.
    void setEntryContent(int index, EntryContent content);
    /// Removes the entry at index (0 to entryCount() - 1).
    void removeEntry(int index);
    /// Adds entry after the last one.
    void appendEntry(CoalescedEntry entry);
    /// Sectioned archives: the structure of the entry at index (0 to entryCount() - 1), each
    /// string in its kind: the one held, or the one its text in memory gives; false when that
    /// text cannot be parsed (errorString() says where and why).
    [[nodiscard]] bool sectionedFile(int index, SectionedFile *file);
    /// Sectioned archives whose entries hold their structure as parsed from their texts: gives
    /// every string the kind the layout's kinds give it, then takes the kinds afresh from the
    /// files (see SectionedFormat::collectKinds()).
    void applySectionedKinds();
    /// Sectioned archives whose entries hold their structure: the layout's string kinds are taken
    /// afresh from them when next asked for, since exceptions are kept by position and a change
    /// may have moved every string after it.
    void sectionedFilesChanged();

    /// The path given to the last load() that passed the format checks.
    QString filePath() const { return m_filePath; }
    /// Names where the entries came from, for messages (an unpacked folder read in its place).
    void setFilePath(const QString &path) { m_filePath = path; }
    /// The message of the last failure, worded from its parts by wording().
    QString errorString() const { return wording(m_failure); }
    /// The last failure, in the parts the floor that failed gave it (errorString() words it).
    const Failure &failure() const { return m_failure; }
    /// The file that the message of the last failure names as it was given, as the messages of a
    /// file that cannot be found, opened or read do ("File not found: x", "Cannot open file: x
    /// (reason)"), or the folder read by loadFromDirectory() when it names the folder or a file in
    /// it ("Cannot parse f/x.ini, line 3: …"); empty when it names none (the bytes read, a marker,
    /// an entry's name).
    const QString &failureNamedPath() const { return m_namedPath; }
    /// The model's one wording of a failure of its floors: a parse as ParseFailure words it, a
    /// file as FileFailure does, a folder's own files as UnpackedFolder does, any other with
    /// Failure::message().
    static QString wording(const Failure &failure);
    ByteOrder byteOrder() const { return m_layout.byteOrder; }
    Layout layoutType() const { return m_layout.type; }
    /// Obfuscated archives: the key's bytes; else empty.
    QByteArray obfuscationKey() const { return m_layout.key; }
    /// What an unpacked folder must remember to pack the archive back as it was. For a sectioned
    /// archive read from bytes or changed, its string kinds are found in every string when first
    /// asked for.
    ArchiveLayout layout() const;
    /// The usual kinds of a sectioned archive's strings (StringKinds without exceptions), which
    /// strings a change adds take: found without reading any string's text.
    StringKinds usualStringKinds() const;
    /// The number of entries (sectioned: files) the loaded file's count promised; more than
    /// entryCount() when the file ends or breaks off before its last entry.
    qint64 promisedEntryCount() const { return m_promisedEntryCount; }
    /// How many bytes that are not padding follow the last entry of a file whose every promised
    /// entry was read; 0 for a whole file.
    qint64 unreadByteCount() const { return m_unreadByteCount; }
    /// True when the loaded file promised more entries than it held, or held more than them.
    bool isDamaged() const { return m_promisedEntryCount > entryCount() || m_unreadByteCount > 0; }

    /// A lower-case extension without a dot for a file packed from these entries: the first
    /// language directory (such as \INT\) or non-"ini" suffix among the names, else "ini".
    QString detectExtension() const;

private:
    // namedPath is the file or folder that failure's message names, as given; empty when it
    // names none.
    bool fail(Failure failure, QString namedPath = QString())
    {
        m_failure = std::move(failure);
        m_namedPath = std::move(namedPath);
        return false;
    }
    // Parses a buffer that the archive then owns: the entries view it instead of copying. When
    // mapped is given, bytes views that file's mapping, which the sectioned files keep alive.
    bool loadBuffer(QByteArray bytes, const QString &path, std::shared_ptr<const SourceFile> mapped = nullptr);
    bool loadEntriesInPlace(const std::shared_ptr<SourceFile> &source, const QString &path);
    bool loadFromSource(const std::shared_ptr<SourceFile> &source, const QString &path, LoadUse use);
    bool loadThroughInput(const QString &filePath, const QString &path);
    bool copyEntry(const EntryContent &content, OutputFile &file, const QString &shownPath);
    Failure readFolderFiles(qsizetype count, bool keepContents);
    // Writes the archive through file, which messages call path.
    bool saveTo(OutputFile &file, const QString &path);
    Failure prepareWrite(QList<SectionedFile> *files) const;
    // Where the archive's bytes go: the output file, or the caller's memory.
    class Output;
    Failure writeLayout(const QList<SectionedFile> &files, Output &sink);
    struct FileContents;
    struct StoredRun;
    Failure writeFlat(Output &sink);
    Failure writeFlatFromSource(const CoalescedEntry &entry, ByteOrder order, FlatWriter &writer, Output &sink,
                                StoredRun *run);
    Failure writeFlatFromFile(qsizetype index, FlatWriter &writer, FileContents &contents, Output &sink);
    Failure writeSectioned(const QList<SectionedFile> &files, Output &sink);
    Failure writeStoredText(qsizetype index, FileContents &contents, Output &sink);
    bool hasContentsToRead() const;
    Failure structureOf(int index, SectionedFile *file) const;

    QList<CoalescedEntry> m_entries;
    QString m_filePath;
    Failure m_failure;
    QString m_namedPath;
    // Sectioned: the kinds, or their usual ones, are found when first asked for.
    mutable ArchiveLayout m_layout;
    mutable bool m_kindsKnown = true;
    mutable bool m_usualKindsKnown = true;
    qint64 m_promisedEntryCount = 0;
    qint64 m_unreadByteCount = 0;
};
