#include "archive/coalescedfile.h"
#include "archive/commandfiles.h"
#include "archive/io/windowspath.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace {

// What a terminal cannot show: bytes that hold a NUL, or UTF-16 text (a sectioned archive's
// files are UTF-16LE after a byte-order mark).
bool isBinary(CoalescedFile &archive, int index)
{
    QByteArray bytes;
    if (!archive.entryBytes(index, &bytes))
        return false;
    return bytes.contains('\0') || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

} // namespace

int runExtract(const QStringList &args)
{
    CoalescedFile archive;
    if (!loadArchive(archive, args.at(0)))
        return 1;
    int index = 0;
    if (!selectEntry(archive, args.at(1), &index))
        return 1;
    const CoalescedEntry *entry = archive.entryAt(index);

    QString output = args.value(2);
    // The default output lies in the current directory; a final component such as "C:x.ini"
    // would not on Windows, so it is refused rather than written elsewhere.
    const bool defaultOutput = output.isEmpty();
    if (defaultOutput)
        output = WindowsPath::fileName(entry->name);
    // "-" typed as the output is standard output, as for most tools; an entry whose own name is
    // "-" still goes to a file of that name.
    const bool dash = !defaultOutput && output == QLatin1String("-");
    if (defaultOutput && WindowsPath::isAbsolute(output)) {
        printError(CommandFiles::unwritableFileMessage(output));
        return 1;
    }
    const bool standardOutput = dash || CoalescedFile::isStandardOutput(output);
    // The entry's bytes are looked at only for a terminal: text may go there.
    if (standardOutput && standardOutputIsTerminal() && isBinary(archive, index) && !standardOutputTakesBinary())
        return 1;
    if (!standardOutput && (!outputIsNoInput(output, inputFiles(args.at(0))) || !outputIsNoEntryFile(output, args.at(0), archive)))
        return 1;
    if (!(dash ? archive.saveEntryToStandardOutput(*entry) : archive.saveEntry(*entry, output))) {
        printError(archive.errorString());
        return 1;
    }
    // With the entry on standard output, the status line goes to standard error, so that the
    // output holds exactly the entry's bytes.
    QTextStream &status = standardOutput ? err() : out();
    status << QStringLiteral("Extracted '%1' to '%2' (%3 bytes)\n")
                  .arg(entry->name, output, QString::number(entry->content.size()));
    status.flush();
    return 0;
}
