/*
 * Keeps one table of what the tool can be asked to do and makes the help text, the help of a
 * single command and the usage errors from it, so a synopsis is worded in one place.
 * findCommandUsage turns a typed word into a row of that table, and printCommandHelp takes such a
 * row. printUsageError starts from a command's name and looks the row up itself. Help goes to
 * out(), usage errors to printError.
 */
#include "cli/usage.h"

#include "cli/console.h"

#include <QCoreApplication>

namespace {

// One row per thing the tool does, in the order of the help text; its synopsis is also its usage
// error. The rows of dispatch's table, by name, say how many arguments each takes: what its
// synopsis shows.
const CommandUsage commands[] = {
    {HelpSection::Options, {"-h", "--help", "help"}, "-h, --help", "Show this help message"},
    {HelpSection::Options, {"-v", "--version", "version"}, "-v, --version", "Show version"},
    {HelpSection::Commands, {"list"}, "list <file>", "List files in archive"},
    {HelpSection::Commands, {"info"}, "info <file>", "Show archive metadata"},
    {HelpSection::Commands, {"unpack"}, "unpack <file> [output_dir]", "Extract all INI files"},
    {HelpSection::Commands, {"pack"}, "pack <input_dir> <output_file>", "Pack directory into coalesced file"},
    {HelpSection::Commands, {"extract"}, "extract <file> <index|name> [output]", "Extract single file"},
    {HelpSection::Commands, {"get"}, "get <file> <entry> <section> <key>", "Print the values of a key"},
    {HelpSection::Commands, {"find"}, "find <file> <text> [--entry <entry>] [--section <section>] [--key]",
     "Print every pair whose key or value holds a text"},
    {HelpSection::Commands, {"set"}, "set <file> <entry> <section> <key> <value> [-b, --backup] [-o <output>]",
     "Give a key one value"},
    {HelpSection::Commands, {"diff"}, "diff [--ignore-line-breaks] <old> <new> [-o <patch>]",
     "Write the patch from one archive to another"},
    {HelpSection::Commands, {"apply"}, "apply [-n, --dry-run] [-b, --backup] [-R, --reverse] <file> <patch>... [-o <output>]",
     "Apply patches to an archive"},
    {HelpSection::Commands, {"po"}, "po <file> [--language <LANG>] [--translation <file>] [-o <po>]",
     "Write a language's strings as a PO file"},
    {HelpSection::Commands, {"translate"},
     "translate <file> (<po>... | --pseudo) [--language <LANG>] [-n, --dry-run] [-b, --backup] [-o <output>]",
     "Write a PO file's translations into an archive"},
};

// The description column of the help text starts at column 47; a longer left side has its
// description on the next line.
void printHelpLine(const QString &left, const QString &description)
{
    constexpr qsizetype column = 47;
    const QString text = QLatin1String("  ") + left;
    if (text.size() >= column)
        out() << text << '\n' << QString(column, u' ') << description << '\n';
    else
        out() << text << QString(column - text.size(), u' ') << description << '\n';
}

// Rows keep their table order within a section, so the table may list options before commands
// while printHelp shows commands first.
void printSection(HelpSection section)
{
    for (const CommandUsage &command : commands) {
        if (command.section == section)
            printHelpLine(QLatin1String(command.synopsis), QLatin1String(command.description));
    }
    out() << '\n';
}

QString usage(const CommandUsage &command)
{
    return QLatin1String("Usage: ") + QCoreApplication::applicationName() + u' ' + QLatin1String(command.synopsis);
}

} // namespace

// The row belongs to the static table: it stays valid while the program runs and is not the
// caller's to free. Letter case counts in the comparison.
const CommandUsage *findCommandUsage(const QString &word)
{
    for (const CommandUsage &command : commands) {
        for (const char *commandWord : command.words) {
            // A row with fewer than three words has nullptr in the remaining slots. Without the
            // check an empty word would equal such a slot and select "list", the first row that
            // has one.
            if (commandWord && word == QLatin1String(commandWord))
                return &command;
        }
    }
    return nullptr;
}

void printHelp()
{
    out() << QStringLiteral("Inibale %1\n").arg(QCoreApplication::applicationVersion())
          << "Extract and pack UDK/UE3 coalesced Config/Localization files\n\n"
          << "Usage:\n"
          << QStringLiteral("  %1 <command> [arguments]\n\n").arg(QCoreApplication::applicationName())
          << "Commands:\n";
    printSection(HelpSection::Commands);
    out() << "Options:\n";
    printSection(HelpSection::Options);
    out() << "Drag & Drop:\n";
    // The folder name is the one unpackFolderName builds: coalesced.ini gives coalesced_ini.
    printHelpLine(QStringLiteral("Drag a coalesced file onto exe"), QStringLiteral("Extracts to ./<name>_<ext>/"));
    printHelpLine(QStringLiteral("Drag a folder onto exe"), QStringLiteral("Packs to ./<name>.<ext>"));
    out() << "  (folder coalesced_ini -> coalesced.ini)\n";
    printHelpLine(QStringLiteral("Drag a coalesced file and patches onto exe"), QStringLiteral("Applies them, keeping <file>.orig"));
    out().flush();
}

void printCommandHelp(const CommandUsage &command)
{
    out() << usage(command) << '\n' << command.description << '\n';
    out().flush();
}

int printUsageError(const QString &name)
{
    // The name has to be one of the table's words, since the row is dereferenced without a check.
    printError(usage(*findCommandUsage(name)));
    return 1;
}

int printUsageError(const QString &name, const QString &problem)
{
    printError(problem);
    return printUsageError(name);
}
