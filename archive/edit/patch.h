#pragma once

#include "archive/format/lineerror.h"
#include <QByteArray>
#include <QList>
#include <QString>

/// One line of a hunk: a pair line of the unpacked text and what the hunk does with it.
struct PatchLine
{
    enum class Op {
        /// " ": a pair that must stand there.
        Context,
        /// "-": a pair that must stand there and is removed.
        Remove,
        /// "+": a pair that is added.
        Add,
    };
    Op op = Op::Context;
    /// The pair line, as the unpacked text writes it.
    QString text;
    /// Where the line stands in its patch, from 1.
    int lineNumber = 0;
};

/// The changes a patch makes in one section: "[Section]" and the lines below it.
struct PatchHunk
{
    /// The section's name, as the unpacked text writes it between the brackets.
    QString section;
    int lineNumber = 0;
    QList<PatchLine> lines;

    /// True when the hunk holds no context or "-" line: it adds to the end of its section.
    bool addsOnly() const;
    bool removes() const;
};

/// What a patch does with one entry: "=== name" changes it, "+++ name" adds it (made of the
/// hunks, which hold "+" lines only), "--- name" removes it.
struct PatchEntry
{
    enum class Action { Change, Add, Remove };
    Action action = Action::Change;
    /// The whole entry name; entries compare ignoring letter case.
    QString name;
    int lineNumber = 0;
    QList<PatchHunk> hunks;
};

/// A patch: the changes that turn one archive into another, entry by entry, in the text of
/// "inibale patch 1" (UTF-8, LF or CRLF line ends, "#" lines and blank lines as comments).
struct Patch
{
    QList<PatchEntry> entries;
};

namespace PatchText {

/// The first line of every patch.
inline constexpr char header[] = "inibale patch 1";

/// Parses the text of a patch; on false, *error says where and what is wrong.
bool parse(const QByteArray &text, Patch *patch, LineError *error);

/// The text of patch: UTF-8 without a byte-order mark, LF line ends.
QByteArray render(const Patch &patch);

/// True when a pair line written as a hunk line with op reads back as that line: "+" before
/// "++ x" would read as "+++ x", an entry to add.
bool canWrite(PatchLine::Op op, const QString &text);

} // namespace PatchText
