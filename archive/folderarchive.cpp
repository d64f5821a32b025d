#include "archive/folderarchive.h"

#include "archive/folder/folderjournal.h"
#include "archive/folder/layoutmarker.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/io/filefailure.h"
#include "archive/io/folderbounds.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/parallel.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

bool FolderArchive::isFolder(const QString &path)
{
    // QFileInfo warns on the console about an empty name.
    return !path.isEmpty() && QFileInfo(WindowsPath::toSlashes(path)).isDir();
}

QString FolderArchive::orderFilePath(const QString &dir)
{
    return WindowsPath::joinAsTyped(dir, QLatin1String(UnpackedFolder::orderFileName));
}

QStringList FolderArchive::listingFilePaths(const QString &dir)
{
    return {orderFilePath(dir), WindowsPath::joinAsTyped(dir, QLatin1String(UnpackedFolder::byteOrderFileName)),
            WindowsPath::joinAsTyped(dir, QLatin1String(LayoutMarker::fileName))};
}

namespace {

// Two entries whose names meet in one file of the folder, which cannot hold both.
QString sharedFileMessage(const QString &name)
{
    return QStringLiteral("Entries share a file: %1").arg(name);
}

// Makes *content the bytes of the file of a listed entry, for a sectioned archive what pack parses
// of them (its strings of provisional kinds). When the file holds exactly the bytes of same (an
// entry of another archive in memory), the content is same's: a folder diffed against the archive
// it was unpacked from then holds new memory only for the files that changed. A failure's path()
// is the entry's file unless it says that the flat layouts cannot store the entry.
Failure readEntryFile(const CoalescedEntry &entry, bool sectioned, const CoalescedEntry *same, EntryContent *content)
{
    const QString &shownPath = entry.content.filePath();
    InputFile file;
    QByteArray bytes;
    auto cannotOpen = [&] { return unreadableFile(shownPath, file); };
    if (!file.open(WindowsPath::toSlashes(shownPath)))
        return cannotOpen();
    if (same && file.knownSize() == same->content.size()) {
        // Compared in a buffer that goes again at once: the memory allocator hands the same
        // memory to the next file, so an unchanged file takes no fresh memory.
        QByteArray buffer(qsizetype(file.knownSize()), Qt::Uninitialized);
        qint64 done = 0;
        while (done < buffer.size()) {
            const qint64 got = file.read(buffer.data() + done, buffer.size() - done);
            if (got < 0)
                return cannotOpen();
            if (got == 0)
                break;
            done += got;
        }
        if (done < buffer.size() || !file.hasSizeItWasOpenedAt())
            return ReadChange::changedFile(shownPath);
        if (!sectioned && buffer == same->content.bytes()) {
            *content = same->content;
            return Failure();
        }
        buffer.truncate(qsizetype(done));
        bytes = std::move(buffer);
    } else if (!file.readAll(&bytes)) {
        return cannotOpen();
    }
    if (!sectioned) {
        // Of the entry's name, not of its file.
        if (const Failure failure = FlatFormat::checkEntry(entry.name, bytes.size()))
            return failure;
        *content = EntryContent(bytes);
        return Failure();
    }
    SectionedFile parsed;
    parsed.name.text = entry.name;
    if (const Failure failure = IniText::parse(bytes, &parsed.sections))
        return failure.withPath(shownPath);
    *content = EntryContent::sectioned(std::move(parsed));
    return Failure();
}

// What the message of a failure of the file at shownPath names: the file, unless the failure is of
// the entry's name.
QString namedFileOf(const Failure &failure, const QString &shownPath)
{
    return failure.path() == shownPath ? shownPath : QString();
}

} // namespace

bool FolderArchive::loadListing(const QString &dir, CoalescedFile *archive)
{
    m_loaded = false;
    m_dir = dir;
    const QString orderPath = WindowsPath::join(WindowsPath::toSlashes(dir), QLatin1String(UnpackedFolder::orderFileName));
    if (UnpackedFolder::isUnfinishedUnpack(dir))
        return fail(Failure(UnpackedFolder::unfinishedUnpackMessage(dir)), dir);
    const Failure notUnpacked = Failure(QStringLiteral("Not an unpacked folder: %1").arg(dir));
    if (!QFileInfo(orderPath).isFile())
        return fail(notUnpacked, dir);
    // An order file that a link leads outside the folder is not read: the listing refuses it.
    const bool inside = FolderBounds(dir).holdsFile(orderPath);
    InputFile order;
    const bool read = !inside || (order.open(orderPath) && order.readAll(&m_orderFile));
    if (!read && order.changedWhileRead()) {
        return fail(unreadableFile(orderPath, order), UnpackedFolder::showsFolderAsGiven(orderPath, dir) ? orderPath : QString());
    }
    if (!read)
        return fail(notUnpacked, dir);
    order.close();
    // The listing opens no file.
    if (!archive->loadFromDirectory(dir, CoalescedFile::FolderContents::Streamed))
        return fail(archive->failure(), archive->failureNamedPath());
    archive->setFilePath(dir);
    return true;
}

Failure FolderArchive::readContent(const CoalescedFile &listed, int index, EntryContent *content)
{
    return readEntryFile(*listed.entryAt(index), listed.layoutType() == Layout::Sectioned, nullptr, content);
}

bool FolderArchive::readEntry(CoalescedFile *archive, int index)
{
    EntryContent content;
    if (const Failure failure = readContent(*archive, index, &content))
        return fail(failure, namedFileOf(failure, archive->entryAt(index)->content.filePath()));
    archive->setEntryContent(index, std::move(content));
    return true;
}

bool FolderArchive::load(const QString &dir, CoalescedFile *archive, const CoalescedFile *same)
{
    // The entries then hold what packing the folder and reading the archive back would give:
    // the files' bytes as they are for the flat layouts, and for a sectioned one each file as
    // pack parses it, with its strings of the kinds pack stores them in. The files are read by a few threads at once.
    if (!loadListing(dir, archive))
        return false;
    const bool sectioned = archive->layoutType() == Layout::Sectioned;
    const QList<CoalescedEntry> listed = archive->entries();
    QHash<QString, int> sameByName;
    for (int i = same ? same->entryCount() - 1 : -1; i >= 0; --i)
        sameByName.insert(same->entryAt(i)->name.toCaseFolded(), i);
    std::vector<EntryContent> contents(size_t(listed.size()));
    std::vector<Failure> problems(size_t(listed.size()));
    forEachInParallel(listed.size(), 8, [&](qsizetype i) {
        const int match = sameByName.value(listed.at(i).name.toCaseFolded(), -1);
        problems[size_t(i)] = readEntryFile(listed.at(i), sectioned, match >= 0 ? same->entryAt(match) : nullptr,
                                            &contents[size_t(i)]);
    });
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (problems[size_t(i)])
            return fail(problems[size_t(i)], namedFileOf(problems[size_t(i)], listed.at(i).content.filePath()));
        archive->setEntryContent(int(i), std::move(contents[size_t(i)]));
    }
    if (sectioned)
        archive->applySectionedKinds();
    m_original = *archive;
    m_loaded = true;
    return true;
}

QString FolderArchive::filePath(const QString &name) const
{
    return WindowsPath::joinAsTyped(m_dir, WindowsPath::entryRelativePath(name));
}

// The order file's own lines stay as they are (a byte-order mark, CRLF, blank lines); the lines
// of removed entries go and added entries' names follow the last line.
QByteArray FolderArchive::editedOrderFile(const QStringList &removed, const QStringList &added) const
{
    QSet<QString> gone(removed.cbegin(), removed.cend());
    QByteArray edited;
    QByteArray ending = "\n";
    qsizetype start = 0;
    bool first = true;
    while (start < m_orderFile.size()) {
        qsizetype end = m_orderFile.indexOf('\n', start);
        end = end < 0 ? m_orderFile.size() : end + 1;
        QByteArrayView line = QByteArrayView(m_orderFile).sliced(start, end - start);
        QByteArrayView name = line;
        if (first && name.startsWith("\xEF\xBB\xBF"))
            name = name.sliced(3);
        if (name.endsWith('\n'))
            name.chop(1);
        if (name.endsWith('\r'))
            name.chop(1);
        if (first && line.endsWith("\r\n"))
            ending = "\r\n";
        first = false;
        if (!gone.contains(QString::fromUtf8(name)))
            edited += line;
        else if (line.startsWith("\xEF\xBB\xBF"))
            edited += "\xEF\xBB\xBF";
        start = end;
    }
    if (!added.isEmpty() && !edited.isEmpty() && !edited.endsWith('\n'))
        edited += ending;
    for (const QString &name : added)
        edited += name.toUtf8() + ending;
    return edited;
}

bool FolderArchive::plan(const CoalescedFile &edited, QList<FileChange> *changes)
{
    changes->clear();
    // One file per entry: entries whose names meet in one file (equal ignoring letter case and
    // separators) cannot each be written back.
    auto fileKey = [](const QString &name) {
        return QDir::cleanPath(WindowsPath::toSlashes(WindowsPath::entryRelativePath(name))).toLower();
    };
    QHash<QString, int> original;
    for (int i = 0; i < m_original.entryCount(); ++i) {
        const QString &name = m_original.entryAt(i)->name;
        if (original.contains(fileKey(name)))
            return fail(Failure(sharedFileMessage(name)));
        original.insert(fileKey(name), i);
    }
    QSet<QString> kept;
    QStringList added;
    for (int i = 0; i < edited.entryCount(); ++i) {
        const CoalescedEntry &entry = *edited.entryAt(i);
        const QString key = fileKey(entry.name);
        if (kept.contains(key))
            return fail(Failure(sharedFileMessage(entry.name)));
        kept.insert(key);
        const int source = original.value(key, -1);
        if (source >= 0 && m_original.entryAt(source)->content.sameBytes(entry.content))
            continue;
        if (source < 0) {
            if (!WindowsPath::isSafeRelativePath(WindowsPath::entryRelativePath(entry.name)))
                return fail(FileFailure::unwritable(filePath(entry.name)));
            added.append(entry.name);
        }
        if (UnpackedFolder::isOwnFile(WindowsPath::entryRelativePath(entry.name)))
            return fail(FileFailure::unwritable(filePath(entry.name), UnpackedFolder::ownFileCause()));
        changes->append({filePath(entry.name), entry.content.bytes(), false});
    }
    // Only a sectioned archive's marker can change: its exceptions are kept by position.
    const QByteArray marker = LayoutMarker::render(edited.layout());
    if (edited.layoutType() == Layout::Sectioned && marker != LayoutMarker::render(m_original.layout()))
        changes->append({WindowsPath::joinAsTyped(m_dir, QLatin1String(LayoutMarker::fileName)), marker, false});
    QStringList removed;
    QList<FileChange> removals;
    for (int i = 0; i < m_original.entryCount(); ++i) {
        const QString &name = m_original.entryAt(i)->name;
        if (!kept.contains(fileKey(name))) {
            removed.append(name);
            removals.append({filePath(name), QByteArray(), true});
        }
    }
    QByteArray order = added.isEmpty() && removed.isEmpty() ? m_orderFile : editedOrderFile(removed, added);
    // An entry removed and added again under its name moves to the end: the lines then follow
    // the archive's new order.
    QStringList names;
    for (int i = 0; i < edited.entryCount(); ++i)
        names.append(edited.entryAt(i)->name);
    if (UnpackedFolder::parseOrderFile(order) != names)
        order = UnpackedFolder::orderFileContent(names);
    if (order != m_orderFile)
        changes->append({WindowsPath::joinAsTyped(m_dir, QLatin1String(UnpackedFolder::orderFileName)), order, false});
    // Removed last: until the order file no longer names them, their files must stay.
    changes->append(removals);
    return changesStayInside(*changes);
}

// Every file a change writes or removes lies inside the folder, its links followed: one that a
// link leads outside (made since the folder was read, or added by the edit below a linked folder)
// is refused before anything changes.
bool FolderArchive::changesStayInside(const QList<FileChange> &changes)
{
    FolderBounds bounds(m_dir);
    for (const FileChange &change : changes) {
        if (!bounds.holdsFile(change.path))
            return fail(FileFailure::unwritable(change.path, FolderBounds::linkLeadsOutside()));
    }
    return true;
}

// The file a change replaces, below the folder: a link's target, which gets the new content as
// OutputFile gives it, when the link leads to a file inside the folder.
bool FolderArchive::journalStep(const FileChange &change, FolderJournal::Step *step)
{
    const QString path = WindowsPath::toSlashes(change.path);
    const QString top = WindowsPath::toSlashes(m_dir);
    step->relativePath = path.mid(WindowsPath::joinAsTyped(top, QString()).size());
    step->bytes = change.bytes;
    step->remove = change.remove;
    const QFileInfo file(path);
    if (change.remove || !file.isSymLink())
        return true;
    const QString folder = QFileInfo(top).canonicalFilePath() + u'/';
    const QString target = file.canonicalFilePath();
    if (target.isEmpty() || !target.startsWith(folder))
        return fail(FileFailure::unwritable(change.path, QStringLiteral("a link leads outside the folder")));
    step->relativePath = target.mid(folder.size());
    return true;
}

bool FolderArchive::save(const QList<FileChange> &changes, qsizetype *made)
{
    // Every new file is written whole beside its place before the first is put in place, so that
    // whatever stops the edit, the folder is read as it was or with the whole edit.
    if (made)
        *made = 0;
    if (changes.isEmpty())
        return true;
    QList<FolderJournal::Step> steps;
    steps.reserve(changes.size());
    for (const FileChange &change : changes) {
        steps.append(FolderJournal::Step());
        if (!journalStep(change, &steps.back()))
            return false;
    }
    qsizetype done = 0;
    qsizetype failed = 0;
    const Failure failure = FolderJournal::carryOut(m_dir, steps, &done, &failed);
    if (made)
        *made = done;
    if (!failure)
        return true;
    const QString cause = failure.cause();
    const QString path = failed >= 0 ? changes.at(failed).path
                                     : WindowsPath::joinAsTyped(m_dir, QLatin1String(FolderJournal::fileName));
    if (done == 0)
        return fail(FileFailure::isChange(failure) ? failure : FileFailure::unwritable(path, failure.cause()));
    return fail(Failure(QStringLiteral("Stopped after writing %1 of %2 files")
                            .arg(QString::number(failed >= 0 ? failed : changes.size()), QString::number(changes.size())),
                        path, cause));
}

QStringList FolderArchive::ownFilePaths(const QString &dir)
{
    QStringList paths;
    for (const char *name : UnpackedFolder::ownFileNames)
        paths.append(WindowsPath::joinAsTyped(dir, QLatin1String(name)));
    return paths;
}

bool FolderArchive::isOwnFile(const QString &path, const QString &dir)
{
    const QFileInfo file(WindowsPath::toSlashes(path));
    const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString folder = QFileInfo(WindowsPath::toSlashes(dir)).canonicalFilePath();
    if (parent.isEmpty() || folder.isEmpty())
        return false;
    if (parent.compare(folder, WindowsPath::systemPathCase) == 0)
        return UnpackedFolder::isOwnFile(file.fileName());
    const QString below = folder + u'/';
    if (!parent.startsWith(below, WindowsPath::systemPathCase))
        return false;
    return UnpackedFolder::isOwnFile(parent.mid(below.size()) + u'/' + file.fileName());
}

QString FolderArchive::ownFileOutputMessage(const QString &output)
{
    return unwritableOutputMessage(output, UnpackedFolder::ownFileCause());
}

bool FolderArchive::hasUnfinishedEdit(const QString &dir)
{
    return FolderJournal::isPresent(dir);
}

Failure FolderArchive::finishStoppedEdit(const QString &dir)
{
    if (const Failure failure = FolderJournal::recover(dir))
        return unfinishedEditFailure(dir, failure.cause());
    return Failure();
}

Failure FolderArchive::unfinishedEditFailure(const QString &dir, const QString &cause)
{
    return Failure(QStringLiteral("Cannot finish the last edit of the folder"), dir, cause);
}
