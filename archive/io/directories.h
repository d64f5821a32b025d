#pragma once

#include <QString>

namespace Directories {

/// Creates the directory at path (either separator) and every missing one above it, as
/// QDir::mkpath() does; on false, *cause is the system's reason for the first directory it could
/// not create ("File exists", "Not a directory", "Permission denied").
[[nodiscard]] bool makePath(const QString &path, QString *cause);

} // namespace Directories
