#pragma once

#include "archive/edit/patch.h"

#include <QString>

/// Patches in files: what the command line reads and writes, with the messages to show.
namespace PatchFile {

/// Reads and parses the patch file at path (either separator); on false, *error is the message
/// to show: the file is missing or unreadable (with the system's reason), or a line cannot be
/// parsed (`Cannot parse <path>, line <n>: <reason>`).
[[nodiscard]] bool load(const QString &path, Patch *patch, QString *error);

/// The name messages give the patch read from standard input, as they name standard output.
inline constexpr char standardInputName[] = "-";
/// Reads standard input to its end and parses it as load() parses a file, its messages naming it
/// standardInputName.
[[nodiscard]] bool loadStandardInput(Patch *patch, QString *error);

/// True when the file at path (either separator) begins as every patch does: its first line is
/// "inibale patch 1" (after a byte-order mark, if any). Only that line is read.
bool isPatch(const QString &path);

/// Writes the text of patch to the file at path as every output is written (whole or not at
/// all), or to standard output when path is empty; on false, *error is the message to show.
[[nodiscard]] bool save(const Patch &patch, const QString &path, QString *error);

} // namespace PatchFile
