#pragma once

#include <QStringList>

/// Writes the help text to standard output.
void printHelp();
/// Runs the command that arguments (program path removed) ask for; returns the exit code.
int dispatch(QStringList arguments);
