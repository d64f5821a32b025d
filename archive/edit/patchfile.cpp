/*
 * Moves patches between PatchText, which parses and renders them, and files or the standard
 * streams. Both loaders read all the bytes first, then share one parse step that puts the source's
 * name on a failure. A Failure that tests false means success; message() later chooses the wording
 * by the kind of failure.
 */
#include "archive/edit/patchfile.h"

#include "archive/io/filefailure.h"
#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/windowspath.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#endif

namespace PatchFile {

namespace {

Failure parse(const QByteArray &bytes, const QString &name, Patch *patch)
{
    if (const Failure failure = PatchText::parse(bytes, patch))
        return failure.withPath(name);
    return Failure();
}

} // namespace

Failure load(const QString &path, Patch *patch)
{
    // Only file access uses the converted path; failures keep the spelling the caller gave.
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath))
        return FileFailure::missing(path);
    InputFile file;
    QByteArray bytes;
    if (!file.open(filePath) || !file.readAll(&bytes))
        return unreadableFile(path, file);
    return parse(bytes, path, patch);
}

Failure loadStandardInput(Patch *patch)
{
    const QString name = QLatin1String(standardInputName);
#ifdef Q_OS_WIN
    // Text mode would take the carriage return from a line that ends in one of its own.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    QFile input;
    constexpr int standardInputDescriptor = 0;
    if (!input.open(standardInputDescriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return FileFailure::unreadable(name, input.errorString());
    const QByteArray bytes = input.readAll();
    // readAll() returns what it got even when reading breaks off, so without this check a cut-off
    // patch would be parsed as if whole.
    if (input.error() != QFileDevice::NoError)
        return FileFailure::unreadable(name, input.errorString());
    return parse(bytes, name, patch);
}

bool isPatch(const QString &path)
{
    QFile file(WindowsPath::toSlashes(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray header = PatchText::header;
    // The 2 leaves room for "\r\n" after the header. Without a byte-order mark, up to three
    // further bytes come along, hence the prefix tests below.
    QByteArray start = file.read(bom.size() + header.size() + 2);
    if (start.startsWith(bom))
        start.remove(0, bom.size());
    if (!start.startsWith(header))
        return false;
    const QByteArray end = start.mid(header.size());
    // The header must fill its line: "inibale patch 10" leaves "0" and is refused. A lone "\r"
    // counts only as the file's last byte.
    return end.isEmpty() || end.startsWith('\n') || end == "\r" || end.startsWith("\r\n");
}

Failure save(const Patch &patch, const QString &path)
{
    const QByteArray text = PatchText::render(patch);
    const Failure failure = path.isEmpty() ? OutputFile::writeToStandardOutput(text) : OutputFile::writeAll(path, text);
    if (!failure)
        return Failure();
    if (path.isEmpty())
        return FileFailure::unwritableStandardOutput(failure.cause());
    return FileFailure::isChange(failure) ? failure : FileFailure::unwritableOutput(path, failure.cause());
}

QString lineMessage(const QString &patchPath, int line, const QString &text)
{
    // One arg() call fills all three places at once, so a "%2" inside the path or text stays as it
    // is.
    return QStringLiteral("%1, line %2: %3").arg(patchPath, QString::number(line), text);
}

QString message(const Failure &failure)
{
    if (failure.what() == ParseFailure::cannotParse())
        return ParseFailure::message(failure);
    if (FileFailure::isMadeHere(failure))
        return FileFailure::wording(failure);
    return failure.message();
}

} // namespace PatchFile
