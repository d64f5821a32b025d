#pragma once

#include "cli/options.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>

class ArchiveLock;
class CoalescedFile;
class FolderArchive;

// Every handler takes the arguments after the command word (of a command without options, its
// operands), as many as its row in the command table needs at least and allows at most, and
// returns the exit code: 0 on success, 1 on failure.

/// Prints the table of an archive's entries.
int runList(const QStringList &args);
/// Prints an archive's statistics.
int runInfo(const QStringList &args);
/// Writes every entry of an archive and the order file into a folder.
int runUnpack(const QStringList &args);
/// The folder unpack writes the archive at archivePath into when none is given: "<name>_<suffix>"
/// beside it, as pack turns back into "<name>.<suffix>".
QString unpackFolderName(const QString &archivePath);
/// Builds an archive from an unpacked folder.
int runPack(const QStringList &args);
/// Writes one entry, chosen by index or by name, to a file.
int runExtract(const QStringList &args);

/// Prints every value of a key of one entry.
int runGet(const QStringList &args);
/// Gives a key of one entry a value and writes the archive.
int runSet(const QStringList &args);
/// Writes the patch that turns one archive into another; exit code 0 when they hold the same
/// pairs, 1 when they differ, 2 on an error.
int runDiff(const QStringList &args);
/// Applies patches to an archive in order and writes it once.
int runApply(const QStringList &args);
/// Writes the strings of one language of an archive as a PO file.
int runPo(const QStringList &args);
/// Writes the translations of PO files (or a pseudo-translation) into an archive.
int runTranslate(const QStringList &args);
/// Prints every pair whose key or value holds a text, ignoring ASCII letter case; exit code 0
/// when one was found, 1 when none was, 2 on an error.
int runFind(const QStringList &args);

/// The index of the entry that text names in archive (see EntrySelector) into *index; false
/// after printing why there is none.
[[nodiscard]] bool selectEntry(const CoalescedFile &archive, const QString &text, int *index);
[[nodiscard]] bool selectEntry(const QStringList &names, const QString &text, int *index);
/// The names of archive's entries, in order.
QStringList entryNames(const CoalescedFile &archive);
/// False after printing "Output is an input: <output>" when output is the same file as one of
/// inputs (see isSameFile()): writing it would destroy what the command reads.
bool outputIsNoInput(const QString &output, const QStringList &inputs);
/// False after printing "Output is an input: <output>" when output, a file that exists, is the file
/// of one of the entries of archive, read from the unpacked folder at dir: writing it would replace
/// what the command reads. True at once when dir is no folder.
bool outputIsNoEntryFile(const QString &output, const QString &dir, const CoalescedFile &archive);
/// The files an archive argument stands for: the archive, or for an unpacked folder its order
/// file and markers.
QStringList inputFiles(const QString &archivePath);
/// False after printing "Standard output is a terminal" when it is one: binary output there only
/// garbles the terminal.
bool standardOutputTakesBinary();
/// False after printing an error when archive is damaged: writing it would drop what was not read.
bool acceptsChanges(const CoalescedFile &archive, const QString &path);
/// Opens the archive or unpacked folder at path for an edit: takes its lock first when the edit
/// writes it in place (takesLock), then loads it into archive (and folder) and refuses a damaged
/// one; false after printing why.
bool openForEdit(const QString &path, bool takesLock, ArchiveLock &lock, CoalescedFile &archive, FolderArchive &folder);

/// Where set and apply write the archive they changed.
struct EditOutput
{
    /// As typed: the archive's own path when no output was given.
    QString path;
    /// "-": standard output.
    bool standardOutput = false;
    /// The archive's own file, whatever name the output gives it.
    bool inPlace = false;
    /// "-b" and in place: the original is kept as "<file>.orig" before it is first replaced.
    bool keepOriginal = false;
};
/// The output that "-o" in options gives the archive at archivePath.
EditOutput editOutput(const QString &archivePath, const CommandOptions &options);
/// The stream for the line that says what was done: standard error when the archive goes to
/// standard output, so that it holds exactly the archive's bytes.
QTextStream &statusStream(const EditOutput &output);
/// Saves a changed archive to output as pack does, keeping the original first when output says
/// so (see Backup), or, when folder holds the unpacked folder it was loaded from, writes the
/// changes back into that folder; on failure prints why and returns false, and the archive (or
/// folder) is as it was, unless a folder's writing stopped part way (which it then says).
bool saveEdited(CoalescedFile &archive, const EditOutput &output, FolderArchive *folder = nullptr);
/// The option that names the output of set, diff and apply.
extern const OptionSpec outputOption;
/// The option of set and apply that keeps the original of an archive changed in place.
extern const OptionSpec backupOption;
/// The option of apply and translate that judges everything and writes nothing.
extern const OptionSpec dryRunOption;
/// What is wrong with "-o" given to set or apply with a folder, which is changed where it is:
/// "-o cannot be given with a folder: <folder>".
QString folderWithOutputMessage(const QString &folder);

/// Packs the unpacked folder dir into the file that outputFor names once the folder is read, and
/// prints the summary; returns the exit code.
int packFolder(const QString &dir, const std::function<QString(const CoalescedFile &archive)> &outputFor);

/// How the messages of a load show the file. The five commands that read one archive keep their
/// words; get, find, set, diff and apply, which read archives and patches, name the file in each.
enum class LoadMessages {
    AsTheyAre,
    /// Every message and warning that does not name the file ends in ": <path>".
    NamingTheFile,
};
/// "<message>: <path>": a layer's message that names no file, with the file it concerns after it.
QString namingFile(const QString &message, const QString &path);
/// Loads the archive at path into archive, or the unpacked folder there as pack reads it (into
/// *folder too, when given, so that saveEdited() can write a change back into it; its files that
/// hold the bytes of same's entries share them); on failure prints its message and returns
/// false. A damaged archive loads with the entries read and a warning saying so.
bool loadArchive(CoalescedFile &archive, const QString &path, LoadMessages messages = LoadMessages::AsTheyAre,
                 FolderArchive *folder = nullptr, const CoalescedFile *same = nullptr);
/// Reads what the unpacked folder at path lists into listed (see FolderArchive::loadListing()), its
/// messages shown as loadArchive() shows them; on failure prints why and returns false.
bool loadFolderListing(FolderArchive &folder, CoalescedFile &listed, const QString &path, LoadMessages messages);
/// True once a damaged archive was loaded (and its warning printed) in this run.
bool damagedArchiveRead();
/// Loads the archive file at path as loadArchive() does, for reading only, where a folder is not
/// taken for an unpacked one (list and info, and get and find once they know path is no folder).
bool loadArchiveFile(CoalescedFile &archive, const QString &path, LoadMessages messages = LoadMessages::AsTheyAre);
