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
