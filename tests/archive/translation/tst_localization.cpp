/*
 * Checks how localization files are recognised by name and how their values are listed, replaced
 * and turned into dummy text. Names come first: language, membership, context, renaming and the
 * mapping to po languages. Values are then listed through described(), from flat bytes, from a
 * sectioned file's strings and from its text, and a listed value is handed back with a translation
 * to get its new line. Pseudo-translation works on a bare string. Each test builds its own input,
 * so none depends on another having run.
 */
#include "archive/format/sectionedformat.h"
#include "archive/translation/localization.h"
#include "common/sectionedbytes.h"

#include <QTest>

// Qt Test finds tests as private slots. A slot with the same name plus _data fills the table
// first, and the plain slot then runs once per row, so the two names must be changed together or
// QFETCH finds no columns.
class TestLocalization : public QObject
{
    Q_OBJECT

private slots:
    void languageOf_data();
    void languageOf();
    void renamed_data();
    void renamed();
    void poLanguages_data();
    void poLanguages();
    void flatValues();
    void sectionedValues();
    void structureAndTextAgree();
    void translatedLines_data();
    void translatedLines();
    void pseudoTranslation_data();
    void pseudoTranslation();
};

// The language is read from the extension, while membership also accepts a folder named after the
// code under Localization. The context drops the leading steps, that folder and the extension and
// joins the rest with backslashes: ..\..\BCGame\Localization\INT\aw_01.int becomes
// BCGame\Localization\aw_01 for int.
void TestLocalization::languageOf_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("isOf");
    QTest::addColumn<QString>("context");
    QTest::newRow("extension") << QStringLiteral("..\\..\\BCGame\\Localization\\INT\\aw_01.int") << QStringLiteral("INT")
                               << QStringLiteral("int") << true << QStringLiteral("BCGame\\Localization\\aw_01");
    QTest::newRow("capital extension") << QStringLiteral("..\\Engine\\Localization\\JPN\\core.JPN") << QStringLiteral("JPN")
                                       << QStringLiteral("JPN") << true << QStringLiteral("Engine\\Localization\\core");
    QTest::newRow("folder in a deeper place")
        << QStringLiteral("..\\..\\BCGame\\Localization\\INT\\_DefaultFont\\aw_01.int") << QStringLiteral("INT")
        << QStringLiteral("INT") << true << QStringLiteral("BCGame\\Localization\\_DefaultFont\\aw_01");
    // The two answers differ here: the extension makes the language TXT, yet the DEU folder makes
    // the file count as deu.
    QTest::newRow("folder only") << QStringLiteral("Localization/DEU/Font.txt") << QStringLiteral("TXT") << QStringLiteral("deu")
                                 << true << QStringLiteral("Localization\\Font");
    // Only a folder of the code asked about leaves the context, so DEU stays when the question is
    // about INT.
    QTest::newRow("another language") << QStringLiteral("Localization\\DEU\\Core.deu") << QStringLiteral("DEU")
                                      << QStringLiteral("INT") << false << QStringLiteral("Localization\\DEU\\Core");
    // The INT folder does not make this a file of INT, but contextName still takes it out, so a
    // context says nothing about membership.
    QTest::newRow("configuration") << QStringLiteral("..\\Game\\Config\\INT\\Game.ini") << QString() << QStringLiteral("INT")
                                   << false << QStringLiteral("Game\\Config\\Game");
    QTest::newRow("no three letters") << QStringLiteral("Game\\Readme.md") << QString() << QStringLiteral("MD") << false
                                      << QStringLiteral("Game\\Readme");
}

void TestLocalization::languageOf()
{
    QFETCH(QString, name);
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(bool, isOf);
    QFETCH(QString, context);
    QCOMPARE(Localization::languageOf(name), language);
    QCOMPARE(Localization::isOfLanguage(name, code), isOf);
    QCOMPARE(Localization::contextName(name, code), context);
}

// The case of the new code follows neither the old name nor the jpn passed in: the folder is
// written in capitals and the extension in small letters. Steps, separators and the rest of the
// name keep their form.
void TestLocalization::renamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("renamed");
    QTest::newRow("folder and extension") << QStringLiteral("..\\..\\Game\\Localization\\INT\\Core.int")
                                          << QStringLiteral("..\\..\\Game\\Localization\\JPN\\Core.jpn");
    QTest::newRow("letter case as the games have it") << QStringLiteral("..\\Engine\\localization\\int\\core.INT")
                                                      << QStringLiteral("..\\Engine\\localization\\JPN\\core.jpn");
    QTest::newRow("slashes") << QStringLiteral("Localization/INT/Core.int") << QStringLiteral("Localization/JPN/Core.jpn");
}

void TestLocalization::renamed()
{
    QFETCH(QString, name);
    QFETCH(QString, renamed);
    QCOMPARE(Localization::renamed(name, QStringLiteral("INT"), QStringLiteral("jpn")), renamed);
}

// The way back needs its own column because it does not return the spelling that went in: deu goes
// out as de and comes back as DEU. A code without a mapping stands for itself, in small letters as
// a po language and in capitals as a code.
void TestLocalization::poLanguages_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("codeBack");
    QTest::newRow("JPN") << QStringLiteral("JPN") << QStringLiteral("ja") << QStringLiteral("JPN");
    QTest::newRow("DEU") << QStringLiteral("deu") << QStringLiteral("de") << QStringLiteral("DEU");
    QTest::newRow("CHT") << QStringLiteral("CHT") << QStringLiteral("zh_TW") << QStringLiteral("CHT");
    QTest::newRow("ESM") << QStringLiteral("ESM") << QStringLiteral("es_MX") << QStringLiteral("ESM");
    QTest::newRow("PTB") << QStringLiteral("PTB") << QStringLiteral("pt_BR") << QStringLiteral("PTB");
    QTest::newRow("no mapping") << QStringLiteral("XXX") << QStringLiteral("xxx") << QStringLiteral("XXX");
}

void TestLocalization::poLanguages()
{
    QFETCH(QString, code);
    QFETCH(QString, language);
    QFETCH(QString, codeBack);
    QCOMPARE(Localization::poLanguage(code), language);
    QCOMPARE(Localization::codeOfPoLanguage(language), codeBack);
    // Case must not matter on the way back: ZH_TW has to find CHT just as zh_TW does.
    QCOMPARE(Localization::codeOfPoLanguage(language.toUpper()), codeBack);
}

namespace {

// Joins each value as context|text|line|quoted, with q for a value that stood in quotes, so a
// failed list comparison shows which value differs. The four-argument arg() fills its places in
// one pass, so a percent sign inside a text is not taken for a further place.
QStringList described(const QList<Localization::Value> &values)
{
    QStringList lines;
    for (const Localization::Value &value : values)
        lines.append(QStringLiteral("%1|%2|%3|%4").arg(value.context, value.text, QString::number(value.line), value.quoted ? "q" : ""));
    return lines;
}

} // namespace

void TestLocalization::flatValues()
{
    const QByteArray bytes = "Orphan=1\r\n[Menu]\r\nTitle=\"Save Link Setup\"\r\nEmpty=\r\nQuotes=\"\"\r\nItem=One\r\nitem =Two\r\n"
                             "; Note=3\r\n\r\n[menu ]\r\nTitle=\"\r\nOther=x\r\n[Menu]\r\nItem=Three\r\n";
    const EntryText text = EntryText::fromFlat(bytes);
    const QStringList expected{
        QStringLiteral("M [Menu] Title|Save Link Setup|2|q"), QStringLiteral("M [Menu] Item|One|5|"),
        QStringLiteral("M [Menu] item #2|Two|6|"),            QStringLiteral("M [menu] Title @2|\"|10|"),
        QStringLiteral("M [menu] Other @2|x|11|"),            QStringLiteral("M [Menu] Item @3|Three|13|"),
    };
    QCOMPARE(described(Localization::values(text, QStringLiteral("M"))), expected);
}

void TestLocalization::sectionedValues()
{
    using namespace SectionedBytes;
    const SectionedFile file{wide(QStringLiteral("..\\G\\Localization\\INT\\M.int")),
                             {{wide(QStringLiteral("S")),
                               {pair(QStringLiteral("A"), QStringLiteral("two\nlines")), pair(QStringLiteral("B"), QString()),
                                pair(QStringLiteral("C"), QStringLiteral("\"quoted\" \\n")),
                                pair(QStringLiteral("D"), QString::fromLatin1("nul\0here", 8))}}}};
    const EntryText text = EntryText::fromSectioned(file);
    // The line break in A comes back as a real one, while the backslash and n of C stay two
    // characters. Quotes in a sectioned value belong to its text, hence no q.
    const QStringList expected{QStringLiteral("M [S] A|two\nlines|1|"), QStringLiteral("M [S] C|\"quoted\" \\n|3|")};
    QCOMPARE(described(Localization::values(text, QStringLiteral("M"))), expected);
}

// po reads a sectioned file's values from its strings, translate from its text: both must name
// and number every value alike, escapes, repeated keys and sections, and empty strings included.
void TestLocalization::structureAndTextAgree()
{
    const QList<SectionedFile> files = SectionedBytes::hazardFiles() + SectionedBytes::gameFiles();
    for (const SectionedFile &file : files) {
        const QString name = Localization::contextName(file.name.text, QStringLiteral("INT"));
        // The list made from the strings serves as the expected side below, so a failure shows the
        // text's reading as the actual one.
        const QStringList fromStrings = described(Localization::values(file, name));
        QCOMPARE(described(Localization::values(EntryText::fromSectioned(file), name)), fromStrings);
    }
}

// A null line marks a translation that must be refused. An empty string would not do, since the
// test asks isNull().
void TestLocalization::translatedLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("line");
    QTest::newRow("quotes kept") << QByteArray("[S]\r\nK=\"a\"\r\n") << QStringLiteral("b \"c\"") << QStringLiteral("K=\"b \"c\"\"");
    // Written bare, these quotes would be read as the frame of the value and lost, so a second
    // pair goes round them.
    QTest::newRow("a text in quotes, quoted") << QByteArray("[S]\r\nK=a\r\n") << QStringLiteral("\"b\"") << QStringLiteral("K=\"\"b\"\"");
    // The space before the equals sign is kept with the key, the one after it is not.
    QTest::newRow("none added") << QByteArray("[S]\r\nK = a\r\n") << QStringLiteral("\u00FC") << QStringLiteral("K =\u00FC");
    QTest::newRow("a line break refused") << QByteArray("[S]\r\nK=a\r\n") << QStringLiteral("b\nc") << QString();
    // The encoding of the file decides: this row and the next differ only in the UTF-8 mark at the
    // start, and only with it can U+65E5 be stored.
    QTest::newRow("8-bit cannot hold it") << QByteArray("[S]\r\nK=a\r\n") << QStringLiteral("\u65E5") << QString();
    QTest::newRow("UTF-8 can") << QByteArray("\xEF\xBB\xBF[S]\r\nK=a\r\n") << QStringLiteral("\u65E5") << QStringLiteral("K=\u65E5");
}

void TestLocalization::translatedLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, translation);
    QFETCH(QString, line);
    const EntryText text = EntryText::fromFlat(bytes);
    const QList<Localization::Value> values = Localization::values(text, QStringLiteral("M"));
    // first() below needs a list that is not empty; QCOMPARE leaves the function when the count is
    // wrong.
    QCOMPARE(values.size(), 1);
    TextLine made;
    const Failure failure = Localization::translatedLine(text, values.first(), translation, &made);
    // Failure tests true when something went wrong, so success has to coincide with an expected
    // line.
    QCOMPARE(!failure, !line.isNull());
    if (!line.isNull())
        QCOMPARE(made.text, line);
    else
        QVERIFY(!failure.what().isEmpty());
}

void TestLocalization::pseudoTranslation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pseudo");
    QTest::newRow("letters by case") << QStringLiteral("Save Link Setup") << QStringLiteral("Xxxx Xxxx Xxxxx");
    // The letters inside %s, %d and %5.2f belong to the codes and stay, while the word between
    // them becomes xx.
    QTest::newRow("format codes") << QStringLiteral("%s of %d, %5.2f%%") << QStringLiteral("%s xx %d, %5.2f%%");
    QTest::newRow("positional arguments") << QStringLiteral("%1$s and %2$-3d") << QStringLiteral("%1$s xxx %2$-3d");
    QTest::newRow("braces and markup") << QStringLiteral("{0} <b>Bold</b> {Name}") << QStringLiteral("{0} <b>Xxxx</b> {Name}");
    // The n after the backslash is part of the escape and stays. Of the color code only its two
    // signs are kept, and Red is replaced like any word.
    QTest::newRow("escapes and color codes") << QStringLiteral("Line\\nNext `~Red") << QStringLiteral("Xxxx\\nXxxx `~Xxx");
    // Letters without case, like the two Japanese ones, become a small x; digits stay as they are.
    QTest::newRow("other scripts") << QStringLiteral("\u00C9t\u00E9 \u65E5\u672C 42") << QStringLiteral("Xxx xx 42");
    // A bracket or brace without its partner encloses nothing, so the letters after it are
    // ordinary text.
    QTest::newRow("unclosed") << QStringLiteral("a < b { c") << QStringLiteral("x < x { x");
}

void TestLocalization::pseudoTranslation()
{
    QFETCH(QString, text);
    QFETCH(QString, pseudo);
    QCOMPARE(Localization::pseudoTranslation(text), pseudo);
}

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
