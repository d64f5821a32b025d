#include "archive/coalescedfile.h"
#include "archive/folder/unpackedfolder.h"
#include "archive/io/windowspath.h"
#include "cli/commands.h"
#include "cli/console.h"

int runUnpack(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchive(archive, args.first()))
        return 1;

    QString outputDir = args.value(1);
    if (outputDir.isEmpty())
        outputDir = WindowsPath::completeBaseName(args.first()) + u'_' + WindowsPath::suffix(args.first());
    UnpackedFolder::WriteSummary summary;
    QString error;
    if (!UnpackedFolder::write(outputDir, archive.entries(), archive.layout(), printError, &summary, &error)) {
        printError(error);
        return 1;
    }
    out() << QStringLiteral("Extracted %1 files (%2 bytes) to %3\n")
                 .arg(QString::number(summary.fileCount), QString::number(summary.byteCount), summary.absolutePath);
    out().flush();
    return 0;
}
