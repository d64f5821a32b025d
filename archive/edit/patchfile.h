#pragma once

#include "archive/edit/patch.h"
#include "archive/failure.h"

#include <QString>

/// Patches in files: what the command line reads and writes, with the messages to show.
namespace PatchFile {

/// Reads and parses the patch file at path (either separator); fails when the file is missing or
/// unreadable (with the system's reason), or a line cannot be parsed (PatchText::parse(), its
/// path the one given). message() words it.
Failure load(const QString &path, Patch *patch);

/// The name messages give the patch read from standard input, as they name standard output.
inline constexpr char standardInputName[] = "-";
/// Reads standard input to its end and parses it as load() parses a file, its failures naming it
/// standardInputName.
Failure loadStandardInput(Patch *patch);

/// True when the file at path (either separator) begins as every patch does: its first line is
/// "inibale patch 1" (after a byte-order mark, if any). Only that line is read.
bool isPatch(const QString &path);

/// Writes the text of patch to the file at path as every output is written (whole or not at
/// all), or to standard output when path is empty; fails when it cannot (message() words it).
Failure save(const Patch &patch, const QString &path);

/// What the tool says of a line of the patch at patchPath: "<patchPath>, line <n>: <text>".
QString lineMessage(const QString &patchPath, int line, const QString &text);
/// The message to show of a failure of load(), loadStandardInput() or save(): a patch that cannot
/// be parsed as ParseFailure words it ("Cannot parse <path>, line <n>: <reason>"), a file that
/// cannot be read or written as FileFailure does, any other as Failure::message().
QString message(const Failure &failure);

} // namespace PatchFile
