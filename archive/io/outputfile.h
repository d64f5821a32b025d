#pragma once

#include "archive/failure.h"
#include "archive/io/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QFileDevice;
class SourceFile;

/// One output file, written so that a failure never leaves it damaged:
/// - a regular file (or a path where nothing exists yet) is written to a temporary file beside
///   it that replaces it only when every byte is written; a symlink keeps pointing at its
///   target, which gets the new content;
/// - an existing target that is not a regular file (a FIFO, a device) is written in place and
///   never replaced;
/// - a path naming one of the process's own open descriptors (/dev/stdout, /dev/fd/N,
///   /proc/self/fd/N) is written through that descriptor, neither reopened nor truncated.
/// Targets written in place can be held back instead: their bytes then wait in a temporary file
/// and reach the target only at commit(), so that a failure on the way leaves it untouched too.
class OutputFile
{
public:
    /// When the bytes for a target written in place reach it.
    enum class InPlaceWrites {
        /// As they are written.
        Immediate,
        /// At commit(), from a temporary file in the system's temporary folder.
        AtCommit,
    };
    /// path may use either separator.
    explicit OutputFile(const QString &path, InPlaceWrites inPlaceWrites = InPlaceWrites::Immediate);
    /// The process's standard output, written through its descriptor.
    struct StandardOutput {};
    explicit OutputFile(StandardOutput, InPlaceWrites inPlaceWrites = InPlaceWrites::Immediate);
    /// Discards everything written unless commit() succeeded.
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    /// Opens the target for writing; on false, errorString() says why.
    [[nodiscard]] bool open();
    /// Writes bytes; a short or failed write returns false and makes commit() fail.
    [[nodiscard]] bool write(const char *data, qint64 size);
    /// Writes bytes as write() does; large arrays are kept (shared) until written instead of
    /// copied, so the caller's array is its only copy again once they are.
    [[nodiscard]] bool write(const QByteArray &bytes);
    /// Writes the size bytes of source from offset as write() would, copied from file to file
    /// where the system allows; false when they cannot be read (sourceFailed() then says so) or
    /// written, which makes commit() fail.
    [[nodiscard]] bool copy(const SourceFile &source, qint64 offset, qint64 size);
    /// True when the last failure was a read of a copy's source.
    bool sourceFailed() const { return m_sourceFailed; }
    /// True when the failure is that a file read changed while it was read: errorString() is then
    /// ReadChange's text, which outranks whatever else failed.
    bool readChanged() const { return bool(m_change); }
    /// Why a copy's source could not be read when sourceFailed(), in its parts: as
    /// FileCopy::sourceFailure() says it, or that a file read changed. FileFailure::wording()
    /// words it.
    Failure sourceFailure() const;
    /// Makes the written bytes the file's content; on false the old file is as it was. Fails when
    /// a file read changed while it was read (see ReadChange), with that change's text.
    [[nodiscard]] bool commit();

    /// The system's text for the last failure.
    QString errorString() const { return m_errorString; }
    /// True when the target is the process's standard output, however it was named.
    bool writesStandardOutput() const { return m_standardOutput; }
    /// Why this file, the one output of a command, could not be written, in its parts:
    /// FileFailure::unwritableOutput() of shownPath whose cause is errorString(), or
    /// FileFailure::unwritableStandardOutput() for standard output; a file read that changed
    /// says only that. FileFailure::wording() words it.
    Failure failure(const QString &shownPath) const;
    /// The same as FileFailure::unwritable() of shownPath: a file written besides the output.
    Failure fileFailure(const QString &shownPath) const;

    /// Opens path, writes bytes and commits: FileFailure::unwritable() of path, whose cause is
    /// errorString(), when that fails; ReadChange's failure when a file read changed (but for a
    /// path that names standard output).
    [[nodiscard]] static Failure writeAll(const QString &path, const QByteArray &bytes);
    /// Writes bytes to standard output: FileFailure::unwritableStandardOutput() when that fails.
    [[nodiscard]] static Failure writeToStandardOutput(const QByteArray &bytes);
    /// True when path names this process's own standard output (/dev/stdout, /dev/fd/1,
    /// /proc/self/fd/1).
    static bool namesStandardOutput(const QString &path);

private:
    Failure failureOr(const Failure &unwritable) const;
    bool fail(const QString &message);
    void failIfReadChanged();
    bool openInPlace(std::unique_ptr<QFileDevice> target);
    bool flushBuffer();
    bool writeThrough(const char *data, qint64 size);
    Failure writeBytes(const char *data, qint64 size);
    void handWrittenBytesToDisk();
    bool waitForWriteBehind();
    void stopWriteBehind();
    bool deliverHeldBytes();

    static constexpr qint64 bufferSize = 1 << 20;
    static constexpr size_t maxPieces = 512;

    // What one write system call takes: small pieces copied into bytes, large ones shared.
    struct Block
    {
        struct Piece
        {
            // An index into shared, or -1 for a span of bytes.
            qsizetype shared = -1;
            qsizetype offset = 0;
            qint64 size = 0;
        };
        QByteArray bytes;
        std::vector<QByteArray> shared;
        std::vector<Piece> pieces;
        qint64 size = 0;

        void append(const char *data, qint64 size);
        void append(const QByteArray &piece);
        void clear();
    };
    Failure writeBlock(const Block &block);
    static constexpr qint64 writebackBlock = 8 << 20;

    QString m_path;
    bool m_standardOutput = false;
    InPlaceWrites m_inPlaceWrites = InPlaceWrites::Immediate;
    std::unique_ptr<QFileDevice> m_device;
    // The target written in place while its bytes are held in m_device.
    std::unique_ptr<QFileDevice> m_heldTarget;
    bool m_atomic = false;
    qint64 m_writtenBytes = 0;
    qint64 m_handedToDisk = 0;
    bool m_failed = false;
    bool m_sourceFailed = false;
    // That a file read changed, once it was seen; and the failure of a copy's source.
    Failure m_change;
    Failure m_copyFailure;
    QString m_errorString;
    Block m_block;
    // Writes full buffers on a thread of its own while the next one fills.
    struct WriteBehind;
    std::unique_ptr<WriteBehind> m_writeBehind;
    bool m_writeBehindRefused = false;
};

/// What the tool says of a file it will not write, where no system call failed (a path that
/// would lie outside the folder or replace an absolute one): "Cannot write file: <shownPath>".
QString unwritableFileMessage(const QString &shownPath);
/// The same for the one output a command writes: "Cannot write output file: <shownPath> (<cause>)".
/// cause is the system's text or the tool's reason.
QString unwritableOutputMessage(const QString &shownPath, const QString &cause);
/// The same of a failure of the functions here (OutputFile::writeAll(), writeFileInPlace() ...),
/// or ReadChange's text when it is that a file read changed.
QString unwritableOutputMessage(const QString &shownPath, const Failure &failure);

/// What the tool says of an output it will not write because it is one of the files the command
/// reads: "Output is an input: <shownPath>".
QString outputIsInputMessage(const QString &shownPath);
/// The same for standard output: "Cannot write to standard output (<cause>)".
QString unwritableStandardOutputMessage(const QString &cause);

/// Writes bytes straight into the file at path, creating or truncating it, with no temporary
/// file and no sync: for the many files of an unpack. A failed write removes the file, so no
/// half-written file passes for a whole one; it is FileFailure::unwritable() of path, whose cause
/// is the system's text.
[[nodiscard]] Failure writeFileInPlace(const QString &path, const QByteArray &bytes);
/// writeFileInPlace() that writes nothing when the file at path is input (the archive the bytes
/// were read from, whatever name path gives it): *isInput then, and no failure.
[[nodiscard]] Failure writeFileInPlace(const QString &path, const QByteArray &bytes, const FileIdentity &input,
                                       bool *isInput);
/// writeFileInPlace() of the size bytes of source from offset, copied from file to file where
/// the system allows; a failure to read source is SourceFile::read()'s (see
/// FileCopy::isSourceFailure()), and the file is removed then too. Nothing is written when the
/// file at path is source itself: *isSource then.
[[nodiscard]] Failure copyFileInPlace(const QString &path, const SourceFile &source, qint64 offset, qint64 size,
                                      bool *isSource);

/// Gives the file at from the name to, in place of the file there, in one step: a reader of to
/// sees the old file or the new one, never neither. Both lie in one folder. On failure,
/// FileFailure::unwritable() of to with the system's text, and both files are as they were.
[[nodiscard]] Failure replaceFile(const QString &from, const QString &to);
