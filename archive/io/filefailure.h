#pragma once

#include "archive/failure.h"

#include <QString>

/// The failures of files, worded here once: what failed, the file as messages show it, and the
/// system's words as the cause. The message functions of inputfile.h and outputfile.h say them
/// through these and wording(); a caller that must tell failures apart compares what() with these
/// constants.
namespace FileFailure {

inline constexpr char cannotOpen[] = "Cannot open file";
inline constexpr char notFound[] = "File not found";
inline constexpr char changedWhileRead[] = "File changed while it was read";
inline constexpr char cannotWrite[] = "Cannot write file";
inline constexpr char cannotWriteOutput[] = "Cannot write output file";
inline constexpr char outputIsInput[] = "Output is an input";
inline constexpr char cannotWriteStandardOutput[] = "Cannot write to standard output";

/// "Cannot open file: <shownPath> (<cause>)": a file that could not be opened or read.
inline Failure unreadable(const QString &shownPath, const QString &cause)
{
    return Failure(QLatin1String(cannotOpen), shownPath, cause);
}
/// "File not found: <shownPath>".
inline Failure missing(const QString &shownPath) { return Failure(QLatin1String(notFound), shownPath); }
/// "File changed while it was read: <shownPath>" (ReadChange marks the file changed).
inline Failure changed(const QString &shownPath) { return Failure(QLatin1String(changedWhileRead), shownPath); }
/// True when failure is that a file read changed: a cause that outranks whatever failed because
/// of it.
inline bool isChange(const Failure &failure) { return failure.what() == QLatin1String(changedWhileRead); }
/// "Cannot write file: <shownPath> (<cause>)", or without a cause where no system call failed.
inline Failure unwritable(const QString &shownPath, const QString &cause = QString())
{
    return Failure(QLatin1String(cannotWrite), shownPath, cause);
}
/// "Cannot write output file: <shownPath> (<cause>)": the one output a command writes.
inline Failure unwritableOutput(const QString &shownPath, const QString &cause)
{
    return Failure(QLatin1String(cannotWriteOutput), shownPath, cause);
}
/// "Output is an input: <shownPath>".
inline Failure outputIsAnInput(const QString &shownPath) { return Failure(QLatin1String(outputIsInput), shownPath); }
/// "Cannot write to standard output (<cause>)".
inline Failure unwritableStandardOutput(const QString &cause)
{
    return Failure(QLatin1String(cannotWriteStandardOutput), QString(), cause);
}

/// True when failure was made here, so that wording() words it.
inline bool isMadeHere(const Failure &failure)
{
    for (const char *what : {cannotOpen, notFound, changedWhileRead, cannotWrite, cannotWriteOutput, outputIsInput,
                             cannotWriteStandardOutput}) {
        if (failure.what() == QLatin1String(what))
            return true;
    }
    return false;
}

/// The tool's words for a failure made here: "<what>: <path> (<cause>)", the path said even when
/// it is empty (a file named "" as the user gave it), where Failure::message() leaves it out; the
/// cause where there is one. Standard output has no path to say.
inline QString wording(const Failure &failure)
{
    if (failure.what() == QLatin1String(cannotWriteStandardOutput))
        return failure.message();
    QString text = failure.what() + QLatin1String(": ") + failure.path();
    if (!failure.cause().isEmpty())
        text += QLatin1String(" (") + failure.cause() + u')';
    return text;
}

} // namespace FileFailure
