#include "archive/coalescedfile.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/archivetext.h"
#include "archive/edit/entrytext.h"
#include "archive/edit/textedit.h"
#include "archive/folderarchive.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"

#include <algorithm>

namespace {

// A value typed with "\n" in it most often means a backslash and n (a path such as C:\new); the
// text of a sectioned entry reads it as a line break, so the user is told what was stored.
void warnOfControlEscapes(const QString &value)
{
    for (const QString &escape : TextEdit::controlEscapes(value)) {
        printWarning(QStringLiteral("%1 in the value is stored as %2 (write \\%1 for a backslash and %3)")
                         .arg(escape, TextEdit::escapeMeaning(escape), escape.mid(1)));
    }
}

// set's five fixed arguments.
constexpr qsizetype setFixedArguments = 5;

// Splits set's words into its five fixed arguments, taken as they stand so that a key or a value
// may begin with "-", and the options after them; false after printing the usage error. One of
// set's own option words among the fixed arguments is a misplaced option, not a key or a value.
bool readSetArguments(const QStringList &args, CommandOptions *options)
{
    const QList<OptionSpec> setOptions{outputOption, backupOption};
    for (qsizetype i = 0; i < std::min(args.size(), setFixedArguments); ++i) {
        if (CommandOptions::isOption(args.at(i), setOptions)) {
            printUsageError(QStringLiteral("set"), QStringLiteral("Options of set come after its value: %1").arg(args.at(i)));
            return false;
        }
    }
    if (args.size() < setFixedArguments) {
        printUsageError(QStringLiteral("set"));
        return false;
    }
    if (!parseCommandArguments(QStringLiteral("set"), args.mid(setFixedArguments), setOptions, 0, 0, options))
        return false;
    // A folder is changed where it is, file by file.
    if (options->isSet("-o") && FolderArchive::isFolder(args.at(0))) {
        printUsageError(QStringLiteral("set"), folderWithOutputMessage(args.at(0)));
        return false;
    }
    return true;
}

} // namespace

int runGet(const QStringList &args)
{
    // Only the headers and the one entry are read where the layout allows; of a folder only its
    // listing and the one file.
    CoalescedFile archive;
    FolderArchive unpacked;
    const bool isFolder = FolderArchive::isFolder(args.at(0));
    if (isFolder && !loadFolderListing(unpacked, archive, args.at(0), LoadMessages::NamingTheFile))
        return 1;
    if (!isFolder && !loadArchiveFile(archive, args.at(0), LoadMessages::NamingTheFile))
        return 1;
    int index = 0;
    if (!selectEntry(archive, args.at(1), &index))
        return 1;
    if (isFolder && !unpacked.readEntry(&archive, index)) {
        printError(unpacked.errorString());
        return 1;
    }
    QStringList values;
    EntryText text;
    const Failure unreadable = archive.layoutType() == Layout::Sectioned
                                   ? ArchiveText::sectionedValues(archive, index, args.at(2), args.at(3), &values)
                                   : ArchiveText::ofEntry(archive, index, &text);
    if (unreadable) {
        printError(CoalescedFile::wording(unreadable));
        return 1;
    }
    if (archive.layoutType() != Layout::Sectioned)
        values = TextEdit::values(text, args.at(2), args.at(3));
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
    CommandOptions options;
    if (!readSetArguments(args, &options))
        return 1;
    const QString &path = args.at(0);
    const EditOutput output = editOutput(path, options);
    ArchiveLock lock;
    CoalescedFile archive;
    FolderArchive folder;
    if (!openForEdit(path, output.inPlace, lock, archive, folder))
        return 1;
    int index = 0;
    if (!selectEntry(archive, args.at(1), &index))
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
    if (archive.layoutType() == Layout::Sectioned)
        warnOfControlEscapes(value);
    QTextStream &status = statusStream(output);
    if (outcome == TextEdit::SetOutcome::Replaced)
        status << QStringLiteral("Set [%1] %2=%3 in %4 (was %5)\n").arg(section, key, value, name, previous);
    else
        status << QStringLiteral("Added [%1] %2=%3 to %4\n").arg(section, key, value, name);
    status.flush();
    return 0;
}
