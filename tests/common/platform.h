#pragma once

#include <QByteArray>

// What differs between the platforms the suite runs on, found out by asking the system, so that
// one expectation holds on Linux, on Windows and under wine alike.

/// True when the temporary folder's file system tells "a" and "A" apart (not on Windows).
bool caseSensitiveFileSystem();
/// The reason Qt gives for opening a file that does not exist ("No such file or directory" on
/// Linux, the system's own text on Windows).
QByteArray missingFileReason();
/// The system's text for opening a folder as a file to read ("Is a directory" on Linux; Windows
/// refuses it as a denied access).
QByteArray folderAsFileReason();
/// The system's text for opening a folder as a file to write.
QByteArray folderAsOutputReason();
/// The reason Qt gives for removing a folder that holds a file as if it were a file.
QByteArray folderRemovedAsFileReason();
/// The system's text for a write beyond the file size limit (RLIMIT_FSIZE, "File too large");
/// empty where there is no such limit.
QByteArray fileSizeLimitReason();
/// The system's text for creating a file whose name is 300 characters long ("File name too long"
/// on Linux).
QByteArray longFileNameReason();
/// The system's text for a path that goes on below a plain file ("Not a directory" on Linux).
QByteArray fileAsFolderReason();
/// The system's text for creating a folder where a plain file is ("File exists" on Linux).
QByteArray folderOverFileReason();
/// The system's text for creating a folder below a plain file ("Not a directory" on Linux).
QByteArray folderBelowFileReason();

class QString;

/// The reason Qt gives when a save cannot replace a file that another handle holds open (see
/// ScopedFileHold); empty where that does not fail.
QByteArray heldFileReplaceReason();

/// Makes a symbolic link at link pointing to target: a real one on Windows too (not a .lnk
/// shortcut, which is what QFile::link makes there). False where the system refuses (Windows
/// without the privilege or developer mode, or wine).
bool makeSymbolicLink(const QString &target, const QString &link);

/// Makes a second name (a hard link) at link for the file at target; false where the system refuses.
bool makeHardLink(const QString &target, const QString &link);

/// Holds the file at path open until destroyed. On Windows nothing can then replace or remove it
/// (Qt opens files without delete sharing), as when a game holds its archive open: the one way
/// there to make a save fail after its output was written. Elsewhere it changes nothing.
class ScopedFileHold
{
public:
    explicit ScopedFileHold(const QString &path);
    ~ScopedFileHold();
    ScopedFileHold(const ScopedFileHold &) = delete;
    ScopedFileHold &operator=(const ScopedFileHold &) = delete;
    /// True when the file could be opened.
    bool isHeld() const;

private:
    class QFile *m_file;
};
