#pragma once

#include "archive/failure.h"

#include <QString>

#include <cstddef>

/// Whether a file the tool reads changed while it was read: another program cut it shorter or
/// made it longer. The bytes read from it then belong to no one version of it, so nothing made
/// from them may be kept: the places that commit an output ask anyChanged() first, and the
/// command fails with changedFileMessage(), whatever else failed because of the change.
///
/// A mapped file cut shorter would end the process with a signal at the first read past its new
/// end; where the system maps files (POSIX), each mapping is watched, and such a read sees zeros
/// instead and marks its file changed.
namespace ReadChange {

/// Makes reads of watched mappings past their file's end see zeros and mark the file changed,
/// instead of ending the process; any other such fault ends it as before. Takes effect on the
/// first call; does nothing where the system maps no files.
void guardMappings();

/// What watch() returns when every watch is taken: no watch.
inline constexpr int noWatch = -1;
/// Watches the file that messages show as shownPath, open as the descriptor fd (-1: none to ask),
/// whose size was size when it was opened: anyChanged() compares it with its size then. Returns
/// the watch to end with unwatch(), or noWatch when every watch is taken.
int watch(int fd, qint64 size, const QString &shownPath);
/// Watches the mapping of the watched file at start, length bytes (see guardMappings()); false
/// when watch is noWatch, and a fault in the mapping then ends the process, as without a guard.
bool watchMapping(int watch, const void *start, size_t length);
/// Ends a watch before the file's mapping and descriptor go; a fault it saw is kept.
void unwatch(int watch);

/// Marks the file at shownPath changed while it was read.
void noteChanged(const QString &shownPath);
/// True once a change was seen: the cheap question, asked before each of many writes, that asks
/// no file its size.
bool anyChangeSeen();
/// True when a file read since the program started changed while it was read: a read found it
/// so, a read of a watched mapping faulted, or a watched mapping's file has another size now.
bool anyChanged();
/// FileFailure::changed() of the first file that changed; no failure when none did.
Failure changedFile();
/// FileFailure::changed() of shownPath, a file that changed while it was read. Marks it changed.
Failure changedFile(const QString &shownPath);
/// "File changed while it was read: <file>" of the first file that changed; empty when none did.
QString changedFileMessage();

/// For tests: forgets the changes seen so far.
void forgetChanges();

} // namespace ReadChange
