#pragma once

#include "archive/failure.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// How a command line names one entry of an archive, and a patch the entries it changes.
namespace EntrySelector {

/// What a look-up gives for an entry it does not find.
inline constexpr int NotFound = -1;

/// Makes *index the entry that text selects among names (in archive order): an index when text
/// is a decimal integer (blanks around it allowed), else the entry that resolveName() finds. On a
/// failure *index is NotFound; message() words it.
Failure resolve(const QStringList &names, const QString &text, int *index);

/// Makes *index the entry that text names among names: the first name equal to text without
/// regard to letter case, else the first whose whole components are text's (either separator:
/// "../../Game/Config/DefaultGame.ini"), else the one name whose last whole components are
/// text's ("Config\DefaultGame.ini", "defaultgame.ini"; "Game.ini" is not "DefaultGame.ini").
/// On a failure, none of them or several, *index is NotFound.
Failure resolveName(const QStringList &names, const QString &text, int *index);

/// True when failure (of a look-up) is that several entries have the name, not that none has.
bool isAmbiguous(const Failure &failure);

/// What the tool says of a failed look-up: "Entry not found: <text>", "Index <n> out of range
/// (0-<last>)", or "Ambiguous entry name: <text> (<n> entries: <name>, <name>, ...)" with every
/// candidate, in archive order, so that the user can pick the one meant from the message alone.
QString message(const Failure &failure);

/// What resolveName() finds, for many lookups among names that change only by appending: each
/// way of naming is looked up in a hash made the first time it is needed.
class NameIndex
{
public:
    NameIndex() = default;
    explicit NameIndex(QStringList names) : m_names(std::move(names)) {}

    /// The first name equal to text without regard to letter case, or NotFound.
    int findExactly(const QString &text);
    /// As resolveName().
    Failure find(const QString &text, int *index);
    /// A name added after the others.
    void append(const QString &name);
    qsizetype size() const { return m_names.size(); }

private:
    void addToExact(int index);
    void addToWhole(int index);
    void addToTails(int index);

    QStringList m_names;
    QHash<QString, int> m_exact;
    QHash<QString, int> m_whole;
    // Every name under each of its shorter tails of whole components.
    QHash<QString, QList<int>> m_tails;
    bool m_exactBuilt = false;
    bool m_wholeBuilt = false;
    bool m_tailsBuilt = false;
};

} // namespace EntrySelector
