#pragma once

#include <QString>
#include <QStringList>

/// How a command line names one entry of an archive.
namespace EntrySelector {

/// The index of the entry that text selects among names (in archive order), or -1 with *error
/// set: an index when text is a decimal integer (blanks around it allowed), else the first name
/// equal to text without regard to letter case, else the one name whose last whole components are
/// text's ("Config\DefaultGame.ini", "defaultgame.ini"; "Game.ini" is not "DefaultGame.ini").
int resolve(const QStringList &names, const QString &text, QString *error);

} // namespace EntrySelector
