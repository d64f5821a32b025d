#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/entryselector.h"
#include "archive/folderarchive.h"
#include "archive/io/windowspath.h"
#include "archive/samefile.h"
#include "cli/archivelock.h"
#include "cli/backup.h"
#include "cli/commands.h"
#include "cli/console.h"

#include <QFileInfo>

#include <vector>

// What set, apply, extract, get and find share in choosing an entry and writing a change back.

namespace {

// Writes the changes of archive back into the folder it was loaded from. With "-b", every file
// that is changed or deleted is kept first, before any is touched, so that a backup that cannot
// be made leaves the folder as it was.
bool saveFolder(const CoalescedFile &archive, const EditOutput &output, FolderArchive &folder)
{
    QList<FolderArchive::FileChange> changes;
    if (!folder.plan(archive, &changes)) {
        printError(folder.errorString());
        return false;
    }
    std::vector<Backup> backups;
    if (output.keepOriginal) {
        backups.resize(size_t(changes.size()));
        for (qsizetype i = 0; i < changes.size(); ++i) {
            const QString &path = changes.at(i).path;
            // An added entry's file has no original.
            if (!QFileInfo::exists(WindowsPath::toSlashes(path)))
                continue;
            if (!backups[size_t(i)].keep(path)) {
                printError(backups[size_t(i)].errorString());
                for (Backup &made : backups)
                    made.discard();
                return false;
            }
        }
    }
    qsizetype made = 0;
    if (folder.save(changes, &made))
        return true;
    // The files not written are as they were, so their backups are only second copies of them.
    for (size_t i = size_t(made); i < backups.size(); ++i)
        backups[i].discard();
    printError(folder.errorString());
    return false;
}

} // namespace

QStringList entryNames(const CoalescedFile &archive)
{
    QStringList names;
    names.reserve(archive.entryCount());
    for (int i = 0; i < archive.entryCount(); ++i)
        names.append(archive.entryAt(i)->name);
    return names;
}

bool outputIsNoInput(const QString &output, const QStringList &inputs)
{
    for (const QString &input : inputs) {
        if (isSameFile(output, input)) {
            printError(CommandFiles::outputIsInputMessage(output));
            return false;
        }
    }
    return true;
}

bool outputIsNoEntryFile(const QString &output, const QString &dir, const CoalescedFile &archive)
{
    if (output.isEmpty() || output == QLatin1String("-") || !FolderArchive::isFolder(dir)
        || !QFileInfo::exists(WindowsPath::toSlashes(output)))
        return true;
    QStringList files;
    files.reserve(archive.entryCount());
    for (int i = 0; i < archive.entryCount(); ++i)
        files.append(WindowsPath::joinAsTyped(dir, WindowsPath::entryRelativePath(archive.entryAt(i)->name)));
    return outputIsNoInput(output, files);
}

QStringList inputFiles(const QString &archivePath)
{
    return FolderArchive::isFolder(archivePath) ? FolderArchive::listingFilePaths(archivePath) : QStringList{archivePath};
}

bool standardOutputTakesBinary()
{
    if (!standardOutputIsTerminal())
        return true;
    printError(QStringLiteral("Standard output is a terminal"));
    return false;
}

const OptionSpec outputOption = {"-o", nullptr, true};
const OptionSpec backupOption = {"-b", "--backup", false};
const OptionSpec dryRunOption = {"-n", "--dry-run", false};

QString folderWithOutputMessage(const QString &folder)
{
    return QStringLiteral("-o cannot be given with a folder: %1").arg(folder);
}

EditOutput editOutput(const QString &archivePath, const CommandOptions &options)
{
    EditOutput output;
    output.path = options.isSet("-o") ? options.value("-o") : archivePath;
    output.standardOutput = options.isSet("-o") && output.path == QLatin1String("-");
    output.inPlace = !options.isSet("-o") || (!output.standardOutput && isSameFile(output.path, archivePath));
    output.keepOriginal = output.inPlace && options.isSet("--backup");
    return output;
}

QTextStream &statusStream(const EditOutput &output)
{
    return output.standardOutput || CoalescedFile::isStandardOutput(output.path) ? err() : out();
}

bool selectEntry(const QStringList &names, const QString &text, int *index)
{
    const Failure failure = EntrySelector::resolve(names, text, index);
    if (failure)
        printError(EntrySelector::message(failure));
    return !failure;
}

bool selectEntry(const CoalescedFile &archive, const QString &text, int *index)
{
    return selectEntry(entryNames(archive), text, index);
}

bool saveEdited(CoalescedFile &archive, const EditOutput &output, FolderArchive *folder)
{
    if (folder && folder->isLoaded())
        return saveFolder(archive, output, *folder);
    if ((output.standardOutput || CoalescedFile::isStandardOutput(output.path)) && !standardOutputTakesBinary())
        return false;
    // Kept before the new file is written, so that the original has a name of its own before the
    // new file takes its name.
    Backup backup;
    if (output.keepOriginal && !backup.keep(output.path)) {
        printError(backup.errorString());
        return false;
    }
    if (output.standardOutput ? archive.saveToStandardOutput() : archive.save(output.path))
        return true;
    // The archive is as it was, so a backup made now is only a second copy of it.
    backup.discard();
    printError(archive.errorString());
    return false;
}

bool acceptsChanges(const CoalescedFile &archive, const QString &path)
{
    if (!archive.isDamaged())
        return true;
    // Writing it back would drop the entries that could not be read.
    printError(QStringLiteral("A damaged archive is not changed: %1").arg(path));
    return false;
}

bool openForEdit(const QString &path, bool takesLock, ArchiveLock &lock, CoalescedFile &archive, FolderArchive &folder)
{
    if (takesLock && !lock.acquire(path)) {
        printError(lock.errorString());
        return false;
    }
    return loadArchive(archive, path, LoadMessages::NamingTheFile, &folder) && acceptsChanges(archive, path);
}
