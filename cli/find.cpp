#include "archive/coalescedfile.h"
#include "archive/edit/pairsearch.h"
#include "archive/folderarchive.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/usage.h"

namespace {

// find's exit codes, as grep(1) has them.
constexpr int somethingFound = 0;
constexpr int nothingFound = 1;
constexpr int findFailed = 2;

// The search that find's options ask for; false after printing why they ask for none.
bool readSearchOptions(const CommandOptions &options, PairSearch::Options *wanted)
{
    const QStringList &operands = options.operands();
    // An empty text is in every pair: no search.
    if (operands.at(1).isEmpty()) {
        printUsageError(QStringLiteral("find"));
        return false;
    }
    wanted->text = operands.at(1);
    wanted->keysOnly = options.isSet("--key");
    wanted->sectionGiven = options.isSet("--section");
    wanted->section = options.value("--section");
    return true;
}

// What find searches. An archive is read from its headers and mapped where the layout allows; a
// folder's files are read as pack reads them, each only while it is searched.
struct Searched
{
    bool isFolder = false;
    CoalescedFile archive;
    FolderArchive unpacked;
    QStringList names;
};

// Opens what path names for searching; false after printing why it cannot be.
bool openSearched(const QString &path, Searched *searched)
{
    searched->isFolder = FolderArchive::isFolder(path);
    const bool loaded = searched->isFolder
                            ? loadFolderListing(searched->unpacked, searched->archive, path, LoadMessages::NamingTheFile)
                            : loadArchiveFile(searched->archive, path, LoadMessages::NamingTheFile);
    if (!loaded)
        return false;
    searched->names = entryNames(searched->archive);
    return true;
}

// Prints the pairs found in count entries from first on; false after printing why an entry
// could not be searched.
bool searchAndPrint(const PairSearch &search, Searched &searched, int first, int count, bool *any)
{
    const auto report = [&](int index, const QList<PairSearch::Found> &found) {
        const QString &name = searched.names.at(index);
        for (const PairSearch::Found &pair : found)
            out() << name << QLatin1String(": [") << pair.section << QLatin1String("] ") << pair.line << '\n';
        *any = true;
    };
    const auto readFile = [&folder = searched.archive](int index, QByteArray *bytes) {
        EntryContent content;
        if (const Failure failure = FolderArchive::readContent(folder, index, &content))
            return failure;
        *bytes = content.bytes();
        return Failure();
    };
    const Failure failure = searched.isFolder ? search.searchEntries(searched.archive.layoutType(), searched.names, first,
                                                                     count, readFile, report)
                                              : search.searchEntries(searched.archive, first, count, report);
    out().flush();
    if (failure)
        printError(CoalescedFile::wording(failure));
    return !failure;
}

} // namespace

int runFind(const QStringList &args)
{
    CommandOptions options;
    const QList<OptionSpec> findOptions{{nullptr, "--entry", true}, {nullptr, "--section", true}, {nullptr, "--key", false}};
    if (!parseCommandArguments(QStringLiteral("find"), args, findOptions, 2, 2, &options))
        return findFailed;
    PairSearch::Options wanted;
    if (!readSearchOptions(options, &wanted))
        return findFailed;
    const PairSearch search(wanted);
    Searched searched;
    if (!openSearched(options.operands().at(0), &searched))
        return findFailed;
    int first = 0;
    int count = int(searched.names.size());
    if (options.isSet("--entry")) {
        if (!selectEntry(searched.names, options.value("--entry"), &first))
            return findFailed;
        count = 1;
    }
    bool any = false;
    if (!searchAndPrint(search, searched, first, count, &any))
        return findFailed;
    // As grep(1), output that went nowhere is trouble, not "nothing found".
    return finishStandardOutput(any ? somethingFound : nothingFound, findFailed);
}
