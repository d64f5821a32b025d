#pragma once

#include <QString>

namespace UnpackedFolder {

/// What write() wrote: the entries written in full and their bytes, how many were skipped, and
/// the folder's absolute path in "/" form. Apart from the writer, so that the model can hand it
/// on without the folder's other declarations.
struct WriteSummary
{
    int fileCount = 0;
    qint64 byteCount = 0;
    int skippedCount = 0;
    QString absolutePath;
};

} // namespace UnpackedFolder
