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
    if (!archive.loadFromDirectory(dir, QString())) {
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

// The dropped path arrives lower-cased; on a file system that tells letter case apart it is
// found again component by component: an exact match first, else the first name in sorted
// order that matches without regard to case. Returns "" when nothing matches.
QString resolveIgnoringCase(const QString &word)
{
    const QString path = WindowsPath::toSlashes(word);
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
    QString error;
    if ((defaultOutput && WindowsPath::isAbsolute(output)) || !OutputFile::writeAll(output, entry->data, &error)) {
        printError(QStringLiteral("Cannot write file: %1").arg(output));
        return 1;
    }
    out() << QStringLiteral("Extracted '%1' to '%2' (%3 bytes)\n")
                 .arg(entry->name, output, QString::number(entry->data.size()));
    out().flush();
    return 0;
}

int handleDrop(const QString &word)
{
    const QString path = resolveIgnoringCase(word);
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
