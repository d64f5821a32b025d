#include "archive/coalescedfile.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/patchfile.h"
#include "archive/folder/folderarchive.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/dispatch.h"

namespace {

// diff's exit codes, as diff(1) has them.
constexpr int sameArchives = 0;
constexpr int differentArchives = 1;
constexpr int diffFailed = 2;

} // namespace

int runDiff(const QStringList &args)
{
    QStringList rest = args;
    TextDiff::Options options;
    if (!rest.isEmpty() && rest.first() == QLatin1String("--ignore-line-breaks")) {
        options.ignoreLineBreaks = true;
        rest.removeFirst();
    }
    // "-o" counts only after the two archives.
    const bool hasOutput = rest.size() == 4 && rest.at(2) == QLatin1String("-o");
    if (rest.size() != 2 && !hasOutput) {
        printUsageError(QStringLiteral("diff"));
        return diffFailed;
    }
    CoalescedFile old, updated;
    if (!loadArchive(old, rest.at(0)) || !loadArchive(updated, rest.at(1), nullptr, &old))
        return diffFailed;
    ArchiveDiff diff;
    QString error;
    if (!diffArchives(old, updated, options, &diff, &error)) {
        printError(error);
        return diffFailed;
    }
    for (const QString &warning : std::as_const(diff.warnings))
        printWarning(warning);
    if (options.ignoreLineBreaks) {
        printWarning(QStringLiteral("Left out %1 pairs that differ only in line breaks")
                         .arg(QString::number(diff.lineBreakPairs)));
    }
    if (!PatchFile::save(diff.patch, hasOutput ? rest.at(3) : QString(), &error)) {
        printError(error);
        return diffFailed;
    }
    return diff.patch.entries.isEmpty() ? sameArchives : differentArchives;
}

int runApply(const QStringList &args)
{
    // "-o" counts only after the archive and its first patch.
    const bool hasOutput = args.size() >= 4 && args.at(args.size() - 2) == QLatin1String("-o");
    const QString &path = args.at(0);
    const QString output = hasOutput ? args.last() : path;
    const QStringList patches = args.mid(1, hasOutput ? args.size() - 3 : -1);
    // A folder is changed where it is, file by file.
    if (hasOutput && FolderArchive::isFolder(path))
        return printUsageError(QStringLiteral("apply"));
    CoalescedFile archive;
    FolderArchive folder;
    if (!loadArchive(archive, path, &folder) || refuseDamaged(archive, path))
        return 1;
    ArchiveEditor editor(&archive);
    int applied = 0;
    for (const QString &patchPath : patches) {
        Patch patch;
        QString error;
        if (!PatchFile::load(patchPath, &patch, &error)) {
            printError(error);
            return 1;
        }
        bool alreadyApplied = false;
        if (!editor.applyPatch(patch, &alreadyApplied)) {
            printError(editor.errorLine() > 0
                           ? QStringLiteral("Patch does not apply: %1, line %2: %3")
                                 .arg(patchPath, QString::number(editor.errorLine()), editor.errorString())
                           : editor.errorString());
            return 1;
        }
        if (alreadyApplied)
            printWarning(QStringLiteral("Patch already applied: %1").arg(patchPath));
        else
            ++applied;
    }
    if (!editor.commit()) {
        printError(editor.errorString());
        return 1;
    }
    if (!saveEdited(archive, output, &folder))
        return 1;
    out() << QStringLiteral("Applied %1 of %2 patches to %3\n")
                 .arg(QString::number(applied), QString::number(patches.size()), output);
    out().flush();
    return 0;
}
