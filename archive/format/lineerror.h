#pragma once

#include "archive/format/parsefailure.h"

#include <QString>

/// Why a text could not be parsed, and where: what a parser of a line-based text (a sectioned
/// file's text, a patch) gives back on false.
struct LineError
{
    /// The line that could not be taken, from 1.
    int line = 0;
    QString reason;

    /// What the tool says of a text it could not parse, the file it came from named as shownPath:
    /// "Cannot parse <shownPath>, line <n>: <reason>".
    QString messageFor(const QString &shownPath) const
    {
        return ParseFailure::message(ParseFailure::at(line, reason).withPath(shownPath));
    }
};
