#pragma once

#include "archive/failure.h"

#include <QByteArray>
#include <QString>

/// What the command line reads and writes besides the archives, folders and patches the model
/// reads (a PO file), and what the tool says of files, so that the command line reaches files
/// only through the model. message() words the failures of read() and writeOutput().
namespace CommandFiles {

/// Reads the whole file at path (either separator) into *bytes; a failure says "File not found:
/// <path>" or "Cannot open file: <path> (<cause>)".
Failure read(const QString &path, QByteArray *bytes);
/// Writes bytes as the one output of a command to output, standard output when it is empty or
/// "-"; a failure says "Cannot write output file: <output> (<cause>)" or "Cannot write to
/// standard output (<cause>)".
Failure writeOutput(const QString &output, const QByteArray &bytes);
/// The message of a failure of read() or writeOutput(), from its parts.
QString message(const Failure &failure);

/// "Cannot write file: <shownPath>": a file the tool will not write, where no system call failed.
QString unwritableFileMessage(const QString &shownPath);
/// "Output is an input: <shownPath>".
QString outputIsInputMessage(const QString &shownPath);
/// "Cannot write to standard output (<cause>)".
QString unwritableStandardOutputMessage(const QString &cause);

/// True when a file read since the program started changed while it was read (see ReadChange).
bool anyChangedWhileRead();
/// "File changed while it was read: <file>" of the first file that did; empty when none did.
QString changedWhileReadMessage();

} // namespace CommandFiles
