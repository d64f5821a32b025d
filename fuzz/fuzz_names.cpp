// Any bytes as an order file. Every name goes through the mapping that unpack and the directory
// loader use; a name that passes the safety check must, once cleaned, stay inside its directory.
#include "archive/folder/unpackedfolder.h"
#include "archive/io/windowspath.h"

#include <QDir>

#include <cstdlib>

static bool staysBelow(const QString &directory, const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    return cleaned == directory || cleaned.startsWith(directory + u'/');
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList names = UnpackedFolder::parseOrderFile(bytes);
    // Blank lines and line ends are no names, and the names an unpack writes come back as they
    // were (but for a first name that begins with a byte-order mark, and names that end in a
    // carriage return, which an editor's CRLF would bring).
    bool comesBack = names.isEmpty() || !names.first().startsWith(QChar(0xfeff));
    for (const QString &name : names)
        comesBack = comesBack && !name.endsWith(u'\r');
    if (comesBack && UnpackedFolder::parseOrderFile(UnpackedFolder::orderFileContent(names)) != names)
        std::abort();
    for (const QString &name : names) {
        if (name.isEmpty() || name.contains(u'\n'))
            std::abort();
        const QString relativePath = WindowsPath::entryRelativePath(name);
        // The loader's path and unpack's target, formed exactly as the commands form them.
        const QString loaderPath = WindowsPath::toSlashes(WindowsPath::joinAsTyped(QStringLiteral("base/dir"), relativePath));
        const QString unpackTarget = WindowsPath::join(QStringLiteral("base/dir"), relativePath);
        if (!WindowsPath::isSafeRelativePath(relativePath))
            continue;
        if (relativePath.contains(QChar(0)) || WindowsPath::isAbsolute(relativePath))
            std::abort();
        if (!staysBelow(QStringLiteral("base/dir"), loaderPath) || !staysBelow(QStringLiteral("base/dir"), unpackTarget))
            std::abort();
        // Every component of a safe path is one Windows can hold as a plain file name.
        for (const QString &component : relativePath.split(u'/')) {
            if (component.endsWith(u' ') || (component.endsWith(u'.') && component != QLatin1String(".")))
                std::abort();
        }
    }
    return 0;
}
