#include "archive/folder/unpackedfolder.h"

#include "archive/format/flatformat.h"
#include "archive/folder/folderjournal.h"
#include "archive/folder/languages.h"
#include "archive/folder/layoutmarker.h"
#include "archive/io/directories.h"
#include "archive/io/filefailure.h"
#include "archive/io/folderbounds.h"
#include "archive/io/outputfile.h"
#include "archive/io/parallel.h"
#include "archive/io/readchange.h"
#include "archive/io/inputfile.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <memory>
#include <vector>

namespace UnpackedFolder {

namespace {

enum class ByteOrderMark { Absent, LittleEndian, Unknown };

ByteOrderMark readByteOrderFile(const QString &dirPath)
{
    QFile file(WindowsPath::join(dirPath, QLatin1String(byteOrderFileName)));
    if (!file.exists())
        return ByteOrderMark::Absent;
    if (!file.open(QIODevice::ReadOnly))
        return ByteOrderMark::Unknown;
    const QByteArray content = file.readAll();
    const QByteArray marker(littleEndianMarker);
    return content == marker || content == marker + '\n' ? ByteOrderMark::LittleEndian : ByteOrderMark::Unknown;
}

// An order file that names no file, or a folder without one.
const QLatin1String noArchiveFiles("No config/localization files found in directory");

// What the user is told when the folder's own files (the order file "temp" and its markers)
// cannot be opened, or are not left as unpack means to leave them: "<what>: <path> (<cause>)".
const char ownFileNotOpened[] = "Failed to open temp file";
const char ownFileNotWritten[] = "Failed to write temp file";

// An own file at path that file could not write; a write refused because a file read changed
// says only that.
Failure ownFileFailure(const char *what, const QString &path, const OutputFile &file)
{
    if (file.readChanged())
        return ReadChange::changedFile();
    return Failure(QLatin1String(what), path, file.errorString());
}

// A marker that cannot be read, which names no file as the folder is given: its what() says
// which, its cause why (see markerWording()).
Failure unreadableMarker(const char *name, const QString &reason)
{
    const bool layoutMarker = qstrcmp(name, LayoutMarker::fileName) == 0;
    return Failure(QLatin1String(layoutMarker ? unreadableLayoutMarker : unreadableByteOrderMarker), QString(), reason);
}

// The folder's own files are written whole or not at all, before any entry, and never through a
// link that leads outside the folder, which would replace a file there.
Failure writeOwnFile(const QString &path, const QByteArray &content)
{
    if (!FolderBounds(WindowsPath::parentPath(path)).holdsFile(path))
        return Failure(QLatin1String(ownFileNotOpened), path, FolderBounds::linkLeadsOutside());
    OutputFile file(path);
    if (!file.open())
        return ownFileFailure(ownFileNotOpened, path, file);
    if (!file.write(content) || !file.commit())
        return ownFileFailure(ownFileNotWritten, path, file);
    return Failure();
}

// A marker of another layout that stays would make pack read the folder as that layout: the
// folder's markers are then not written as they must be, and the user is told so in the words of
// a marker that could not be written.
Failure removeStaleMarker(const QString &path)
{
    QFile stale(path);
    if (stale.exists() && !stale.remove())
        return Failure(QLatin1String(ownFileNotWritten), path, stale.errorString());
    return Failure();
}

// Each layout but the tool's own has its marker; an unpack removes the markers of an earlier one,
// so the folder always packs back into the layout it was unpacked from.
Failure writeMarkers(const QString &dirPath, const ArchiveLayout &layout)
{
    const QString byteOrderPath = WindowsPath::join(dirPath, QLatin1String(byteOrderFileName));
    const QString layoutPath = WindowsPath::join(dirPath, QLatin1String(LayoutMarker::fileName));
    if (layout.type != Layout::Flat) {
        if (Failure failure = writeOwnFile(layoutPath, LayoutMarker::render(layout)))
            return failure;
        return removeStaleMarker(byteOrderPath);
    }
    if (Failure failure = removeStaleMarker(layoutPath))
        return failure;
    if (layout.byteOrder == ByteOrder::LittleEndian)
        return writeOwnFile(byteOrderPath, QByteArray(littleEndianMarker) + '\n');
    return removeStaleMarker(byteOrderPath);
}

// The layout the folder's markers name: temp.layout for the layouts that need one, else
// temp.endian for a flat little-endian archive, else the tool's own.
Failure readMarkers(const QString &dirPath, FolderBounds &bounds, ArchiveLayout *layout)
{
    for (const char *name : {LayoutMarker::fileName, byteOrderFileName}) {
        if (!bounds.holdsFile(WindowsPath::join(dirPath, QLatin1String(name))))
            return unreadableMarker(name, FolderBounds::linkLeadsOutside());
    }
    QFile layoutFile(WindowsPath::join(dirPath, QLatin1String(LayoutMarker::fileName)));
    if (layoutFile.exists()) {
        if (!layoutFile.open(QIODevice::ReadOnly))
            return unreadableMarker(LayoutMarker::fileName, layoutFile.errorString());
        if (const Failure failure = LayoutMarker::parse(layoutFile.readAll(), layout))
            return unreadableMarker(LayoutMarker::fileName, LayoutMarker::errorText(failure));
        return Failure();
    }
    switch (readByteOrderFile(dirPath)) {
    case ByteOrderMark::Absent:
        break;
    case ByteOrderMark::LittleEndian:
        layout->byteOrder = ByteOrder::LittleEndian;
        break;
    case ByteOrderMark::Unknown:
        return Failure(QLatin1String(unknownByteOrder));
    }
    return Failure();
}

// Creating directories is the costly part of unpacking many small files; each directory is
// looked at once.
class DirectoryMaker
{
public:
    Failure ensure(const QString &path)
    {
        if (m_known.contains(path))
            return Failure();
        if (Failure failure = Directories::makePath(path))
            return failure;
        m_known.insert(path);
        return Failure();
    }

    bool isKnown(const QString &path) const { return m_known.contains(path); }

private:
    QSet<QString> m_known;
};

// Writes the entries' files with a few threads: creating and writing thousands of small files is
// the cost of an unpack, and the kernel does it for several files at once. Every folder exists
// before the files are written, and entries that go to one file (the same name, or names that
// differ in letter case or separators) are written in archive order by one thread, so the files
// end as one entry after the other would leave them. A file that is the archive read is never
// written: the entry is skipped.
class EntryWriter
{
public:
    EntryWriter(const QList<EntryFile> &entries, const FileIdentity &archive)
        : m_entries(entries), m_archive(archive), m_problems(size_t(entries.size())) {}

    void refuse(qsizetype index, const Failure &failure) { m_problems[size_t(index)] = std::make_unique<Failure>(failure); }

    void plan(qsizetype index, const QString &target)
    {
        const QString key = QDir::cleanPath(target).toLower();
        auto group = m_groups.constFind(key);
        if (group == m_groups.constEnd())
            group = m_groups.insert(key, m_planned.size());
        if (*group == m_planned.size())
            m_planned.append(QList<Target>());
        m_planned[*group].append({index, target});
        // A sectioned file's size, unknown until its text is made, counts nothing here.
        m_plannedBytes += qMax(m_entries.at(index).knownSize, qint64(0));
    }

    // True when path, or a folder above it below root, is a file planned to be written.
    bool isPlannedFileOrBelow(const QString &path, const QString &root) const
    {
        QString folder = QDir::cleanPath(path).toLower();
        const QString top = QDir::cleanPath(root).toLower();
        while (folder.size() > top.size()) {
            if (m_groups.contains(folder))
                return true;
            folder = WindowsPath::parentPath(folder);
        }
        return false;
    }

    void writePlanned()
    {
        // Each index is written by one thread only, so each writes its own problem.
        // A few large entries are worth a thread each too: the kernel copies them at once.
        constexpr qint64 largeEntries = 32 << 20;
        const qsizetype fewest = m_plannedBytes >= largeEntries ? 2 : 64;
        forEachInParallel(m_planned.size(), 8, [this](qsizetype group) {
            for (const Target &target : m_planned.at(group))
                write(target);
        }, fewest);
        m_planned.clear();
        m_groups.clear();
        m_plannedBytes = 0;
    }

    bool skipped(qsizetype index) const { return m_problems[size_t(index)] != nullptr; }
    // Why the entry at index was skipped.
    const Failure &problem(qsizetype index) const { return *m_problems[size_t(index)]; }

private:
    struct Target
    {
        qsizetype index;
        QString path;
    };

    void write(const Target &target)
    {
        const EntryFile &entry = m_entries.at(target.index);
        // Nothing more is made from an archive that changed while it was read: the unpack fails.
        if (ReadChange::anyChangeSeen())
            return;
        bool isSource = false;
        const Failure failure = entry.source
            ? copyFileInPlace(target.path, *entry.source, entry.sourceOffset, entry.size(), &isSource)
            : writeFileInPlace(target.path, entry.bytes(), m_archive, &isSource);
        // Written, the archive would be gone, and with it the entries still to be read.
        if (isSource)
            refuse(target.index, FileFailure::outputIsAnInput(target.path));
        else if (failure)
            refuse(target.index, failure);
    }

    const QList<EntryFile> &m_entries;
    const FileIdentity m_archive;
    // Held apart: an unpack has an entry for each of thousands of files, and few are skipped.
    std::vector<std::unique_ptr<Failure>> m_problems;
    QList<QList<Target>> m_planned;
    QHash<QString, qsizetype> m_groups;
    qint64 m_plannedBytes = 0;
};

// Which of paths (of files inside the folder, "" for none) are links that lead outside it: each file
// is looked at once, by a few threads, since a folder holds thousands.
std::vector<char> linksLeadingOutside(const QStringList &paths, const FolderBounds &bounds)
{
    std::vector<char> outside(size_t(paths.size()), 0);
    forEachInParallel(paths.size(), 8, [&paths, &bounds, &outside](qsizetype i) {
        outside[size_t(i)] = !paths.at(i).isEmpty() && !bounds.linkStaysInside(paths.at(i));
    }, 512);
    return outside;
}

// Lists the entries that names give into *entries, each stored under its name exactly as listed:
// the game finds its files by these exact names. The file is where write() put it. A sectioned
// file's name is a string of its own, free of the flat layouts' limits. No failure when every name
// is an entry, else that of the first that is not, the entries ending before it; it names the
// entry's file, as the folder is given, unless its name cannot be stored (no path then).
Failure listEntries(const QString &dir, const QStringList &names, bool sectioned, FolderBounds &bounds,
                    QList<ListedEntry> *entries)
{
    entries->reserve(names.size());
    QStringList paths;
    Failure refusal;
    for (const QString &name : names) {
        if (!sectioned && !FlatFormat::canStoreName(name)) {
            refusal = Failure(FlatFormat::unstorableNameMessage(name));
            break;
        }
        const QString relativePath = WindowsPath::entryRelativePath(name);
        const QString path = WindowsPath::joinAsTyped(dir, relativePath);
        // Never read a file outside the folder, whatever the order file says, nor one of the
        // folder's own as an entry.
        if (!WindowsPath::isSafeRelativePath(relativePath))
            refusal = FileFailure::unreadable(path, QString());
        else if (isOwnFile(relativePath))
            refusal = FileFailure::unreadable(path, ownFileCause());
        else if (!bounds.holdsFolder(WindowsPath::parentPath(WindowsPath::toSlashes(path))))
            refusal = FileFailure::unreadable(path, FolderBounds::linkLeadsOutside());
        if (refusal)
            break;
        entries->append({name, path});
        paths.append(path);
    }
    const std::vector<char> linked = linksLeadingOutside(paths, bounds);
    const auto first = std::find(linked.cbegin(), linked.cend(), char(1));
    if (first == linked.cend())
        return refusal;
    const qsizetype index = first - linked.cbegin();
    entries->erase(entries->begin() + index, entries->end());
    return FileFailure::unreadable(paths.at(index), FolderBounds::linkLeadsOutside());
}

// "Directory not found: <dir>", of a folder that is none; a name left empty is said as given.
Failure missingDirectory(const QString &dir)
{
    const QLatin1String what("Directory not found");
    return dir.isEmpty() ? Failure(what + QLatin1String(": ")) : Failure(what, dir);
}

// "Not an unpacked folder: <dir> (an unpack did not finish; unpack it again)".
Failure unfinishedUnpack(const QString &dir)
{
    return Failure(QStringLiteral("Not an unpacked folder"), dir, QStringLiteral("an unpack did not finish; unpack it again"));
}

// The order file at path could not be read; one that changed while it was read says only that.
Failure unreadableOrderFile(const QString &path, const InputFile &file)
{
    if (file.changedWhileRead())
        return ReadChange::changedFile(path);
    return Failure(QLatin1String(ownFileNotOpened), path, file.errorString());
}

} // namespace

bool isOwnFile(const QString &relativePath)
{
    // "./temp" is "temp" too, and a file below a folder of such a name would stand where the
    // folder's own file goes; deeper down a name is an entry's, whatever it is, but for the file
    // a folder edit writes beside its place (and would write over an entry's).
    const QString path = QDir::cleanPath(WindowsPath::toSlashes(relativePath));
    if (path.endsWith(QLatin1String(FolderJournal::stagedSuffix), Qt::CaseInsensitive))
        return true;
    const QString top = path.section(u'/', 0, 0);
    for (const char *name : ownFileNames) {
        if (top.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ownFileCause()
{
    return QStringLiteral("a file of the folder itself");
}

QByteArray orderFileContent(const QStringList &names)
{
    QByteArray content;
    for (const QString &name : names) {
        content += name.toUtf8();
        content += '\n';
    }
    return content;
}

QStringList parseOrderFile(const QByteArray &bytes)
{
    // Decoded whole: a line feed never lies inside a UTF-8 sequence, and a byte-order mark that
    // begins a later line stays part of its name.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
    QStringList names;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && text.at(lineEnd - 1) == u'\r')
            --lineEnd;
        if (lineEnd > start)
            names.append(text.mid(start, lineEnd - start));
        start = end + 1;
    }
    return names;
}

bool containsArchiveFiles(const QString &dir)
{
    QStringList patterns = {QStringLiteral("*.ini")};
    for (const char *suffix : localizationSuffixes)
        patterns.append(QLatin1String("*.") + QLatin1String(suffix));
    QDirIterator it(WindowsPath::toSlashes(dir), patterns, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

QString unfinishedUnpackMessage(const QString &dir)
{
    return FileFailure::wording(unfinishedUnpack(dir));
}

bool isUnfinishedUnpack(const QString &dir)
{
    return QFileInfo::exists(WindowsPath::join(WindowsPath::toSlashes(dir), QLatin1String(unpackingFileName)));
}

bool isMarkerFailure(const Failure &failure)
{
    return failure.what() == QLatin1String(unreadableLayoutMarker) || failure.what() == QLatin1String(unreadableByteOrderMarker);
}

QString markerWording(const Failure &failure)
{
    return failure.what() + QLatin1String(": ") + failure.cause();
}

bool showsFolderAsGiven(const QString &shownPath, const QString &dir)
{
    if (!shownPath.startsWith(dir))
        return false;
    const bool endsInSeparator = dir.endsWith(u'/') || dir.endsWith(u'\\');
    return endsInSeparator || shownPath.size() == dir.size() || shownPath.at(dir.size()) == u'/'
        || shownPath.at(dir.size()) == u'\\';
}

Listing readListing(const QString &dir, QList<ListedEntry> *entries, ArchiveLayout *layout)
{
    const auto fail = [](Failure failure) { return Listing{std::move(failure), false}; };
    entries->clear();
    *layout = ArchiveLayout();
    const QString dirPath = WindowsPath::toSlashes(dir);
    if (dir.isEmpty() || !QFileInfo(dirPath).isDir())
        return fail(missingDirectory(dir));
    if (isUnfinishedUnpack(dir))
        return fail(unfinishedUnpack(dir));

    const bool hasArchiveFiles = containsArchiveFiles(dir);

    const QString orderPath = WindowsPath::join(dirPath, QLatin1String(orderFileName));
    FolderBounds bounds(dirPath);
    if (!bounds.holdsFile(orderPath))
        return fail(Failure(QLatin1String(ownFileNotOpened), orderPath, FolderBounds::linkLeadsOutside()));
    InputFile orderFile;
    QByteArray order;
    if (!orderFile.open(orderPath) || !orderFile.readAll(&order))
        return fail(unreadableOrderFile(orderPath, orderFile));
    orderFile.close();
    if (!hasArchiveFiles)
        return fail(Failure(noArchiveFiles));

    if (Failure failure = readMarkers(dirPath, bounds, layout))
        return fail(std::move(failure));
    const bool sectioned = layout->type == Layout::Sectioned;

    const QStringList names = parseOrderFile(order);
    if (names.isEmpty())
        return fail(Failure(noArchiveFiles));

    Failure refusal = listEntries(dir, names, sectioned, bounds, entries);
    const bool refused = bool(refusal);
    return Listing{std::move(refusal), refused};
}

namespace {

// Marks the folder as being unpacked, then writes its order file and markers. An order file that
// cannot be written leaves the folder as it was, so the mark goes again; once the order file is
// new, the folder is not whole until the unpack finishes.
Failure beginUnpack(const QString &dirPath, const QList<EntryFile> &entries, const ArchiveLayout &layout)
{
    // Only that it exists counts, and a journalling file system keeps it before the files made
    // after it: it needs no sync of its own, which would wait for the disk to take every file
    // written before.
    const QString unpacking = WindowsPath::join(dirPath, QLatin1String(unpackingFileName));
    if (!FolderBounds(dirPath).holdsFile(unpacking))
        return Failure(QLatin1String(ownFileNotOpened), unpacking, FolderBounds::linkLeadsOutside());
    if (const Failure failure = writeFileInPlace(unpacking, QByteArrayLiteral("unpacking\n")))
        return Failure(QLatin1String(ownFileNotWritten), unpacking, failure.cause());
    // An edit stopped before this unpack must not be finished over its files.
    FolderJournal::discard(dirPath);
    QStringList names;
    names.reserve(entries.size());
    for (const EntryFile &entry : entries)
        names.append(entry.name);
    if (Failure failure = writeOwnFile(WindowsPath::join(dirPath, QLatin1String(orderFileName)), orderFileContent(names))) {
        QFile::remove(unpacking);
        return failure;
    }
    return writeMarkers(dirPath, layout);
}

// The last step of an unpack: every file is written, so the folder is whole. The entries' files
// are not synced first: a sync of them tripled the time of an unpack of 20,000 files, and a process
// that is killed leaves what it wrote with the system all the same.
Failure finishUnpack(const QString &dirPath)
{
    const QString unpacking = WindowsPath::join(dirPath, QLatin1String(unpackingFileName));
    QFile marker(unpacking);
    if (marker.remove())
        return Failure();
    return Failure(QLatin1String(ownFileNotWritten), unpacking, marker.errorString());
}

// The file each entry is written to, "" for those that are refused by their names alone.
QStringList filesToWrite(const QList<EntryFile> &entries, const QString &dirPath)
{
    QStringList files;
    files.reserve(entries.size());
    for (const EntryFile &entry : entries) {
        const QString relativePath = WindowsPath::entryRelativePath(entry.name);
        const bool refused = !WindowsPath::isSafeRelativePath(relativePath) || isOwnFile(relativePath);
        files.append(refused ? QString() : WindowsPath::join(dirPath, relativePath));
    }
    return files;
}

// Gives each entry's problem to problem, in archive order, and counts what was written.
WriteSummary summarize(const EntryWriter &writer, const QList<EntryFile> &entries,
                       const std::function<void(const QString &message)> &problem)
{
    WriteSummary summary;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (writer.skipped(i)) {
            problem(writer.problem(i).message());
            ++summary.skippedCount;
            continue;
        }
        ++summary.fileCount;
        summary.byteCount += entries.at(i).size();
    }
    return summary;
}

} // namespace

Failure write(const QString &dir, const QList<EntryFile> &entries, const ArchiveLayout &layout,
              const std::function<void(const QString &message)> &problem, WriteSummary *summary,
              const FileIdentity &archive)
{
    const QDir directory(WindowsPath::toSlashes(dir));
    if (!directory.exists()) {
        if (const Failure failure = Directories::makePath(directory.path()))
            return Failure(QStringLiteral("Cannot create output directory"), dir, failure.cause());
    }
    const QString dirPath = directory.path();
    if (Failure failure = beginUnpack(dirPath, entries, layout))
        return failure;

    FolderBounds bounds(dirPath);
    const std::vector<char> linkedOutside = linksLeadingOutside(filesToWrite(entries, dirPath), bounds);
    DirectoryMaker directories;
    (void)directories.ensure(dirPath);
    EntryWriter writer(entries, archive);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString relativePath = WindowsPath::entryRelativePath(entries.at(i).name);
        const QString target = WindowsPath::join(dirPath, relativePath);
        if (relativePath.isEmpty()) {
            // The entry's path is the folder itself: written there, the system refuses it in its own
            // words, as it does an entry whose path meets any other folder.
            if (const Failure failure = writeFileInPlace(target, entries.at(i).bytes()))
                writer.refuse(i, failure);
            continue;
        }
        if (!WindowsPath::isSafeRelativePath(relativePath)) {
            writer.refuse(i, FileFailure::unwritable(target));
            continue;
        }
        const QString parent = WindowsPath::parentPath(target);
        // Checked before any folder on the way is made: one made through a link that leads
        // outside would lie outside.
        const bool ownFile = isOwnFile(relativePath);
        if (ownFile || !bounds.holdsFolder(parent) || linkedOutside[size_t(i)]) {
            writer.refuse(i, FileFailure::unwritable(target, ownFile ? ownFileCause() : FolderBounds::linkLeadsOutside()));
            continue;
        }
        // A folder where an earlier entry's file goes must wait for that file, as one after the
        // other would: the files planned so far are written first.
        if (!directories.isKnown(parent) && writer.isPlannedFileOrBelow(parent, dirPath))
            writer.writePlanned();
        if (const Failure failure = directories.ensure(parent)) {
            writer.refuse(i, failure.withPath(parent));
            continue;
        }
        writer.plan(i, target);
    }
    writer.writePlanned();
    if (ReadChange::anyChanged())
        return ReadChange::changedFile();
    *summary = summarize(writer, entries, problem);
    if (Failure failure = finishUnpack(dirPath))
        return failure;
    summary->absolutePath = directory.absolutePath();
    return Failure();
}

} // namespace UnpackedFolder
