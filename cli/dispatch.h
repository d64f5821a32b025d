#pragma once

#include <QStringList>

/// Writes the help text to standard output.
void printHelp();
/// Runs the command that arguments (program path removed) ask for, or serves a dropped path;
/// returns the exit code.
int dispatch(QStringList arguments);
