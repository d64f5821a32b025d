#include "archive/edit/patchfile.h"

#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/windowspath.h"

#include <QFileInfo>

namespace PatchFile {

bool load(const QString &path, Patch *patch, QString *error)
{
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath)) {
        *error = QStringLiteral("File not found: %1").arg(path);
        return false;
    }
    InputFile file;
    QByteArray bytes;
    if (!file.open(filePath) || !file.readAll(&bytes)) {
        *error = QStringLiteral("Cannot open file: %1 (%2)").arg(path, file.errorString());
        return false;
    }
    LineError parseError;
    if (!PatchText::parse(bytes, patch, &parseError)) {
        *error = QStringLiteral("Cannot parse %1, line %2: %3").arg(path, QString::number(parseError.line), parseError.reason);
        return false;
    }
    return true;
}

bool save(const Patch &patch, const QString &path, QString *error)
{
    const QByteArray text = PatchText::render(patch);
    QString cause;
    const bool written = path.isEmpty() ? OutputFile::writeToStandardOutput(text, &cause)
                                        : OutputFile::writeAll(path, text, &cause);
    if (!written)
        *error = QStringLiteral("Cannot write output file: %1 (%2)").arg(path.isEmpty() ? QStringLiteral("-") : path, cause);
    return written;
}

} // namespace PatchFile
