#pragma once

#include "archive/failure.h"

#include <QString>

namespace Directories {

/// What a failure of makePath() says failed; its callers word their own messages from its cause.
inline constexpr char cannotCreate[] = "Cannot create directory";

/// Creates the directory at path (either separator) and every missing one above it, as
/// QDir::mkpath() does; a failure names the first directory it could not create and gives the
/// system's reason as its cause ("File exists", "Not a directory", "Permission denied").
[[nodiscard]] Failure makePath(const QString &path);

} // namespace Directories
