#include "archive/commandfiles.h"

#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/readchange.h"
#include "archive/io/windowspath.h"

#include <QFileInfo>

namespace CommandFiles {

Failure read(const QString &path, QByteArray *bytes)
{
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath))
        return Failure(missingFileMessage(path));
    InputFile file;
    if (!file.open(filePath) || !file.readAll(bytes))
        return Failure(unreadableFileMessage(path, file.errorString()));
    return Failure();
}

Failure writeOutput(const QString &output, const QByteArray &bytes)
{
    QString cause;
    const bool toStandardOutput = output.isEmpty() || output == QLatin1String("-");
    if (toStandardOutput ? OutputFile::writeToStandardOutput(bytes, &cause) : OutputFile::writeAll(output, bytes, &cause))
        return Failure();
    return Failure(toStandardOutput ? ::unwritableStandardOutputMessage(cause) : unwritableOutputMessage(output, cause));
}

QString unwritableFileMessage(const QString &shownPath)
{
    return ::unwritableFileMessage(shownPath);
}

QString outputIsInputMessage(const QString &shownPath)
{
    return ::outputIsInputMessage(shownPath);
}

QString unwritableStandardOutputMessage(const QString &cause)
{
    return ::unwritableStandardOutputMessage(cause);
}

bool anyChangedWhileRead()
{
    return ReadChange::anyChanged();
}

QString changedWhileReadMessage()
{
    return ReadChange::changedFileMessage();
}

} // namespace CommandFiles
