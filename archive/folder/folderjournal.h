#pragma once

#include "archive/failure.h"

#include <QByteArray>
#include <QList>
#include <QString>

/// How an edit of an unpacked folder changes several files so that, whatever stops it, the folder
/// is read either as it was or with the whole edit. Every new file is first written whole beside
/// its place, as `<file>.inibale-new`, while the journal `temp.journal` beside the order file says
/// the edit is being staged; then the journal is replaced by one that says the files are being put
/// in place, and only then is each renamed over its file and each removed file removed; last the
/// journal goes. A journal left behind is taken back when it was staging (the staged files go, the
/// folder is as it was) and carried out when it was putting in place (see recover()).
namespace FolderJournal {

/// The journal's name, directly inside the folder.
inline constexpr char fileName[] = "temp.journal";
/// What a staged file's name adds to the name of the file it replaces.
inline constexpr char stagedSuffix[] = ".inibale-new";

/// One file the edit changes: relativePath is below the folder, in "/" form.
struct Step
{
    QString relativePath;
    /// The new content, for a file that is replaced or added.
    QByteArray bytes;
    bool remove = false;
};

/// True when the folder at dir holds a journal: an edit is under way or was stopped.
bool isPresent(const QString &dir);

/// Makes the steps in the folder at dir as described above; *done is then the number of steps
/// that are made or will be made by recover() (all of them once the journal says they are put in
/// place, none before). On failure, *failed is the index of the step that failed (-1 for the
/// journal itself) and the failure's cause the system's text; when *done is 0 the folder is as
/// it was.
[[nodiscard]] Failure carryOut(const QString &dir, const QList<Step> &steps, qsizetype *done, qsizetype *failed);

/// Finishes or takes back the edit that a journal left in the folder at dir, and removes the
/// journal; no failure when there is none. A failure's cause says why (the journal cannot be
/// read, or a file cannot be renamed or removed), and the journal stays for a later try.
[[nodiscard]] Failure recover(const QString &dir);

/// Drops the edit that a journal left in the folder at dir, for an unpack that rewrites the
/// folder: its staged files and the journal go, so that no later command puts them in place.
void discard(const QString &dir);

} // namespace FolderJournal
