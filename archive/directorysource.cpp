/*
 * Turns an unpacked directory back into archive entries, and writes and parses the order file that
 * names them. Loading checks the directory, reads the byte-order file, then parses the order file
 * and reads one file per listed name. The order file alone decides which entries exist and in what
 * order; the scan for known file patterns answers only whether the directory holds any such file.
 * Each failure leaves through fail() with its own message.
 */
#include "archive/directorysource.h"

#include "archive/coalescedfile.h"
#include "archive/wholefile.h"
#include "archive/windowspath.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace DirectorySource {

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
    // ConvertInitialBom makes the decoder keep a leading byte-order mark as a character. The one
    // mark that counts is cut off by sliced(), so a second one right after it stays in the first
    // name.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(bytes).sliced(bom ? 3 : 0));
    QStringList names;
    qsizetype start = 0;
    while (start < text.size()) {
        // For "a\r\n\nb" the first pass finds the line feed at 2 and takes "a", the second finds
        // an empty line at 3 and adds nothing, and the third finds no line feed and takes "b" up
        // to the end.
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        qsizetype lineEnd = end;
        // Without the lineEnd > start test, an empty line would look at the character before it,
        // or at index -1 at the start of the text. One carriage return is dropped, not a run of
        // them.
        if (lineEnd > start && text.at(lineEnd - 1) == u'\r')
            --lineEnd;
        if (lineEnd > start)
            names.append(text.mid(start, lineEnd - start));
        start = end + 1;
    }
    return names;
}

QString entryFilePath(const QString &dir, const QString &relativePath)
{
    QString path = dir;
    // An empty dir gets no separator, as "/" in front would turn a relative path into one from the
    // root.
    if (!path.isEmpty() && !path.endsWith(u'/') && !path.endsWith(u'\\'))
        path += u'/';
    path += relativePath;
    return path;
}

bool containsArchiveFiles(const QString &dir)
{
    static const QStringList patterns = {
        QStringLiteral("*.ini"), QStringLiteral("*.int"), QStringLiteral("*.jpn"), QStringLiteral("*.deu"),
        QStringLiteral("*.esn"), QStringLiteral("*.fra"), QStringLiteral("*.ita"), QStringLiteral("*.kor"),
        QStringLiteral("*.pol"), QStringLiteral("*.rus"), QStringLiteral("*.cze"), QStringLiteral("*.hun"),
        QStringLiteral("*.esm"), QStringLiteral("*.ptb")};
    QDirIterator it(WindowsPath::toSlashes(dir), patterns, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace DirectorySource

namespace {

enum class ByteOrderMark { Absent, LittleEndian, Unknown };

ByteOrderMark readByteOrderFile(const QString &dirPath)
{
    QFile file(dirPath + u'/' + QLatin1String(DirectorySource::byteOrderFileName));
    if (!file.exists())
        return ByteOrderMark::Absent;
    // A byte-order file that exists but cannot be opened counts as Unknown, so loading stops
    // instead of falling back to the order used when the file is absent.
    if (!file.open(QIODevice::ReadOnly))
        return ByteOrderMark::Unknown;
    const QByteArray content = file.readAll();
    const QByteArray marker(DirectorySource::littleEndianMarker);
    // The marker must match byte for byte, with at most one line feed after it; a carriage return
    // makes it Unknown.
    return content == marker || content == marker + '\n' ? ByteOrderMark::LittleEndian : ByteOrderMark::Unknown;
}

} // namespace

bool CoalescedFile::loadFromDirectory(const QString &dir)
{
    clear();
    const QString dirPath = WindowsPath::toSlashes(dir);
    if (dir.isEmpty() || !QFileInfo(dirPath).isDir())
        return fail(QStringLiteral("Directory not found: %1").arg(dir));

    // The result is used only after the order file has opened, so a directory lacking both reports
    // the order file.
    const bool hasArchiveFiles = DirectorySource::containsArchiveFiles(dir);

    QFile orderFile(dirPath + u'/' + QLatin1String(DirectorySource::orderFileName));
    if (!orderFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Failed to open temp file: %1").arg(orderFile.errorString()));
    if (!hasArchiveFiles)
        return fail(QStringLiteral("No config/localization files found in directory"));

    switch (readByteOrderFile(dirPath)) {
    case ByteOrderMark::Absent:
        break;
    case ByteOrderMark::LittleEndian:
        m_byteOrder = ByteOrder::LittleEndian;
        break;
    case ByteOrderMark::Unknown:
        return fail(QStringLiteral("Unknown byte order in temp.endian"));
    }

    const QStringList names = DirectorySource::parseOrderFile(orderFile.readAll());
    orderFile.close();
    if (names.isEmpty())
        return fail(QStringLiteral("No config/localization files found in directory"));

    // Each name is judged whole before the next: whether it can be stored, where its file lies,
    // then the file itself. The game finds its files by these exact names, so they are stored as
    // listed; the file is where unpack put it.
    for (const QString &name : names) {
        if (!CoalescedFormat::canStoreName(name))
            return fail(QStringLiteral("Entry name cannot be stored: %1").arg(name));
        const QString relativePath = WindowsPath::entryRelativePath(name);
        // Built from dir as the caller gave it, so error messages show that spelling; slashes are
        // converted only for reading.
        const QString path = DirectorySource::entryFilePath(dir, relativePath);
        // Never read a file outside the directory, whatever the order file says.
        if (!WindowsPath::isSafeRelativePath(relativePath))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        CoalescedEntry entry;
        if (!readWholeFile(WindowsPath::toSlashes(path), &entry.data))
            return fail(QStringLiteral("Cannot open file: %1").arg(path));
        entry.name = name;
        m_entries.append(std::move(entry));
    }
    return true;
}
