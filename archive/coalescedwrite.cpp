// The writing of an archive in its layout: what each entry gives (its bytes in memory, a file
// read ahead, or a range of the archive it was read from, copied as it is stored) and in what
// order; the bytes of each layout are its format's.
#include "archive/coalescedfile.h"

#include "archive/format/bytewriter.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/obfuscation.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"
#include "archive/io/fileidentity.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/readahead.h"
#include "archive/io/sourcefile.h"
#include "archive/io/windowspath.h"

#include <memory>
#include <utility>
#include <vector>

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
        if (const Failure failure = FlatFormat::checkEntryCount(m_entries.size())) {
            *error = failure.message();
            return false;
        }
        for (const CoalescedEntry &entry : m_entries) {
            if (const Failure failure = FlatFormat::checkEntry(entry.name, qMax(entry.content.size(), qint64(0)))) {
                *error = failure.message();
                return false;
            }
        }
        return true;
    }
    files->resize(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const EntryContent &content = m_entries.at(i).content;
        if (content.isInFile() || content.isSectioned())
            continue;
        if (const Failure failure = IniText::parseFile(content.bytes(), m_entries.at(i).name, m_entries.at(i).name, &(*files)[i])) {
            *error = ParseFailure::message(failure);
            return false;
        }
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
    if (const Failure failure = FlatFormat::checkEntry(entry.name, size)) {
        *error = failure.message();
        return false;
    }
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
        bool storable = true;
        if (const Failure failure = IniText::parseToStored(*bytes, entry.name, fileKinds, order, &stored, &storable)) {
            *problem = ParseFailure::message(failure.withPath(entry.content.filePath()));
            return false;
        }
        if (storable) {
            *bytes = std::move(stored);
            return true;
        }
        // What cannot be stored is said as the writer of its structure says it.
        SectionedFile file;
        if (const Failure failure = IniText::parseFile(*bytes, entry.name, entry.content.filePath(), &file)) {
            *problem = ParseFailure::message(failure);
            return false;
        }
        if (const Failure failure = SectionedFormat::writeFileWithKinds(std::move(file), fileKinds, order, bytes)) {
            *problem = failure.message();
            return false;
        }
        return true;
    });
    QByteArray bytes;
    if (const Failure failure = SectionedFormat::countField(m_entries.size(), order, &bytes)) {
        *error = failure.message();
        return false;
    }
    if (!sink(bytes.constData(), bytes.size()))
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
            if (const Failure failure = SectionedFormat::writeFileNamed(*file, entry.name, order, &bytes)) {
                *error = failure.message();
                return false;
            }
            if (!sink(bytes.constData(), bytes.size()))
                return false;
            continue;
        }
        if (!entry.content.isInFile()) {
            if (const Failure failure = SectionedFormat::writeFileWithKinds(files.at(i), kinds[size_t(i)], order, &bytes)) {
                *error = failure.message();
                return false;
            }
            if (!sink(bytes.constData(), bytes.size()))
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
