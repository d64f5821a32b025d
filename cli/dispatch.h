#pragma once

#include <QStringList>

/// Runs the command that arguments (program path removed) ask for, or serves a dropped path;
/// returns the exit code.
int dispatch(QStringList arguments);
