#include "archive/coalescedfile.h"
#include "archive/edit/archivediff.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/patchchanges.h"
#include "archive/edit/patchfile.h"
#include "archive/edit/patchreverse.h"
#include "archive/folderarchive.h"
#include "archive/samefile.h"
#include "cli/archivelock.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"

#include <algorithm>

namespace {

// diff's exit codes, as diff(1) has them.
constexpr int sameArchives = 0;
constexpr int differentArchives = 1;
constexpr int diffFailed = 2;

// A patch from a damaged archive would remove or change what could not be read. A folder's files
// that hold the bytes of same's entries share them.
bool loadWholeArchive(CoalescedFile &archive, const QString &path, const CoalescedFile *same = nullptr)
{
    if (!loadArchive(archive, path, LoadMessages::NamingTheFile, nullptr, same))
        return false;
    if (archive.isDamaged()) {
        printError(QStringLiteral("A damaged archive is not compared: %1").arg(path));
        return false;
    }
    return true;
}

// What became of one patch of an apply, for the line it gets.
struct PatchOutcome
{
    QString name;
    bool alreadyApplied = false;
    PatchChanges changes;
};

// Taking a patch out that is out already reads as what it is.
QString outcomeLine(const PatchOutcome &outcome, bool dryRun, bool reverse)
{
    if (outcome.alreadyApplied)
        return QStringLiteral("%1: %2").arg(outcome.name, reverse ? QStringLiteral("already taken out") : QStringLiteral("already applied"));
    const QString changes = counted(outcome.changes.changes, "change", "changes");
    const QString entries = counted(outcome.changes.entries, "entry", "entries");
    return (dryRun ? QStringLiteral("%1: would make %2 in %3") : QStringLiteral("%1: %2 in %3")).arg(outcome.name, changes, entries);
}

const OptionSpec reverseOption = {"-R", "--reverse", false};

// Editors change the line breaks inside values without the modder meaning to; when that is most
// of what changed, the option that leaves such pairs out is worth a word.
void noteLineBreakChanges(const ArchiveDiff &diff)
{
    const qsizetype only = diff.lineBreakOnlyPairs;
    const qsizetype changed = diff.changedPairs;
    if (only == 0 || 2 * only <= changed)
        return;
    printNote(QStringLiteral("%1 of %2 %3 only in line breaks (--ignore-line-breaks leaves them out)")
                  .arg(QString::number(only), counted(changed, "changed pair", "changed pairs"),
                       QLatin1String(only == 1 ? "differs" : "differ")));
}

} // namespace

int runDiff(const QStringList &args)
{
    CommandOptions parsed;
    if (!parseCommandArguments(QStringLiteral("diff"), args, {outputOption, {nullptr, "--ignore-line-breaks", false}}, 2,
                               2, &parsed)) {
        return diffFailed;
    }
    const QString &oldPath = parsed.operands().at(0);
    const QString &newPath = parsed.operands().at(1);
    // Without an output, or with "-", the patch goes to standard output.
    const QString output = parsed.value("-o") == QLatin1String("-") ? QString() : parsed.value("-o");
    if (!output.isEmpty() && !outputIsNoInput(output, inputFiles(oldPath) + inputFiles(newPath)))
        return diffFailed;
    TextDiff::Options options;
    options.ignoreLineBreaks = parsed.isSet("--ignore-line-breaks");
    CoalescedFile old, updated;
    if (!loadWholeArchive(old, oldPath) || !loadWholeArchive(updated, newPath, &old))
        return diffFailed;
    // A folder's entry files are inputs too; only a loaded folder says which they are.
    if (!outputIsNoEntryFile(output, oldPath, old) || !outputIsNoEntryFile(output, newPath, updated))
        return diffFailed;
    ArchiveDiff diff;
    if (const Failure failure = diffArchives(old, updated, options, &diff)) {
        printError(CoalescedFile::wording(failure));
        return diffFailed;
    }
    for (const QString &warning : std::as_const(diff.warnings))
        printWarning(warning);
    if (options.ignoreLineBreaks) {
        printWarning(QStringLiteral("Left out %1 that %2 only in line breaks")
                         .arg(counted(diff.lineBreakPairs, "pair", "pairs"), QLatin1String(diff.lineBreakPairs == 1 ? "differs" : "differ")));
    }
    if (const Failure failure = PatchFile::save(diff.patch, output)) {
        printError(PatchFile::message(failure));
        return diffFailed;
    }
    if (!options.ignoreLineBreaks)
        noteLineBreakChanges(diff);
    // The same only when the entries hold the same pairs in the same sections, whatever the
    // patch could carry: what it could not was warned of.
    return diff.same ? sameArchives : differentArchives;
}

namespace {

// What apply is asked to do.
struct ApplyRequest
{
    QString path;
    // In the order they are applied: taking patches out undoes the last one first.
    QStringList patches;
    bool reverse = false;
    bool dryRun = false;
    EditOutput output;
};

// False after printing why the arguments ask for nothing apply can do.
bool readApplyRequest(const QStringList &args, ApplyRequest *request)
{
    CommandOptions options;
    // Every option of apply may stand anywhere among the files.
    const QList<OptionSpec> applyOptions{outputOption, backupOption, dryRunOption, reverseOption};
    if (!parseCommandArguments(QStringLiteral("apply"), args, applyOptions, 1, -1, &options))
        return false;
    request->path = options.operands().first();
    request->reverse = options.isSet("--reverse");
    request->patches = options.operands().mid(1);
    // As patch(1) does, without a patch the one on standard input, unless someone would type it.
    if (request->patches.isEmpty()) {
        if (standardInputIsTerminal()) {
            printUsageError(QStringLiteral("apply"));
            return false;
        }
        request->patches.append(QLatin1String(PatchFile::standardInputName));
    }
    if (request->reverse)
        std::reverse(request->patches.begin(), request->patches.end());
    const QString standardInput = QLatin1String(PatchFile::standardInputName);
    if (request->patches.count(standardInput) > 1) {
        printError(QStringLiteral("Only one patch can be read from standard input"));
        return false;
    }
    // A folder is changed where it is, file by file.
    if (options.isSet("-o") && FolderArchive::isFolder(request->path)) {
        printUsageError(QStringLiteral("apply"), folderWithOutputMessage(request->path));
        return false;
    }
    request->dryRun = options.isSet("--dry-run");
    request->output = editOutput(request->path, options);
    QStringList patchFiles = request->patches;
    patchFiles.removeAll(standardInput);
    return request->output.standardOutput || outputIsNoInput(request->output.path, patchFiles);
}

// The patch at patchPath, reversed for a reverse apply; false after printing why there is none.
bool readPatch(const QString &patchPath, bool reverse, Patch *patch)
{
    const Failure failure = patchPath == QLatin1String(PatchFile::standardInputName) ? PatchFile::loadStandardInput(patch)
                                                                                       : PatchFile::load(patchPath, patch);
    if (failure) {
        printError(PatchFile::message(failure));
        return false;
    }
    QList<int> unreversible;
    if (reverse && !PatchReverse::reverse(Patch(*patch), patch, &unreversible)) {
        for (int line : std::as_const(unreversible))
            printError(QStringLiteral("Patch cannot be reversed: %1, line %2").arg(patchPath, QString::number(line)));
        return false;
    }
    return true;
}

// The patch's problems, warnings and notes in the order of its lines (of one line: the warning,
// the note, the problem).
void printPatchNotes(const QString &patchPath, const ArchiveEditor &editor)
{
    enum Kind { Warning, Note, Problem };
    struct Said
    {
        Kind kind;
        const ArchiveEditor::PatchNote *note;
    };
    QList<Said> said;
    for (const ArchiveEditor::PatchNote &warning : editor.warnings())
        said.append({Warning, &warning});
    for (const ArchiveEditor::PatchNote &note : editor.notes())
        said.append({Note, &note});
    for (const ArchiveEditor::PatchNote &problem : editor.problems())
        said.append({Problem, &problem});
    std::stable_sort(said.begin(), said.end(), [](const Said &a, const Said &b) { return a.note->line < b.note->line; });
    for (const Said &one : std::as_const(said)) {
        const QString located = PatchFile::lineMessage(patchPath, one.note->line, one.note->text);
        if (one.kind == Warning)
            printWarning(located);
        else if (one.kind == Note)
            printNote(located);
        else
            printError(one.note->line > 0 ? QStringLiteral("Patch does not apply: ") + located : one.note->text);
    }
}

// Applies the request's patches in order, each onto what those before it made, so that every
// problem shows; *someFailed when one of them did not apply. False after printing an error that
// ends the run at once.
bool applyPatches(ArchiveEditor &editor, const ApplyRequest &request, QList<PatchOutcome> *outcomes, bool *someFailed)
{
    QTextStream &status = statusStream(request.output);
    for (const QString &patchPath : request.patches) {
        Patch patch;
        if (!readPatch(patchPath, request.reverse, &patch))
            return false;
        PatchOutcome outcome{patchPath, false, PatchChanges()};
        const bool patched = editor.applyPatch(patch, patchPath, &outcome.alreadyApplied);
        outcome.changes = editor.changes();
        if (!patched && editor.problems().isEmpty()) {
            printError(editor.errorString());
            return false;
        }
        printPatchNotes(patchPath, editor);
        if (!patched) {
            *someFailed = true;
            continue;
        }
        if (outcome.alreadyApplied && request.reverse)
            printWarning(QStringLiteral("Patch already taken out: %1").arg(patchPath));
        else if (outcome.alreadyApplied)
            printWarning(QStringLiteral("Patch already applied: %1").arg(patchPath));
        // A dry run says what each patch would do as it is judged; a real run once it has written.
        if (request.dryRun) {
            status << outcomeLine(outcome, request.dryRun, request.reverse) << '\n';
            status.flush();
        }
        outcomes->append(outcome);
    }
    return true;
}

// Writes what the patches made and says what each did; false after printing why it could not.
bool saveApplied(CoalescedFile &archive, ArchiveEditor &editor, FolderArchive *folder, const ApplyRequest &request,
                 const QList<PatchOutcome> &outcomes)
{
    if (!editor.commit()) {
        printError(editor.errorString());
        return false;
    }
    const qsizetype applied = std::count_if(outcomes.cbegin(), outcomes.cend(),
                                            [](const PatchOutcome &outcome) { return !outcome.alreadyApplied; });
    // Rewriting an archive that stays as it was would only give it a new file and time.
    const bool unchanged = applied == 0 && request.output.inPlace;
    if (!unchanged && !saveEdited(archive, request.output, folder))
        return false;
    QTextStream &status = statusStream(request.output);
    for (const PatchOutcome &outcome : outcomes)
        status << outcomeLine(outcome, request.dryRun, request.reverse) << '\n';
    status << QStringLiteral("Applied %1 of %2 to %3\n")
                  .arg(QString::number(applied), counted(request.patches.size(), "patch", "patches"), request.output.path);
    status.flush();
    return true;
}

} // namespace

int runApply(const QStringList &args)
{
    ApplyRequest request;
    if (!readApplyRequest(args, &request))
        return 1;
    // A dry run writes nothing, so it takes no lock: the archive it reads is replaced whole or
    // not at all.
    ArchiveLock lock;
    CoalescedFile archive;
    FolderArchive folder;
    if (!openForEdit(request.path, request.output.inPlace && !request.dryRun, lock, archive, folder))
        return 1;
    ArchiveEditor editor(&archive);
    QList<PatchOutcome> outcomes;
    bool someFailed = false;
    if (!applyPatches(editor, request, &outcomes, &someFailed))
        return 1;
    if (someFailed || request.dryRun)
        return someFailed ? 1 : 0;
    return saveApplied(archive, editor, &folder, request, outcomes) ? 0 : 1;
}
