#pragma once

#include <QString>

/// True when the paths a and b (either separator) name one existing file: the same path written
/// otherwise (`./a.bin`, letter case where the file system ignores it), a symbolic link to it or
/// a second name (hard link) of it. False when either names nothing.
bool isSameFile(const QString &a, const QString &b);
