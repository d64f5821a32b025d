#include "archive/coalescedfile.h"

#include "archive/archivelisting.h"
#include "archive/folder/languages.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/format/flatformat.h"
#include "archive/format/initext.h"
#include "archive/format/obfuscation.h"
#include "archive/format/sectionedformat.h"
#include "archive/format/stringkinds.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/windowspath.h"

#include <QFile>


namespace {

bool namesBeginWithSteps(const QList<CoalescedEntry> &entries)
{
    for (const CoalescedEntry &entry : entries) {
        if (!entry.name.startsWith(QLatin1String("..\\")))
            return false;
    }
    return true;
}

// The layouts that only a reading of the whole file can tell, in the order they are tried: flat
// little-endian (obfuscated when only its unscrambled names look like names), then sectioned
// with big-endian and then little-endian integers.
bool readStrictLayouts(const QByteArray &bytes, QList<CoalescedEntry> *entries, ArchiveLayout *layout)
{
    if (FlatFormat::parseLittleEndian(bytes, entries)) {
        layout->byteOrder = ByteOrder::LittleEndian;
        if (!namesBeginWithSteps(*entries)) {
            QList<CoalescedEntry> unscrambled = *entries;
            Obfuscation::apply(&unscrambled);
            if (namesBeginWithSteps(unscrambled)) {
                *entries = std::move(unscrambled);
                layout->type = Layout::Obfuscated;
                layout->key = Obfuscation::defaultKey();
            }
        }
        return true;
    }
    for (const ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
        QList<SectionedFile> files;
        if (!SectionedFormat::parse(bytes, order, &files))
            continue;
        entries->clear();
        entries->reserve(files.size());
        for (const SectionedFile &file : files)
            entries->append({file.name.text, IniText::render(file)});
        layout->type = Layout::Sectioned;
        layout->byteOrder = order;
        layout->kinds = SectionedFormat::collectKinds(files);
        return true;
    }
    return false;
}

} // namespace

void CoalescedFile::clear()
{
    m_entries.clear();
    m_filePath.clear();
    m_errorString.clear();
    m_layout = ArchiveLayout();
    m_promisedEntryCount = 0;
}

bool CoalescedFile::load(const QString &path, ArchiveContents contents)
{
    clear();
    QFile file(WindowsPath::toSlashes(path));
    // QFile warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !file.exists())
        return fail(QStringLiteral("File not found: %1").arg(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("Cannot open file: %1").arg(file.errorString()));
    if (contents == ArchiveContents::OnDemand) {
        QList<FlatFormat::EntryHeader> headers;
        if (ArchiveListing::readWholeBigEndianHeaders(file, &headers)) {
            const QString contentPath = WindowsPath::toSlashes(path);
            m_entries.reserve(headers.size());
            for (const FlatFormat::EntryHeader &header : std::as_const(headers))
                m_entries.append({header.name, EntryContent::inFile(contentPath, header.contentSize, header.contentOffset)});
            m_promisedEntryCount = headers.size();
            m_filePath = path;
            return true;
        }
        if (!file.seek(0))
            return fail(QStringLiteral("Cannot open file: %1").arg(file.errorString()));
    }
    QByteArray bytes;
    if (!readWholeFile(file, &bytes))
        return fail(QStringLiteral("Cannot open file: %1").arg(file.errorString()));
    file.close();
    return loadBuffer(std::move(bytes), path);
}

bool CoalescedFile::loadFromData(const QByteArray &bytes, const QString &path)
{
    // The caller keeps its bytes (they may even be raw data it owns); the archive owns a copy.
    return loadBuffer(QByteArray(bytes.constData(), bytes.size()), path);
}

bool CoalescedFile::loadBuffer(QByteArray bytes, const QString &path)
{
    clear();
    if (bytes.size() < 4)
        return fail(QStringLiteral("File too small to be a valid coalesced file"));
    if (bytes.at(0) == '[')
        return fail(QStringLiteral("This appears to be a normal INI file, not a coalesced file"));

    quint32 promised = 0;
    qint64 end = 0;
    m_entries = FlatFormat::parseBigEndian(bytes, &promised, &end);
    // The tool's own layout wins when it reads every entry its count promises up to the end of
    // the file. Anything less (no entry, a damaged reading, or bytes left over) gives the strict
    // readers of the other layouts their turn; a layout they read whole wins.
    const bool wholeBigEndian = !m_entries.isEmpty() && m_entries.size() == qsizetype(promised);
    if (!(wholeBigEndian && end == bytes.size()) && bytes.size() > 4) {
        QList<CoalescedEntry> entries;
        ArchiveLayout layout;
        if (readStrictLayouts(bytes, &entries, &layout)) {
            m_entries = std::move(entries);
            m_layout = std::move(layout);
            promised = quint32(m_entries.size());
        }
    }
    // Four bytes are the count alone: 00 00 00 00 is the empty archive. Anything longer that no
    // layout reads an entry from is no archive this tool knows, not an empty one.
    if (m_entries.isEmpty()) {
        if (bytes.size() > 4)
            return fail(QStringLiteral("Unrecognised coalesced file layout"));
        promised = 0;
    }
    m_promisedEntryCount = promised;
    m_filePath = path;
    return true;
}

bool CoalescedFile::save(const QString &path)
{
    // What the entries cannot give is refused before the output is touched.
    QList<SectionedFile> files;
    if (m_layout.type == Layout::Sectioned && !sectionedFiles(&files))
        return false;
    OutputFile file(path);
    if (!file.open())
        return fail(file.errorString());
    QString error;
    if (!writeLayout(files, [&file](const char *data, qint64 size) { return file.write(data, size); }, &error))
        return fail(error.isEmpty() ? file.errorString() : error);
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool CoalescedFile::write(const FlatFormat::Sink &sink)
{
    QList<SectionedFile> files;
    if (m_layout.type == Layout::Sectioned && !sectionedFiles(&files))
        return false;
    QString error;
    if (!writeLayout(files, sink, &error))
        return fail(error);
    return true;
}

bool CoalescedFile::writeLayout(const QList<SectionedFile> &files, const FlatFormat::Sink &sink, QString *error) const
{
    bool written = false;
    switch (m_layout.type) {
    case Layout::Flat:
        written = writeFlat(sink, error);
        break;
    case Layout::Obfuscated: {
        QList<CoalescedEntry> scrambled = m_entries;
        Obfuscation::apply(&scrambled, m_layout.key);
        written = FlatFormat::write(scrambled, ByteOrder::LittleEndian, sink, error);
        break;
    }
    case Layout::Sectioned:
        written = SectionedFormat::write(files, m_layout.byteOrder, sink);
        break;
    }
    return written;
}

bool CoalescedFile::writeFlat(const FlatFormat::Sink &sink, QString *error) const
{
    // Contents left in their files pass through one reused buffer, one file at a time. The
    // contents of an archive read on demand all come from its one file, opened once and read in
    // large spans that hold many small contents each (headers lie between them).
    QByteArray buffer;
    std::unique_ptr<InputFile> input;
    QString inputPath;
    qint64 spanStart = 0;
    qint64 spanSize = 0;
    constexpr qint64 span = 1 << 20;
    const auto writeFileContent = [&](const EntryContent &content, const FlatFormat::Sink &sink) {
        if (!input || inputPath != content.filePath()) {
            input = std::make_unique<InputFile>();
            inputPath = content.filePath();
            spanSize = 0;
            if (!input->open(inputPath))
                input.reset();
        }
        const qint64 offset = content.fileOffset();
        const qint64 size = content.size();
        bool written = false;
        if (input && size <= span) {
            if (offset < spanStart || offset + size > spanStart + spanSize) {
                buffer.resize(span);
                spanStart = offset;
                spanSize = 0;
                if (input->seek(offset)) {
                    for (qint64 got = 1; got > 0 && spanSize < size; spanSize += got)
                        got = qMax<qint64>(0, input->read(buffer.data() + spanSize, span - spanSize));
                }
            }
            written = spanSize >= offset - spanStart + size && sink(buffer.constData() + (offset - spanStart), size);
        } else if (input) {
            spanSize = 0;
            written = input->seek(offset) && input->stream(size, buffer, sink);
        }
        if (!written)
            *error = QStringLiteral("Cannot open file: %1").arg(content.filePath());
        return written;
    };
    return FlatFormat::write(m_entries, m_layout.byteOrder, sink, error, writeFileContent);
}

// The texts were parsed once already when the folder was read, to report a bad line as a problem
// of the input; parsing a few megabytes again here is cheaper than carrying the sections along.
bool CoalescedFile::sectionedFiles(QList<SectionedFile> *files)
{
    files->reserve(m_entries.size());
    for (const CoalescedEntry &entry : std::as_const(m_entries)) {
        SectionedFile file;
        file.name.text = entry.name;
        int line = 0;
        QString reason;
        if (!IniText::parse(entry.content.bytes(), &file.sections, &line, &reason))
            return fail(QStringLiteral("Cannot parse %1, line %2: %3").arg(entry.name, QString::number(line), reason));
        files->append(std::move(file));
    }
    SectionedFormat::applyKinds(m_layout.kinds, files);
    return true;
}

bool CoalescedFile::loadFromDirectory(const QString &dir, FolderContents contents)
{
    clear();
    QString error;
    const auto folderContents = contents == FolderContents::Streamed ? UnpackedFolder::Contents::InFiles
                                                                     : UnpackedFolder::Contents::InMemory;
    if (!UnpackedFolder::read(dir, &m_entries, &m_layout, &error, folderContents)) {
        m_entries.clear();
        m_layout = ArchiveLayout();
        return fail(error);
    }
    return true;
}

qint64 CoalescedFile::totalSize() const
{
    qint64 total = 0;
    for (const CoalescedEntry &entry : m_entries)
        total += entry.content.size();
    return total;
}

bool CoalescedFile::readContent(int index, QByteArray *bytes)
{
    const EntryContent &content = m_entries.at(index).content;
    if (!content.isInFile()) {
        *bytes = content.bytes();
        return true;
    }
    InputFile input;
    QByteArray buffer;
    QByteArray read;
    read.reserve(qsizetype(content.size()));
    if (input.open(content.filePath()) && input.seek(content.fileOffset())
        && input.stream(content.size(), buffer, [&read](const char *data, qint64 size) {
               read.append(data, qsizetype(size));
               return true;
           })) {
        *bytes = std::move(read);
        return true;
    }
    return fail(QStringLiteral("Cannot open file: %1").arg(content.filePath()));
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

void CoalescedFile::setSectionedFiles(const QList<SectionedFile> &files)
{
    m_entries.clear();
    m_entries.reserve(files.size());
    for (const SectionedFile &file : files)
        m_entries.append({file.name.text, IniText::render(file)});
    // The kinds are taken afresh from the files, since exceptions are kept by position and a
    // change may have moved every string after it.
    m_layout.kinds = SectionedFormat::collectKinds(files);
}

const CoalescedEntry *CoalescedFile::entryAt(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    return &m_entries.at(index);
}

const CoalescedEntry *CoalescedFile::findEntry(const QString &name) const
{
    for (const CoalescedEntry &entry : m_entries) {
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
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
