#include "archive/commandfiles.h"

#include "archive/io/inputfile.h"
#include "archive/io/outputfile.h"
#include "archive/io/readchange.h"
#include "archive/io/windowspath.h"

#include <QFileInfo>

namespace CommandFiles {

bool read(const QString &path, QByteArray *bytes, QString *message)
{
    const QString filePath = WindowsPath::toSlashes(path);
    // QFileInfo warns on the console about an empty name; nothing exists there anyway.
    if (path.isEmpty() || !QFileInfo::exists(filePath)) {
        *message = missingFileMessage(path);
        return false;
    }
    InputFile file;
    if (!file.open(filePath) || !file.readAll(bytes)) {
        *message = unreadableFileMessage(path, file);
        return false;
    }
    return true;
}

bool writeOutput(const QString &output, const QByteArray &bytes, QString *message)
{
    const bool toStandardOutput = output.isEmpty() || output == QLatin1String("-");
    const Failure failure = toStandardOutput ? OutputFile::writeToStandardOutput(bytes) : OutputFile::writeAll(output, bytes);
    if (!failure)
        return true;
    *message = toStandardOutput ? ::unwritableStandardOutputMessage(failure.cause()) : unwritableOutputMessage(output, failure);
    return false;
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
