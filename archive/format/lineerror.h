#pragma once

#include <QString>

/// Why a text could not be parsed, and where: what a parser of a line-based text (a sectioned
/// file's text, a patch) gives back on false.
struct LineError
{
    /// The line that could not be taken, from 1.
    int line = 0;
    QString reason;
};
