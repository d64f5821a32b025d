#include "archive/archivelisting.h"
#include "archive/coalescedfile.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/entrytext.h"
#include "archive/entryselector.h"
#include "archive/folder/folderarchive.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/dispatch.h"

namespace {

QStringList entryNames(const CoalescedFile &archive)
{
    QStringList names;
    names.reserve(archive.entryCount());
    for (int i = 0; i < archive.entryCount(); ++i)
        names.append(archive.entryAt(i)->name);
    return names;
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

bool saveEdited(CoalescedFile &archive, const QString &output, FolderArchive *folder)
{
    if (folder && folder->isLoaded()) {
        if (folder->save(archive))
            return true;
        printError(folder->errorString());
        return false;
    }
    if (archive.save(output))
        return true;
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
    if (isFolder && !unpacked.loadListing(args.at(0), &folder)) {
        printError(unpacked.errorString());
        return 1;
    }
    if (!isFolder && !loadArchive(listing, args.at(0)))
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
    // "-o" counts only after the fixed arguments, so that a key or value may be "-o".
    const bool hasOutput = args.size() == 7 && args.at(5) == QLatin1String("-o");
    if (args.size() != 5 && !hasOutput)
        return printUsageError(QStringLiteral("set"));
    const QString &path = args.at(0);
    const QString output = hasOutput ? args.at(6) : path;
    // A folder is changed where it is, file by file.
    if (hasOutput && FolderArchive::isFolder(path))
        return printUsageError(QStringLiteral("set"));
    CoalescedFile archive;
    FolderArchive folder;
    if (!loadArchive(archive, path, &folder) || refuseDamaged(archive, path))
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
    if (outcome == TextEdit::SetOutcome::Replaced)
        out() << QStringLiteral("Set [%1] %2=%3 in %4 (was %5)\n").arg(section, key, value, name, previous);
    else
        out() << QStringLiteral("Added [%1] %2=%3 to %4\n").arg(section, key, value, name);
    out().flush();
    return 0;
}
