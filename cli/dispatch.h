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
/// Splits args, the words after the command word, into the options of that command and its
/// operands (see CommandOptions), with minimumOperands to maximumOperands operands (-1: any
/// number). On false it has printed why: `Unknown option: <word>` followed by the command's usage,
/// or the usage alone (an option without its value or given twice, too few or too many operands).
[[nodiscard]] bool parseCommandArguments(const QString &word, const QStringList &args, const QList<OptionSpec> &options,
                                         qsizetype minimumOperands, qsizetype maximumOperands, CommandOptions *parsed);
