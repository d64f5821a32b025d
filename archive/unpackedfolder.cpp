/*
 * Stores an archive's entries as plain files under a folder and reads them back. Beside them lie
 * an order file, which lists the entry names in sequence, and a byte-order file kept only for
 * little-endian layouts. write() puts these down before any entry, then reports entries it cannot
 * write and goes on. read() takes the sequence from the order file, not from a directory scan, and
 * stops at the first entry it cannot load. Both locate an entry through
 * WindowsPath::entryRelativePath(), so they must change together.
 */
#include "archive/unpackedfolder.h"

#include "archive/coalescedformat.h"
#include "archive/languages.h"
#include "archive/outputfile.h"
#include "archive/wholefile.h"
#include "archive/windowspath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

namespace UnpackedFolder {

namespace {

// Unknown covers a file that cannot be opened as well as one with other content, and read()
// rejects both. Absent is a normal case that leaves the layout's default.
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
    // writeMarkers() ends the marker with one line feed; the bare marker is accepted too. The
    // comparison is exact, so a CRLF ending gives Unknown.
    return content == marker || content == marker + '\n' ? ByteOrderMark::LittleEndian : ByteOrderMark::Unknown;
}

// The folder's own files are written whole or not at all, before any entry.
bool writeOwnFile(const QString &path, const QByteArray &content, QString *error)
{
    OutputFile file(path);
    if (!file.open()) {
        *error = QStringLiteral("Failed to open temp file: %1").arg(file.errorString());
        return false;
    }
    if (!file.write(content) || !file.commit()) {
        *error = QStringLiteral("Failed to write temp file: %1").arg(file.errorString());
        return false;
    }
    return true;
}

// An unpack of another layout removes the markers of an earlier one, so the folder always packs
// back into the layout it was unpacked from.
bool writeMarkers(const QString &dirPath, const ArchiveLayout &layout, QString *error)
{
    const QString byteOrderPath = WindowsPath::join(dirPath, QLatin1String(byteOrderFileName));
    if (layout.byteOrder == ByteOrder::LittleEndian)
        return writeOwnFile(byteOrderPath, QByteArray(littleEndianMarker) + '\n', error);
    // The other byte order is expressed by the file's absence, so failing to remove it fails the
    // whole write().
    QFile stale(byteOrderPath);
    if (stale.exists() && !stale.remove()) {
        *error = QStringLiteral("Failed to write temp file: %1").arg(stale.errorString());
        return false;
    }
    return true;
}

// Creating directories is the costly part of unpacking many small files; each directory is
// looked at once.
class DirectoryMaker
{
public:
    bool ensure(const QString &path)
    {
        if (m_known.contains(path))
            return true;
        if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
            return false;
        // Only successes are remembered: a directory that could not be made is tried again for the
        // next entry in it.
        m_known.insert(path);
        return true;
    }

private:
    QSet<QString> m_known;
};

} // namespace

QByteArray orderFileContent(const QStringList &names)
{
    // A name survives the round trip through parseOrderFile() only if it is non-empty, holds no
    // line feed and does not end in a carriage return.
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
    // With this flag the decoder keeps a byte-order mark as a character, so the one that opens the
    // file is skipped by its three bytes instead.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
    QStringList names;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        // For "a\r\n\nb" the first line ends at 2 and loses its carriage return, the empty second
        // one is dropped, and "b" needs no line feed because end falls back to the text's size.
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
    // One match is enough, so the iterator is never advanced; only a folder without a match is
    // walked to its end.
    return it.hasNext();
}

bool read(const QString &dir, QList<CoalescedEntry> *entries, ArchiveLayout *layout, QString *error)
{
    auto fail = [error](const QString &message) {
        *error = message;
        return false;
    };
    // Both outputs are reset before the first check. A later failure can leave the entries loaded
    // so far, so callers must go by the return value.
    entries->clear();
    *layout = ArchiveLayout();
    const QString dirPath = WindowsPath::toSlashes(dir);
    if (dir.isEmpty() || !QFileInfo(dirPath).isDir())
        return fail(QStringLiteral("Directory not found: %1").arg(dir));

    // Looked up first but reported second: if the order file cannot be opened either, that error
    // wins.
    const bool hasArchiveFiles = containsArchiveFiles(dir);

    QFile orderFile(WindowsPath::join(dirPath, QLatin1String(orderFileName)));
    if (!orderFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Failed to open temp file: %1").arg(orderFile.errorString()));
    if (!hasArchiveFiles)
        return fail(QStringLiteral("No config/localization files found in directory"));

    switch (readByteOrderFile(dirPath)) {
    case ByteOrderMark::Absent:
        break;
    case ByteOrderMark::LittleEndian:
        layout->byteOrder = ByteOrder::LittleEndian;
        break;
    case ByteOrderMark::Unknown:
        return fail(QStringLiteral("Unknown byte order in temp.endian"));
    }

    const QStringList names = parseOrderFile(orderFile.readAll());
    orderFile.close();
    // Reached when the order file is empty or has only blank lines.
    if (names.isEmpty())
        return fail(QStringLiteral("No config/localization files found in directory"));

    // Each name is judged whole before the next: whether it can be stored, where its file lies,
    // then the file itself. The game finds its files by these exact names, so they are stored as
    // listed; the file is where write() put it.
    for (const QString &name : names) {
        if (!CoalescedFormat::canStoreName(name))
            return fail(QStringLiteral("Entry name cannot be stored: %1").arg(name));
        const QString relativePath = WindowsPath::entryRelativePath(name);
        const QString path = WindowsPath::joinAsTyped(dir, relativePath);
        // Never read a file outside the folder, whatever the order file says.
        if (!WindowsPath::isSafeRelativePath(relativePath))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        CoalescedEntry entry;
        if (!readWholeFile(WindowsPath::toSlashes(path), &entry.data))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        // "..\..\A\b.ini" is read from "A/b.ini" but keeps its leading dots here. A name listed
        // twice gives two entries.
        entry.name = name;
        entries->append(std::move(entry));
    }
    return true;
}

bool write(const QString &dir, const QList<CoalescedEntry> &entries, const ArchiveLayout &layout,
           const std::function<void(const QString &message)> &problem, WriteSummary *summary, QString *error)
{
    const QDir directory(WindowsPath::toSlashes(dir));
    if (!directory.exists() && !directory.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("Cannot create output directory: %1").arg(dir);
        return false;
    }
    const QString dirPath = directory.path();
    QStringList names;
    names.reserve(entries.size());
    for (const CoalescedEntry &entry : entries)
        names.append(entry.name);
    // The first failure ends the call before any entry is touched. The list also names entries
    // that the loop below may skip, and read() fails on a name whose file is missing.
    if (!writeOwnFile(WindowsPath::join(dirPath, QLatin1String(orderFileName)), orderFileContent(names), error)
        || !writeMarkers(dirPath, layout, error)) {
        return false;
    }

    *summary = WriteSummary();
    DirectoryMaker directories;
    // Makes the root known, so files directly in it need no lookup. A failure is not lost: the
    // directory stays unknown and is tried again below.
    directories.ensure(dirPath);
    for (const CoalescedEntry &entry : entries) {
        const QString relativePath = WindowsPath::entryRelativePath(entry.name);
        const QString target = WindowsPath::join(dirPath, relativePath);
        // Until this check passes, target serves only for the message: join() lets an absolute
        // path replace dirPath, so no directory may be made earlier.
        if (!WindowsPath::isSafeRelativePath(relativePath)) {
            problem(QStringLiteral("Cannot write file: %1").arg(target));
            continue;
        }
        const QString parent = WindowsPath::parentPath(target);
        if (!directories.ensure(parent)) {
            problem(QStringLiteral("Cannot create directory: %1").arg(parent));
            continue;
        }
        if (!writeFileInPlace(target, entry.data)) {
            problem(QStringLiteral("Cannot write file: %1").arg(target));
            continue;
        }
        ++summary->fileCount;
        summary->byteCount += entry.data.size();
    }
    summary->absolutePath = directory.absolutePath();
    // True even when entries failed; the caller learns of those through problem() and
    // summary->fileCount.
    return true;
}

} // namespace UnpackedFolder
