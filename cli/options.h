#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// One option a command takes: the words that name it and whether a value follows it.
struct OptionSpec
{
    /// "-o"; nullptr for an option without a short word.
    const char *shortWord;
    /// "--output"; nullptr for an option without a long word.
    const char *longWord;
    bool takesValue;
};

/// Which words that begin with "-" are options.
enum class OptionWords {
    /// Every one but "-" alone.
    AllDashed,
    /// Those that begin with "--", or with "-" and an ASCII letter: "-1" is an operand (an index).
    Lettered,
};

/// A command's arguments split into its options and the rest, with options anywhere among the
/// arguments: "--" ends them, and "-" alone is no option (it names standard input or output).
class CommandOptions
{
public:
    /// Splits args by options; on false (a usage error), errorString() says what is wrong.
    [[nodiscard]] bool parse(const QStringList &args, const QList<OptionSpec> &options,
                             OptionWords optionWords = OptionWords::AllDashed);
    /// True when word is one of options' words.
    static bool isOption(const QString &word, const QList<OptionSpec> &options);

    /// True when the option with longWord (or, lacking one, shortWord) was given.
    bool isSet(const char *word) const;
    /// The value given with that option; empty when it was not given.
    QString value(const char *word) const;
    /// The arguments that are no options, in order.
    const QStringList &operands() const { return m_operands; }
    /// What is wrong with the arguments parse() refused: "Unknown option: <word>", "Option needs a
    /// value: <word>" or "Option given twice: <word>"; empty after a parse that succeeded.
    QString errorString() const { return m_errorString; }

private:
    struct Given
    {
        OptionSpec option;
        QString value;
    };
    const Given *find(const char *word) const;

    QList<Given> m_given;
    QStringList m_operands;
    QString m_errorString;
};

/// Splits args, the words after the command word, into the options of that command and its
/// operands (see CommandOptions), with minimumOperands to maximumOperands operands (-1: any
/// number). On false it has printed why: what is wrong with an option (CommandOptions::errorString())
/// followed by the command's usage, or the usage alone (too few or too many operands).
[[nodiscard]] bool parseCommandArguments(const QString &word, const QStringList &args, const QList<OptionSpec> &options,
                                         qsizetype minimumOperands, qsizetype maximumOperands, CommandOptions *parsed,
                                         OptionWords optionWords = OptionWords::AllDashed);
