#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

/// How a command line names one entry of an archive, and a patch the entries it changes.
namespace EntrySelector {

/// The index of the entry that text selects among names (in archive order), or -1 with *error
/// set: an index when text is a decimal integer (blanks around it allowed), else the entry that
/// resolveName() finds.
int resolve(const QStringList &names, const QString &text, QString *error);

/// The entry that text names among names, or -1 with *error set: the first name equal to text
/// without regard to letter case, else the first whose whole components are text's (either
/// separator: "../../Game/Config/DefaultGame.ini"), else the one name whose last whole components
/// are text's ("Config\DefaultGame.ini", "defaultgame.ini"; "Game.ini" is not "DefaultGame.ini").
int resolveName(const QStringList &names, const QString &text, QString *error);

/// "Ambiguous entry name: <text> (<n> entries: <name>, <name>, ...)": every candidate, in
/// archive order, so that the user can pick the one meant from the message alone.
QString ambiguousMessage(const QString &text, const QStringList &candidates);

/// What resolveName() finds, for many lookups among names that change only by appending: each
/// way of naming is looked up in a hash made the first time it is needed.
class NameIndex
{
public:
    NameIndex() = default;
    explicit NameIndex(QStringList names) : m_names(std::move(names)) {}

    /// The first name equal to text without regard to letter case, or -1.
    int findExactly(const QString &text);
    /// As resolveName(); *ambiguous, when given, tells a name of several entries from one of none.
    int find(const QString &text, QString *error, bool *ambiguous = nullptr);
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
