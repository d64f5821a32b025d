// The writing of an archive in its layout: what each entry gives (its bytes in memory, a file
// read ahead, or a range of the archive it was read from, copied as it is stored) and in what
// order; the records of each layout are written by its format's writer (FlatWriter,
// SectionedWriter).
#include "archive/coalescedfile.h"

#include "archive/format/bytewriter.h"
#include "archive/format/flatformat.h"
#include "archive/format/flatwrite.h"
#include "archive/format/initext.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/sectionedwrite.h"
#include "archive/format/stringkinds.h"
#include "archive/io/fileidentity.h"
#include "archive/io/filefailure.h"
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
    // Memory takes every byte: only reads of what goes into it can fail.
    explicit Output(QByteArray *bytes) : m_bytes(bytes) {}

    // A file to be read that is the output itself fails: writing it would replace what is read.
    void refuseOutputIn(ReadAhead &reader) const
    {
        if (m_target.isKnown())
            reader.refuse(m_target, FileFailure::outputIsAnInput(m_shownPath));
    }

    bool operator()(const char *data, qint64 size)
    {
        if (!m_file) {
            m_bytes->append(data, qsizetype(size));
            return true;
        }
        return written(m_file->write(data, size));
    }
    // The file keeps a large array until written instead of copying it.
    bool operator()(const QByteArray &bytes)
    {
        return m_file ? written(m_file->write(bytes)) : (*this)(bytes.constData(), bytes.size());
    }
    // Where the format's writers put the records they make.
    ByteSink records()
    {
        return [this](const char *data, qint64 size) { return (*this)(data, size); };
    }
    // Bytes of the archive the entries were read from: copied from file to file into a file.
    bool copy(const SourceFile &source, qint64 offset, qint64 size)
    {
        if (m_file) {
            if (m_file->copy(source, offset, size))
                return true;
            return m_file->sourceFailed() ? failedSource(m_file->sourceFailure()) : written(false);
        }
        const Failure failure = FileCopy::throughBuffer(source, offset, size, [this](const char *data, qint64 length) {
            return (*this)(data, length) ? Failure() : FileFailure::unwritable(QString());
        });
        if (!failure)
            return true;
        return FileCopy::isSourceFailure(failure) ? failedSource(FileCopy::sourceFailure(failure)) : written(false);
    }
    /// Why the last write or copy failed: a read of what goes into the output, or a write to it.
    const Failure &failure() const { return m_failure; }

private:
    // A read of what goes into the output failed: said as a read's failure, not the output's.
    bool failedSource(Failure failure)
    {
        m_failure = std::move(failure);
        return false;
    }
    bool written(bool done)
    {
        // Memory takes every byte: only a file refuses any.
        if (!done && m_file)
            m_failure = m_file->failure(m_shownPath);
        return done;
    }

    OutputFile *m_file = nullptr;
    QByteArray *m_bytes = nullptr;
    FileIdentity m_target;
    QString m_shownPath;
    Failure m_failure;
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
    if (const Failure failure = prepareWrite(&files))
        return fail(failure);
    if (!file.open())
        return fail(file.failure(path));
    Output output(file, path);
    if (const Failure failure = writeLayout(files, output))
        return fail(failure);
    if (!file.commit())
        return fail(file.failure(path));
    return true;
}

bool CoalescedFile::writeToMemory(QByteArray *bytes)
{
    bytes->clear();
    QList<SectionedFile> files;
    Output output(bytes);
    Failure failure = prepareWrite(&files);
    if (!failure)
        failure = writeLayout(files, output);
    if (failure)
        bytes->clear();
    return !failure || fail(failure);
}

// Checks what can be checked without the files: names, the sizes of contents in memory, and
// the texts in memory of a sectioned archive (read from a folder), parsed into *files (one per
// entry; the others stay empty).
Failure CoalescedFile::prepareWrite(QList<SectionedFile> *files) const
{
    if (m_layout.type != Layout::Sectioned) {
        if (const Failure failure = FlatFormat::checkEntryCount(m_entries.size()))
            return failure;
        for (const CoalescedEntry &entry : m_entries) {
            if (const Failure failure = FlatFormat::checkEntry(entry.name, qMax(entry.content.size(), qint64(0))))
                return failure;
        }
        return Failure();
    }
    files->resize(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const EntryContent &content = m_entries.at(i).content;
        if (content.isInFile() || content.isSectioned())
            continue;
        if (const Failure failure = IniText::parseFile(content.bytes(), m_entries.at(i).name, m_entries.at(i).name, &(*files)[i]))
            return Failure(ParseFailure::message(failure));
    }
    return Failure();
}

Failure CoalescedFile::writeLayout(const QList<SectionedFile> &files, Output &sink)
{
    if (m_layout.type == Layout::Sectioned)
        return writeSectioned(files, sink);
    return writeFlat(sink);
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

    bool flush(Output &sink)
    {
        const StoredRun pending = *this;
        *this = StoredRun();
        return pending.size == 0 || sink.copy(*pending.source, pending.offset, pending.size);
    }
};

Failure CoalescedFile::writeFlat(Output &sink)
{
    const bool obfuscated = m_layout.type == Layout::Obfuscated;
    const ByteOrder order = obfuscated ? ByteOrder::LittleEndian : m_layout.byteOrder;
    FlatWriter writer(sink.records(), order, obfuscated ? m_layout.key : QByteArray());
    FileContents contents(m_entries);
    // Large files go from file to file; scrambled ones must pass through the process.
    contents.start(sink, nullptr, !obfuscated);
    if (!writer.writeCount(m_entries.size()))
        return sink.failure();
    StoredRun run;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const CoalescedEntry &entry = m_entries.at(i);
        if (entry.content.isInSource() && !obfuscated) {
            if (const Failure failure = writeFlatFromSource(entry, order, writer, sink, &run))
                return failure;
            continue;
        }
        if (!run.flush(sink))
            return sink.failure();
        if (entry.content.isInFile()) {
            if (const Failure failure = writeFlatFromFile(i, writer, contents, sink))
                return failure;
            continue;
        }
        if (!writer.writeEntry(entry.name, entry.content.bytes()))
            return sink.failure();
    }
    return run.flush(sink) ? Failure() : sink.failure();
}

// An entry of the archive it was read from (not obfuscated): copied with its headers, in a run
// with those before it, when they are stored as they are written; else its content alone.
Failure CoalescedFile::writeFlatFromSource(const CoalescedEntry &entry, ByteOrder order, FlatWriter &writer, Output &sink,
                                           StoredRun *run)
{
    const EntryContent &content = entry.content;
    const StoredEntry &stored = content.storedEntry();
    if (stored.offset >= 0 && stored.order == order && stored.name == entry.name) {
        const qint64 storedSize = content.sourceOffset() + content.size() + 1 - stored.offset;
        if (run->size > 0 && run->source == content.source() && run->offset + run->size == stored.offset) {
            run->size += storedSize;
            return Failure();
        }
        if (!run->flush(sink))
            return sink.failure();
        *run = {content.source(), stored.offset, storedSize};
        return Failure();
    }
    const bool written = run->flush(sink) && writer.beginEntry(entry.name, content.size())
        && sink.copy(*content.source(), content.sourceOffset(), content.size()) && writer.endEntry();
    return written ? Failure() : sink.failure();
}

// The entry at index, whose content lies in a file of a folder: read now, and scrambled on the
// way for an obfuscated archive.
Failure CoalescedFile::writeFlatFromFile(qsizetype index, FlatWriter &writer, FileContents &contents, Output &sink)
{
    const CoalescedEntry &entry = m_entries.at(index);
    qint64 size = 0;
    if (!contents.reader->nextFile(&size))
        return contents.reader->failure();
    if (const Failure failure = FlatFormat::checkEntry(entry.name, size))
        return failure;
    if (!writer.beginEntry(entry.name, size))
        return sink.failure();
    const std::shared_ptr<SourceFile> openFile = contents.reader->takeOpenFile();
    if (openFile && !sink.copy(*openFile, 0, size))
        return sink.failure();
    QByteArray *chunk = nullptr;
    for (; !openFile;) {
        if (!contents.reader->nextChunk(&chunk))
            return contents.reader->failure();
        if (!chunk)
            break;
        writer.scramble(chunk->data(), chunk->size());
        if (!sink(*chunk))
            return sink.failure();
    }
    if (!writer.endEntry())
        return sink.failure();
    m_entries[index].content = EntryContent::inFile(entry.content.filePath(), size);
    return Failure();
}

namespace {

// Each text of a file of a folder is parsed once, on a reading thread, straight into the bytes
// it is stored as: the text of source is that of the entry at entryIndexes[source].
ReadAhead::Transform storingTexts(const QList<CoalescedEntry> &entries, const std::vector<qsizetype> &entryIndexes,
                                  const std::vector<StringKinds> &kinds, ByteOrder order)
{
    return [entries, entryIndexes, &kinds, order](qsizetype source, QByteArray *bytes) {
        const qsizetype index = entryIndexes[size_t(source)];
        const CoalescedEntry &entry = entries.at(index);
        QByteArray stored;
        if (const Failure failure = SectionedWriter::storedFromText(*bytes, entry.name, entry.content.filePath(),
                                                                    kinds[size_t(index)], order, &stored))
            return failure;
        *bytes = std::move(stored);
        return Failure();
    };
}

} // namespace

Failure CoalescedFile::writeSectioned(const QList<SectionedFile> &files, Output &sink)
{
    const ByteOrder order = m_layout.byteOrder;
    const std::vector<StringKinds> kinds = SectionedFormat::kindsPerFile(m_layout.kinds, m_entries.size());
    FileContents contents(m_entries);
    contents.start(sink, storingTexts(m_entries, contents.entryIndexes, kinds, order));
    SectionedWriter writer(sink.records(), order);
    const auto stopped = [&writer, &sink] { return writer.failure() ? writer.failure() : sink.failure(); };
    if (!writer.writeCount(m_entries.size()))
        return stopped();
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
            return sink.failure();
        if (!stored.isEmpty()) {
            run = stored;
            continue;
        }
        const SectionedFile *file = entry.content.sectionedFile();
        if (file || !entry.content.isInFile()) {
            if (file ? !writer.writeFile(*file, entry.name) : !writer.writeFile(files.at(i), kinds[size_t(i)]))
                return stopped();
            continue;
        }
        if (const Failure failure = writeStoredText(i, contents, sink))
            return failure;
    }
    return flushRun() ? Failure() : sink.failure();
}

// The entry at index, whose text lies in a file of a folder: the bytes it is stored as, which a
// reading thread parsed it into.
Failure CoalescedFile::writeStoredText(qsizetype index, FileContents &contents, Output &sink)
{
    qint64 size = 0;
    qint64 fileSize = 0;
    QByteArray *stored = nullptr;
    if (!contents.reader->nextFile(&size, &fileSize) || !contents.reader->nextChunk(&stored))
        return contents.reader->failure();
    if (stored && !sink(stored->constData(), stored->size()))
        return sink.failure();
    m_entries[index].content = EntryContent::inFile(m_entries.at(index).content.filePath(), fileSize);
    return Failure();
}
