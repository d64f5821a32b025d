#pragma once

#include <QString>

/// Windows path rules, applied on every platform: the tool is a Windows tool, and archives
/// and users alike write paths with backslashes. Nothing else in the tool splits paths by hand.
namespace WindowsPath {

/// How the system's canonical paths compare: Windows finds a file whatever the letter case of its
/// path; elsewhere "Out" is not "out", and taking one for the other would lead into another file.
#ifdef Q_OS_WIN
inline constexpr Qt::CaseSensitivity systemPathCase = Qt::CaseInsensitive;
#else
inline constexpr Qt::CaseSensitivity systemPathCase = Qt::CaseSensitive;
#endif

/// Returns path with every backslash turned into a slash: the form handed to the file system.
QString toSlashes(const QString &path);

/// Returns the final component: the text after the last backslash or slash.
QString fileName(const QString &path);

/// Returns the part of the final component after its last ".", or "" when it has none.
QString suffix(const QString &path);

/// Returns the final component up to its last "." (all of it when it has no ".").
QString completeBaseName(const QString &path);

/// True when path begins with a separator or with a drive prefix (a letter and ":").
bool isAbsolute(const QString &path);

/// Returns the path below an unpacked directory where the entry called name lives: its leading
/// "..\" and "../" steps removed, backslashes turned into slashes.
QString entryRelativePath(const QString &name);

/// True when relativePath, joined to a directory, names a file inside that directory that Windows
/// can hold: it is not empty, not absolute, has no ".." component, and no component is a reserved
/// device name (CON, NUL.ini, com1.txt, ...), holds one of : < > " | ? * or a control character,
/// or ends in a space or a dot.
bool isSafeRelativePath(const QString &relativePath);

/// True when the name holds a folder component equal to folder (compared as given), with a
/// separator before and after it: "..\Game\INT\x.int" holds the folder "INT".
bool containsFolder(const QString &name, const QString &folder);

/// Joins a directory path and a relative path the way QDir::filePath does, in "/" form: the
/// directory, a "/" unless it already ends in one, then the relative path. An absolute relative
/// path is returned unchanged and an empty one gives the directory itself.
QString join(const QString &directory, const QString &relativePath);

/// Joins the way messages show a folder's files: directory exactly as typed, a "/" unless it
/// already ends in a separator, then relativePath.
QString joinAsTyped(const QString &directory, const QString &relativePath);

/// True when the last components of path are those of tail, whole components compared without
/// regard to letter case, a doubled separator counting as one: "..\Game\Config\A.ini" ends in
/// "Config/a.ini" and in "A.ini", but not in "g\A.ini" or ".ini".
bool endsWithComponents(const QString &path, const QString &tail);

/// Returns the folder that holds path (in "/" form): the text before its last "/", "/" for a
/// file at the root, "." for a bare name.
QString parentPath(const QString &path);

/// Returns the path of what exists at path, in "/" form: path itself when something exists
/// there, else found component by component without regard to letter case (an exact match
/// first, else the first name in sorted order), as Windows would find it. "" when nothing
/// matches.
QString findIgnoringCase(const QString &path);

} // namespace WindowsPath
