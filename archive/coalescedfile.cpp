#include "archive/coalescedfile.h"

#include "archive/folder/languages.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/parsefailure.h"
#include "archive/format/layoutdetection.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"
#include "archive/io/filefailure.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/parallel.h"
#include "archive/io/readahead.h"
#include "archive/io/readchange.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <QFileInfo>

#include <memory>
#include <utility>
#include <vector>

void CoalescedFile::clear()
{
    m_entries.clear();
    m_filePath.clear();
    m_failure = Failure();
    m_namedPath.clear();
    m_layout = ArchiveLayout();
    m_kindsKnown = true;
    m_usualKindsKnown = true;
    m_promisedEntryCount = 0;
    m_unreadByteCount = 0;
}

QString CoalescedFile::wording(const Failure &failure)
{
    if (failure.what() == ParseFailure::cannotParse())
        return ParseFailure::message(failure);
    if (FileFailure::isMadeHere(failure))
        return FileFailure::wording(failure);
    if (UnpackedFolder::isMarkerFailure(failure))
        return UnpackedFolder::markerWording(failure);
    return failure.message();
}

bool CoalescedFile::load(const QString &path, LoadUse use)
{
    clear();
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath))
        return fail(FileFailure::missing(path), path);
#ifdef Q_OS_UNIX
    const bool keepOpen = true;
#else
    // A file held open on Windows could not be replaced by a save in place: only an archive that
    // is only read keeps its file, the others are read whole.
    const bool keepOpen = use == LoadUse::ReadOnly;
#endif
    // A regular file is opened once, whether its entries stay in it or it is read whole.
    std::shared_ptr<SourceFile> source;
    if (keepOpen && !SourceFile::open(filePath, path, &source))
        return loadFromSource(source, path, use);
    return loadThroughInput(filePath, path);
}

// The routes of a regular file held open: its entries left in it, its mapping, or a copy.
bool CoalescedFile::loadFromSource(const std::shared_ptr<SourceFile> &source, const QString &path, LoadUse use)
{
    if (loadEntriesInPlace(source, path))
        return true;
    clear();
    // An archive that is only read is looked at where the system maps it, which costs less
    // than fresh memory for a copy; only a sectioned one keeps the mapping (see loadBuffer()).
    const QByteArray mapped = use == LoadUse::ReadOnly ? source->mappedBytes() : QByteArray();
    if (!mapped.isEmpty())
        return loadBuffer(mapped, path, source);
    QByteArray whole(qsizetype(source->size()), Qt::Uninitialized);
    if (const Failure failure = source->read(0, whole.data(), whole.size()))
        return fail(failure, path);
    // A read that raced a cut can come back whole, of bytes of no one version of the file.
    if (!source->hasSizeItWasOpenedAt())
        return fail(ReadChange::changedFile(path), path);
    return loadBuffer(std::move(whole), path);
}

// A file not held open (not a regular file, or on Windows one that may be saved): read whole.
bool CoalescedFile::loadThroughInput(const QString &filePath, const QString &path)
{
    InputFile file;
    QByteArray bytes;
    if (!file.open(filePath) || !file.readAll(&bytes))
        return fail(unreadableFile(path, file), path);
    file.close();
    return loadBuffer(std::move(bytes), path);
}

// A large archive costs, read whole, the time of fresh memory for all of it and that memory; the
// entries' headers are a tiny part of it. The files that the full reader takes at once for the
// tool's own (every promised big-endian entry, up to the end) or for the PC games' flat
// little-endian layout (every promised entry strict, nothing after them, names that begin with
// "..\" as they are) are read from their headers alone, and their entries' contents stay in the
// file, to be copied from it. Any other (another layout, damage, padding) is left to the full
// reader, so both always say the same. (On Windows only an archive that is only read is kept in
// its file: see load().)
bool CoalescedFile::loadEntriesInPlace(const std::shared_ptr<SourceFile> &source, const QString &path)
{
    if (source->size() <= 4)
        return false;
    const qint64 size = source->size();
    FileWindow window(*source);
    const auto read = [&window](qint64 offset, qint64 length) { return window.read(offset, length); };
    FlatFormat::Reading reading;
    const auto readsWhole = [&reading, size] {
        return !reading.headers.isEmpty() && reading.headers.size() == reading.promisedEntries() && reading.end == size;
    };
    ByteOrder order = ByteOrder::BigEndian;
    if (!FlatFormat::scan(size, read, order, &reading))
        return false;
    if (!readsWhole()) {
        order = ByteOrder::LittleEndian;
        if (!FlatFormat::scan(size, read, order, &reading) || !readsWhole() || reading.stringCount % 2 != 0)
            return false;
        // Whether it is the obfuscated layout the full reader tells.
        for (const FlatFormat::EntryHeader &header : std::as_const(reading.headers)) {
            if (!header.name.startsWith(QLatin1String("..\\")))
                return false;
        }
    }
    m_entries.reserve(reading.headers.size());
    for (const FlatFormat::EntryHeader &header : std::as_const(reading.headers)) {
        StoredEntry stored;
        if (header.terminated) {
            // The name's length, the name and its terminator, the content's length.
            stored.offset = header.contentOffset - 4 - (header.name.size() + 1) - 4;
            stored.name = header.name;
            stored.order = order;
        }
        m_entries.append({header.name, EntryContent::inSource(source, header.contentOffset, header.contentSize, stored)});
    }
    m_layout = ArchiveLayout();
    m_layout.byteOrder = order;
    m_promisedEntryCount = reading.promisedEntries();
    m_unreadByteCount = 0;
    m_filePath = path;
    return true;
}

bool CoalescedFile::loadFromData(const QByteArray &bytes, const QString &path)
{
    // The caller keeps its bytes (they may even be raw data it owns); the archive owns a copy.
    return loadBuffer(QByteArray(bytes.constData(), bytes.size()), path);
}

bool CoalescedFile::loadBuffer(QByteArray bytes, const QString &path, std::shared_ptr<const SourceFile> mapped)
{
    clear();
    ArchiveReading reading;
    if (const Failure failure = LayoutDetection::read(bytes, &reading))
        return fail(failure);
    m_entries.reserve(reading.entries.size() + reading.storedFiles.size());
    // Flat contents view the buffer and keep it alive; obfuscated ones are copies of their own. A
    // mapping is kept alive only by sectioned files: flat contents view a copy of it instead.
    const bool flat = reading.layout.type == Layout::Flat;
    const QByteArray buffer = !flat ? QByteArray() : mapped ? QByteArray(bytes.constData(), bytes.size()) : bytes;
    for (FlatFormat::FlatEntry &entry : reading.entries) {
        if (flat && mapped && !entry.content.isEmpty()) {
            const qsizetype offset = entry.content.constData() - bytes.constData();
            entry.content = QByteArray::fromRawData(buffer.constData() + offset, entry.content.size());
        }
        m_entries.append({std::move(entry.name), EntryContent(std::move(entry.content), buffer)});
    }
    for (qsizetype i = 0; i < reading.storedFiles.size(); ++i) {
        m_entries.append({reading.fileNames.at(i).text,
                          EntryContent::storedSectioned(reading.storedFiles.at(i), reading.layout.byteOrder, bytes, mapped)});
    }
    // The exceptions among the kinds are found when they are first needed.
    m_kindsKnown = reading.layout.type != Layout::Sectioned;
    m_layout = std::move(reading.layout);
    m_promisedEntryCount = reading.promisedEntryCount;
    m_unreadByteCount = reading.unreadByteCount;
    m_filePath = path;
    return true;
}

// Reads the files of the first count entries in order, all of them when they hold no problem:
// into the entries when keepContents says so, else only to find the first problem.
Failure CoalescedFile::readFolderFiles(qsizetype count, bool keepContents)
{
    std::vector<ReadAhead::Source> sources;
    sources.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const QString &path = m_entries.at(i).content.filePath();
        sources.push_back({WindowsPath::toSlashes(path), path});
    }
    ReadAhead::Transform check;
    if (m_layout.type == Layout::Sectioned) {
        const QList<CoalescedEntry> entries = m_entries;
        check = [entries](qsizetype index, QByteArray *bytes) {
            SectionedFile file;
            return IniText::parseFile(*bytes, entries.at(index).name, entries.at(index).content.filePath(), &file);
        };
    }
    ReadAhead reader(std::move(sources), check);
    QByteArray *chunk = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        qint64 size = 0;
        if (!reader.nextFile(&size))
            return reader.failure();
        QByteArray bytes;
        if (keepContents)
            bytes.reserve(qsizetype(size));
        for (;;) {
            if (!reader.nextChunk(&chunk))
                return reader.failure();
            if (!chunk)
                break;
            if (keepContents)
                bytes += *chunk;
        }
        if (keepContents)
            m_entries[i].content = EntryContent(std::move(bytes));
    }
    return Failure();
}

bool CoalescedFile::loadFromDirectory(const QString &dir, FolderContents contents)
{
    clear();
    const bool read = contents == FolderContents::Read;
    // A refused name counts only after every file listed before it.
    QList<UnpackedFolder::ListedEntry> files;
    const UnpackedFolder::Listing listing = UnpackedFolder::readListing(dir, &files, &m_layout);
    m_entries.reserve(files.size());
    for (UnpackedFolder::ListedEntry &entry : files)
        m_entries.append({std::move(entry.name), EntryContent::inFile(entry.path)});
    Failure error = listing.failure;
    bool namesFolder = UnpackedFolder::showsFolderAsGiven(listing.failure.path(), dir);
    bool listed = !listing.failure;
    if ((listed || listing.endsBeforeRefusedName) && (read || !listed)) {
        if (const Failure failure = readFolderFiles(m_entries.size(), read)) {
            // Of an entry's file, named as the folder is given.
            error = failure;
            namesFolder = true;
            listed = false;
        }
    }
    if (!listed) {
        m_entries.clear();
        m_layout = ArchiveLayout();
        return fail(error, namesFolder ? dir : QString());
    }
    return true;
}

bool CoalescedFile::saveToDirectory(const QString &dir, const std::function<void(const QString &message)> &problem,
                                    DirectorySummary *summary)
{
    // The entries stay as they are while the folder's writer looks at them.
    QList<UnpackedFolder::EntryFile> files;
    files.reserve(m_entries.size());
    for (const CoalescedEntry &entry : std::as_const(m_entries)) {
        const EntryContent *content = &entry.content;
        files.append({entry.name, content->source(), content->sourceOffset(), content->knownSize(),
                      [content] { return content->size(); }, [content] { return content->bytes(); }});
    }
    DirectorySummary written;
    if (const Failure failure = UnpackedFolder::write(dir, files, layout(), problem, &written, FileIdentity::ofPath(m_filePath)))
        return fail(failure);
    *summary = written;
    return true;
}

bool CoalescedFile::saveEntry(const CoalescedEntry &entry, const QString &path)
{
    // A target written in place gets the bytes only once they were all read from the archive.
    if (entry.content.isInSource()) {
        OutputFile file(path, OutputFile::InPlaceWrites::AtCommit);
        return copyEntry(entry.content, file, path);
    }
    if (const Failure failure = OutputFile::writeAll(path, entry.content.bytes()))
        return fail(OutputFile::namesStandardOutput(path) ? FileFailure::unwritableStandardOutput(failure.cause())
                    : FileFailure::isChange(failure)      ? failure
                                                          : FileFailure::unwritable(path, failure.cause()));
    return true;
}

bool CoalescedFile::saveEntryToStandardOutput(const CoalescedEntry &entry)
{
    if (entry.content.isInSource()) {
        OutputFile file(OutputFile::StandardOutput(), OutputFile::InPlaceWrites::AtCommit);
        return copyEntry(entry.content, file, QStringLiteral("-"));
    }
    if (const Failure failure = OutputFile::writeToStandardOutput(entry.content.bytes()))
        return fail(FileFailure::unwritableStandardOutput(failure.cause()));
    return true;
}

bool CoalescedFile::copyEntry(const EntryContent &content, OutputFile &file, const QString &shownPath)
{
    if (file.open() && file.copy(*content.source(), content.sourceOffset(), content.size()) && file.commit())
        return true;
    return fail(file.sourceFailed() ? file.sourceFailure() : file.fileFailure(shownPath));
}

bool CoalescedFile::entryBytes(int index, QByteArray *bytes)
{
    const EntryContent &content = m_entries.at(index).content;
    if (!content.isInSource()) {
        *bytes = content.bytes();
        return true;
    }
    *bytes = content.source()->bytes(content.sourceOffset(), content.size());
    if (bytes->size() == content.size())
        return true;
    // Read again, for the reason it cannot be.
    *bytes = QByteArray(qsizetype(content.size()), Qt::Uninitialized);
    const Failure failure = content.source()->read(content.sourceOffset(), bytes->data(), content.size());
    if (!failure)
        return true;
    bytes->clear();
    return fail(failure);
}

bool CoalescedFile::isStandardOutput(const QString &path)
{
    return OutputFile::namesStandardOutput(path);
}

void CoalescedFile::setEntryContent(int index, EntryContent content)
{
    m_entries[index].content = std::move(content);
}

void CoalescedFile::removeEntry(int index)
{
    m_entries.removeAt(index);
}

void CoalescedFile::appendEntry(CoalescedEntry entry)
{
    m_entries.append(std::move(entry));
}

bool CoalescedFile::sectionedFile(int index, SectionedFile *file)
{
    const Failure failure = structureOf(index, file);
    return !failure || fail(failure);
}

Failure CoalescedFile::structureOf(int index, SectionedFile *file) const
{
    const CoalescedEntry &entry = m_entries.at(index);
    if (const SectionedFile *held = entry.content.sectionedFile()) {
        *file = *held;
        return Failure();
    }
    if (const Failure failure = IniText::parseFile(entry.content.bytes(), entry.name, entry.name, file))
        return failure;
    QList<SectionedFile> alone{std::move(*file)};
    SectionedFormat::applyKinds(SectionedFormat::kindsPerFile(m_layout.kinds, m_entries.size())[size_t(index)], &alone);
    *file = std::move(alone.first());
    return Failure();
}

void CoalescedFile::applySectionedKinds()
{
    QList<SectionedFile> files;
    files.reserve(m_entries.size());
    for (const CoalescedEntry &entry : std::as_const(m_entries)) {
        const SectionedFile *file = entry.content.sectionedFile();
        files.append(file ? *file : SectionedFile());
    }
    SectionedFormat::applyKinds(m_layout.kinds, &files);
    m_layout.kinds = SectionedFormat::collectKinds(files);
    m_kindsKnown = true;
    m_usualKindsKnown = true;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).content.isSectioned())
            m_entries[i].content = EntryContent::sectioned(std::move(files[i]));
    }
}

void CoalescedFile::sectionedFilesChanged()
{
    m_kindsKnown = false;
    m_usualKindsKnown = false;
}

ArchiveLayout CoalescedFile::layout() const
{
    if (!m_kindsKnown) {
        // A file held as its stored bytes is looked at there, its structure not made: the
        // structures of a large archive's files would not fit in memory together. A text that
        // cannot be parsed counts as a file of no strings: it cannot be saved anyway.
        QList<SectionedFile> files(m_entries.size());
        KindCounts counts;
        for (int i = 0; i < entryCount(); ++i) {
            const QByteArray stored = m_entries.at(i).content.storedFile(m_layout.byteOrder);
            if (!stored.isEmpty())
                SectionedFormat::countStoredKinds(stored, m_layout.byteOrder, &counts);
            else if (!structureOf(i, &files[i]))
                SectionedFormat::countKinds(files.at(i), &counts);
        }
        StringKinds kinds = SectionedFormat::usualKinds(counts);
        for (int i = 0; i < entryCount(); ++i) {
            const QByteArray stored = m_entries.at(i).content.storedFile(m_layout.byteOrder);
            if (!stored.isEmpty())
                SectionedFormat::collectStoredExceptions(stored, m_layout.byteOrder, i, kinds, &kinds.exceptions);
            else
                SectionedFormat::collectExceptions(files.at(i), i, kinds, &kinds.exceptions);
        }
        m_layout.kinds = kinds;
        m_kindsKnown = true;
        m_usualKindsKnown = true;
    }
    return m_layout;
}

StringKinds CoalescedFile::usualStringKinds() const
{
    if (!m_usualKindsKnown && !m_kindsKnown) {
        KindCounts counts;
        for (const CoalescedEntry &entry : m_entries) {
            const QByteArray stored = entry.content.storedFile(m_layout.byteOrder);
            if (!stored.isEmpty())
                SectionedFormat::countStoredKinds(stored, m_layout.byteOrder, &counts);
            else if (const SectionedFile *file = entry.content.sectionedFile())
                SectionedFormat::countKinds(*file, &counts);
        }
        const StringKinds usual = SectionedFormat::usualKinds(counts);
        m_layout.kinds.usual = usual.usual;
        m_layout.kinds.usualEmpty = usual.usualEmpty;
        m_usualKindsKnown = true;
    }
    StringKinds kinds = m_layout.kinds;
    kinds.exceptions.clear();
    return kinds;
}

qint64 CoalescedFile::totalSize() const
{
    // The text sizes of a sectioned archive's files are counted on a few threads, each file's on
    // one: counting takes a pass over every string, and nothing else of them is shared.
    if (m_layout.type == Layout::Sectioned) {
        forEachInParallel(m_entries.size(), 4, [this](qsizetype index) { m_entries.at(index).content.size(); }, 8);
    }
    qint64 total = 0;
    for (const CoalescedEntry &entry : m_entries)
        total += qMax(entry.content.size(), qint64(0));
    return total;
}

const CoalescedEntry *CoalescedFile::entryAt(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return &m_entries.at(index);
}

QString CoalescedFile::detectExtension() const
{
    for (const CoalescedEntry &entry : m_entries) {
        const QString upper = entry.name.toUpper();
        for (const char *suffix : localizationSuffixes) {
            if (WindowsPath::containsFolder(upper, QString::fromLatin1(suffix).toUpper()))
                return QString::fromLatin1(suffix);
        }
        const QString suffix = WindowsPath::suffix(entry.name).toLower();
        if (!suffix.isEmpty() && suffix != QLatin1String("ini"))
            return suffix;
    }
    return QStringLiteral("ini");
}
