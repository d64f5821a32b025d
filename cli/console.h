#pragma once

#include <QString>
#include <QTextStream>

/// The stream over standard output: results, tables, help and version.
QTextStream &out();
/// Writes bytes, already UTF-8, to standard output after what out() holds: for output too large
/// to pass through the stream's formatting.
void writeOutBytes(const QByteArray &bytes);
/// The stream over standard error: only the tool's own lines ("Error: ", "Warning: " and the
/// status lines of a command whose result goes to standard output).
QTextStream &err();
/// Writes "Error: ", message and a line feed to err() and flushes it; once a file read changed
/// while it was read (see ReadChange), the text of that change instead, and only once.
void printError(const QString &message);
/// Writes "Warning: ", message and a line feed to err() and flushes it; nothing once a file read
/// changed while it was read.
void printWarning(const QString &message);
/// Keeps Qt's own diagnostics off the console: standard error carries only the tool's lines.
void silenceQtMessages();
/// Flushes out() and returns exitCode, or failureCode after printing why when a write to
/// standard output failed (a full disk, a closed descriptor); a reader that quit reading is no
/// failure. A failure is said once: later calls return exitCode.
int finishStandardOutput(int exitCode, int failureCode = 1);
/// True when standard output is a terminal (on Windows, a console), which binary output would
/// only garble.
bool standardOutputIsTerminal();
/// Writes "Note: ", message and a line feed to err() and flushes it.
void printNote(const QString &message);
/// "1 change", "2 changes": count and the noun that goes with it.
QString counted(qsizetype count, const char *singular, const char *plural);
/// True when standard input is a terminal (on Windows a console, not the NUL device), which
/// nobody would type a file into.
bool standardInputIsTerminal();
