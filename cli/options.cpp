/*
 * Parses from left to right in one pass, matching words against the option table and keeping a
 * copy of the matched row with its value. Lookups then go through find, which accepts either word
 * of an option, so isSet("-b") and isSet("--backup") agree.
 */
#include "cli/options.h"

#include <cstring>

namespace {

bool names(const OptionSpec &option, const char *word)
{
    return (option.longWord && std::strcmp(option.longWord, word) == 0)
        || (option.shortWord && std::strcmp(option.shortWord, word) == 0);
}

const OptionSpec *optionNamed(const QList<OptionSpec> &options, const QString &word)
{
    for (const OptionSpec &option : options) {
        if ((option.longWord && word == QLatin1String(option.longWord))
            || (option.shortWord && word == QLatin1String(option.shortWord)))
            return &option;
    }
    return nullptr;
}

} // namespace

bool CommandOptions::parse(const QStringList &args, const QList<OptionSpec> &options)
{
    m_given.clear();
    m_operands.clear();
    m_unknownOption.clear();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        if (word == QLatin1String("--")) {
            m_operands.append(args.mid(i + 1));
            return true;
        }
        if (!word.startsWith(u'-') || word.size() == 1) {
            m_operands.append(word);
            continue;
        }
        const OptionSpec *option = optionNamed(options, word);
        if (!option) {
            m_unknownOption = word;
            return false;
        }
        const char *key = option->longWord ? option->longWord : option->shortWord;
        // Either word finds an earlier use, so "-b --backup" is refused as given twice;
        // m_unknownOption stays empty, which tells this failure from an unknown word.
        if (find(key) || (option->takesValue && i + 1 == args.size()))
            return false;
        // The next word becomes the value whatever it looks like: "-o -b" gives -o the value "-b",
        // and ++i keeps the loop from reading it again.
        m_given.append({*option, option->takesValue ? args.at(++i) : QString()});
    }
    return true;
}

const CommandOptions::Given *CommandOptions::find(const char *word) const
{
    for (const Given &given : m_given) {
        if (names(given.option, word))
            return &given;
    }
    return nullptr;
}

bool CommandOptions::isSet(const char *word) const
{
    return find(word) != nullptr;
}

QString CommandOptions::value(const char *word) const
{
    const Given *given = find(word);
    return given ? given->value : QString();
}
