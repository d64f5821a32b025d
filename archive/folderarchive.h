#pragma once

#include "archive/coalescedfile.h"
#include "archive/failure.h"
#include "archive/folder/folderjournal.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// An unpacked folder (its order file, markers and files, see UnpackedFolder) given where an
/// archive is read or changed. It is read as pack reads it, so a command sees exactly the archive
/// that packing the folder would make; a change is written back file by file: only the files of
/// entries it changes, adds or removes, and the order file and markers only as far as it needs.
class FolderArchive
{
public:
    /// True when path names a folder, which commands take as an unpacked one.
    static bool isFolder(const QString &path);
    /// The path of the order file of the folder at dir, joined as dir is typed.
    static QString orderFilePath(const QString &dir);
    /// The paths of the files that say what the folder at dir holds, besides its entries' files:
    /// the order file and the markers, joined as dir is typed.
    static QStringList listingFilePaths(const QString &dir);
    /// The paths of all the folder's own files (see UnpackedFolder::ownFileNames), joined as dir is
    /// typed: those an unpack writes or removes before any entry's file.
    static QStringList ownFilePaths(const QString &dir);
    /// True when path lies in the folder at dir as one of its own files (see
    /// UnpackedFolder::isOwnFile()), either given by Windows rules; false when either does not exist.
    static bool isOwnFile(const QString &path, const QString &dir);
    /// "Cannot write output file: <output> (a file of the folder itself)": output would be one of the
    /// own files of the folder it is made from.
    static QString ownFileOutputMessage(const QString &output);

    /// True when an edit of the folder at dir was stopped in the middle, or is being put in place
    /// now (its journal is there, see FolderJournal).
    static bool hasUnfinishedEdit(const QString &dir);
    /// Finishes or takes back the edit of the folder at dir that was stopped in the middle (see
    /// FolderJournal::recover()); the caller holds the folder's lock. Empty when there was none.
    [[nodiscard]] static Failure finishStoppedEdit(const QString &dir);
    /// "Cannot finish the last edit of the folder: <dir> (<cause>)".
    static Failure unfinishedEditFailure(const QString &dir, const QString &cause);

    /// Reads the folder at dir into *archive as pack reads it (entries, contents, string kinds;
    /// a sectioned file held as its structure);
    /// on false, errorString() says why: "Not an unpacked folder: <dir>" without an order file,
    /// else what pack would say. An entry whose file holds exactly the bytes of the entry of its
    /// name in same (when given) shares that entry's content instead of a copy of it.
    [[nodiscard]] bool load(const QString &dir, CoalescedFile *archive, const CoalescedFile *same = nullptr);
    bool isLoaded() const { return m_loaded; }
    /// Reads only what the folder at dir lists into *archive: its entries' names and layout, each
    /// content still in its file (EntryContent::inFile); on false, errorString() says why.
    [[nodiscard]] bool loadListing(const QString &dir, CoalescedFile *archive);
    /// Reads the file of the entry at index of an archive loadListing() gave into it, as load()
    /// holds it (a sectioned file as pack parses it; the kinds of its strings are not looked
    /// up); on false, errorString() says why.
    [[nodiscard]] bool readEntry(CoalescedFile *archive, int index);
    /// The content readEntry() reads, without keeping it; CoalescedFile::wording() words a
    /// failure. It touches nothing but its file, so several threads may read
    /// at once.
    static Failure readContent(const CoalescedFile &listed, int index, EntryContent *content);

    /// One file that save() writes or removes, in the order it does so.
    struct FileChange
    {
        /// As messages show it: the folder as given, joined with the file's relative path.
        QString path;
        QByteArray bytes;
        bool remove = false;
    };
    /// The changes that turn the folder into edited, an edit of the archive load() gave: the file
    /// of each entry whose text changed or that was added, then the marker and the order file
    /// where they change, then the files of removed entries. False (errorString()) when entries
    /// share a file, an added entry's file would lie outside the folder or be one of the folder's
    /// own, or a link leads a changed file outside the folder.
    [[nodiscard]] bool plan(const CoalescedFile &edited, QList<FileChange> *changes);
    /// Makes changes, as plan() gave them, all of them or none (see FolderJournal): when a new
    /// file cannot be written, none is made; when one cannot be put in place, the ones before are
    /// and the others will be by the next command that opens the folder, and errorString() says
    /// how far it got. *made (when given) is then the number of them that are made or will be: 0,
    /// or all of them.
    [[nodiscard]] bool save(const QList<FileChange> &changes, qsizetype *made = nullptr);

    /// The message of the last failure, worded from its parts by CoalescedFile::wording().
    QString errorString() const { return CoalescedFile::wording(m_failure); }
    /// The last failure, in the parts the floor that failed gave it (errorString() words it).
    const Failure &failure() const { return m_failure; }
    /// What the message of a failed load() or loadListing() names, the folder or a file in it as
    /// the folder was given ("Cannot open file: f/x.ini (reason)", "Cannot parse f/x.ini, line
    /// 3: …"); empty for those about its markers or an entry's name ("Cannot read temp.layout: …").
    const QString &failureNamedPath() const { return m_namedPath; }

private:
    // namedPath is the folder or file that failure's message names, as given; empty when it
    // names none.
    bool fail(Failure failure, QString namedPath = QString())
    {
        m_failure = std::move(failure);
        m_namedPath = std::move(namedPath);
        return false;
    }
    QString filePath(const QString &name) const;
    bool journalStep(const FileChange &change, FolderJournal::Step *step);
    QByteArray editedOrderFile(const QStringList &removed, const QStringList &added) const;
    bool changesStayInside(const QList<FileChange> &changes);

    QString m_dir;
    CoalescedFile m_original;
    QByteArray m_orderFile;
    bool m_loaded = false;
    Failure m_failure;
    QString m_namedPath;
};
