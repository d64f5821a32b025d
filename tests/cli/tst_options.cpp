/*
 * Feeds word lists to CommandOptions::parse() and checks its result, the operands, the options
 * found and the error text. Each row starts from a fresh object and the same set of three options.
 * Where parsing fails, the row also states what was gathered before the bad word, since those
 * values stay readable.
 */
#include "cli/options.h"

#include <QTest>

// How a command's words split into options and operands: options anywhere, "--" ends them, and
// what is wrong when they cannot be split.
class tst_Options : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

namespace {

// An entry gives the short word, the long word and whether a value follows. The null short word
// marks an option that has the long form alone.
const QList<OptionSpec> applyOptions = {
    {"-o", "--output", true},
    {"-n", "--dry-run", false},
    {nullptr, "--ignore-line-breaks", false},
};

} // namespace

// QTest columns and QFETCH need the type known to the meta-type system, and the macro has to stand
// outside any namespace, ahead of its first use.
Q_DECLARE_METATYPE(OptionWords)

void tst_Options::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QStringList>("operands");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("output");
    QTest::addColumn<OptionWords>("optionWords");
    QTest::addColumn<QString>("problem");

    QTest::newRow("no options")
        << QStringList{"a.bin", "p.patch"} << true << QStringList{"a.bin", "p.patch"} << false << QString()
        << OptionWords::AllDashed << QString();
    QTest::newRow("before, between and after")
        << QStringList{"-n", "a.bin", "-o", "out.bin", "p.patch"} << true << QStringList{"a.bin", "p.patch"} << true
        << QString("out.bin") << OptionWords::AllDashed << QString();
    QTest::newRow("long words")
        << QStringList{"a.bin", "--dry-run", "--output", "o"} << true << QStringList{"a.bin"} << true << QString("o")
        << OptionWords::AllDashed << QString();
    // The word after -o is its value whatever it looks like, so -n does not switch on the dry run.
    QTest::newRow("value that looks like an option")
        << QStringList{"a.bin", "-o", "-n"} << true << QStringList{"a.bin"} << false << QString("-n")
        << OptionWords::AllDashed << QString();
    QTest::newRow("dash alone is an operand")
        << QStringList{"-", "-o", "-"} << true << QStringList{"-"} << false << QString("-") << OptionWords::AllDashed
        << QString();
    // The -- itself is dropped and not returned as an operand; after it, --output is plain text
    // and asks for no value.
    QTest::newRow("double dash ends options")
        << QStringList{"-n", "--", "-Old", "--output"} << true << QStringList{"-Old", "--output"} << true << QString()
        << OptionWords::AllDashed << QString();
    QTest::newRow("unknown option")
        << QStringList{"a.bin", "--reverse"} << false << QStringList{"a.bin"} << false << QString()
        << OptionWords::AllDashed << QString("Unknown option: --reverse");
    QTest::newRow("short word of a long-only option")
        << QStringList{"-i"} << false << QStringList() << false << QString() << OptionWords::AllDashed
        << QString("Unknown option: -i");
    QTest::newRow("value missing")
        << QStringList{"a.bin", "-o"} << false << QStringList{"a.bin"} << false << QString() << OptionWords::AllDashed
        << QString("Option needs a value: -o");
    // The first -n has already counted, so the dry run is on although parsing fails, and the error
    // quotes the second spelling as typed.
    QTest::newRow("given twice")
        << QStringList{"-n", "a.bin", "--dry-run"} << false << QStringList{"a.bin"} << true << QString()
        << OptionWords::AllDashed << QString("Option given twice: --dry-run");

    // Where only "--" or "-" and a letter begin an option, "-1" is an index and "-_" a name.
    QTest::newRow("lettered: a dash and a digit is an operand")
        << QStringList{"a.bin", "-1", "-"} << true << QStringList{"a.bin", "-1", "-"} << false << QString()
        << OptionWords::Lettered << QString();
    QTest::newRow("lettered: a dash and another sign is an operand")
        << QStringList{"-_x", "-.ini"} << true << QStringList{"-_x", "-.ini"} << false << QString()
        << OptionWords::Lettered << QString();
    // The letter right after the dash decides, not the digit behind it.
    QTest::newRow("lettered: a dash and a letter is an option")
        << QStringList{"a.bin", "-x1"} << false << QStringList{"a.bin"} << false << QString() << OptionWords::Lettered
        << QString("Unknown option: -x1");
    QTest::newRow("lettered: two dashes and a digit is an option")
        << QStringList{"--1"} << false << QStringList() << false << QString() << OptionWords::Lettered
        << QString("Unknown option: --1");
    QTest::newRow("lettered: known options still count")
        << QStringList{"-n", "-1", "--output", "o"} << true << QStringList{"-1"} << true << QString("o")
        << OptionWords::Lettered << QString();
    QTest::newRow("lettered: -- ends the options")
        << QStringList{"--", "-x"} << true << QStringList{"-x"} << false << QString() << OptionWords::Lettered
        << QString();
    // The same word is an operand in the lettered rows above; the mode passed to parse() makes the
    // difference.
    QTest::newRow("all dashed: a dash and a digit is an option")
        << QStringList{"-1"} << false << QStringList() << false << QString() << OptionWords::AllDashed
        << QString("Unknown option: -1");
}

void tst_Options::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, parsed);
    QFETCH(QStringList, operands);
    QFETCH(bool, dryRun);
    QFETCH(QString, output);
    QFETCH(OptionWords, optionWords);
    QFETCH(QString, problem);

    CommandOptions options;
    QCOMPARE(options.parse(args, applyOptions, optionWords), parsed);
    QCOMPARE(options.operands(), operands);
    // Rows set options by either spelling, but the lookup uses the long word here and the short
    // one below, so both must lead to the same option.
    QCOMPARE(options.isSet("--dry-run"), dryRun);
    QCOMPARE(options.value("-o"), output);
    QCOMPARE(options.errorString(), problem);
}

// Parsing starts no process and needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_Options)
#include "tst_options.moc"
