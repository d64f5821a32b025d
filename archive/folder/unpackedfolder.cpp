#include "archive/folder/unpackedfolder.h"

#include "archive/format/flatformat.h"
#include "archive/folder/folderjournal.h"
#include "archive/folder/languages.h"
#include "archive/folder/layoutmarker.h"
#include "archive/io/directories.h"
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

QString withCause(const QString &message, const QString &path, const QString &cause)
{
    // A write refused because a file read changed says only that.
    if (ReadChange::isChangedMessage(cause))
        return cause;
    return QStringLiteral("%1: %2 (%3)").arg(message, path, cause);
}

// What the user is told when the folder's own files (the order file "temp" and its markers)
// cannot be opened, or are not left as unpack means to leave them.
QString ownFileNotOpened(const QString &path, const QString &cause)
{
    if (cause == SourceFile::shorterCause())
        return unreadableFileMessage(path, cause);
    return withCause(QStringLiteral("Failed to open temp file"), path, cause);
}

QString ownFileNotWritten(const QString &path, const QString &cause)
{
    return withCause(QStringLiteral("Failed to write temp file"), path, cause);
}

// The folder's own files are written whole or not at all, before any entry, and never through a
// link that leads outside the folder, which would replace a file there.
bool writeOwnFile(const QString &path, const QByteArray &content, QString *error)
{
    if (!FolderBounds(WindowsPath::parentPath(path)).holdsFile(path)) {
        *error = ownFileNotOpened(path, FolderBounds::linkLeadsOutside());
        return false;
    }
    OutputFile file(path);
    if (!file.open()) {
        *error = ownFileNotOpened(path, file.errorString());
        return false;
    }
    if (!file.write(content) || !file.commit()) {
        *error = ownFileNotWritten(path, file.errorString());
        return false;
    }
    return true;
}

// A marker of another layout that stays would make pack read the folder as that layout: the
// folder's markers are then not written as they must be, and the user is told so in the words of
// a marker that could not be written.
bool removeStaleMarker(const QString &path, QString *error)
{
    QFile stale(path);
    if (stale.exists() && !stale.remove()) {
        *error = ownFileNotWritten(path, stale.errorString());
        return false;
    }
    return true;
}

// Each layout but the tool's own has its marker; an unpack removes the markers of an earlier one,
// so the folder always packs back into the layout it was unpacked from.
bool writeMarkers(const QString &dirPath, const ArchiveLayout &layout, QString *error)
{
    const QString byteOrderPath = WindowsPath::join(dirPath, QLatin1String(byteOrderFileName));
    const QString layoutPath = WindowsPath::join(dirPath, QLatin1String(LayoutMarker::fileName));
    if (layout.type != Layout::Flat)
        return writeOwnFile(layoutPath, LayoutMarker::render(layout), error) && removeStaleMarker(byteOrderPath, error);
    if (!removeStaleMarker(layoutPath, error))
        return false;
    if (layout.byteOrder == ByteOrder::LittleEndian)
        return writeOwnFile(byteOrderPath, QByteArray(littleEndianMarker) + '\n', error);
    return removeStaleMarker(byteOrderPath, error);
}

// The layout the folder's markers name: temp.layout for the layouts that need one, else
// temp.endian for a flat little-endian archive, else the tool's own.
bool readMarkers(const QString &dirPath, FolderBounds &bounds, ArchiveLayout *layout, QString *error)
{
    for (const char *name : {LayoutMarker::fileName, byteOrderFileName}) {
        if (!bounds.holdsFile(WindowsPath::join(dirPath, QLatin1String(name)))) {
            *error = QStringLiteral("Cannot read %1: %2").arg(QLatin1String(name), FolderBounds::linkLeadsOutside());
            return false;
        }
    }
    QFile layoutFile(WindowsPath::join(dirPath, QLatin1String(LayoutMarker::fileName)));
    if (layoutFile.exists()) {
        QString reason = layoutFile.errorString();
        if (layoutFile.open(QIODevice::ReadOnly) && LayoutMarker::parse(layoutFile.readAll(), layout, &reason))
            return true;
        *error = QStringLiteral("Cannot read temp.layout: %1").arg(reason);
        return false;
    }
    switch (readByteOrderFile(dirPath)) {
    case ByteOrderMark::Absent:
        break;
    case ByteOrderMark::LittleEndian:
        layout->byteOrder = ByteOrder::LittleEndian;
        break;
    case ByteOrderMark::Unknown:
        *error = QStringLiteral("Unknown byte order in temp.endian");
        return false;
    }
    return true;
}

// Creating directories is the costly part of unpacking many small files; each directory is
// looked at once.
class DirectoryMaker
{
public:
    bool ensure(const QString &path, QString *cause)
    {
        if (m_known.contains(path))
            return true;
        if (!Directories::makePath(path, cause))
            return false;
        m_known.insert(path);
        return true;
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

    void refuse(qsizetype index, const QString &message) { m_problems[size_t(index)] = message; }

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

    bool skipped(qsizetype index) const { return !m_problems[size_t(index)].isEmpty(); }
    // Why the entry at index was skipped.
    QString problem(qsizetype index) const { return m_problems[size_t(index)]; }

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
        QString cause;
        const InPlaceCopy written = entry.source
            ? copyFileInPlace(target.path, *entry.source, entry.sourceOffset, entry.size(), &cause)
            : writeFileInPlace(target.path, entry.bytes(), m_archive, &cause);
        switch (written) {
        case InPlaceCopy::Written:
            break;
        case InPlaceCopy::Failed:
            m_problems[size_t(target.index)] = unwritableFileMessage(target.path, cause);
            break;
        case InPlaceCopy::SourceFailed:
            m_problems[size_t(target.index)] = unreadableFileMessage(entry.source->shownPath(), cause);
            break;
        case InPlaceCopy::IsSource:
            // Written, the archive would be gone, and with it the entries still to be read.
            m_problems[size_t(target.index)] = outputIsInputMessage(target.path);
            break;
        }
    }

    const QList<EntryFile> &m_entries;
    const FileIdentity m_archive;
    std::vector<QString> m_problems;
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
// file's name is a string of its own, free of the flat layouts' limits. Returns "" when every name
// is an entry, else the message of the first that is not, the entries ending before it; that
// message names the entry's file, as the folder is given, unless its name cannot be stored
// (*namesFolder false then).
QString listEntries(const QString &dir, const QStringList &names, bool sectioned, FolderBounds &bounds,
                    QList<ListedEntry> *entries, bool *namesFolder)
{
    *namesFolder = true;
    entries->reserve(names.size());
    QStringList paths;
    QString refusal;
    for (const QString &name : names) {
        if (!sectioned && !FlatFormat::canStoreName(name)) {
            refusal = FlatFormat::unstorableNameMessage(name);
            *namesFolder = false;
            break;
        }
        const QString relativePath = WindowsPath::entryRelativePath(name);
        const QString path = WindowsPath::joinAsTyped(dir, relativePath);
        // Never read a file outside the folder, whatever the order file says, nor one of the
        // folder's own as an entry.
        if (!WindowsPath::isSafeRelativePath(relativePath))
            refusal = QStringLiteral("Cannot open file: %1").arg(path);
        else if (isOwnFile(relativePath))
            refusal = unreadableFileMessage(path, ownFileCause());
        else if (!bounds.holdsFolder(WindowsPath::parentPath(WindowsPath::toSlashes(path))))
            refusal = unreadableFileMessage(path, FolderBounds::linkLeadsOutside());
        if (!refusal.isEmpty())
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
    return unreadableFileMessage(paths.at(index), FolderBounds::linkLeadsOutside());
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
    return QStringLiteral("Not an unpacked folder: %1 (an unpack did not finish; unpack it again)").arg(dir);
}

bool isUnfinishedUnpack(const QString &dir)
{
    return QFileInfo::exists(WindowsPath::join(WindowsPath::toSlashes(dir), QLatin1String(unpackingFileName)));
}

bool showsFolderAsGiven(const QString &shownPath, const QString &dir)
{
    if (!shownPath.startsWith(dir))
        return false;
    const bool endsInSeparator = dir.endsWith(u'/') || dir.endsWith(u'\\');
    return endsInSeparator || shownPath.size() == dir.size() || shownPath.at(dir.size()) == u'/'
        || shownPath.at(dir.size()) == u'\\';
}

Listing readListing(const QString &dir, QList<ListedEntry> *entries, ArchiveLayout *layout, QString *error,
                    bool *errorNamesFolder)
{
    bool namesFolder = false;
    if (!errorNamesFolder)
        errorNamesFolder = &namesFolder;
    auto fail = [error, errorNamesFolder](const QString &message, bool naming = false) {
        *error = message;
        *errorNamesFolder = naming;
        return Listing::Failed;
    };
    entries->clear();
    *layout = ArchiveLayout();
    const QString dirPath = WindowsPath::toSlashes(dir);
    if (dir.isEmpty() || !QFileInfo(dirPath).isDir())
        return fail(QStringLiteral("Directory not found: %1").arg(dir), true);
    if (isUnfinishedUnpack(dir))
        return fail(unfinishedUnpackMessage(dir), true);

    const bool hasArchiveFiles = containsArchiveFiles(dir);

    const QString orderPath = WindowsPath::join(dirPath, QLatin1String(orderFileName));
    FolderBounds bounds(dirPath);
    const bool orderPathNamesFolder = showsFolderAsGiven(orderPath, dir);
    if (!bounds.holdsFile(orderPath))
        return fail(ownFileNotOpened(orderPath, FolderBounds::linkLeadsOutside()), orderPathNamesFolder);
    InputFile orderFile;
    QByteArray order;
    if (!orderFile.open(orderPath) || !orderFile.readAll(&order))
        return fail(ownFileNotOpened(orderPath, orderFile.errorString()), orderPathNamesFolder);
    orderFile.close();
    if (!hasArchiveFiles)
        return fail(noArchiveFiles);

    *errorNamesFolder = false;
    if (!readMarkers(dirPath, bounds, layout, error))
        return Listing::Failed;
    const bool sectioned = layout->type == Layout::Sectioned;

    const QStringList names = parseOrderFile(order);
    if (names.isEmpty())
        return fail(noArchiveFiles);

    *error = listEntries(dir, names, sectioned, bounds, entries, errorNamesFolder);
    return error->isEmpty() ? Listing::Whole : Listing::EndsBeforeRefusedName;
}

namespace {

// Marks the folder as being unpacked, then writes its order file and markers. An order file that
// cannot be written leaves the folder as it was, so the mark goes again; once the order file is
// new, the folder is not whole until the unpack finishes.
bool beginUnpack(const QString &dirPath, const QList<EntryFile> &entries, const ArchiveLayout &layout,
                 QString *error)
{
    // Only that it exists counts, and a journalling file system keeps it before the files made
    // after it: it needs no sync of its own, which would wait for the disk to take every file
    // written before.
    const QString unpacking = WindowsPath::join(dirPath, QLatin1String(unpackingFileName));
    if (!FolderBounds(dirPath).holdsFile(unpacking)) {
        *error = ownFileNotOpened(unpacking, FolderBounds::linkLeadsOutside());
        return false;
    }
    QString cause;
    if (!writeFileInPlace(unpacking, QByteArrayLiteral("unpacking\n"), &cause)) {
        *error = ownFileNotWritten(unpacking, cause);
        return false;
    }
    // An edit stopped before this unpack must not be finished over its files.
    FolderJournal::discard(dirPath);
    QStringList names;
    names.reserve(entries.size());
    for (const EntryFile &entry : entries)
        names.append(entry.name);
    if (!writeOwnFile(WindowsPath::join(dirPath, QLatin1String(orderFileName)), orderFileContent(names), error)) {
        QFile::remove(unpacking);
        return false;
    }
    return writeMarkers(dirPath, layout, error);
}

// The last step of an unpack: every file is written, so the folder is whole. The entries' files
// are not synced first: a sync of them tripled the time of an unpack of 20,000 files, and a process
// that is killed leaves what it wrote with the system all the same.
bool finishUnpack(const QString &dirPath, QString *error)
{
    const QString unpacking = WindowsPath::join(dirPath, QLatin1String(unpackingFileName));
    QFile marker(unpacking);
    if (marker.remove())
        return true;
    *error = ownFileNotWritten(unpacking, marker.errorString());
    return false;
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
            problem(writer.problem(i));
            ++summary.skippedCount;
            continue;
        }
        ++summary.fileCount;
        summary.byteCount += entries.at(i).size();
    }
    return summary;
}

} // namespace

bool write(const QString &dir, const QList<EntryFile> &entries, const ArchiveLayout &layout,
           const std::function<void(const QString &message)> &problem, WriteSummary *summary, QString *error,
           const FileIdentity &archive)
{
    const QDir directory(WindowsPath::toSlashes(dir));
    QString directoryCause;
    if (!directory.exists() && !Directories::makePath(directory.path(), &directoryCause)) {
        *error = QStringLiteral("Cannot create output directory: %1 (%2)").arg(dir, directoryCause);
        return false;
    }
    const QString dirPath = directory.path();
    if (!beginUnpack(dirPath, entries, layout, error))
        return false;

    FolderBounds bounds(dirPath);
    const std::vector<char> linkedOutside = linksLeadingOutside(filesToWrite(entries, dirPath), bounds);
    DirectoryMaker directories;
    directories.ensure(dirPath, &directoryCause);
    EntryWriter writer(entries, archive);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString relativePath = WindowsPath::entryRelativePath(entries.at(i).name);
        const QString target = WindowsPath::join(dirPath, relativePath);
        if (relativePath.isEmpty()) {
            // The entry's path is the folder itself: written there, the system refuses it in its own
            // words, as it does an entry whose path meets any other folder.
            QString cause;
            if (!writeFileInPlace(target, entries.at(i).bytes(), &cause))
                writer.refuse(i, unwritableFileMessage(target, cause));
            continue;
        }
        if (!WindowsPath::isSafeRelativePath(relativePath)) {
            writer.refuse(i, unwritableFileMessage(target));
            continue;
        }
        const QString parent = WindowsPath::parentPath(target);
        // Checked before any folder on the way is made: one made through a link that leads
        // outside would lie outside.
        const bool ownFile = isOwnFile(relativePath);
        if (ownFile || !bounds.holdsFolder(parent) || linkedOutside[size_t(i)]) {
            writer.refuse(i, unwritableFileMessage(target, ownFile ? ownFileCause() : FolderBounds::linkLeadsOutside()));
            continue;
        }
        // A folder where an earlier entry's file goes must wait for that file, as one after the
        // other would: the files planned so far are written first.
        if (!directories.isKnown(parent) && writer.isPlannedFileOrBelow(parent, dirPath))
            writer.writePlanned();
        if (!directories.ensure(parent, &directoryCause)) {
            writer.refuse(i, QStringLiteral("Cannot create directory: %1 (%2)").arg(parent, directoryCause));
            continue;
        }
        writer.plan(i, target);
    }
    writer.writePlanned();
    if (ReadChange::anyChanged()) {
        *error = ReadChange::changedFileMessage();
        return false;
    }
    *summary = summarize(writer, entries, problem);
    if (!finishUnpack(dirPath, error))
        return false;
    summary->absolutePath = directory.absolutePath();
    return true;
}

} // namespace UnpackedFolder
