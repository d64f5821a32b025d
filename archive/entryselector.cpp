#include "archive/entryselector.h"

#include "archive/io/windowspath.h"

namespace EntrySelector {

namespace {

// A path's whole components without regard to letter case, joined by "/": names that differ
// only in separators, doubled ones or letter case give the same key.
QString componentsKey(const QString &path)
{
    QString key;
    key.reserve(path.size());
    for (QChar c : path.toCaseFolded()) {
        const bool separator = c == u'\\' || c == u'/';
        if (!separator)
            key.append(c);
        else if (!key.isEmpty() && !key.endsWith(u'/'))
            key.append(u'/');
    }
    if (key.endsWith(u'/'))
        key.chop(1);
    return key;
}

qsizetype componentCount(const QString &path)
{
    qsizetype count = 0;
    bool inComponent = false;
    for (QChar c : path) {
        const bool separator = c == u'\\' || c == u'/';
        count += !separator && !inComponent ? 1 : 0;
        inComponent = !separator;
    }
    return count;
}

// The one entry of found (the names text ends, in order), or -1 with *error saying why not.
int chosen(const QStringList &names, const QList<int> &found, const QString &text, QString *error, bool *ambiguous = nullptr)
{
    if (ambiguous)
        *ambiguous = found.size() > 1;
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty()) {
        *error = QStringLiteral("Entry not found: %1").arg(text);
        return -1;
    }
    QStringList candidates;
    candidates.reserve(found.size());
    for (int index : found)
        candidates.append(names.at(index));
    *error = ambiguousMessage(text, candidates);
    return -1;
}

} // namespace

int resolve(const QStringList &names, const QString &text, QString *error)
{
    bool isIndex = false;
    const int index = text.toInt(&isIndex, 10);
    if (isIndex) {
        if (index >= 0 && index < names.size())
            return index;
        *error = QStringLiteral("Index %1 out of range (0-%2)").arg(QString::number(index), QString::number(names.size() - 1));
        return -1;
    }
    return resolveName(names, text, error);
}

// One look-up goes over the names once or twice rather than hash them all: the rules of
// NameIndex::find(), name by name.
int resolveName(const QStringList &names, const QString &text, QString *error)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    const qsizetype wanted = componentCount(text);
    QList<int> found;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!WindowsPath::endsWithComponents(names.at(i), text))
            continue;
        // The whole name, whatever its separators, before any that only ends in the text.
        if (componentCount(names.at(i)) == wanted)
            return int(i);
        found.append(int(i));
    }
    return chosen(names, found, text, error);
}

QString ambiguousMessage(const QString &text, const QStringList &candidates)
{
    return QStringLiteral("Ambiguous entry name: %1 (%2 entries: %3)")
        .arg(text, QString::number(candidates.size()), candidates.join(QLatin1String(", ")));
}

void NameIndex::addToExact(int index)
{
    m_exact.insert(m_names.at(index).toCaseFolded(), index);
}

void NameIndex::addToWhole(int index)
{
    const QString key = componentsKey(m_names.at(index));
    if (!key.isEmpty())
        m_whole.insert(key, index);
}

void NameIndex::addToTails(int index)
{
    const QString key = componentsKey(m_names.at(index));
    for (qsizetype slash = key.indexOf(u'/'); slash >= 0; slash = key.indexOf(u'/', slash + 1))
        m_tails[key.sliced(slash + 1)].append(index);
}

int NameIndex::findExactly(const QString &text)
{
    if (!m_exactBuilt) {
        m_exact.reserve(m_names.size());
        // From the last, so that the first of equal names stays.
        for (qsizetype i = m_names.size() - 1; i >= 0; --i)
            addToExact(int(i));
        m_exactBuilt = true;
    }
    return m_exact.value(text.toCaseFolded(), -1);
}

int NameIndex::find(const QString &text, QString *error, bool *ambiguous)
{
    if (ambiguous)
        *ambiguous = false;
    const int exact = findExactly(text);
    if (exact >= 0)
        return exact;
    const QString key = componentsKey(text);
    if (!m_wholeBuilt) {
        m_whole.reserve(m_names.size());
        for (qsizetype i = m_names.size() - 1; i >= 0; --i)
            addToWhole(int(i));
        m_wholeBuilt = true;
    }
    const int whole = key.isEmpty() ? -1 : m_whole.value(key, -1);
    if (whole >= 0)
        return whole;
    if (!m_tailsBuilt) {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            addToTails(int(i));
        m_tailsBuilt = true;
    }
    return chosen(m_names, key.isEmpty() ? QList<int>() : m_tails.value(key), text, error, ambiguous);
}

void NameIndex::append(const QString &name)
{
    m_names.append(name);
    const int index = int(m_names.size() - 1);
    // Appended last, a name is found only where no earlier one of its key is.
    if (m_exactBuilt && !m_exact.contains(name.toCaseFolded()))
        addToExact(index);
    if (m_wholeBuilt && !m_whole.contains(componentsKey(name)))
        addToWhole(index);
    if (m_tailsBuilt)
        addToTails(index);
}

} // namespace EntrySelector
