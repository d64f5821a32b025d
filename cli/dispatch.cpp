#include "cli/dispatch.h"

#include "cli/commands.h"
#include "cli/console.h"

#include <QCoreApplication>

namespace {

struct Command
{
    const char *word;
    int (*handler)(const QStringList &args);
};

const Command commands[] = {
    {"list", runList},
    {"info", runInfo},
    {"unpack", runUnpack},
    {"pack", runPack},
    {"extract", runExtract},
};

// The description column of the help text starts at column 47.
void printHelpLine(const char *left, const char *description)
{
    const QString text = QLatin1String("  ") + QLatin1String(left);
    out() << text << QString(qMax(qsizetype(1), 47 - text.size()), u' ') << description;
}

int printVersion()
{
    out() << QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationVersion(), QCoreApplication::applicationName());
    out().flush();
    return 0;
}

} // namespace

void printHelp()
{
    out() << QStringLiteral("Inibale %1\n").arg(QCoreApplication::applicationVersion())
          << "Extract and pack UDK/UE3 coalesced Config/Localization files\n\n"
          << "Usage:\n"
          << QStringLiteral("  %1 <command> [arguments]\n\n").arg(QCoreApplication::applicationName())
          << "Commands:\n";
    printHelpLine("list <file>", "List files in archive\n");
    printHelpLine("info <file>", "Show archive metadata\n");
    printHelpLine("unpack <file> [output_dir]", "Extract all INI files\n");
    printHelpLine("pack <input_dir> <output_file>", "Pack directory into coalesced file\n");
    printHelpLine("extract <file> <index|name> [output]", "Extract single file\n\n");
    out() << "Options:\n";
    printHelpLine("-h, --help", "Show this help message\n");
    printHelpLine("-v, --version", "Show version\n\n");
    out() << "Drag & Drop:\n";
    printHelpLine("Drag a coalesced file onto exe", "Extracts to ./<name>_<ext>/\n");
    printHelpLine("Drag a folder onto exe", "Packs to ./<name>.<ext>\n");
    out() << "  (folder coalesced_ini -> coalesced.ini)\n";
    out().flush();
}

int dispatch(QStringList arguments)
{
    if (arguments.isEmpty()) {
        printHelp();
        return 1;
    }
    const QString argument = arguments.takeFirst();
    const QString word = argument.toLower();
    if (word == QLatin1String("-h") || word == QLatin1String("--help") || word == QLatin1String("help")) {
        printHelp();
        return 0;
    }
    if (word == QLatin1String("-v") || word == QLatin1String("--version") || word == QLatin1String("version"))
        return printVersion();
    for (const Command &command : commands) {
        if (word == QLatin1String(command.word))
            return command.handler(arguments);
    }
    return handleDrop(argument);
}
