/*
 * Finds out how the running system behaves, mostly by provoking a failure in a fresh temporary
 * folder and returning its error text. If the step succeeds against expectation, the result is an
 * empty array. Some Unix texts are made from the errno value instead, without touching the disk.
 */
#include "common/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

bool caseSensitiveFileSystem()
{
    // The probe runs once per process. It creates "a" and asks for "A": where case is ignored, "A"
    // seems to exist and the result is false.
    static const bool sensitive = [] {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("a")));
        return file.open(QIODevice::WriteOnly) && !QFile::exists(dir.filePath(QStringLiteral("A")));
    }();
    return sensitive;
}

QByteArray missingFileReason()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("missing")));
    return file.open(QIODevice::ReadOnly) ? QByteArray() : file.errorString().toUtf8();
}

QByteArray folderAsFileReason()
{
#ifdef Q_OS_UNIX
    // Opening a folder to read succeeds there; it is reading it that the system refuses.
    return qt_error_string(EISDIR).toUtf8();
#else
    QTemporaryDir dir;
    QFile file(dir.path());
    return file.open(QIODevice::ReadOnly) ? QByteArray() : file.errorString().toUtf8();
#endif
}

QByteArray folderAsOutputReason()
{
    QTemporaryDir dir;
    QFile file(dir.path());
    return file.open(QIODevice::WriteOnly) ? QByteArray() : file.errorString().toUtf8();
}

QByteArray folderRemovedAsFileReason()
{
    QTemporaryDir dir;
    QFile inside(dir.filePath(QStringLiteral("keep")));
    if (!inside.open(QIODevice::WriteOnly))
        return QByteArray();
    inside.close();
    QFile folder(dir.path());
    return folder.remove() ? QByteArray() : folder.errorString().toUtf8();
}

QByteArray fileSizeLimitReason()
{
#ifdef Q_OS_UNIX
    return qt_error_string(EFBIG).toUtf8();
#else
    return QByteArray();
#endif
}

QByteArray longFileNameReason()
{
    QTemporaryDir dir;
    // The 300 letters and ".ini" make 304 characters, above the 255 that common file systems allow
    // for one name.
    QFile file(dir.filePath(QString(300, u'n') + QLatin1String(".ini")));
    return file.open(QIODevice::WriteOnly) ? QByteArray() : file.errorString().toUtf8();
}

QByteArray fileAsFolderReason()
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    // The unnamed QFile creates the file and closes it at the end of the statement, so nothing
    // holds it open when the path below it is tried.
    QFile(plain).open(QIODevice::WriteOnly);
    QFile file(plain + QLatin1String("/below"));
    return file.open(QIODevice::ReadOnly) ? QByteArray() : file.errorString().toUtf8();
}

namespace {

// The system's text for creating the folder name in a fresh folder that holds the file "plain".
QByteArray folderCreationReason(const QString &name)
{
#ifdef Q_OS_WIN
    QTemporaryDir dir;
    QFile(dir.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly);
    const QString path = QDir::toNativeSeparators(dir.filePath(name));
    if (CreateDirectoryW(reinterpret_cast<const wchar_t *>(path.utf16()), nullptr))
        return QByteArray();
    return qt_error_string(int(GetLastError())).toUtf8();
#else
    // No folder is needed here: "plain/below" leads through a file, which is ENOTDIR, and "plain"
    // is a name already taken, which is EEXIST.
    return qt_error_string(name.contains(u'/') ? ENOTDIR : EEXIST).toUtf8();
#endif
}

} // namespace

QByteArray folderOverFileReason()
{
    return folderCreationReason(QStringLiteral("plain"));
}

QByteArray folderBelowFileReason()
{
    return folderCreationReason(QStringLiteral("plain/below"));
}

QByteArray heldFileReplaceReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    // Closed so that the hold below is the one handle left on the file.
    file.close();
    // Declared after dir and so destroyed before it: the file is released before the folder is
    // removed.
    ScopedFileHold hold(path);
    QSaveFile save(path);
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(), so that
    // is the step a held file makes fail. If it succeeds there is no reason to give.
    if (!save.open(QIODevice::WriteOnly) || save.write("x", 1) != 1 || save.commit())
        return QByteArray();
    return save.errorString().toUtf8();
}

bool makeSymbolicLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    const DWORD allowUnprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // The Windows call takes the link first and the target second, the reverse of this function.
    // Its result is not enough for true: the link must also be seen as one afterwards.
    return CreateSymbolicLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                               reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                               allowUnprivileged)
        && QFileInfo(link).isSymLink();
#else
    return QFile::link(target, link);
#endif
}

bool makeHardLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    return CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
                           reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()), nullptr);
#else
    return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}

ScopedFileHold::ScopedFileHold(const QString &path)
    : m_file(new QFile(path))
{
    m_file->open(QIODevice::ReadOnly);
}

ScopedFileHold::~ScopedFileHold()
{
    // Deleting the QFile closes it, which ends the hold.
    delete m_file;
}

bool ScopedFileHold::isHeld() const
{
    return m_file->isOpen();
}
