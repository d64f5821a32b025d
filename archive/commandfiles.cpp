/*
 * Gives the command line whole-file reading, single-output writing and the wording of messages.
 * read() and writeOutput() return a Failure made of parts, which message() turns into text; the
 * rest forwards to helpers that hold the wording and the record of changed files.
 */
#include "archive/commandfiles.h"

#include "archive/io/filefailure.h"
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
        return FileFailure::missing(path);
    InputFile file;
    // The failure takes its cause from file but names path as the caller typed it, not the
    // converted filePath.
    if (!file.open(filePath) || !file.readAll(bytes))
        return unreadableFile(path, file);
    return Failure();
}

Failure writeOutput(const QString &output, const QByteArray &bytes)
{
    // Only the exact text "-" counts: "./-" still writes a file named "-".
    const bool toStandardOutput = output.isEmpty() || output == QLatin1String("-");
    const Failure failure = toStandardOutput ? OutputFile::writeToStandardOutput(bytes) : OutputFile::writeAll(output, bytes);
    if (!failure)
        return Failure();
    if (toStandardOutput)
        return FileFailure::unwritableStandardOutput(failure.cause());
    // A write refused because a file read changed says only that.
    return FileFailure::isChange(failure) ? failure : FileFailure::unwritableOutput(output, failure.cause());
}

QString message(const Failure &failure)
{
    return FileFailure::wording(failure);
}

QString unwritableFileMessage(const QString &shownPath)
{
    // The leading :: selects the global function; unqualified, the name would also find this one.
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

// Ask after the last read, since a later one can still turn the answer true.
bool anyChangedWhileRead()
{
    return ReadChange::anyChanged();
}

QString changedWhileReadMessage()
{
    return ReadChange::changedFileMessage();
}

} // namespace CommandFiles
