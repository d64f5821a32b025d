#include "cli/dispatch.h"

#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/edit/patchfile.h"
#include "archive/io/windowspath.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>
#include <new>

namespace {

int runHelp(const QStringList &)
{
    printHelp();
    return 0;
}

int runVersion(const QStringList &)
{
    out() << QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationVersion(), QCoreApplication::applicationName());
    out().flush();
    return 0;
}

// A command that read a file that changed while it was read, or a damaged archive, did not do
// all it was asked, whatever it printed: its exit code is at least failure, its code for trouble.
int withReadTrouble(int exitCode, int failure)
{
    if (CommandFiles::anyChangedWhileRead()) {
        // Said here unless an error of the command said it.
        printError(CommandFiles::changedWhileReadMessage());
        return qMax(exitCode, failure);
    }
    return damagedArchiveRead() ? qMax(exitCode, failure) : exitCode;
}

// No upper limit on a command's arguments: help and version ignore whatever follows them.
constexpr int anyNumber = -1;

// How dispatch hands a command the words after it.
enum class Arguments {
    // As typed: help and version ignore them, get takes its fixed arguments as they stand, and
    // find, set, diff and apply split off their own options.
    AsTyped,
    // Its operands: the command has no options, so a word that looks like one (see
    // OptionWords::Lettered) is an unknown option, and "--" ends them.
    Operands,
};

// One row per thing the tool does, by the name its row of the usage table gives it (see
// CommandUsage): how many arguments it needs and allows (what its synopsis shows), how it takes
// them, and the handler that does it.
struct Command
{
    const char *name;
    int requiredArguments;
    int maximumArguments;
    Arguments arguments;
    int (*handler)(const QStringList &args);
};

const Command commands[] = {
    {"-h", 0, anyNumber, Arguments::AsTyped, runHelp},
    {"-v", 0, anyNumber, Arguments::AsTyped, runVersion},
    {"list", 1, 1, Arguments::Operands, runList},
    {"info", 1, 1, Arguments::Operands, runInfo},
    {"unpack", 1, 2, Arguments::Operands, runUnpack},
    {"pack", 2, 2, Arguments::Operands, runPack},
    {"extract", 2, 3, Arguments::Operands, runExtract},
    {"get", 4, 4, Arguments::AsTyped, runGet},
    // find takes options anywhere, so it counts its own operands; as grep(1), every error of it,
    // its usage error too, has exit code 2.
    {"find", 0, anyNumber, Arguments::AsTyped, runFind},
    // set takes its five fixed arguments as they stand and checks the options after them itself.
    {"set", 0, anyNumber, Arguments::AsTyped, runSet},
    // diff and apply take options anywhere, so they count their own operands; an error of diff,
    // its usage error too, has exit code 2.
    {"diff", 0, anyNumber, Arguments::AsTyped, runDiff},
    {"apply", 0, anyNumber, Arguments::AsTyped, runApply},
    // po and translate take options anywhere, so they count their own operands.
    {"po", 0, anyNumber, Arguments::AsTyped, runPo},
    {"translate", 0, anyNumber, Arguments::AsTyped, runTranslate},
};

// Every row of the usage table has one here.
const Command &commandNamed(const char *name)
{
    for (const Command &command : commands) {
        if (std::strcmp(command.name, name) == 0)
            return command;
    }
    Q_UNREACHABLE();
}

// Dropped items that are one archive and one or more patches, in any order: the archive and the
// patches in the order they came, as found on disk; false for any other set of items.
bool archiveAndPatches(const QStringList &items, QString *archive, QStringList *patches)
{
    if (items.size() < 2)
        return false;
    for (const QString &item : items) {
        const QString path = WindowsPath::findIgnoringCase(item);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return false;
        if (PatchFile::isPatch(path))
            patches->append(path);
        else if (archive->isEmpty())
            *archive = path;
        else
            return false;
    }
    return !archive->isEmpty() && !patches->isEmpty();
}

// The arguments when the first is no command word: dropped items. An archive with patches gets
// them applied in place, its original kept; otherwise only the first item counts: a dropped
// folder is packed, a dropped file unpacked. A path is used as typed when it exists; names
// derived from it are lower case.
int handleDrop(const QStringList &items)
{
    QString archive;
    QStringList patches;
    if (archiveAndPatches(items, &archive, &patches))
        return runApply(QStringList{QStringLiteral("--backup"), QStringLiteral("--"), archive} + patches);
    const QString &argument = items.first();
    const QString word = argument.toLower();
    const QString path = WindowsPath::findIgnoringCase(argument);
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir()) {
        const QString folderName = WindowsPath::fileName(word);
        return packFolder(path, [&folderName](const CoalescedFile &archive) {
            const qsizetype underscore = folderName.lastIndexOf(u'_');
            if (underscore >= 1)
                return folderName.left(underscore) + u'.' + folderName.mid(underscore + 1);
            return folderName + u'.' + archive.detectExtension();
        });
    }
    if (!path.isEmpty() && info.isFile() && PatchFile::isPatch(path)) {
        printError(QStringLiteral("Drop the archive together with the patch"));
        printHelp();
        return 1;
    }
    if (!path.isEmpty() && info.exists()) {
        return runUnpack({path, unpackFolderName(word)});
    }
    printError(QStringLiteral("Unknown command: %1").arg(word));
    printHelp();
    return 1;
}

// The one place the tool reports an exception. An allocation that fails throws std::bad_alloc
// (new does, and Qt's containers through qBadAlloc), which uncaught would abort the tool with a
// signal; caught here, once the stack has unwound (so that what was being written is gone, and
// the memory with it), it is said as any other error, with the exit code of the command's errors.
// Worker threads (forEachInParallel(), the readers of ReadAhead, the writer behind OutputFile)
// catch it only to throw it again on the thread that waits for them, which brings it here.
// Nothing else in the tool throws or catches, so its code stays the plain bool-and-message style.
int runGuarded(int errorExitCode, int (*run)(const QStringList &), const QStringList &arguments)
{
    try {
        return run(arguments);
    } catch (const std::bad_alloc &) {
        printError(QStringLiteral("Out of memory"));
        return errorExitCode;
    }
}

} // namespace

int dispatch(QStringList arguments)
{
    if (arguments.isEmpty()) {
        printHelp();
        return 1;
    }
    const QString argument = arguments.takeFirst();
    const CommandUsage *usage = findCommandUsage(argument.toLower());
    if (!usage)
        return withReadTrouble(runGuarded(1, handleDrop, QStringList{argument} + arguments), 1);
    if (usage->section == HelpSection::Commands && !arguments.isEmpty()
        && (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h"))) {
        printCommandHelp(*usage);
        return 0;
    }
    const Command &command = commandNamed(usage->words[0]);
    const QString name = QLatin1String(command.name);
    if (command.arguments == Arguments::Operands) {
        CommandOptions operands;
        if (!parseCommandArguments(name, arguments, {}, command.requiredArguments, command.maximumArguments, &operands,
                                   OptionWords::Lettered)) {
            return 1;
        }
        return withReadTrouble(runGuarded(1, command.handler, operands.operands()), 1);
    }
    const bool tooMany = command.maximumArguments != anyNumber && arguments.size() > command.maximumArguments;
    if (arguments.size() < command.requiredArguments || tooMany)
        return printUsageError(name);
    // As grep(1) and diff(1), find and diff have a code of their own for trouble.
    const bool ownTroubleCode = command.handler == runFind || command.handler == runDiff;
    const int troubleCode = ownTroubleCode ? 2 : 1;
    return withReadTrouble(runGuarded(troubleCode, command.handler, arguments), troubleCode);
}
