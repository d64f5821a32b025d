#include "archive/folder/folderjournal.h"

#include "archive/io/directories.h"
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

bool removeFile(const QString &path, QString *cause)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    *cause = file.errorString();
    return false;
}

// Puts every staged file in place and removes the removed files; a step already made is passed
// over, so that a second run finishes what the first left.
bool putInPlace(const QString &dir, const QList<Step> &steps, qsizetype *failed, QString *cause)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        *failed = i;
        const QString target = targetPath(dir, step.relativePath);
        if (step.remove) {
            if (!removeFile(target, cause))
                return false;
            continue;
        }
        const QString staged = stagedPath(dir, step.relativePath);
        if (QFileInfo::exists(staged) && !replaceFile(staged, target, cause))
            return false;
    }
    return true;
}

// Removes the staged files of an edit that did not get to put them in place.
bool takeBack(const QString &dir, const QList<Step> &steps, QString *cause)
{
    for (const Step &step : steps) {
        if (!step.remove && !removeFile(stagedPath(dir, step.relativePath), cause))
            return false;
    }
    return true;
}

// Writes one staged file. On Linux it is written without a sync of its own: syncStaged() syncs
// them all at once, where a sync of each cost an edit of 3,000 files a second every 200 of them.
bool writeStaged(const QString &path, const QByteArray &bytes, QString *cause)
{
#ifdef Q_OS_LINUX
    return writeFileInPlace(path, bytes, cause);
#else
    return OutputFile::writeAll(path, bytes, cause);
#endif
}

// Every staged file is on the disk before the journal says they are whole.
bool syncStaged(const QString &dir, QString *cause)
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(WindowsPath::toSlashes(dir)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        *cause = qt_error_string(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
#else
    Q_UNUSED(dir);
    Q_UNUSED(cause);
#endif
    return true;
}

// Writes each new file whole beside its place, making the folders an added file needs.
bool stage(const QString &dir, const QList<Step> &steps, qsizetype *failed, QString *cause)
{
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        *failed = i;
        if (step.remove)
            continue;
        const QString parent = WindowsPath::parentPath(targetPath(dir, step.relativePath));
        if (!QFileInfo(parent).isDir() && !Directories::makePath(parent, cause))
            return false;
        // Whatever lies there already is no file of this edit; a link there must not be written
        // through.
        const QString staged = stagedPath(dir, step.relativePath);
        QFile::remove(staged);
        if (!writeStaged(staged, step.bytes, cause))
            return false;
    }
    *failed = -1;
    return syncStaged(dir, cause);
}

} // namespace

bool isPresent(const QString &dir)
{
    return QFileInfo::exists(journalPath(dir));
}

bool carryOut(const QString &dir, const QList<Step> &steps, qsizetype *done, qsizetype *failed, QString *cause)
{
    *done = 0;
    *failed = -1;
    const QString journal = journalPath(dir);
    if (!FolderBounds(dir).holdsFile(journal)) {
        *cause = FolderBounds::linkLeadsOutside();
        return false;
    }
    if (!OutputFile::writeAll(journal, journalContent(stagingLine, steps), cause))
        return false;
    if (!stage(dir, steps, failed, cause)) {
        QString ignored;
        if (takeBack(dir, steps, &ignored))
            removeFile(journal, &ignored);
        return false;
    }
    // From here on the edit is made whole, by this run or by the next that opens the folder.
    *failed = -1;
    if (!OutputFile::writeAll(journal, journalContent(replacingLine, steps), cause)) {
        QString ignored;
        if (takeBack(dir, steps, &ignored))
            removeFile(journal, &ignored);
        return false;
    }
    *done = steps.size();
    if (!putInPlace(dir, steps, failed, cause))
        return false;
    *failed = -1;
    return removeFile(journal, cause);
}

namespace {

// Reads the journal of the folder at dir. Neither it nor a file it names is read or changed
// through a link that leads outside the folder, whoever wrote the journal.
bool readJournal(const QString &dir, Journal *journal, QString *cause)
{
    FolderBounds bounds(dir);
    const QString path = journalPath(dir);
    if (!bounds.holdsFile(path)) {
        *cause = FolderBounds::linkLeadsOutside();
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *cause = file.errorString();
        return false;
    }
    if (!parseJournal(file.readAll(), journal)) {
        *cause = QStringLiteral("%1 is damaged").arg(QLatin1String(fileName));
        return false;
    }
    for (const Step &step : std::as_const(journal->steps)) {
        if (!bounds.holdsFile(targetPath(dir, step.relativePath)) || !bounds.holdsFile(stagedPath(dir, step.relativePath))) {
            *cause = FolderBounds::linkLeadsOutside();
            return false;
        }
    }
    return true;
}

} // namespace

void discard(const QString &dir)
{
    const QString path = journalPath(dir);
    if (!QFileInfo::exists(path))
        return;
    Journal journal;
    QString ignored;
    if (readJournal(dir, &journal, &ignored))
        takeBack(dir, journal.steps, &ignored);
    QFile::remove(path);
}

bool recover(const QString &dir, QString *cause)
{
    const QString path = journalPath(dir);
    if (!QFileInfo::exists(path))
        return true;
    Journal journal;
    if (!readJournal(dir, &journal, cause))
        return false;
    qsizetype failed = 0;
    const bool made = journal.replacing ? putInPlace(dir, journal.steps, &failed, cause)
                                        : takeBack(dir, journal.steps, cause);
    return made && removeFile(path, cause);
}

} // namespace FolderJournal
