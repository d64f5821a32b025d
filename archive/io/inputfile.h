#pragma once

#include "archive/failure.h"
#include "archive/io/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QFile;

/// One file read with as few system calls as the platform allows: an unpacked folder holds
/// thousands of small files, and an archive is read whole in one go. Every failure leaves the
/// system's own text for it in errorString().
class InputFile
{
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    /// Opens the file at path (in "/" form); false when it cannot be opened as a file (a
    /// directory is none).
    [[nodiscard]] bool open(const QString &path);
    /// The size a regular file had when it was opened; -1 for a file that tells none (not a
    /// regular file, or one that claims 0 bytes as those below /proc do).
    qint64 knownSize() const { return m_knownSize; }
    /// The file opened, as open() found it (on Windows, looked up by its name when asked).
    FileIdentity identity() const;
    /// Reads the file to its end, or to its known size; a large file is read in parts by a few
    /// threads. A file whose size changed while it was read is a failure whose text is
    /// SourceFile::shorterCause().
    [[nodiscard]] bool readAll(QByteArray *bytes);
    /// False when the size of the open file is no longer its known size: it changed since it was
    /// opened. (True for a file of no known size.)
    bool hasSizeItWasOpenedAt();
    /// Reads up to size bytes into data; returns how many were read (0 at the end), or -1 on
    /// failure.
    qint64 read(char *data, qint64 size);
    /// Closes the file; reading is then over.
    void close();
#ifdef Q_OS_UNIX
    /// Gives up the open file to the caller, who then closes it; the file here is closed.
    int releaseDescriptor();
#endif

    /// The system's text for the last failure.
    QString errorString() const { return m_errorString; }
    /// True when the last failure is that the file changed while it was read (errorString() is
    /// then SourceFile::shorterCause()).
    bool changedWhileRead() const { return m_changed; }

private:
    bool fail();
    bool failAsChanged();

#ifdef Q_OS_UNIX
    int m_fd = -1;
    FileIdentity m_identity;
#else
    std::unique_ptr<QFile> m_file;
    QString m_path;
#endif
    qint64 m_knownSize = -1;
    bool m_changed = false;
    QString m_errorString;
};

/// What the tool says of a file that could not be opened or read: "Cannot open file: <shownPath>
/// (<cause>)", the same for both, as the user can do the same about either. cause is the system's
/// text or the tool's reason, never that the file changed (see the overload for an InputFile).
QString unreadableFileMessage(const QString &shownPath, const QString &cause);
/// The same of the file that input could not open or read; of one that changed while it was
/// read, ReadChange's text.
QString unreadableFileMessage(const QString &shownPath, const InputFile &input);
/// The failure that unreadableFileMessage() words, of the file that input could not open or read
/// (of one that changed while it was read, ReadChange's, which marks it changed).
Failure unreadableFile(const QString &shownPath, const InputFile &input);
/// What the tool says of a file that is not there: "File not found: <shownPath>".
QString missingFileMessage(const QString &shownPath);
