#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QFileDevice;

/// One output file, written so that a failure never leaves it damaged:
/// - a regular file (or a path where nothing exists yet) is written to a temporary file beside
///   it that replaces it only when every byte is written; a symlink keeps pointing at its
///   target, which gets the new content;
/// - an existing target that is not a regular file (a FIFO, a device) is written in place and
///   never replaced;
/// - a path naming one of the process's own open descriptors (/dev/stdout, /dev/fd/N,
///   /proc/self/fd/N) is written through that descriptor, neither reopened nor truncated.
class OutputFile
{
public:
    /// path may use either separator.
    explicit OutputFile(const QString &path);
    /// The process's standard output, written through its descriptor.
    struct StandardOutput {};
    explicit OutputFile(StandardOutput);
    /// Discards everything written unless commit() succeeded.
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    /// Opens the target for writing; on false, errorString() says why.
    [[nodiscard]] bool open();
    /// Writes bytes; a short or failed write returns false and makes commit() fail.
    [[nodiscard]] bool write(const char *data, qint64 size);
    [[nodiscard]] bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
    /// Makes the written bytes the file's content; on false the old file is as it was.
    [[nodiscard]] bool commit();

    /// The system's text for the last failure.
    QString errorString() const { return m_errorString; }

    /// Opens path, writes bytes and commits.
    [[nodiscard]] static bool writeAll(const QString &path, const QByteArray &bytes);
    /// Writes bytes to standard output.
    [[nodiscard]] static bool writeToStandardOutput(const QByteArray &bytes);
    /// True when path names this process's own standard output (/dev/stdout, /dev/fd/1,
    /// /proc/self/fd/1).
    static bool namesStandardOutput(const QString &path);

private:
    bool fail(const QString &message);
    bool flushBuffer();
    bool writeThrough(const char *data, qint64 size);

    static constexpr qint64 bufferSize = 1 << 20;

    QString m_path;
    bool m_standardOutput = false;
    std::unique_ptr<QFileDevice> m_device;
    bool m_atomic = false;
    bool m_failed = false;
    QString m_errorString;
    QByteArray m_buffer;
};

/// Writes bytes straight into the file at path, creating or truncating it, with no temporary
/// file and no sync: for the many files of an unpack. A failed write removes the file, so no
/// half-written file passes for a whole one.
[[nodiscard]] bool writeFileInPlace(const QString &path, const QByteArray &bytes);
