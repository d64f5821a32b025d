/*
 * Feeds word lists to the option parser and checks its result, the operands, one flag, one value
 * and the unknown word. The rows share one option table, and each gets a new parser object, so
 * nothing carries over between them. Failing rows check the same getters, which pins down what the
 * parser keeps when it stops early.
 */
#include "cli/options.h"

#include <QTest>

// How a command's words split into options and operands: options anywhere, "--" ends them.
class tst_Options : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

namespace {

// Each option has a short word, a long word and whether it takes a value. A null short word marks
// an option with only a long form.
const QList<OptionSpec> applyOptions = {
    {"-o", "--output", true},
    {"-n", "--dry-run", false},
    {nullptr, "--ignore-line-breaks", false},
};

} // namespace

void tst_Options::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QStringList>("operands");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("output");
    // Set only when a word is not in the table. A missing value or a repeated option also fails,
    // but leaves this empty, which lets a caller tell the cases apart.
    QTest::addColumn<QString>("unknown");

    QTest::newRow("no options") << QStringList{"a.bin", "p.patch"} << true << QStringList{"a.bin", "p.patch"} << false
                                << QString() << QString();
    QTest::newRow("before, between and after")
        << QStringList{"-n", "a.bin", "-o", "out.bin", "p.patch"} << true << QStringList{"a.bin", "p.patch"} << true
        << QString("out.bin") << QString();
    QTest::newRow("long words") << QStringList{"a.bin", "--dry-run", "--output", "o"} << true << QStringList{"a.bin"}
                                << true << QString("o") << QString();
    // The word after -o is its value whatever it looks like, so -n does not switch on the dry run.
    QTest::newRow("value that looks like an option")
        << QStringList{"a.bin", "-o", "-n"} << true << QStringList{"a.bin"} << false << QString("-n") << QString();
    QTest::newRow("dash alone is an operand") << QStringList{"-", "-o", "-"} << true << QStringList{"-"} << false
                                              << QString("-") << QString();
    QTest::newRow("double dash ends options")
        << QStringList{"-n", "--", "-Old", "--output"} << true << QStringList{"-Old", "--output"} << true << QString()
        << QString();
    QTest::newRow("unknown option") << QStringList{"a.bin", "--reverse"} << false << QStringList{"a.bin"} << false
                                    << QString() << QString("--reverse");
    // The null short word must be skipped in the comparison and match nothing.
    QTest::newRow("short word of a long-only option") << QStringList{"-i"} << false << QStringList() << false
                                                      << QString() << QString("-i");
    QTest::newRow("value missing") << QStringList{"a.bin", "-o"} << false << QStringList{"a.bin"} << false
                                   << QString() << QString();
    // Both spellings are the same option, so the second one is a repeat. The first has already
    // taken effect, hence the true.
    QTest::newRow("given twice") << QStringList{"-n", "a.bin", "--dry-run"} << false << QStringList{"a.bin"} << true
                                 << QString() << QString();
}

void tst_Options::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, parsed);
    QFETCH(QStringList, operands);
    QFETCH(bool, dryRun);
    QFETCH(QString, output);
    QFETCH(QString, unknown);

    CommandOptions options;
    QCOMPARE(options.parse(args, applyOptions), parsed);
    QCOMPARE(options.operands(), operands);
    // The flag is asked for by its long word and the value by its short one, whichever spelling
    // the row used.
    QCOMPARE(options.isSet("--dry-run"), dryRun);
    QCOMPARE(options.value("-o"), output);
    QCOMPARE(options.unknownOption(), unknown);
}

QTEST_APPLESS_MAIN(tst_Options)
#include "tst_options.moc"
