#include "archive/archivelisting.h"
#include "archive/coalescedfile.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/entrytext.h"
#include "archive/entryselector.h"
#include "archive/folder/folderarchive.h"
#include "archive/format/initext.h"
#include "archive/io/windowspath.h"
#include "cli/archivelock.h"
#include "cli/backup.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/dispatch.h"
#include "cli/samefile.h"

#include <QFileInfo>

#include <vector>

namespace {

QStringList entryNames(const CoalescedFile &archive)
{
    QStringList names;
    names.reserve(archive.entryCount());
    for (int i = 0; i < archive.entryCount(); ++i)
        names.append(archive.entryAt(i)->name);
    return names;
}

// What an escape of a sectioned text stores: "\n" a line break, "\u0007" a control character.
QString escapeMeaning(const QString &escape)
{
    const char16_t character = IniText::unescape(escape).at(0).unicode();
    switch (character) {
    case u'\n':
        return QStringLiteral("a line break");
    case u'\r':
        return QStringLiteral("a carriage return");
    case u'\t':
        return QStringLiteral("a tab");
    default:
        return QStringLiteral("the control character U+%1").arg(QString::number(character, 16).toUpper().rightJustified(4, u'0'));
    }
}

// A value typed with "\n" in it most often means a backslash and n (a path such as C:\new); the
// text of a sectioned entry reads it as a line break, so the user is told what was stored.
void warnOfControlEscapes(const QString &value)
{
    for (const QString &escape : IniText::controlEscapes(value)) {
        printWarning(QStringLiteral("%1 in the value is stored as %2 (write \\%1 for a backslash and %3)")
                         .arg(escape, escapeMeaning(escape), escape.mid(1)));
    }
}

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

QStringList listingNames(const ArchiveListing &listing)
{
    QStringList names;
    names.reserve(listing.entryCount());
    for (const ArchiveListing::Item &item : listing.items())
        names.append(item.name);
    return names;
}

} // namespace

const OptionSpec outputOption = {"-o", nullptr, true};
const OptionSpec backupOption = {"-b", "--backup", false};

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

int selectEntry(const QStringList &names, const QString &text)
{
    QString error;
    const int index = EntrySelector::resolve(names, text, &error);
    if (index < 0)
        printError(error);
    return index;
}

int selectEntry(const CoalescedFile &archive, const QString &text)
{
    return selectEntry(entryNames(archive), text);
}

bool saveEdited(CoalescedFile &archive, const EditOutput &output, FolderArchive *folder)
{
    if (folder && folder->isLoaded())
        return saveFolder(archive, output, *folder);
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

bool refuseDamaged(const CoalescedFile &archive, const QString &path)
{
    if (!archive.isDamaged())
        return false;
    // Writing it back would drop the entries that could not be read.
    printError(QStringLiteral("A damaged archive is not changed: %1").arg(path));
    return true;
}

int runGet(const QStringList &args)
{
    // Only the headers and the one entry are read where the layout allows.
    ArchiveListing listing;
    CoalescedFile folder;
    FolderArchive unpacked;
    const bool isFolder = FolderArchive::isFolder(args.at(0));
    if (isFolder && !loadFolderListing(unpacked, folder, args.at(0), LoadMessages::NamingTheFile))
        return 1;
    if (!isFolder && !loadArchive(listing, args.at(0), LoadMessages::NamingTheFile))
        return 1;
    const QStringList names = isFolder ? entryNames(folder) : listingNames(listing);
    const int index = selectEntry(names, args.at(1));
    if (index < 0)
        return 1;
    QByteArray content;
    EntryText text;
    if (isFolder && !unpacked.readEntry(&folder, index)) {
        printError(unpacked.errorString());
        return 1;
    }
    if (isFolder) {
        content = folder.entryAt(index)->content.bytes();
    } else if (!listing.content(index, &content)) {
        printError(listing.errorString());
        return 1;
    }
    if (!EntryText::fromContent(content, isFolder ? folder.layout().type : listing.layout().type, &text)) {
        printError(QStringLiteral("Cannot read the text of %1").arg(names.at(index)));
        return 1;
    }
    const QStringList values = TextEdit::values(text, args.at(2), args.at(3));
    if (values.isEmpty()) {
        printError(QStringLiteral("Key not found: [%1] %2").arg(args.at(2), args.at(3)));
        return 1;
    }
    for (const QString &value : values)
        out() << value << '\n';
    out().flush();
    return 0;
}

int runSet(const QStringList &args)
{
    // The five fixed arguments are taken as they are, so that a key or a value may begin with
    // "-"; options count only after them.
    CommandOptions options;
    if (!parseCommandArguments(QStringLiteral("set"), args.mid(5), {outputOption, backupOption}, 0, 0, &options))
        return 1;
    const QString &path = args.at(0);
    // A folder is changed where it is, file by file.
    if (options.isSet("-o") && FolderArchive::isFolder(path))
        return printUsageError(QStringLiteral("set"));
    const EditOutput output = editOutput(path, options);
    ArchiveLock lock;
    if (output.inPlace && !lock.acquire(path)) {
        printError(lock.errorString());
        return 1;
    }
    CoalescedFile archive;
    FolderArchive folder;
    if (!loadArchive(archive, path, LoadMessages::NamingTheFile, &folder) || refuseDamaged(archive, path))
        return 1;
    const int index = selectEntry(archive, args.at(1));
    if (index < 0)
        return 1;
    const QString name = archive.entryAt(index)->name;
    ArchiveEditor editor(&archive);
    TextEdit::SetOutcome outcome = TextEdit::SetOutcome::Added;
    QString previous;
    const QString &section = args.at(2);
    const QString &key = args.at(3);
    const QString &value = args.at(4);
    if (!editor.setValue(index, section, key, value, &outcome, &previous) || !editor.commit()) {
        printError(editor.errorString());
        return 1;
    }
    if (!saveEdited(archive, output, &folder))
        return 1;
    if (archive.layout().type == Layout::Sectioned)
        warnOfControlEscapes(value);
    QTextStream &status = statusStream(output);
    if (outcome == TextEdit::SetOutcome::Replaced)
        status << QStringLiteral("Set [%1] %2=%3 in %4 (was %5)\n").arg(section, key, value, name, previous);
    else
        status << QStringLiteral("Added [%1] %2=%3 to %4\n").arg(section, key, value, name);
    status.flush();
    return 0;
}
