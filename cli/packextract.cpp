#include "archive/coalescedfile.h"
#include "archive/outputfile.h"
#include "archive/windowspath.h"
#include "cli/commands.h"
#include "cli/commandsupport.h"
#include "cli/console.h"
#include "cli/dispatch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// outputFor names the output once the archive is loaded: a dropped folder without a usable
// "_" takes the extension its entries suggest.
template<typename OutputFor>
int packDirectory(const QString &dir, OutputFor outputFor)
{
    CoalescedFile archive;
    if (!archive.loadFromDirectory(dir)) {
        printError(archive.errorString());
        return 1;
    }
    const QString output = outputFor(archive);
    if (!archive.save(output)) {
        printError(QStringLiteral("Cannot write output file: %1").arg(output));
        return 1;
    }
    out() << QStringLiteral("Packed %1 files (%2 bytes) to %3\n")
                 .arg(QString::number(archive.entryCount()), QString::number(archive.totalSize()), output);
    out().flush();
    return 0;
}

// A path that exists is taken as typed. Otherwise, on a file system that tells letter case
// apart, it is found component by component: an exact match first, else the first name in
// sorted order that matches without regard to case. Returns "" when nothing matches.
QString resolveIgnoringCase(const QString &typed)
{
    const QString path = WindowsPath::toSlashes(typed);
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    QString resolved = path.startsWith(u'/') ? QStringLiteral("/") : QString();
    const QStringList components = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString &component : components) {
        const QString exact = resolved.isEmpty() ? component
            : resolved.endsWith(u'/')            ? resolved + component
                                                 : resolved + u'/' + component;
        if (component == QLatin1String(".") || component == QLatin1String("..") || QFileInfo::exists(exact)) {
            resolved = exact;
            continue;
        }
        const QDir parent(resolved.isEmpty() ? QStringLiteral(".") : resolved);
        const QStringList names =
            parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        qsizetype match = -1;
        for (qsizetype i = 0; i < names.size() && match < 0; ++i) {
            if (names.at(i).compare(component, Qt::CaseInsensitive) == 0)
                match = i;
        }
        if (match < 0)
            return QString();
        resolved = resolved.isEmpty() ? names.at(match)
            : resolved.endsWith(u'/') ? resolved + names.at(match)
                                      : resolved + u'/' + names.at(match);
    }
    if (path.endsWith(u'/') && !resolved.endsWith(u'/'))
        resolved += u'/';
    return resolved;
}

} // namespace

int runPack(const QStringList &args)
{
    if (args.size() < 2) {
        printUsage("pack <input_dir> <output_file>");
        return 1;
    }
    return packDirectory(args.at(0), [&args](const CoalescedFile &) { return args.at(1); });
}

int runExtract(const QStringList &args)
{
    if (args.size() < 2) {
        printUsage("extract <file> <index|name> [output]");
        return 1;
    }
    CoalescedFile archive;
    if (!loadArchive(archive, args.at(0)))
        return 1;
    const QString &selector = args.at(1);
    bool isIndex = false;
    const int index = selector.toInt(&isIndex, 10);
    const CoalescedEntry *entry = isIndex ? archive.entryAt(index) : archive.findEntry(selector);
    if (!entry) {
        if (isIndex) {
            printError(QStringLiteral("Index %1 out of range (0-%2)")
                           .arg(QString::number(index), QString::number(archive.entryCount() - 1)));
        } else {
            printError(QStringLiteral("File not found: %1").arg(selector));
        }
        return 1;
    }

    QString output = args.value(2);
    // The default output lies in the current directory; a final component such as "C:x.ini"
    // would not on Windows, so it is refused rather than written elsewhere.
    const bool defaultOutput = output.isEmpty();
    if (defaultOutput)
        output = WindowsPath::fileName(entry->name);
    // "-" typed as the output is standard output, as for most tools; an entry whose own name is
    // "-" still goes to a file of that name.
    const bool dash = !defaultOutput && output == QLatin1String("-");
    QString error;
    const bool written = dash ? OutputFile::writeToStandardOutput(entry->data, &error)
                              : !(defaultOutput && WindowsPath::isAbsolute(output))
                                  && OutputFile::writeAll(output, entry->data, &error);
    if (!written) {
        printError(QStringLiteral("Cannot write file: %1").arg(output));
        return 1;
    }
    // With the entry on standard output, the status line goes to standard error, so that the
    // output holds exactly the entry's bytes.
    QTextStream &status = dash || OutputFile::namesStandardOutput(output) ? err() : out();
    status << QStringLiteral("Extracted '%1' to '%2' (%3 bytes)\n")
                  .arg(entry->name, output, QString::number(entry->data.size()));
    status.flush();
    return 0;
}

int handleDrop(const QString &argument)
{
    // Names derived from the dropped path are lower case, whatever its letter case on disk.
    const QString word = argument.toLower();
    const QString path = resolveIgnoringCase(argument);
    const QFileInfo info(path);
    if (!path.isEmpty() && info.isDir()) {
        const QString folderName = WindowsPath::fileName(word);
        return packDirectory(path, [&folderName](const CoalescedFile &archive) {
            const qsizetype underscore = folderName.lastIndexOf(u'_');
            if (underscore >= 1)
                return folderName.left(underscore) + u'.' + folderName.mid(underscore + 1);
            return folderName + u'.' + archive.detectExtension();
        });
    }
    if (!path.isEmpty() && info.exists()) {
        const QString outputDir = WindowsPath::completeBaseName(word) + u'_' + WindowsPath::suffix(word);
        return runUnpack({path, outputDir});
    }
    printError(QStringLiteral("Unknown command: %1").arg(word));
    printHelp();
    return 1;
}
