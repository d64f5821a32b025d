/*
 * Tries the text as a number, then as a whole name, then as trailing path components, and stops at
 * the first rule that decides.
 */
#include "archive/entryselector.h"

#include "archive/io/windowspath.h"

namespace EntrySelector {

int resolve(const QStringList &names, const QString &text, QString *error)
{
    bool isIndex = false;
    const int index = text.toInt(&isIndex, 10);
    // A number is final: with 3 names, "7" fails here even when an entry is itself called "7".
    if (isIndex) {
        if (index >= 0 && index < names.size())
            return index;
        *error = QStringLiteral("Index %1 out of range (0-%2)").arg(QString::number(index), QString::number(names.size() - 1));
        return -1;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    // The scan goes on past the first hit, since two or more matches must be refused, not settled
    // by order.
    int found = -1;
    int matches = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (WindowsPath::endsWithComponents(names.at(i), text)) {
            if (matches++ == 0)
                found = int(i);
        }
    }
    if (matches == 1)
        return found;
    *error = matches == 0 ? QStringLiteral("Entry not found: %1").arg(text)
                          : QStringLiteral("Ambiguous entry name: %1 (%2 entries)").arg(text, QString::number(matches));
    return -1;
}

} // namespace EntrySelector
