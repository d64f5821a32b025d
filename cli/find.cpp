#include "archive/coalescedfile.h"
#include "archive/edit/pairsearch.h"
#include "archive/folder/folderarchive.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/dispatch.h"
#include "cli/options.h"

namespace {

// find's exit codes, as grep(1) has them.
constexpr int somethingFound = 0;
constexpr int nothingFound = 1;
constexpr int findFailed = 2;

} // namespace

int runFind(const QStringList &args)
{
    CommandOptions options;
    const QList<OptionSpec> findOptions{{nullptr, "--entry", true}, {nullptr, "--section", true}, {nullptr, "--key", false}};
    if (!parseCommandArguments(QStringLiteral("find"), args, findOptions, 2, 2, &options))
        return findFailed;
    const QStringList &operands = options.operands();
    // An empty text is in every pair: no search.
    if (operands.at(1).isEmpty()) {
        printUsageError(QStringLiteral("find"));
        return findFailed;
    }
    const QString &path = operands.at(0);
    PairSearch::Options wanted;
    wanted.text = operands.at(1);
    wanted.keysOnly = options.isSet("--key");
    wanted.sectionGiven = options.isSet("--section");
    wanted.section = options.value("--section");
    const PairSearch search(wanted);

    // An archive is read from its headers and mapped where the layout allows; a folder's files
    // are read as pack reads them, each only while it is searched.
    CoalescedFile archive;
    FolderArchive unpacked;
    const bool isFolder = FolderArchive::isFolder(path);
    if (isFolder && !loadFolderListing(unpacked, archive, path, LoadMessages::NamingTheFile))
        return findFailed;
    if (!isFolder && !loadArchiveFile(archive, path, LoadMessages::NamingTheFile))
        return findFailed;
    const QStringList names = entryNames(archive);
    int first = 0;
    int count = int(names.size());
    if (options.isSet("--entry")) {
        first = selectEntry(names, options.value("--entry"));
        if (first < 0)
            return findFailed;
        count = 1;
    }
    bool any = false;
    int unreadable = -1;
    QString error;
    const auto report = [&](int index, const QList<PairSearch::Found> &found) {
        const QString &name = names.at(index);
        for (const PairSearch::Found &pair : found)
            out() << name << QLatin1String(": [") << pair.section << QLatin1String("] ") << pair.line << '\n';
        any = true;
    };
    const auto readFile = [&archive](int index, QByteArray *bytes, QString *problem) {
        EntryContent content;
        if (!FolderArchive::readContent(archive, index, &content, problem))
            return false;
        *bytes = content.bytes();
        return true;
    };
    const bool read = isFolder ? search.searchEntries(archive.layoutType(), first, count, readFile, report, &unreadable, &error)
                               : search.searchEntries(archive, first, count, report, &unreadable, &error);
    if (!read) {
        out().flush();
        printError(unreadable >= 0 ? QStringLiteral("Cannot read the text of %1").arg(names.at(unreadable)) : error);
        return findFailed;
    }
    out().flush();
    return any ? somethingFound : nothingFound;
}
