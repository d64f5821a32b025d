#pragma once

#include "cli/options.h"

#include <QStringList>

/// Writes the help text to standard output.
void printHelp();
/// Runs the command that arguments (program path removed) ask for, or serves a dropped path;
/// returns the exit code.
int dispatch(QStringList arguments);
/// Prints the usage error of the command that word selects; returns 1.
int printUsageError(const QString &word);
/// Prints what is wrong, `Error: <problem>`, then the usage error of the command that word
/// selects; returns 1.
int printUsageError(const QString &word, const QString &problem);
/// Splits args, the words after the command word, into the options of that command and its
/// operands (see CommandOptions), with minimumOperands to maximumOperands operands (-1: any
/// number). On false it has printed why: what is wrong with an option (CommandOptions::problem())
/// followed by the command's usage, or the usage alone (too few or too many operands).
[[nodiscard]] bool parseCommandArguments(const QString &word, const QStringList &args, const QList<OptionSpec> &options,
                                         qsizetype minimumOperands, qsizetype maximumOperands, CommandOptions *parsed,
                                         OptionWords optionWords = OptionWords::AllDashed);
