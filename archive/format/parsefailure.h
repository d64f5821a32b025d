#pragma once

#include "archive/failure.h"

#include <QString>

/// How a parse of a line-based text (a sectioned file's text, a PO file) fails: what is
/// cannotParse(), the line that could not be taken and the reason as its cause; the floor above
/// names the file, since the parser only sees its bytes.
namespace ParseFailure {

/// What every failed parse is.
inline QString cannotParse()
{
    return QStringLiteral("Cannot parse");
}

/// The failure of line (from 1) for reason, concerning no file yet.
inline Failure at(int line, QString reason)
{
    return Failure(cannotParse(), QString(), std::move(reason), line);
}

/// What the tool says of a text it could not parse: "Cannot parse <path>, line <n>: <reason>".
inline QString message(const Failure &failure)
{
    return QStringLiteral("%1 %2, line %3: %4")
        .arg(failure.what(), failure.path(), QString::number(failure.line()), failure.cause());
}

} // namespace ParseFailure
