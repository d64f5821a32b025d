#pragma once

#include "archive/failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QTemporaryFile;
class SourceFile;

/// Bytes put aside in a file of the system's temporary folder rather than in memory, read again
/// where they are needed, and handed to writers as a SourceFile that they copy from file to
/// file: the changed entries of a large archive are then not all held in memory until it is
/// written. The file has no name from the moment it is made, so that nothing is left behind
/// whatever happens. Where the system cannot give such a file (or writing it fails, as on a full
/// disk), append() says so and the caller keeps the bytes itself.
class SpillFile
{
public:
    SpillFile();
    ~SpillFile();
    SpillFile(const SpillFile &) = delete;
    SpillFile &operator=(const SpillFile &) = delete;

    /// Appends bytes; false (nothing kept) when they cannot be written.
    [[nodiscard]] bool append(QByteArrayView bytes, qint64 *offset);
    /// Reads size bytes from offset back into *bytes; a failure when they cannot be (the file as
    /// FileFailure::unreadable(), or as ReadChange's when it is found shorter).
    [[nodiscard]] Failure read(qint64 offset, qint64 size, QByteArray *bytes) const;
    /// What was appended so far into *file, as a file that stays readable as long as it is held;
    /// nullptr when nothing was, and a failure when it cannot be given.
    [[nodiscard]] Failure source(std::shared_ptr<const SourceFile> *file) const;

private:
    bool start();

    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_size = 0;
    bool m_failed = false;
};
