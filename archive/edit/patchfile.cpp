#include "archive/edit/patchfile.h"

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

bool parse(const QByteArray &bytes, const QString &name, Patch *patch, QString *error)
{
    LineError parseError;
    if (!PatchText::parse(bytes, patch, &parseError)) {
        *error = parseError.messageFor(name);
        return false;
    }
    return true;
}

} // namespace

bool load(const QString &path, Patch *patch, QString *error)
{
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath)) {
        *error = missingFileMessage(path);
        return false;
    }
    InputFile file;
    QByteArray bytes;
    if (!file.open(filePath) || !file.readAll(&bytes)) {
        *error = unreadableFileMessage(path, file);
        return false;
    }
    return parse(bytes, path, patch, error);
}

bool loadStandardInput(Patch *patch, QString *error)
{
    const QString name = QLatin1String(standardInputName);
#ifdef Q_OS_WIN
    // Text mode would take the carriage return from a line that ends in one of its own.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    QFile input;
    constexpr int standardInputDescriptor = 0;
    if (!input.open(standardInputDescriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        *error = unreadableFileMessage(name, input.errorString());
        return false;
    }
    const QByteArray bytes = input.readAll();
    if (input.error() != QFileDevice::NoError) {
        *error = unreadableFileMessage(name, input.errorString());
        return false;
    }
    return parse(bytes, name, patch, error);
}

bool isPatch(const QString &path)
{
    QFile file(WindowsPath::toSlashes(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray header = PatchText::header;
    QByteArray start = file.read(bom.size() + header.size() + 2);
    if (start.startsWith(bom))
        start.remove(0, bom.size());
    if (!start.startsWith(header))
        return false;
    const QByteArray end = start.mid(header.size());
    return end.isEmpty() || end.startsWith('\n') || end == "\r" || end.startsWith("\r\n");
}

bool save(const Patch &patch, const QString &path, QString *error)
{
    const QByteArray text = PatchText::render(patch);
    const Failure failure = path.isEmpty() ? OutputFile::writeToStandardOutput(text) : OutputFile::writeAll(path, text);
    if (failure)
        *error = path.isEmpty() ? unwritableStandardOutputMessage(failure.cause()) : unwritableOutputMessage(path, failure);
    return !failure;
}

} // namespace PatchFile
