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

// The what() of each failed look-up, which message() words and isAmbiguous() tells apart.
const QLatin1String notFoundWhat("Entry not found");
const QLatin1String ambiguousWhat("Ambiguous entry name");

// Makes *index the one entry of found (the names text ends, in order); else says why not.
Failure chosen(const QStringList &names, const QList<int> &found, const QString &text, int *index)
{
    *index = found.size() == 1 ? found.first() : NotFound;
    if (found.size() == 1)
        return Failure();
    if (found.isEmpty())
        return Failure(notFoundWhat, text);
    QStringList candidates;
    candidates.reserve(found.size());
    for (int entry : found)
        candidates.append(names.at(entry));
    return Failure(ambiguousWhat, text,
                   QStringLiteral("%1 entries: %2").arg(QString::number(candidates.size()), candidates.join(QLatin1String(", "))));
}

} // namespace

Failure resolve(const QStringList &names, const QString &text, int *index)
{
    bool isIndex = false;
    const int number = text.toInt(&isIndex, 10);
    if (!isIndex)
        return resolveName(names, text, index);
    *index = number >= 0 && number < names.size() ? number : NotFound;
    if (*index != NotFound)
        return Failure();
    return Failure(QStringLiteral("Index %1 out of range").arg(number), QString(),
                   QStringLiteral("0-%1").arg(QString::number(names.size() - 1)));
}

// One look-up goes over the names once or twice rather than hash them all: the rules of
// NameIndex::find(), name by name.
Failure resolveName(const QStringList &names, const QString &text, int *index)
{
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(text, Qt::CaseInsensitive) == 0) {
            *index = int(i);
            return Failure();
        }
    }
    const qsizetype wanted = componentCount(text);
    QList<int> found;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!WindowsPath::endsWithComponents(names.at(i), text))
            continue;
        // The whole name, whatever its separators, before any that only ends in the text.
        if (componentCount(names.at(i)) == wanted) {
            *index = int(i);
            return Failure();
        }
        found.append(int(i));
    }
    return chosen(names, found, text, index);
}

bool isAmbiguous(const Failure &failure)
{
    return failure.what() == ambiguousWhat;
}

QString message(const Failure &failure)
{
    if (failure.what() != notFoundWhat && failure.what() != ambiguousWhat)
        return failure.message();
    // An empty text is named too: "Entry not found: ".
    QString text = failure.what() + QLatin1String(": ") + failure.path();
    if (!failure.cause().isEmpty())
        text += QLatin1String(" (") + failure.cause() + u')';
    return text;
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
    return m_exact.value(text.toCaseFolded(), NotFound);
}

Failure NameIndex::find(const QString &text, int *index)
{
    *index = findExactly(text);
    if (*index != NotFound)
        return Failure();
    const QString key = componentsKey(text);
    if (!m_wholeBuilt) {
        m_whole.reserve(m_names.size());
        for (qsizetype i = m_names.size() - 1; i >= 0; --i)
            addToWhole(int(i));
        m_wholeBuilt = true;
    }
    *index = key.isEmpty() ? NotFound : m_whole.value(key, NotFound);
    if (*index != NotFound)
        return Failure();
    if (!m_tailsBuilt) {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            addToTails(int(i));
        m_tailsBuilt = true;
    }
    return chosen(m_names, key.isEmpty() ? QList<int>() : m_tails.value(key), text, index);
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
