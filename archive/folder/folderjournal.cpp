#include "archive/folder/folderjournal.h"

#include "archive/io/directories.h"
#include "archive/io/filefailure.h"
#include "archive/io/folderbounds.h"
#include "archive/io/outputfile.h"
#include "archive/io/windowspath.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace FolderJournal {

namespace {

// The journal's first line: the staged files may still be incomplete, or every one is whole and
// they are being put in place. The lines after it name the files, "+" replaced and "-" removed.
const QByteArray stagingLine = "staging\n";
const QByteArray replacingLine = "replacing\n";

QString journalPath(const QString &dir)
{
    return WindowsPath::join(WindowsPath::toSlashes(dir), QLatin1String(fileName));
}

QString targetPath(const QString &dir, const QString &relativePath)
{
    return WindowsPath::join(WindowsPath::toSlashes(dir), relativePath);
}

QString stagedPath(const QString &dir, const QString &relativePath)
{
    return targetPath(dir, relativePath) + QLatin1String(stagedSuffix);
}

QByteArray journalContent(const QByteArray &firstLine, const QList<Step> &steps)
{
    QByteArray content = firstLine;
    for (const Step &step : steps) {
        content += step.remove ? '-' : '+';
        content += step.relativePath.toUtf8();
        content += '\n';
    }
    return content;
}

struct Journal
{
    bool replacing = false;
    QList<Step> steps;
};

// A journal is written whole or not at all; one that does not read as written is not acted on,
// and no line may name a file outside the folder.
bool parseJournal(const QByteArray &content, Journal *journal)
{
    if (!content.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = content.left(content.size() - 1).split('\n');
    const QByteArray first = lines.first() + '\n';
    if (first != stagingLine && first != replacingLine)
        return false;
    journal->replacing = first == replacingLine;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        Step step;
        step.remove = line.startsWith('-');
        step.relativePath = QString::fromUtf8(line.mid(1));
        if ((!step.remove && !line.startsWith('+')) || !WindowsPath::isSafeRelativePath(step.relativePath))
            return false;
        journal->steps.append(step);
    }
    return true;
}

Failure removeFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return Failure();
    return FileFailure::unwritable(path, file.errorString());
}

// Puts every staged file in place and removes the removed files; a step already made is passed
// over, so that a second run finishes what the first left.
Failure putInPlace(const QString &dir, const QList<Step> &steps, qsizetype *failed)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        *failed = i;
        const QString target = targetPath(dir, step.relativePath);
        if (step.remove) {
            if (Failure failure = removeFile(target))
                return failure;
            continue;
        }
        const QString staged = stagedPath(dir, step.relativePath);
        if (QFileInfo::exists(staged)) {
            if (Failure failure = replaceFile(staged, target))
                return failure;
        }
    }
    return Failure();
}

// Removes the staged files of an edit that did not get to put them in place.
Failure takeBack(const QString &dir, const QList<Step> &steps)
{
    for (const Step &step : steps) {
        if (step.remove)
            continue;
        if (Failure failure = removeFile(stagedPath(dir, step.relativePath)))
            return failure;
    }
    return Failure();
}

// Writes one staged file. On Linux it is written without a sync of its own: syncStaged() syncs
// them all at once, where a sync of each cost an edit of 3,000 files a second every 200 of them.
Failure writeStaged(const QString &path, const QByteArray &bytes)
{
#ifdef Q_OS_LINUX
    return writeFileInPlace(path, bytes);
#else
    return OutputFile::writeAll(path, bytes);
#endif
}

// Every staged file is on the disk before the journal says they are whole.
Failure syncStaged(const QString &dir)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(WindowsPath::toSlashes(dir)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        const Failure failure = FileFailure::unwritable(dir, qt_error_string(errno));
        if (fd >= 0)
            ::close(fd);
        return failure;
    }
    ::close(fd);
#else
    Q_UNUSED(dir);
#endif
    return Failure();
}

// Writes each new file whole beside its place, making the folders an added file needs.
Failure stage(const QString &dir, const QList<Step> &steps, qsizetype *failed)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        *failed = i;
        if (step.remove)
            continue;
        const QString parent = WindowsPath::parentPath(targetPath(dir, step.relativePath));
        if (!QFileInfo(parent).isDir()) {
            if (Failure failure = Directories::makePath(parent))
                return failure;
        }
        // Whatever lies there already is no file of this edit; a link there must not be written
        // through.
        const QString staged = stagedPath(dir, step.relativePath);
        QFile::remove(staged);
        if (Failure failure = writeStaged(staged, step.bytes))
            return failure;
    }
    *failed = -1;
    return syncStaged(dir);
}

// Takes back what was staged, and the journal, after a failure before the files were put in place.
void takeBackStaged(const QString &dir, const QList<Step> &steps, const QString &journal)
{
    if (!takeBack(dir, steps))
        (void)removeFile(journal);
}

} // namespace

bool isPresent(const QString &dir)
{
    return QFileInfo::exists(journalPath(dir));
}

Failure carryOut(const QString &dir, const QList<Step> &steps, qsizetype *done, qsizetype *failed)
{
    *done = 0;
    *failed = -1;
    const QString journal = journalPath(dir);
    if (!FolderBounds(dir).holdsFile(journal))
        return FileFailure::unwritable(journal, FolderBounds::linkLeadsOutside());
    if (Failure failure = OutputFile::writeAll(journal, journalContent(stagingLine, steps)))
        return failure;
    if (Failure failure = stage(dir, steps, failed)) {
        takeBackStaged(dir, steps, journal);
        return failure;
    }
    // From here on the edit is made whole, by this run or by the next that opens the folder.
    *failed = -1;
    if (Failure failure = OutputFile::writeAll(journal, journalContent(replacingLine, steps))) {
        takeBackStaged(dir, steps, journal);
        return failure;
    }
    *done = steps.size();
    if (Failure failure = putInPlace(dir, steps, failed))
        return failure;
    *failed = -1;
    return removeFile(journal);
}

namespace {

// Reads the journal of the folder at dir. Neither it nor a file it names is read or changed
// through a link that leads outside the folder, whoever wrote the journal.
Failure readJournal(const QString &dir, Journal *journal)
{
    FolderBounds bounds(dir);
    const QString path = journalPath(dir);
    if (!bounds.holdsFile(path))
        return FileFailure::unreadable(path, FolderBounds::linkLeadsOutside());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileFailure::unreadable(path, file.errorString());
    if (!parseJournal(file.readAll(), journal))
        return FileFailure::unreadable(path, QStringLiteral("%1 is damaged").arg(QLatin1String(fileName)));
    for (const Step &step : std::as_const(journal->steps)) {
        if (!bounds.holdsFile(targetPath(dir, step.relativePath)) || !bounds.holdsFile(stagedPath(dir, step.relativePath)))
            return FileFailure::unreadable(path, FolderBounds::linkLeadsOutside());
    }
    return Failure();
}

} // namespace

void discard(const QString &dir)
{
    const QString path = journalPath(dir);
    if (!QFileInfo::exists(path))
        return;
    Journal journal;
    if (!readJournal(dir, &journal))
        (void)takeBack(dir, journal.steps);
    QFile::remove(path);
}

Failure recover(const QString &dir)
{
    const QString path = journalPath(dir);
    if (!QFileInfo::exists(path))
        return Failure();
    Journal journal;
    if (Failure failure = readJournal(dir, &journal))
        return failure;
    qsizetype failed = 0;
    if (Failure failure = journal.replacing ? putInPlace(dir, journal.steps, &failed) : takeBack(dir, journal.steps))
        return failure;
    return removeFile(path);
}

} // namespace FolderJournal
