#include "archive/coalescedfile.h"

#include "archive/folder/languages.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/format/bytewriter.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/layoutdetection.h"
#include "archive/format/obfuscation.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/parallel.h"
#include "archive/io/readahead.h"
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
    m_errorString.clear();
    m_errorNamesFile = false;
    m_layout = ArchiveLayout();
    m_kindsKnown = true;
    m_usualKindsKnown = true;
    m_promisedEntryCount = 0;
    m_unreadByteCount = 0;
}

bool CoalescedFile::load(const QString &path, LoadUse use)
{
    clear();
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath))
        return failNamingFile(missingFileMessage(path));
#ifdef Q_OS_UNIX
    const bool keepOpen = true;
#else
    // A file held open on Windows could not be replaced by a save in place: only an archive that
    // is only read keeps its file, the others are read whole.
    const bool keepOpen = use == LoadUse::ReadOnly;
#endif
    // A regular file is opened once, whether its entries stay in it or it is read whole.
    QString cause;
    if (const std::shared_ptr<SourceFile> source = keepOpen ? SourceFile::open(filePath, path, &cause) : nullptr) {
        if (loadEntriesInPlace(source, path))
            return true;
        clear();
        // An archive that is only read is looked at where the system maps it, which costs less
        // than fresh memory for a copy; only a sectioned one keeps the mapping (see loadBuffer()).
        const QByteArray mapped = use == LoadUse::ReadOnly ? source->mappedBytes() : QByteArray();
        if (!mapped.isEmpty())
            return loadBuffer(mapped, path, source);
        QByteArray whole(qsizetype(source->size()), Qt::Uninitialized);
        if (!source->read(0, whole.data(), whole.size(), &cause))
            return failNamingFile(unreadableFileMessage(path, cause));
        // A read that raced a cut can come back whole, of bytes of no one version of the file.
        if (!source->hasSizeItWasOpenedAt())
            return failNamingFile(unreadableFileMessage(path, SourceFile::shorterCause()));
        return loadBuffer(std::move(whole), path);
    }
    InputFile file;
    QByteArray bytes;
    if (!file.open(filePath) || !file.readAll(&bytes))
        return failNamingFile(unreadableFileMessage(path, file.errorString()));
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
    QString error;
    if (!LayoutDetection::read(bytes, &reading, &error))
        return fail(error);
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

class CoalescedFile::Output
{
public:
    // shownPath names the file in messages; the file that is there now (a link's target) is
    // one that no file read may be.
    Output(OutputFile &file, const QString &shownPath)
        : m_file(&file), m_target(file.writesStandardOutput() ? FileIdentity() : FileIdentity::ofPath(shownPath)),
          m_shownPath(shownPath) {}
    explicit Output(const ByteSink &sink) : m_sink(&sink) {}

    // A file to be read that is the output itself fails: writing it would replace what is read.
    void refuseOutputIn(ReadAhead &reader) const
    {
        if (m_target.isKnown())
            reader.refuse(m_target, outputIsInputMessage(m_shownPath));
    }

    bool operator()(const char *data, qint64 size)
    {
        return written(m_file ? m_file->write(data, size) : (*m_sink)(data, size));
    }
    // The file keeps a large array until written instead of copying it.
    bool operator()(const QByteArray &bytes)
    {
        return written(m_file ? m_file->write(bytes) : (*m_sink)(bytes.constData(), bytes.size()));
    }
    /// True once a write to the output itself failed, rather than a read of what goes into it
    /// (which the writer's error says).
    bool failed() const { return m_failed; }
    // Bytes of the archive the entries were read from: copied from file to file into a file.
    bool copy(const SourceFile &source, qint64 offset, qint64 size, QString *error)
    {
        bool sourceFailed = false;
        QString cause;
        if (m_file) {
            if (m_file->copy(source, offset, size))
                return true;
            sourceFailed = m_file->sourceFailed();
            cause = m_file->errorString();
        } else {
            FileCopy::Failure failure;
            const ByteSink &sink = *m_sink;
            if (FileCopy::throughBuffer(source, offset, size, [&sink](const char *data, qint64 length, QString *) {
                    return sink(data, length);
                }, &failure)) {
                return true;
            }
            sourceFailed = failure.sourceFailed;
            cause = failure.cause;
        }
        if (sourceFailed)
            *error = unreadableFileMessage(source.shownPath(), cause);
        else
            m_failed = true;
        return false;
    }

private:
    bool written(bool done)
    {
        m_failed = m_failed || !done;
        return done;
    }

    OutputFile *m_file = nullptr;
    const ByteSink *m_sink = nullptr;
    FileIdentity m_target;
    QString m_shownPath;
    bool m_failed = false;
};

bool CoalescedFile::hasContentsToRead() const
{
    for (const CoalescedEntry &entry : m_entries) {
        if (entry.content.isInFile() || entry.content.isInSource())
            return true;
    }
    return false;
}

bool CoalescedFile::save(const QString &path)
{
    // A target written in place gets the bytes only once every file (and every range of the
    // archive copied) was read.
    OutputFile file(path, hasContentsToRead() ? OutputFile::InPlaceWrites::AtCommit : OutputFile::InPlaceWrites::Immediate);
    return saveTo(file, path);
}

bool CoalescedFile::saveToStandardOutput()
{
    OutputFile file(OutputFile::StandardOutput(),
                    hasContentsToRead() ? OutputFile::InPlaceWrites::AtCommit : OutputFile::InPlaceWrites::Immediate);
    return saveTo(file, QStringLiteral("-"));
}

bool CoalescedFile::saveTo(OutputFile &file, const QString &path)
{
    // What the entries in memory cannot give is refused before the output is touched.
    QList<SectionedFile> files;
    QString error;
    if (!prepareWrite(&files, &error))
        return fail(error);
    if (!file.open())
        return fail(file.failureMessage(path));
    Output output(file, path);
    if (!writeLayout(files, output, &error))
        return fail(output.failed() ? file.failureMessage(path) : error);
    if (!file.commit())
        return fail(file.failureMessage(path));
    return true;
}

bool CoalescedFile::writeToMemory(QByteArray *bytes)
{
    bytes->clear();
    const ByteSink append = [bytes](const char *data, qint64 size) {
        bytes->append(data, qsizetype(size));
        return true;
    };
    QList<SectionedFile> files;
    QString error;
    Output output(append);
    if (!prepareWrite(&files, &error) || !writeLayout(files, output, &error)) {
        bytes->clear();
        return fail(error);
    }
    return true;
}

// Checks what can be checked without the files: names, the sizes of contents in memory, and
// the texts in memory of a sectioned archive (read from a folder), parsed into *files (one per
// entry; the others stay empty).
bool CoalescedFile::prepareWrite(QList<SectionedFile> *files, QString *error) const
{
    if (m_layout.type != Layout::Sectioned) {
        if (!FlatFormat::checkEntryCount(m_entries.size(), error))
            return false;
        for (const CoalescedEntry &entry : m_entries) {
            if (!FlatFormat::checkEntry(entry.name, qMax(entry.content.size(), qint64(0)), error))
                return false;
        }
        return true;
    }
    files->resize(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const EntryContent &content = m_entries.at(i).content;
        if (content.isInFile() || content.isSectioned())
            continue;
        if (!IniText::parseFile(content.bytes(), m_entries.at(i).name, m_entries.at(i).name, &(*files)[i], error))
            return false;
    }
    return true;
}

bool CoalescedFile::writeLayout(const QList<SectionedFile> &files, Output &sink, QString *error)
{
    if (m_layout.type == Layout::Sectioned)
        return writeSectioned(files, sink, error);
    return writeFlat(sink, error);
}

// The contents of entries that lie in files, read ahead in archive order once start() is called.
struct CoalescedFile::FileContents
{
    explicit FileContents(const QList<CoalescedEntry> &entries)
    {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const EntryContent &content = entries.at(i).content;
            if (content.isInFile()) {
                sources.push_back({WindowsPath::toSlashes(content.filePath()), content.filePath()});
                entryIndexes.push_back(i);
            }
        }
    }

    void start(const Output &sink, ReadAhead::Transform transform = nullptr, bool handOverLargeFiles = false)
    {
        if (sources.empty())
            return;
        reader = std::make_unique<ReadAhead>(std::move(sources), std::move(transform));
        if (handOverLargeFiles)
            reader->handOverLargeFiles();
        sink.refuseOutputIn(*reader);
    }

    std::vector<ReadAhead::Source> sources;
    // The entry of each source.
    std::vector<qsizetype> entryIndexes;
    std::unique_ptr<ReadAhead> reader;
};

// Unchanged entries that lie one after the other in the archive they were read from, exactly as
// they are written, are copied as one run.
struct CoalescedFile::StoredRun
{
    const SourceFile *source = nullptr;
    qint64 offset = 0;
    qint64 size = 0;

    bool flush(Output &sink, QString *error)
    {
        const StoredRun pending = *this;
        *this = StoredRun();
        return pending.size == 0 || sink.copy(*pending.source, pending.offset, pending.size, error);
    }
};

bool CoalescedFile::writeFlat(Output &sink, QString *error)
{
    const bool obfuscated = m_layout.type == Layout::Obfuscated;
    const ByteOrder order = obfuscated ? ByteOrder::LittleEndian : m_layout.byteOrder;
    Obfuscation::KeyStream scrambler(obfuscated ? m_layout.key : QByteArray());
    FileContents contents(m_entries);
    // Large files go from file to file; scrambled ones must pass through the process.
    contents.start(sink, nullptr, !obfuscated);
    static const char terminator = 0;
    const QByteArray count = FlatFormat::countField(m_entries.size(), order);
    if (!sink(count.constData(), count.size()))
        return false;
    StoredRun run;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const CoalescedEntry &entry = m_entries.at(i);
        if (entry.content.isInSource() && !obfuscated) {
            if (!writeFlatFromSource(entry, order, sink, &run, error))
                return false;
            continue;
        }
        if (!run.flush(sink, error))
            return false;
        if (entry.content.isInFile()) {
            if (!writeFlatFromFile(i, order, scrambler, contents, sink, error))
                return false;
            continue;
        }
        QString storedName = entry.name;
        scrambler.apply(&storedName);
        QByteArray bytes = entry.content.bytes();
        if (obfuscated)
            scrambler.apply(bytes.data(), bytes.size());
        const QByteArray header = FlatFormat::entryHeader(storedName, bytes.size(), order);
        if (!sink(header.constData(), header.size()) || !sink(bytes.constData(), bytes.size()) || !sink(&terminator, 1))
            return false;
    }
    return run.flush(sink, error);
}

// An entry of the archive it was read from (not obfuscated): copied with its headers, in a run
// with those before it, when they are stored as they are written; else its content alone.
bool CoalescedFile::writeFlatFromSource(const CoalescedEntry &entry, ByteOrder order, Output &sink, StoredRun *run,
                                        QString *error)
{
    const EntryContent &content = entry.content;
    const StoredEntry &stored = content.storedEntry();
    if (stored.offset >= 0 && stored.order == order && stored.name == entry.name) {
        const qint64 storedSize = content.sourceOffset() + content.size() + 1 - stored.offset;
        if (run->size > 0 && run->source == content.source() && run->offset + run->size == stored.offset) {
            run->size += storedSize;
            return true;
        }
        if (!run->flush(sink, error))
            return false;
        *run = {content.source(), stored.offset, storedSize};
        return true;
    }
    static const char terminator = 0;
    const QByteArray header = FlatFormat::entryHeader(entry.name, content.size(), order);
    return run->flush(sink, error) && sink(header.constData(), header.size())
        && sink.copy(*content.source(), content.sourceOffset(), content.size(), error) && sink(&terminator, 1);
}

// The entry at index, whose content lies in a file of a folder: read now, and scrambled on the
// way for an obfuscated archive (which scrambler is then keyed for).
bool CoalescedFile::writeFlatFromFile(qsizetype index, ByteOrder order, Obfuscation::KeyStream &scrambler,
                                      FileContents &contents, Output &sink, QString *error)
{
    const CoalescedEntry &entry = m_entries.at(index);
    qint64 size = 0;
    if (!contents.reader->nextFile(&size)) {
        *error = contents.reader->errorString();
        return false;
    }
    if (!FlatFormat::checkEntry(entry.name, size, error))
        return false;
    QString storedName = entry.name;
    scrambler.apply(&storedName);
    const QByteArray header = FlatFormat::entryHeader(storedName, size, order);
    if (!sink(header.constData(), header.size()))
        return false;
    const std::shared_ptr<SourceFile> openFile = contents.reader->takeOpenFile();
    if (openFile && !sink.copy(*openFile, 0, size, error))
        return false;
    QByteArray *chunk = nullptr;
    for (; !openFile;) {
        if (!contents.reader->nextChunk(&chunk)) {
            *error = contents.reader->errorString();
            return false;
        }
        if (!chunk)
            break;
        scrambler.apply(chunk->data(), chunk->size());
        if (!sink(*chunk))
            return false;
    }
    static const char terminator = 0;
    if (!sink(&terminator, 1))
        return false;
    m_entries[index].content = EntryContent::inFile(entry.content.filePath(), size);
    return true;
}

bool CoalescedFile::writeSectioned(const QList<SectionedFile> &files, Output &sink, QString *error)
{
    const ByteOrder order = m_layout.byteOrder;
    const std::vector<StringKinds> kinds = SectionedFormat::kindsPerFile(m_layout.kinds, m_entries.size());
    FileContents contents(m_entries);
    // Each text is parsed once, on a reading thread, straight into the bytes it is stored as.
    const QList<CoalescedEntry> entries = m_entries;
    const std::vector<qsizetype> entryIndexes = contents.entryIndexes;
    contents.start(sink, [entries, entryIndexes, &kinds, order](qsizetype source, QByteArray *bytes, QString *problem) {
        const CoalescedEntry &entry = entries.at(entryIndexes[size_t(source)]);
        const StringKinds &fileKinds = kinds[size_t(entryIndexes[size_t(source)])];
        QByteArray stored;
        LineError parseError;
        bool storable = true;
        if (!IniText::parseToStored(*bytes, entry.name, fileKinds, order, &stored, &parseError, &storable)) {
            *problem = parseError.messageFor(entry.content.filePath());
            return false;
        }
        if (storable) {
            *bytes = std::move(stored);
            return true;
        }
        // What cannot be stored is said as the writer of its structure says it.
        SectionedFile file;
        return IniText::parseFile(*bytes, entry.name, entry.content.filePath(), &file, problem)
            && SectionedFormat::writeFileWithKinds(std::move(file), fileKinds, order, bytes, problem);
    });
    QByteArray bytes;
    if (!SectionedFormat::countField(m_entries.size(), order, &bytes, error) || !sink(bytes.constData(), bytes.size()))
        return false;
    // Files no change touched, as they were read: their bytes as they are, in one piece where
    // they follow one another, handed over without a copy.
    QByteArrayView run;
    const auto flushRun = [&run, &sink] {
        const QByteArrayView pending = std::exchange(run, QByteArrayView());
        return pending.isEmpty() || sink(QByteArray::fromRawData(pending.data(), pending.size()));
    };
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const CoalescedEntry &entry = m_entries.at(i);
        const QByteArray stored = entry.content.storedFile(order);
        if (!stored.isEmpty() && !run.isEmpty() && run.data() + run.size() == stored.constData()) {
            run = QByteArrayView(run.data(), run.size() + stored.size());
            continue;
        }
        if (!flushRun())
            return false;
        if (!stored.isEmpty()) {
            run = stored;
            continue;
        }
        if (const SectionedFile *file = entry.content.sectionedFile()) {
            if (!SectionedFormat::writeFileNamed(*file, entry.name, order, &bytes, error) || !sink(bytes.constData(), bytes.size()))
                return false;
            continue;
        }
        if (!entry.content.isInFile()) {
            if (!SectionedFormat::writeFileWithKinds(files.at(i), kinds[size_t(i)], order, &bytes, error) || !sink(bytes.constData(), bytes.size()))
                return false;
            continue;
        }
        qint64 size = 0;
        qint64 fileSize = 0;
        QByteArray *text = nullptr;
        if (!contents.reader->nextFile(&size, &fileSize) || !contents.reader->nextChunk(&text)) {
            *error = contents.reader->errorString();
            return false;
        }
        if (text && !sink(text->constData(), text->size()))
            return false;
        m_entries[i].content = EntryContent::inFile(entry.content.filePath(), fileSize);
    }
    return flushRun();
}

// Reads the files of the first count entries in order, all of them when they hold no problem:
// into the entries when keepContents says so, else only to find the first problem.
bool CoalescedFile::readFolderFiles(qsizetype count, bool keepContents)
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
        check = [entries](qsizetype index, QByteArray *bytes, QString *problem) {
            SectionedFile file;
            return IniText::parseFile(*bytes, entries.at(index).name, entries.at(index).content.filePath(), &file, problem);
        };
    }
    ReadAhead reader(std::move(sources), check);
    QByteArray *chunk = nullptr;
    for (qsizetype i = 0; i < count; ++i) {
        qint64 size = 0;
        if (!reader.nextFile(&size))
            return fail(reader.errorString());
        QByteArray bytes;
        if (keepContents)
            bytes.reserve(qsizetype(size));
        for (;;) {
            if (!reader.nextChunk(&chunk))
                return fail(reader.errorString());
            if (!chunk)
                break;
            if (keepContents)
                bytes += *chunk;
        }
        if (keepContents)
            m_entries[i].content = EntryContent(std::move(bytes));
    }
    return true;
}

bool CoalescedFile::loadFromDirectory(const QString &dir, FolderContents contents)
{
    clear();
    QString error;
    const bool read = contents == FolderContents::Read;
    // A refused name counts only after every file listed before it.
    bool namesFolder = false;
    const UnpackedFolder::Listing listing = UnpackedFolder::readListing(dir, &m_entries, &m_layout, &error, &namesFolder);
    bool listed = listing == UnpackedFolder::Listing::Whole;
    if (listing != UnpackedFolder::Listing::Failed && (read || !listed) && !readFolderFiles(m_entries.size(), read)) {
        // Of an entry's file, named as the folder is given.
        error = m_errorString;
        namesFolder = true;
        listed = false;
    }
    if (!listed) {
        m_entries.clear();
        m_layout = ArchiveLayout();
        return namesFolder ? failNamingFile(error) : fail(error);
    }
    return true;
}

bool CoalescedFile::saveToDirectory(const QString &dir, const std::function<void(const QString &message)> &problem,
                                    DirectorySummary *summary)
{
    DirectorySummary written;
    QString error;
    if (!UnpackedFolder::write(dir, m_entries, layout(), problem, &written, &error, FileIdentity::ofPath(m_filePath)))
        return fail(error);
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
    QString cause;
    if (!OutputFile::writeAll(path, entry.content.bytes(), &cause))
        return fail(OutputFile::namesStandardOutput(path) ? unwritableStandardOutputMessage(cause) : unwritableFileMessage(path, cause));
    return true;
}

bool CoalescedFile::saveEntryToStandardOutput(const CoalescedEntry &entry)
{
    if (entry.content.isInSource()) {
        OutputFile file(OutputFile::StandardOutput(), OutputFile::InPlaceWrites::AtCommit);
        return copyEntry(entry.content, file, QStringLiteral("-"));
    }
    QString cause;
    if (!OutputFile::writeToStandardOutput(entry.content.bytes(), &cause))
        return fail(unwritableStandardOutputMessage(cause));
    return true;
}

bool CoalescedFile::copyEntry(const EntryContent &content, OutputFile &file, const QString &shownPath)
{
    if (file.open() && file.copy(*content.source(), content.sourceOffset(), content.size()) && file.commit())
        return true;
    if (file.sourceFailed())
        return fail(unreadableFileMessage(content.source()->shownPath(), file.errorString()));
    return fail(file.writesStandardOutput() ? unwritableStandardOutputMessage(file.errorString())
                                            : unwritableFileMessage(shownPath, file.errorString()));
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
    QString cause;
    if (content.source()->read(content.sourceOffset(), bytes->data(), content.size(), &cause))
        return true;
    bytes->clear();
    return fail(unreadableFileMessage(content.source()->shownPath(), cause));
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
    QString error;
    return structureOf(index, file, &error) || fail(error);
}

bool CoalescedFile::structureOf(int index, SectionedFile *file, QString *error) const
{
    const CoalescedEntry &entry = m_entries.at(index);
    if (const SectionedFile *held = entry.content.sectionedFile()) {
        *file = *held;
        return true;
    }
    if (!IniText::parseFile(entry.content.bytes(), entry.name, entry.name, file, error))
        return false;
    QList<SectionedFile> alone{std::move(*file)};
    SectionedFormat::applyKinds(SectionedFormat::kindsPerFile(m_layout.kinds, m_entries.size())[size_t(index)], &alone);
    *file = std::move(alone.first());
    return true;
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
        QString error;
        for (int i = 0; i < entryCount(); ++i) {
            const QByteArray stored = m_entries.at(i).content.storedFile(m_layout.byteOrder);
            if (!stored.isEmpty())
                SectionedFormat::countStoredKinds(stored, m_layout.byteOrder, &counts);
            else if (structureOf(i, &files[i], &error))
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
