/*
 * Takes paths apart, joins them and judges them by their text alone; only findIgnoringCase() looks
 * at the disk. A slash and a backslash both count as separators on every platform, except in
 * parentPath(), which knows only slashes and so needs a path already in that form.
 * isSafeRelativePath() walks a path component by component and leaves the rules for a single name
 * to windowsCanHold(). findIgnoringCase() builds its result with join(), one component at a time.
 */
#include "archive/io/windowspath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringView>

namespace WindowsPath {

static bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

static qsizetype finalComponentStart(const QString &path)
{
    for (qsizetype i = path.size(); i > 0; --i) {
        if (isSeparator(path.at(i - 1)))
            return i;
    }
    return 0;
}

QString toSlashes(const QString &path)
{
    QString result = path;
    result.replace(u'\\', u'/');
    return result;
}

QString fileName(const QString &path)
{
    return path.mid(finalComponentStart(path));
}

QString suffix(const QString &path)
{
    const qsizetype start = finalComponentStart(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before start belongs to a folder: in "a.b/c" start is 4 and dot is 1, so there is no
    // suffix. With no dot at all, -1 is below start as well.
    return dot < start ? QString() : path.mid(dot + 1);
}

QString completeBaseName(const QString &path)
{
    const qsizetype start = finalComponentStart(path);
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < start ? path.mid(start) : path.mid(start, dot - start);
}

bool isAbsolute(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (isSeparator(path.at(0)))
        return true;
    // "C:x" is relative to the current directory of drive C on Windows, which is still not
    // inside the directory it would be joined to.
    const QChar first = path.at(0);
    const bool driveLetter = (first >= u'a' && first <= u'z') || (first >= u'A' && first <= u'Z');
    return driveLetter && path.size() >= 2 && path.at(1) == u':';
}

QString entryRelativePath(const QString &name)
{
    qsizetype start = 0;
    // A step takes three characters, so a bare ".." stays. "..\..\a\b" moves start to 3, then 6,
    // and leaves "a/b"; a ".." further in is kept.
    while (name.size() - start >= 3 && name.at(start) == u'.' && name.at(start + 1) == u'.'
           && isSeparator(name.at(start + 2))) {
        start += 3;
    }
    return toSlashes(name.mid(start));
}

namespace {

// Names that Windows maps to a device whatever the folder and the extension.
bool isReservedDeviceName(QStringView component)
{
    // Cut at the first dot, so "com1.tar.gz" is judged by "com1".
    const qsizetype dot = component.indexOf(u'.');
    const QStringView stem = dot < 0 ? component : component.left(dot);
    // Every device name has three or four letters; a pack looks at every name of a folder.
    if (stem.size() != 3 && stem.size() != 4)
        return false;
    static const char *const devices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char *device : devices) {
        if (stem.compare(QLatin1String(device), Qt::CaseInsensitive) == 0)
            return true;
    }
    // The size is tested first because at(3) needs four characters. Only the digits 1 to 9 count,
    // so "COM0" is taken for a plain file name.
    if (stem.size() != 4 || stem.at(3) < u'1' || stem.at(3) > u'9')
        return false;
    const QStringView prefix = stem.left(3);
    return prefix.compare(QLatin1String("COM"), Qt::CaseInsensitive) == 0
        || prefix.compare(QLatin1String("LPT"), Qt::CaseInsensitive) == 0;
}

// Windows would write such a component to a device, to an alternate data stream, or to a file
// of another name (it drops a final space or dot).
bool windowsCanHold(QStringView component)
{
    // Answered before the test for a final dot, which would refuse "." too; ".." is left to the
    // caller to judge.
    if (component == u"." || component == u"..")
        return true;
    if (component.endsWith(u' ') || component.endsWith(u'.') || isReservedDeviceName(component))
        return false;
    for (const QChar c : component) {
        switch (c.unicode()) {
        case u':':
        case u'<':
        case u'>':
        case u'"':
        case u'|':
        case u'?':
        case u'*':
            return false;
        default:
            if (c.unicode() < 0x20)
                return false;
        }
    }
    return true;
}

} // namespace

bool isSafeRelativePath(const QString &relativePath)
{
    // A leading separator has to be caught here: the loop would see only an empty component before
    // it, which windowsCanHold() accepts.
    if (relativePath.isEmpty() || isAbsolute(relativePath))
        return false;
    qsizetype componentStart = 0;
    const qsizetype size = relativePath.size();
    // Runs one step past the end so that the last component is closed like the others. In "a\..\b"
    // the component ".." is met at i = 4.
    for (qsizetype i = 0; i <= size; ++i) {
        if (i == size || isSeparator(relativePath.at(i))) {
            const QStringView component = QStringView(relativePath).mid(componentStart, i - componentStart);
            if (component == u".." || !windowsCanHold(component))
                return false;
            componentStart = i + 1;
        }
    }
    return true;
}

bool containsFolder(const QString &name, const QString &folder)
{
    const qsizetype size = name.size();
    qsizetype componentStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (!isSeparator(name.at(i)))
            continue;
        // componentStart is 0 only for the first component, which has no separator before it; the
        // last one is not compared, as nothing closes it. "INT\x" therefore does not hold "INT".
        if (componentStart > 0 && QStringView(name).mid(componentStart, i - componentStart) == folder)
            return true;
        componentStart = i + 1;
    }
    return false;
}

QString join(const QString &directory, const QString &relativePath)
{
    if (isAbsolute(relativePath))
        return toSlashes(relativePath);
    QString result = toSlashes(directory);
    // Without a directory no slash is put in front, since that would turn a relative path into an
    // absolute one.
    if (relativePath.isEmpty() || result.isEmpty())
        return result.isEmpty() ? toSlashes(relativePath) : result;
    if (!result.endsWith(u'/'))
        result += u'/';
    result += toSlashes(relativePath);
    return result;
}

QString joinAsTyped(const QString &directory, const QString &relativePath)
{
    QString path = directory;
    if (!path.isEmpty() && !isSeparator(path.back()))
        path += u'/';
    path += relativePath;
    return path;
}

QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString findIgnoringCase(const QString &typed)
{
    const QString path = toSlashes(typed);
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    QString resolved = path.startsWith(u'/') ? QStringLiteral("/") : QString();
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        const QString exact = join(resolved, component);
        // "." and ".." are taken over as typed because the listing below leaves them out.
        if (component == QLatin1String(".") || component == QLatin1String("..") || QFileInfo::exists(exact)) {
            resolved = exact;
            continue;
        }
        const QDir parent(resolved.isEmpty() ? QStringLiteral(".") : resolved);
        const QStringList names =
            parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        qsizetype match = -1;
        for (qsizetype i = 0; i < names.size() && match < 0; ++i) {
            if (names.at(i).compare(component, Qt::CaseInsensitive) == 0)
                match = i;
        }
        if (match < 0)
            return QString();
        // Takes the spelling found on disk, so that the next component is looked up in a folder
        // that exists: "Data/A.INI" becomes "data", then "data/a.ini".
        resolved = join(resolved, names.at(match));
    }
    if (path.endsWith(u'/') && !resolved.endsWith(u'/'))
        resolved += u'/';
    return resolved;
}

bool endsWithComponents(const QString &path, const QString &tail)
{
    auto isSeparator = [](QChar c) { return c == u'\\' || c == u'/'; };
    auto components = [&isSeparator](QStringView text) {
        QList<QStringView> parts;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isSeparator(text[i])) {
                if (i > start)
                    parts.append(text.sliced(start, i - start));
                start = i + 1;
            }
        }
        return parts;
    };
    const QList<QStringView> wanted = components(tail);
    const QList<QStringView> have = components(path);
    if (wanted.isEmpty() || wanted.size() > have.size())
        return false;
    // Aligns both lists at their ends: with 4 components in path and 2 in tail, the comparison
    // starts at index 2 of path.
    const qsizetype offset = have.size() - wanted.size();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (have.at(offset + i).compare(wanted.at(i), Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

} // namespace WindowsPath
