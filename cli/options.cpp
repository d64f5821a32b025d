/*
 * Splits a command's words into options and operands in one pass from left to right, and answers
 * isSet() and value() from what that pass kept. parseCommandArguments() wraps the parse for the
 * commands: it also checks the operand count and prints what is wrong.
 */
#include "cli/options.h"

#include "cli/console.h"
#include "cli/usage.h"

#include <cstring>

namespace {

// Either word matches, so "-R" and "--reverse" find the same option; an absent word is nullptr and
// must not reach strcmp.
bool names(const OptionSpec &option, const char *word)
{
    return (option.longWord && std::strcmp(option.longWord, word) == 0)
        || (option.shortWord && std::strcmp(option.shortWord, word) == 0);
}

// The pointer leads into options and is good only as long as that list; parse() keeps a copy of
// the spec.
const OptionSpec *optionNamed(const QList<OptionSpec> &options, const QString &word)
{
    for (const OptionSpec &option : options) {
        if ((option.longWord && word == QLatin1String(option.longWord))
            || (option.shortWord && word == QLatin1String(option.shortWord)))
            return &option;
    }
    return nullptr;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool looksLikeOption(const QString &word, OptionWords optionWords)
{
    // The size check also guards at(1) below.
    if (!word.startsWith(u'-') || word.size() == 1)
        return false;
    return optionWords == OptionWords::AllDashed || word.at(1) == u'-' || isAsciiLetter(word.at(1));
}

} // namespace

bool CommandOptions::parse(const QStringList &args, const QList<OptionSpec> &options, OptionWords optionWords)
{
    m_given.clear();
    m_operands.clear();
    m_errorString.clear();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &word = args.at(i);
        if (word == QLatin1String("--")) {
            // The "--" itself is dropped: "-- -R" gives the operand "-R".
            m_operands.append(args.mid(i + 1));
            return true;
        }
        if (!looksLikeOption(word, optionWords)) {
            m_operands.append(word);
            continue;
        }
        const OptionSpec *option = optionNamed(options, word);
        if (!option) {
            m_errorString = QStringLiteral("Unknown option: %1").arg(word);
            return false;
        }
        // Both spellings lead to one key, so "-R --reverse" counts as given twice.
        const char *key = option->longWord ? option->longWord : option->shortWord;
        if (find(key)) {
            m_errorString = QStringLiteral("Option given twice: %1").arg(word);
            return false;
        }
        if (option->takesValue && i + 1 == args.size()) {
            m_errorString = QStringLiteral("Option needs a value: %1").arg(word);
            return false;
        }
        // The next word is the value whatever it looks like, even "--"; ++i keeps the loop from
        // reading it again.
        m_given.append({*option, option->takesValue ? args.at(++i) : QString()});
    }
    return true;
}

bool CommandOptions::isOption(const QString &word, const QList<OptionSpec> &options)
{
    return optionNamed(options, word) != nullptr;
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

// An option given with an empty value reads the same here as one not given; isSet() tells them
// apart.
QString CommandOptions::value(const char *word) const
{
    const Given *given = find(word);
    return given ? given->value : QString();
}

bool parseCommandArguments(const QString &word, const QStringList &args, const QList<OptionSpec> &options,
                           qsizetype minimumOperands, qsizetype maximumOperands, CommandOptions *parsed,
                           OptionWords optionWords)
{
    const bool split = parsed->parse(args, options, optionWords);
    if (!split)
        printError(parsed->errorString());
    const qsizetype operands = parsed->operands().size();
    // A negative maximumOperands sets no upper limit.
    if (!split || operands < minimumOperands || (maximumOperands >= 0 && operands > maximumOperands)) {
        printUsageError(word);
        return false;
    }
    return true;
}
