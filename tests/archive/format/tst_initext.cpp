/*
 * Checks the text form of a sectioned file in both directions. render() turns sections and pairs
 * into UTF-16LE lines with escapes, and parse() turns text in several encodings back into sections
 * or names the line it refuses. Rows that escape something also parse the result, so the rules for
 * writing and reading are held against each other. The variants forEachLine(), renderedSize() and
 * parseToStored() must agree with the longer route through those two.
 */
#include "archive/format/initext.h"
#include "common/sectionedtesting.h"

#include <QTest>

using SectionedBytes::empty;
using SectionedBytes::narrow;
using SectionedBytes::pair;
using SectionedBytes::wide;
using SectionedTesting::fromUtf16le;
using SectionedTesting::parsedText;
using SectionedTesting::provisional;
using SectionedTesting::provisionalSections;
using SectionedTesting::sectionsDifference;
using SectionedTesting::utf16le;
using SectionedTesting::visible;

Q_DECLARE_METATYPE(StringKinds)

class TestIniText : public QObject
{
    Q_OBJECT

private slots:
    void renderExact();
    void renderWithoutSections();
    void linesAreTheRenderedOnes();
    void escapes_data();
    void escapes();
    void escapesAnywhereInBlocks_data();
    void escapesAnywhereInBlocks();
    void textRoundTrip_data();
    void textRoundTrip();
    void textSurvivesUtf8Editor();
    void parseText_data();
    void parseText();
    void encodings_data();
    void encodings();
    void parseErrors_data();
    void parseErrors();
    void parseToStoredIsParseAndWrite_data();
    void parseToStoredIsParseAndWrite();
};

// Fixes the complete layout in one piece: the mark, CRLF line ends, and a blank line before each
// section except the first.
void TestIniText::renderExact()
{
    // Both Paths values hold a backslash before a letter, but only the one before n could be read
    // as an escape. The key with ; and = needs escapes, while the value beside it holds the same
    // characters and needs none. Repeated keys stay separate and in order.
    const SectionedFile file{
        wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")),
        {SectionedSection{wide(QStringLiteral("DevilGame.DevilAIController")),
                          {pair(QStringLiteral("SightRadius"), QStringLiteral("1200.0")),
                           pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\new")),
                           pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\Maps")),
                           pair(QStringLiteral("Line"), QStringLiteral("a\nb\r\nc")),
                           pair(QStringLiteral(";Key=1"), QStringLiteral("  v;=[x] ")),
                           pair(QString(), QString())}},
         SectionedSection{wide(QStringLiteral("Empty")), {}},
         SectionedSection{narrow(QStringLiteral("Last [1]")), {pair(QStringLiteral("Tab"), QStringLiteral("\t\u65E5\\"))}}}};
    // In "..\Content\new" just the backslash before n is doubled. The key ;Key=1 becomes \;Key\=1,
    // so the line is no comment and splits at the right sign. The pair of two empty strings is a
    // lone =, and the section name keeps its inner brackets because the last ] ends it.
    const QString expected = QStringLiteral("[DevilGame.DevilAIController]\r\n"
                                            "SightRadius=1200.0\r\n"
                                            "Paths=..\\Content\\\\new\r\n"
                                            "Paths=..\\Content\\Maps\r\n"
                                            "Line=a\\nb\\r\\nc\r\n"
                                            "\\;Key\\=1=  v;=[x] \r\n"
                                            "=\r\n"
                                            "\r\n"
                                            "[Empty]\r\n"
                                            "\r\n"
                                            "[Last [1]]\r\n"
                                            "Tab=\t\u65E5\\\r\n");
    QCOMPARE(IniText::render(file), QByteArray("\xFF\xFE") + utf16le(expected));
}

// A file without sections is still marked as UTF-16LE, and the mark alone is accepted as text with
// nothing in it.
void TestIniText::renderWithoutSections()
{
    QCOMPARE(IniText::render(SectionedFile{wide(QStringLiteral("x.ini")), {}}), QByteArray("\xFF\xFE"));
    QCOMPARE(parsedText("\xFF\xFE").size(), 0);
}

// The lines handed out one by one are those render() writes, each named by where it stands in
// the file and the same as the line of its section or pair alone.
void TestIniText::linesAreTheRenderedOnes()
{
    for (const SectionedFile &file : SectionedBytes::hazardFiles()) {
        QString text;
        QStringList places;
        QStringList expectedPlaces;
        QStringList alone;
        QStringList expectedAlone;
        // Lines arrive without their line end, which is added here to rebuild the full text. The
        // callback records kind, section and pair, so a right line reported for the wrong place
        // fails as well.
        IniText::forEachLine(file, [&](IniText::LineKind kind, qsizetype section, qsizetype pair, const QString &line) {
            text += line + QStringLiteral("\r\n");
            places.append(QStringLiteral("%1 %2 %3").arg(int(kind)).arg(section).arg(pair));
            // Blank lines belong to no section or pair, so there is no single-line function to
            // compare them with.
            if (kind != IniText::LineKind::Blank)
                alone.append(line);
        });
        for (qsizetype s = 0; s < file.sections.size(); ++s) {
            const SectionedSection &section = file.sections.at(s);
            // Kinds appear as numbers: 0 for a blank line, 1 for a section, 2 for a pair. A blank
            // line carries the index of the section it stands before, so the second section starts
            // with "0 1 0" and then "1 1 0".
            if (s > 0)
                expectedPlaces.append(QStringLiteral("0 %1 0").arg(s));
            expectedPlaces.append(QStringLiteral("1 %1 0").arg(s));
            expectedAlone.append(IniText::sectionLine(section.name.text));
            for (qsizetype p = 0; p < section.pairs.size(); ++p) {
                expectedPlaces.append(QStringLiteral("2 %1 %2").arg(s).arg(p));
                expectedAlone.append(IniText::pairLine(section.pairs.at(p).key.text, section.pairs.at(p).value.text));
            }
        }
        QVERIFY(QByteArray("\xFF\xFE") + utf16le(text) == IniText::render(file));
        QCOMPARE(places, expectedPlaces);
        QCOMPARE(alone, expectedAlone);
    }
}

// The same character can need an escape in one role and none in another, so each row names the
// role, the stored text and how it must be written.
void TestIniText::escapes_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The order counts: escapes() cannot see these names and compares the role with 0 and 1,
    // taking the rest as a value.
    enum { Section, Key, Value };
    const QChar loneHigh(char16_t(0xd800));
    // A backslash is doubled only where the text after it would turn it into an escape. That keeps
    // ordinary paths such as "..\Content\Maps" as they are.
    QTest::newRow("value path with \\n") << int(Value) << QStringLiteral("..\\Content\\new") << QStringLiteral("..\\Content\\\\new");
    QTest::newRow("value path") << int(Value) << QStringLiteral("..\\Content\\Maps") << QStringLiteral("..\\Content\\Maps");
    QTest::newRow("value LF") << int(Value) << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    QTest::newRow("value CR") << int(Value) << QStringLiteral("a\rb") << QStringLiteral("a\\rb");
    QTest::newRow("value CRLF") << int(Value) << QStringLiteral("a\r\nb") << QStringLiteral("a\\r\\nb");
    QTest::newRow("value literal backslash-n") << int(Value) << QStringLiteral("\\n") << QStringLiteral("\\\\n");
    QTest::newRow("value literal backslash-r") << int(Value) << QStringLiteral("\\r") << QStringLiteral("\\\\r");
    QTest::newRow("value lone backslash") << int(Value) << QStringLiteral("\\") << QStringLiteral("\\");
    // Two backslashes become three. The first stands before a backslash and is doubled, the last
    // stands before the line end and is not. Reading takes the first two as one and leaves the
    // third as it is.
    QTest::newRow("value two backslashes") << int(Value) << QStringLiteral("\\\\") << QStringLiteral("\\\\\\");
    // The line feed is itself written as a backslash and n, so the backslash before it now stands
    // before another one and has to be doubled.
    QTest::newRow("value backslash then LF") << int(Value) << QStringLiteral("\\\n") << QStringLiteral("\\\\\\n");
    QTest::newRow("value backslash then lone surrogate") << int(Value) << QStringLiteral("\\") + loneHigh << QStringLiteral("\\\\\\uD800");
    QTest::newRow("value backslash-u and four hex digits") << int(Value) << QStringLiteral("\\u0041") << QStringLiteral("\\\\u0041");
    QTest::newRow("value backslash-u and three hex digits") << int(Value) << QStringLiteral("\\u004") << QStringLiteral("\\u004");
    QTest::newRow("value backslash-u and non-hex") << int(Value) << QStringLiteral("\\u004G") << QStringLiteral("\\u004G");
    // The reader resolves these three escapes in values too, although a value never needs them, so
    // a stored backslash before one of them has to be doubled. Before ], t or x it stays single.
    QTest::newRow("value backslash before = ; [") << int(Value) << QStringLiteral("\\=\\;\\[") << QStringLiteral("\\\\=\\\\;\\\\[");
    QTest::newRow("value backslash before ] t x") << int(Value) << QStringLiteral("\\]\\t\\x") << QStringLiteral("\\]\\t\\x");
    QTest::newRow("value = ; [ ]") << int(Value) << QStringLiteral("=x;y[z]") << QStringLiteral("=x;y[z]");
    QTest::newRow("value edge spaces and tabs") << int(Value) << QStringLiteral(" \t x \t ") << QStringLiteral(" \t x \t ");
    QTest::newRow("value NUL") << int(Value) << QString(QChar(u'\0')) << QStringLiteral("\\u0000");
    // Characters below U+0020 other than tab, CR and LF get four upper-case hex digits. U+007F is
    // written as it is.
    QTest::newRow("value controls") << int(Value) << QStringLiteral("\x01\x1f\x7f") << QStringLiteral("\\u0001\\u001F\x7f");
    QTest::newRow("value lone high surrogate") << int(Value) << QString(loneHigh) << QStringLiteral("\\uD800");
    // A half of a surrogate pair on its own has no UTF-8 form, so it is escaped. A complete pair,
    // as in the row outside the basic plane, is left alone.
    QTest::newRow("value lone low surrogate") << int(Value) << QStringLiteral("a\xdfff") << QStringLiteral("a\\uDFFF");
    QTest::newRow("value byte-order mark") << int(Value) << QStringLiteral("\xfeffx") << QStringLiteral("\\uFEFFx");
    QTest::newRow("value outside the basic plane") << int(Value) << QStringLiteral("\U0001F600\U00020BB7") << QStringLiteral("\U0001F600\U00020BB7");
    // The first unescaped = ends the key, so each one inside a key needs its backslash.
    QTest::newRow("key =") << int(Key) << QStringLiteral("a=b=") << QStringLiteral("a\\=b\\=");
    // Only as the first character would ; or [ turn the line into a comment or a section. The
    // later ones stay plain.
    QTest::newRow("key first ;") << int(Key) << QStringLiteral(";x;") << QStringLiteral("\\;x;");
    QTest::newRow("key first [") << int(Key) << QStringLiteral("[x[") << QStringLiteral("\\[x[");
    QTest::newRow("key ] and spaces") << int(Key) << QStringLiteral(" ]k ") << QStringLiteral(" ]k ");
    // The separator follows directly, and a single backslash would escape it, so the last
    // backslash of a key is doubled. A section name ending the same way stays as it is, because \]
    // is no escape.
    QTest::newRow("key ending in a backslash") << int(Key) << QStringLiteral("dir\\") << QStringLiteral("dir\\\\");
    QTest::newRow("key backslash and =") << int(Key) << QStringLiteral("\\=") << QStringLiteral("\\\\\\=");
    QTest::newRow("key LF") << int(Key) << QStringLiteral("a\n") << QStringLiteral("a\\n");
    QTest::newRow("key empty") << int(Key) << QString() << QString();
    QTest::newRow("section ] [ = ;") << int(Section) << QStringLiteral("[a]=;b]") << QStringLiteral("[a]=;b]");
    QTest::newRow("section first ;") << int(Section) << QStringLiteral(";c") << QStringLiteral(";c");
    QTest::newRow("section ending in a backslash") << int(Section) << QStringLiteral("dir\\") << QStringLiteral("dir\\");
    QTest::newRow("section LF") << int(Section) << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
    QTest::newRow("section empty") << int(Section) << QString() << QString();
}

// Puts the text into one role of a file that is otherwise fixed, compares the complete rendering,
// and parses it back to the stored text.
void TestIniText::escapes()
{
    QFETCH(int, role);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    SectionedFile file{wide(QStringLiteral("f")), {SectionedSection{wide(QStringLiteral("S")), {}}}};
    QString line;
    if (role == 0) {
        file.sections[0].name = provisional(text);
        line = u'[' + expected + u']';
    } else if (role == 1) {
        file.sections[0].pairs = {pair(provisional(text), wide(QStringLiteral("v")))};
        line = QStringLiteral("[S]\r\n") + expected + QStringLiteral("=v");
    } else {
        file.sections[0].pairs = {pair(wide(QStringLiteral("k")), provisional(text))};
        line = QStringLiteral("[S]\r\nk=") + expected;
    }
    const QByteArray rendered = IniText::render(file);
    QCOMPARE(visible(fromUtf16le(rendered)), visible(QChar(0xfeff) + line + QStringLiteral("\r\n")));
    // The way back must give the same strings. An expected text that is wrong but matches the
    // writer would be caught here.
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), parsedText(rendered), file.sections, false), QString());
}

// Plain text is passed over many characters at a time: each character the rule looks at, at each
// place of the first two blocks and of the last characters of a string, with and without bytes of
// the file after it, is written as the rule says, in stored and held text, narrow and wide.
void TestIniText::escapesAnywhereInBlocks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // Tells whether a narrow string can hold the value, so that the test leaves out the narrow
    // round for the others.
    QTest::addColumn<bool>("latin1");

    struct Case {
        const char *name;
        char16_t character;
        QString written;
    };
    // Besides the characters with a rule, the list has their neighbours: U+D7FF and U+E000 frame
    // the surrogates, space follows U+001F, and U+013B has the same low byte as ;. The backslash
    // stays single because an x or the line end follows it. The signs = ; [ have no rule of their
    // own in a value.
    const Case cases[] = {
        {"LF", u'\n', QStringLiteral("\\n")},
        {"CR", u'\r', QStringLiteral("\\r")},
        {"NUL", 0x0000, QStringLiteral("\\u0000")},
        {"U+0001", 0x0001, QStringLiteral("\\u0001")},
        {"U+001F", 0x001f, QStringLiteral("\\u001F")},
        {"TAB", u'\t', QStringLiteral("\t")},
        {"space", u' ', QStringLiteral(" ")},
        {";", u';', QStringLiteral(";")},
        {"=", u'=', QStringLiteral("=")},
        {"[", u'[', QStringLiteral("[")},
        {"]", u']', QStringLiteral("]")},
        {"backslash", u'\\', QStringLiteral("\\")},
        {"U+007F", 0x007f, QString(QChar(0x7f))},
        {"U+00BB", 0x00bb, QString(QChar(0xbb))},
        {"U+00FF", 0x00ff, QString(QChar(0xff))},
        {"U+013B", 0x013b, QString(QChar(0x13b))},
        {"U+D7FF", 0xd7ff, QString(QChar(0xd7ff))},
        {"lone high surrogate", 0xd800, QStringLiteral("\\uD800")},
        {"lone low surrogate", 0xdfff, QStringLiteral("\\uDFFF")},
        {"U+E000", 0xe000, QString(QChar(0xe000))},
        {"byte-order mark", 0xfeff, QStringLiteral("\\uFEFF")},
        {"U+FFFF", 0xffff, QString(QChar(0xffff))},
    };
    // 22 characters at 34 places, each in two lengths, make 1496 rows.
    constexpr int length = 34;
    for (const Case &c : cases) {
        for (int at = 0; at < length; ++at) {
            for (const bool last : {false, true}) {
                // Last: the character ends the string; else one of length characters.
                const int size = last ? at + 1 : length;
                QString value(size, u'x');
                value[at] = QChar(c.character);
                // With the character last, mid(at + 1) is empty and nothing follows it. At place 3
                // of 34, three x stand before it and thirty after.
                QString expected = value.left(at) + c.written + value.mid(at + 1);
                QTest::addRow("%s at %d of %d", c.name, at, size) << value << expected << (c.character <= 0xff);
            }
        }
    }
}

void TestIniText::escapesAnywhereInBlocks()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QFETCH(bool, latin1);

    // The mark is part of this text, so its length counts all that render() writes. For a line
    // feed alone in the value, the text has 8 units up to the first value, then 2, 4, 2 and 2: 18
    // units, or 36 bytes.
    const QString text = QStringLiteral("\xfeff[S]\r\nk=") + expected + QStringLiteral("\r\nk=") + expected
                         + QStringLiteral("\r\n");
    for (const bool wideKind : {true, false}) {
        if (!wideKind && !latin1)
            continue;
        const SectionedString string = wideKind ? wide(value) : narrow(value);
        // The first value has bytes of the file after it, the second none.
        const SectionedFile file{wide(QStringLiteral("f")),
                                 {SectionedSection{wide(QStringLiteral("S")), {pair(wide(QStringLiteral("k")), string),
                                                                             pair(wide(QStringLiteral("k")), string)}}}};
        QCOMPARE(visible(fromUtf16le(IniText::render(file))), visible(text));
        // The size has to match the rendered bytes exactly, two for each UTF-16 unit with escapes
        // counted at their written length.
        QCOMPARE(IniText::renderedSize(file), 2 * qint64(text.size()));
        // The second route renders from stored bytes in either byte order, without the strings
        // being held in a SectionedFile. It must give the same text and the same size.
        for (const ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
            QByteArray stored;
            // writeFile() returns a Failure that is true when something went wrong, so the
            // negation asks for success.
            QVERIFY(!SectionedFormat::writeFile(file, order, &stored));
            QCOMPARE(visible(fromUtf16le(IniText::render(stored, order))), visible(text));
            QCOMPARE(IniText::renderedSize(stored, order), 2 * qint64(text.size()));
        }
    }
}

void TestIniText::textRoundTrip_data()
{
    QTest::addColumn<SectionedFile>("file");

    const QList<SectionedFile> hazards = SectionedBytes::hazardFiles();
    for (int i = 0; i < hazards.size(); ++i)
        QTest::addRow("hazard file %d", i) << hazards[i];
    SectionedBytes::Shape shape;
    shape.fileCount = 30;
    shape.pairCount = 3000;
    const QList<SectionedFile> game = SectionedBytes::gameFiles(shape);
    // Takes the first four of the generated files, so the shape must yield at least that many.
    for (int i = 0; i < 4; ++i)
        QTest::addRow("game file %d", i) << game[i];
    // Every code unit once, in a value, a key and a section name.
    SectionedFile every{wide(QStringLiteral("every")), {}};
    // 16 sections of 4096 units each, 65536 in all. In the one from U+D000, DBFF and DC00 meet and
    // form a valid pair, while the other surrogates stand alone, so both cases are covered in each
    // role.
    for (int start = 0; start < 0x10000; start += 0x1000) {
        QString text;
        for (int unit = start; unit < start + 0x1000; ++unit)
            text += QChar(char16_t(unit));
        every.sections.append(SectionedSection{wide(text), {pair(wide(text), wide(text))}});
    }
    QTest::newRow("every code unit") << every;
}

void TestIniText::textRoundTrip()
{
    QFETCH(SectionedFile, file);
    bool ok = false;
    // ok tells a failed parse from a text without sections, both of which can give an empty list.
    const QList<SectionedSection> sections = parsedText(IniText::render(file), &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, file.sections, false), QString());
    // The text does not say whether a string was narrow or wide, so the parsed kinds are compared
    // with the provisional ones and not with those of the file.
    QCOMPARE(sectionsDifference(QStringLiteral("kinds"), sections, provisionalSections(file.sections)), QString());
}

void TestIniText::textSurvivesUtf8Editor()
{
    // An editor that saves the text as UTF-8 (with or without a BOM, LF line ends) loses nothing:
    // the text holds no lone surrogate and no character that an editor would take away.
    for (const SectionedFile &file : SectionedBytes::hazardFiles()) {
        // Takes off the leading mark, so that the check below finds only marks inside the text.
        QString text = fromUtf16le(IniText::render(file)).mid(1);
        QVERIFY(!text.contains(QChar(0xfeff)));
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            QVERIFY2(c == u'\t' || c == u'\r' || c == u'\n' || c.unicode() >= 0x20, qPrintable(visible(text.mid(i, 20))));
            // Each half must have its partner beside it. A lone one could not be expressed in
            // UTF-8, and the string would come back changed.
            if (c.isHighSurrogate())
                QVERIFY(i + 1 < text.size() && text[i + 1].isLowSurrogate());
            if (c.isLowSurrogate())
                QVERIFY(i > 0 && text[i - 1].isHighSurrogate());
        }
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // The same text must be read with and without the mark, since editors differ in whether
        // they write one.
        for (const QByteArray &prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
            bool ok = false;
            const QList<SectionedSection> sections = parsedText(prefix + text.toUtf8(), &ok);
            QVERIFY(ok);
            QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, file.sections, false), QString());
        }
    }
}

void TestIniText::parseText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<SectionedSection>>("expected");

    // Wraps one pair in a section S, the outcome many of these rows share.
    const auto one = [](const QString &key, const QString &value) {
        return QList<SectionedSection>{SectionedSection{wide(QStringLiteral("S")), {pair(key, value)}}};
    };
    // A backslash before a character without a rule is kept together with that character, so
    // hand-written paths need no doubling.
    QTest::newRow("unknown escape stays") << QStringLiteral("[S]\nk=\\x\\t\\]\\ ") << one(QStringLiteral("k"), QStringLiteral("\\x\\t\\]\\ "));
    QTest::newRow("lower-case hex") << QStringLiteral("[S]\nk=\\u00e9\\u00E9") << one(QStringLiteral("k"), QStringLiteral("\u00e9\u00e9"));
    QTest::newRow("short \\u stays") << QStringLiteral("[S]\nk=\\u12 \\u \\uzzzz") << one(QStringLiteral("k"), QStringLiteral("\\u12 \\u \\uzzzz"));
    // Each escape gives one UTF-16 unit, and two neighbouring halves join into one character.
    QTest::newRow("surrogate pair escapes") << QStringLiteral("[S]\nk=\\uD83D\\ude00") << one(QStringLiteral("k"), QStringLiteral("\U0001F600"));
    QTest::newRow("backslash at the end") << QStringLiteral("[S]\nk=\\") << one(QStringLiteral("k"), QStringLiteral("\\"));
    // The first = is escaped and joins the key, the second one separates: the key is "k=" and the
    // value "v".
    QTest::newRow("escaped = in the key") << QStringLiteral("[S]\nk\\==v") << one(QStringLiteral("k="), QStringLiteral("v"));
    // The doubled backslash is used up as one character, so the = after it is free to separate.
    QTest::newRow("backslash before the separator") << QStringLiteral("[S]\nk\\\\=v") << one(QStringLiteral("k\\"), QStringLiteral("v"));
    QTest::newRow("key of ;") << QStringLiteral("[S]\n\\;k=v") << one(QStringLiteral(";k"), QStringLiteral("v"));
    QTest::newRow("key of [") << QStringLiteral("[S]\n\\[k]=v") << one(QStringLiteral("[k]"), QStringLiteral("v"));
    // The line splits at its first unescaped =. The later ones belong to the value, where \= also
    // gives a plain =.
    QTest::newRow("= in the value") << QStringLiteral("[S]\nk=a=b\\=c") << one(QStringLiteral("k"), QStringLiteral("a=b=c"));
    QTest::newRow("edge spaces kept") << QStringLiteral("[S]\n  k  =  v  ") << one(QStringLiteral("  k  "), QStringLiteral("  v  "));
    // A carriage return ends a line only together with a line feed, or at the very end of the text
    // as in the next row. Elsewhere it is content.
    QTest::newRow("raw CR inside a line") << QStringLiteral("[S]\r\nk=a\rb\r\n") << one(QStringLiteral("k"), QStringLiteral("a\rb"));
    QTest::newRow("CR at the end of the last line") << QStringLiteral("[S]\r\nk=v\r") << one(QStringLiteral("k"), QStringLiteral("v"));
    QTest::newRow("LF line ends") << QStringLiteral("[S]\nk=v\n") << one(QStringLiteral("k"), QStringLiteral("v"));
    QTest::newRow("tab in a value") << QStringLiteral("[S]\nk=\tv\t") << one(QStringLiteral("k"), QStringLiteral("\tv\t"));
    // Comment lines and lines of only blanks and tabs leave nothing behind, and they are allowed
    // before the first section too.
    QTest::newRow("comments and blank lines")
        << QStringLiteral("; a comment before any section\r\n\r\n[S]\r\n;k=comment\r\n \t \r\n; another\r\nk=v\r\n;\r\n")
        << one(QStringLiteral("k"), QStringLiteral("v"));
    // A line is a comment only when ; is its very first character. Blanks are not trimmed, so here
    // the blank and the ; open a key.
    QTest::newRow("a blank before ; makes a key") << QStringLiteral("[S]\n ;k=v") << one(QStringLiteral(" ;k"), QStringLiteral("v"));
    QTest::newRow("a blank before [ makes a key") << QStringLiteral("[S]\n [k]=v") << one(QStringLiteral(" [k]"), QStringLiteral("v"));
    QTest::newRow("empty key and value") << QStringLiteral("[S]\n=") << one(QString(), QString());
    // A repeated name opens a new section and is not merged into the earlier one. In "[a]b]" the
    // name runs to the last bracket of the line.
    QTest::newRow("sections empty and repeated")
        << QStringLiteral("[]\n[S]\nk=1\nk=2\n[S]\n[a]b]\n")
        << QList<SectionedSection>{SectionedSection{empty(), {}},
                                   SectionedSection{wide(QStringLiteral("S")), {pair(QStringLiteral("k"), QStringLiteral("1")), pair(QStringLiteral("k"), QStringLiteral("2"))}},
                                   SectionedSection{wide(QStringLiteral("S")), {}},
                                   SectionedSection{wide(QStringLiteral("a]b")), {}}};
    // \n gives a line feed, while the doubled backslash gives one backslash and leaves the n after
    // it plain.
    QTest::newRow("section name escapes") << QStringLiteral("[a\\nb\\\\n]\n") << QList<SectionedSection>{SectionedSection{wide(QStringLiteral("a\nb\\n")), {}}};
    QTest::newRow("nothing") << QString() << QList<SectionedSection>{};
    QTest::newRow("only comments") << QStringLiteral(";x\n;[S]\n") << QList<SectionedSection>{};
}

void TestIniText::parseText()
{
    QFETCH(QString, text);
    QFETCH(QList<SectionedSection>, expected);
    bool ok = false;
    const QList<SectionedSection> sections = parsedText(text.toUtf8(), &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, expected), QString());
}

// One text in six encodings, with characters of one, two, three and four UTF-8 bytes. Without a
// mark the encoding has to be told from the bytes alone.
void TestIniText::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QString text = QStringLiteral("[DevilMenu]\r\nQuit=\u30b2\u30fc\u30e0\U00020BB7\\n\u00e9\r\nk=v\r\n");
    QTest::newRow("UTF-16LE with BOM") << QByteArray("\xFF\xFE") + utf16le(text);
    QTest::newRow("UTF-16LE without BOM") << utf16le(text);
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("UTF-8 without BOM") << text.toUtf8();
    QString lf = text;
    lf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTest::newRow("UTF-16LE with BOM, LF") << QByteArray("\xFF\xFE") + utf16le(lf);
    QTest::newRow("UTF-8 without BOM, LF") << lf.toUtf8();
}

// Each row must lead to the same sections, so neither the encoding nor the line ends may show in
// the result.
void TestIniText::encodings()
{
    QFETCH(QByteArray, bytes);
    const QList<SectionedSection> expected{SectionedSection{
        wide(QStringLiteral("DevilMenu")),
        {pair(QStringLiteral("Quit"), QStringLiteral("\u30b2\u30fc\u30e0\U00020BB7\n\u00e9")), pair(QStringLiteral("k"), QStringLiteral("v"))}}};
    bool ok = false;
    const QList<SectionedSection> sections = parsedText(bytes, &ok);
    QVERIFY(ok);
    QCOMPARE(sectionsDifference(QStringLiteral("parsed"), sections, expected), QString());
}

// Lines count from 1, and comments and blank lines count as well, so the number is the one an
// editor shows.
void TestIniText::parseErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QString keyValue = QStringLiteral("expected Key=Value");
    const QString beforeSection = QStringLiteral("a key before the first [Section]");
    const QString sectionEnd = QStringLiteral("a section line must end in ]");
    const QString notText = QStringLiteral("not UTF-8 or UTF-16LE text");
    QTest::newRow("key before any section") << QByteArray("; comment\r\nk=v\r\n[S]\r\n") << 2 << beforeSection;
    QTest::newRow("line without =") << QByteArray("[S]\r\nk=v\r\nnovalue\r\n") << 3 << keyValue;
    // The comment and the two blank lines bring the bad line to number 5. Its only = is escaped,
    // so nothing separates key and value.
    QTest::newRow("only an escaped =") << QByteArray("[S]\n\n; c\n \t\nbad\\=line\n") << 5 << keyValue;
    QTest::newRow("] alone") << QByteArray("[S]\n]\n") << 2 << keyValue;
    QTest::newRow("section without ]") << QByteArray("[S]\n[T\n") << 2 << sectionEnd;
    // Blanks after the bracket are not trimmed, so this line does not end in ].
    QTest::newRow("section with a blank after ]") << QByteArray("[S] \n") << 1 << sectionEnd;
    QTest::newRow("[ alone") << QByteArray("[\r\n") << 1 << sectionEnd;
    QTest::newRow("line numbers in UTF-16LE")
        << QByteArray("\xFF\xFE") + utf16le(QStringLiteral("[S]\r\n\r\n\u65E5\r\n")) << 3 << keyValue;
    QTest::newRow("line numbers in UTF-16LE without BOM") << utf16le(QStringLiteral("[S]\nk=v\nk=v\n[x")) << 4 << sectionEnd;
    QTest::newRow("line numbers in UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[S]\nx\n") << 2 << keyValue;
    // Undecodable bytes are reported at the line they stand in, here the third, although the two
    // lines before it are sound.
    QTest::newRow("invalid UTF-8") << QByteArray("[S]\nk=v\nk=\xFF\n") << 3 << notText;
    QTest::newRow("UTF-8 cut at the end") << QByteArray("[S]\nk=\xE3\x81") << 2 << notText;
    QTest::newRow("UTF-8 cut before a line feed") << QByteArray("[S]\nk=\xE3\x81\nk=v\n") << 2 << notText;
    // ED A0 80 would be U+D800. UTF-8 does not allow surrogates, nor the overlong C0 AF for / in
    // the next row.
    QTest::newRow("UTF-8 encoded surrogate") << QByteArray("[S]\nk=\xED\xA0\x80\n") << 2 << notText;
    QTest::newRow("UTF-8 overlong") << QByteArray("\xC0\xAF") << 1 << notText;
    QTest::newRow("Windows-1252 text") << QByteArray("[S]\nQuit=M\xF6" "chten\n") << 2 << notText;
    QTest::newRow("odd-sized UTF-16LE") << QByteArray("\xFF\xFE") + utf16le(QStringLiteral("[S]\nk=v\n")) + 'k' << 3 << notText;
    // The length is given because the literal holds zero bytes. Big-endian UTF-16 is refused even
    // with its mark.
    QTest::newRow("UTF-16 big-endian") << QByteArray("\xFE\xFF\0[\0S\0]\0\n", 10) << 1 << notText;
}

void TestIniText::parseErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);

    // Starts with one section in the list, so the check that it is empty shows that a failed parse
    // clears what the caller passed in.
    QList<SectionedSection> sections{SectionedSection()};
    const Failure failure = IniText::parse(bytes, &sections);
    QVERIFY(failure);
    QCOMPARE(failure.cause(), reason);
    QCOMPARE(failure.line(), line);
    QVERIFY(sections.isEmpty());
    // Parsed straight into stored bytes, the same line is refused for the same reason.
    QByteArray stored("x");
    bool storable = false;
    const Failure storedFailure
        = IniText::parseToStored(bytes, QStringLiteral("A.ini"), StringKinds(), ByteOrder::BigEndian, &stored, &storable);
    QVERIFY(storedFailure);
    QCOMPARE(storedFailure.cause(), reason);
    QCOMPARE(storedFailure.line(), line);
    QVERIFY(stored.isEmpty());
}

// The two definitions that follow still belong to the class, since the macro and the moc output
// need only its declaration.
QTEST_GUILESS_MAIN(TestIniText)
#include "tst_initext.moc"

void TestIniText::parseToStoredIsParseAndWrite_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<StringKinds>("kinds");

    // Section 0 has the pairs A, B and one with both strings empty, section 1 has none, section 2
    // has an escaped name and three pairs, and section 3 repeats the name S. The exceptions below
    // address strings by these positions. The last line has no line end.
    const QByteArray text = utf16le(QStringLiteral("; c\r\n[S]\r\nA=1\r\nB=\r\n=\r\n\r\n[Empty]\r\n[T \\[1\\]]\r\n"
                                                   "Line=a\\nb\r\nWide=\u65E5\r\nEscaped\\=Key=v\r\n[S]\r\nA=2"));
    StringKinds wideKinds;
    QTest::newRow("usual kinds") << text << wideKinds;
    // Narrow for both usual kinds. U+65E5 in section 2 does not fit into a narrow string, so that
    // one has to be stored another way.
    StringKinds narrowKinds;
    narrowKinds.usual = StringKind::Narrow;
    narrowKinds.usualEmpty = StringKind::Narrow;
    QTest::newRow("narrow, a string it cannot hold") << text << narrowKinds;
    // Exceptions in no order, two at one place (the last that can hold the text counts), one that
    // cannot hold its string, ones of no string of the file.
    StringKinds exceptions = narrowKinds;
    // For the value of B, at section 0 and pair 1, Empty comes last and fits, so it counts over
    // Wide. For the key A the last one is Empty too, but it cannot hold a letter, so Wide stands.
    // Section 9, section -1 and file 1 match no string here and must change nothing.
    exceptions.exceptions = {KindException{0, 2, 1, StringPart::Value, StringKind::Wide},
                             KindException{0, 0, 0, StringPart::Name, StringKind::Wide},
                             KindException{0, 0, 1, StringPart::Value, StringKind::Wide},
                             KindException{0, 0, 1, StringPart::Value, StringKind::Empty},
                             KindException{0, 1, 0, StringPart::Section, StringKind::Empty},
                             KindException{0, 2, 0, StringPart::Key, StringKind::Narrow},
                             KindException{0, 0, 0, StringPart::Key, StringKind::Wide},
                             KindException{0, 0, 0, StringPart::Key, StringKind::Empty},
                             KindException{0, 3, 0, StringPart::Value, StringKind::Wide},
                             KindException{0, 9, 0, StringPart::Value, StringKind::Wide},
                             KindException{0, -1, 0, StringPart::Section, StringKind::Wide},
                             KindException{1, 0, 0, StringPart::Key, StringKind::Wide}};
    QTest::newRow("exceptions") << text << exceptions;
    // Without sections only the exception for the file name finds its string.
    QTest::newRow("no sections") << QByteArray("; nothing\n") << exceptions;
    QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF[S]\nK=\xC3\xA9\n") << narrowKinds;
}

// parseToStored() gives the bytes that parse(), applyKinds() and writeFile() give together.
void TestIniText::parseToStoredIsParseAndWrite()
{
    QFETCH(QByteArray, text);
    QFETCH(StringKinds, kinds);
    const QString name = QStringLiteral("..\\..\\Game\\Config\\A.ini");
    for (const ByteOrder order : {ByteOrder::BigEndian, ByteOrder::LittleEndian}) {
        // The long route: the file starts with just its name, parse() fills the sections,
        // applyKinds() settles the kinds, and writeFile() gives the bytes to compare with.
        QList<SectionedFile> files{SectionedFile{SectionedString{name, StringKind::Wide}, {}}};
        QVERIFY(!IniText::parse(text, &files[0].sections));
        // Takes a list of files because exceptions carry a file index. This file is number 0.
        SectionedFormat::applyKinds(kinds, &files);
        QByteArray expected;
        QVERIFY(!SectionedFormat::writeFile(files.at(0), order, &expected));
        QByteArray stored;
        // Starts as false, so the check below passes only if the call sets it.
        bool storable = false;
        QVERIFY(!IniText::parseToStored(text, name, kinds, order, &stored, &storable));
        QVERIFY(storable);
        QCOMPARE(stored, expected);
    }
}
