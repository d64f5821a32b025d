/*
 * Checks PoFile in both directions: the exact bytes it writes for a catalog, and the messages, or
 * the failure with its cause and line, that it gives for a text. The data functions pair one input
 * with its expected result, and the test functions pass each row through PoFile::write() or
 * PoFile::read(). A round trip ties the two together, and a last test reads a text in another
 * charset and writes it back as UTF-8.
 */
#include "archive/po/pofile.h"

#include <QTest>

// Lets a PoMessage be the type of a test data column, which QFETCH then takes out again.
Q_DECLARE_METATYPE(PoMessage)

namespace {

PoCatalog catalogOf(const QList<PoMessage> &messages)
{
    PoCatalog catalog;
    catalog.header = {{QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=UTF-8")}};
    catalog.messages = messages;
    return catalog;
}

// The written form of the header field that catalogOf() sets, so the two have to be changed
// together.
const QByteArray header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";

} // namespace

class TestPoFile : public QObject
{
    Q_OBJECT

private slots:
    void writesAsGettext_data();
    void writesAsGettext();
    void readsWhatItWrites();
    void reads_data();
    void reads();
    void emptyReferenceLines();
    void refuses_data();
    void refuses();
    void convertsTheHeadersCharset();
};

void TestPoFile::writesAsGettext_data()
{
    QTest::addColumn<PoMessage>("message");
    QTest::addColumn<QByteArray>("written");
    // The values are context, id, translation, reference, fuzzy and line. The line is 0 here
    // because the written text does not depend on it.
    QTest::newRow("plain") << PoMessage{QStringLiteral("C"), QStringLiteral("Save"), QString(), QString(), false, 0}
                           << QByteArray("msgctxt \"C\"\nmsgid \"Save\"\nmsgstr \"\"\n");
    // The backslash is doubled in the context, which is a quoted string, but stays single in the
    // reference, which is a comment.
    QTest::newRow("reference and translation")
        << PoMessage{QStringLiteral("a\\b [S] K"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("..\\a\\b.int:3"), false, 0}
        << QByteArray("#: ..\\a\\b.int:3\nmsgctxt \"a\\\\b [S] K\"\nmsgid \"x\"\nmsgstr \"y\"\n");
    // A null context gives no msgctxt line at all.
    QTest::newRow("fuzzy") << PoMessage{QString(), QStringLiteral("x"), QStringLiteral("y"), QString(), true, 0}
                           << QByteArray("#, fuzzy\nmsgid \"x\"\nmsgstr \"y\"\n");
    // The byte 0x01 has no short escape of its own and is written as it is.
    QTest::newRow("escapes") << PoMessage{QString(), QStringLiteral("\"q\"\t\\\r\a\b\f\v\x01"), QString(), QString(), false, 0}
                             << QByteArray("msgid \"\\\"q\\\"\\t\\\\\\r\\a\\b\\f\\v\x01\"\nmsgstr \"\"\n");
    QTest::newRow("one line break, at the end") << PoMessage{QString(), QStringLiteral("a\n"), QString(), QString(), false, 0}
                                                << QByteArray("msgid \"a\\n\"\nmsgstr \"\"\n");
    QTest::newRow("a line break alone") << PoMessage{QString(), QStringLiteral("\n"), QString(), QString(), false, 0}
                                        << QByteArray("msgid \"\\n\"\nmsgstr \"\"\n");
    // A line break before the end of the text splits it: an empty string stands on the keyword's
    // line, then one string follows for each line. "a\nb\n\n" gives three such strings, and "\nc"
    // gives two. A single break at the very end, as in the rows above, does not split.
    QTest::newRow("line breaks inside")
        << PoMessage{QString(), QStringLiteral("a\nb\n\n"), QStringLiteral("\nc"), QString(), false, 0}
        << QByteArray("msgid \"\"\n\"a\\n\"\n\"b\\n\"\n\"\\n\"\nmsgstr \"\"\n\"\\n\"\n\"c\"\n");
    QTest::newRow("UTF-8, long line kept whole")
        << PoMessage{QString(), QString(100, u'\u65E5'), QString(), QString(), false, 0}
        << QByteArray("msgid \"" + QString(100, u'\u65E5').toUtf8() + "\"\nmsgstr \"\"\n");
}

void TestPoFile::writesAsGettext()
{
    QFETCH(PoMessage, message);
    QFETCH(QByteArray, written);
    // A blank line parts the header from the message.
    QCOMPARE(PoFile::write(catalogOf({message})), header + '\n' + written);
}

void TestPoFile::readsWhatItWrites()
{
    const QList<PoMessage> messages{
        {QStringLiteral("a [S] K"), QStringLiteral("x\ny\n"), QStringLiteral("\u65E5\u672C"), QStringLiteral("a.int:2"), false, 0},
        {QStringLiteral("a [S] K #2"), QStringLiteral("\"\\\t\r\a\x01"), QString(), QString(), true, 0},
        {QString(), QStringLiteral("no context"), QStringLiteral("z"), QString(), false, 0},
    };
    PoCatalog catalog = catalogOf(messages);
    catalog.header.append({QStringLiteral("Language"), QStringLiteral("ja")});
    PoCatalog read;
    const Failure failure = PoFile::read(PoFile::write(catalog), &read);
    QVERIFY2(!failure, qPrintable(failure.cause()));
    QCOMPARE(read.header, catalog.header);
    QCOMPARE(read.messages.size(), messages.size());
    const int lines[] = {7, 14, 18};
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QCOMPARE(read.messages.at(i).context, messages.at(i).context);
        // QString compares a null and an empty string as equal, so the difference between no
        // context and an empty one needs a check of its own.
        QCOMPARE(read.messages.at(i).context.isNull(), messages.at(i).context.isNull());
        QCOMPARE(read.messages.at(i).id, messages.at(i).id);
        QCOMPARE(read.messages.at(i).translation, messages.at(i).translation);
        QCOMPARE(read.messages.at(i).reference, messages.at(i).reference);
        QCOMPARE(read.messages.at(i).fuzzy, messages.at(i).fuzzy);
        QCOMPARE(read.messages.at(i).line, lines[i]);
    }
}

void TestPoFile::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("translation");
    QTest::addColumn<bool>("fuzzy");
    // The first string is empty as in a header, but the whole id is "abc", so this must be read as
    // a message.
    QTest::newRow("wrapped as msgcat wraps") << QByteArray("msgid \"\"\n\"ab\"\n  \"c\"\nmsgstr \"\"\n\"x\"\n") << QStringLiteral("abc")
                                             << QStringLiteral("x") << false;
    QTest::newRow("CRLF lines, blanks") << QByteArray("msgid \"a\"  \r\nmsgstr\t\"b\"\r\n") << QStringLiteral("a") << QStringLiteral("b") << false;
    QTest::newRow("fuzzy among flags") << QByteArray("#, c-format, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n") << QStringLiteral("a")
                                       << QStringLiteral("b") << true;
    // The flag belongs to the obsolete message and must not pass to the next one. The obsolete
    // lines at the end must not count as a message without msgstr either.
    QTest::newRow("obsolete messages skipped")
        << QByteArray("#, fuzzy\n#~ msgid \"old\"\n#~ msgstr \"x\"\n\nmsgid \"a\"\nmsgstr \"b\"\n#~ msgid \"z\"\n#~ msgstr \"\"\n")
        << QStringLiteral("a") << QStringLiteral("b") << false;
    // The reverse case: skipping the obsolete message must not lose a flag that comes after it.
    QTest::newRow("fuzzy after an obsolete message")
        << QByteArray("#~ msgid \"old\"\n#~ msgstr \"x\"\n\n#, fuzzy\nmsgid \"a\"\nmsgstr \"b\"\n") << QStringLiteral("a")
        << QStringLiteral("b") << true;
    // The mark is part of the text here and must be kept. The C++ literal is split before the "a"
    // because a hex escape would take it as another digit.
    QTest::newRow("a byte order mark that begins a string") << QByteArray("msgid \"\xEF\xBB\xBF" "a\"\nmsgstr \"\xEF\xBB\xBF\"\n")
                                                            << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFF") << false;
    QTest::newRow("previous msgid comments") << QByteArray("#| msgid \"o\"\nmsgid \"a\"\nmsgstr \"b\"\n") << QStringLiteral("a")
                                             << QStringLiteral("b") << false;
    // Escapes stand for bytes, which are decoded afterwards: \303\251 is 0xC3 0xA9, which is one
    // character in UTF-8, not two. Octal 101 is 65, "A", and hex 42 is 66, "B".
    QTest::newRow("octal and hex escapes") << QByteArray("msgid \"\\101\\x42\\?\\'\"\nmsgstr \"\\303\\251\"\n") << QStringLiteral("AB?'")
                                           << QStringLiteral("\u00E9") << false;
    // The plural id and the forms after msgstr[0] are dropped without a failure.
    QTest::newRow("plural forms: the first") << QByteArray("msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\nmsgstr[1] \"bs\"\n")
                                             << QStringLiteral("a") << QStringLiteral("b") << false;
    QTest::newRow("no final line feed") << QByteArray("msgid \"a\"\nmsgstr \"b\"") << QStringLiteral("a") << QStringLiteral("b") << false;
}

void TestPoFile::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, id);
    QFETCH(QString, translation);
    QFETCH(bool, fuzzy);
    PoCatalog catalog;
    const Failure failure = PoFile::read(text, &catalog);
    QVERIFY2(!failure, qPrintable(failure.cause()));
    QCOMPARE(catalog.messages.size(), 1);
    QCOMPARE(catalog.messages.first().id, id);
    QCOMPARE(catalog.messages.first().translation, translation);
    QCOMPARE(catalog.messages.first().fuzzy, fuzzy);
}

// A "#:" line that names no place adds nothing to the message's references.
void TestPoFile::emptyReferenceLines()
{
    PoCatalog catalog;
    QVERIFY(!PoFile::read("#: a.int:2\n#:  \nmsgid \"a\"\nmsgstr \"b\"\n", &catalog));
    QCOMPARE(catalog.messages.size(), 1);
    QCOMPARE(catalog.messages.first().reference, QStringLiteral("a.int:2"));
}

void TestPoFile::refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not UTF-8") << QByteArray("msgid \"a\"\nmsgstr \"\xE9t\xE9\"\n") << 1 << QStringLiteral("not UTF-8 text");
    QTest::newRow("unterminated") << QByteArray("msgid \"a\nmsgstr \"\"\n") << 1 << QStringLiteral("an unterminated string");
    // The text ends right after the backslash, which counts as a string without an end, not as a
    // broken escape.
    QTest::newRow("escape at the end") << QByteArray("msgid \"a\\") << 1 << QStringLiteral("an unterminated string");
    QTest::newRow("msgstr first") << QByteArray("\nmsgstr \"a\"\n") << 2 << QStringLiteral("a keyword out of place");
    QTest::newRow("two msgids") << QByteArray("msgid \"a\"\nmsgid \"b\"\n") << 2 << QStringLiteral("a keyword out of place");
    QTest::newRow("msgctxt after msgid") << QByteArray("msgid \"a\"\nmsgctxt \"b\"\nmsgstr \"\"\n") << 2
                                         << QStringLiteral("a keyword out of place");
    QTest::newRow("string alone") << QByteArray("\"a\"\n") << 1 << QStringLiteral("a keyword out of place");
    QTest::newRow("text after a string") << QByteArray("msgid \"a\" x\nmsgstr \"\"\n") << 1 << QStringLiteral("a keyword out of place");
    QTest::newRow("keyword without string") << QByteArray("msgid\nmsgstr \"\"\n") << 1 << QStringLiteral("a keyword out of place");
    QTest::newRow("unknown keyword") << QByteArray("msgid \"a\"\nmsgtxt \"b\"\n") << 2 << QStringLiteral("an unknown keyword");
    QTest::newRow("broken escape") << QByteArray("msgid \"\\q\"\nmsgstr \"\"\n") << 1 << QStringLiteral("a broken escape");
    QTest::newRow("hex without digits") << QByteArray("msgid \"\\xg\"\nmsgstr \"\"\n") << 1 << QStringLiteral("a broken escape");
    // The length is given because the array would otherwise end at the NUL: 10 bytes for the first
    // line and 13 for the second.
    QTest::newRow("NUL byte") << QByteArray("msgid \"a\"\nmsgstr \"b\0c\"\n", 23) << 2 << QStringLiteral("a NUL byte");
    QTest::newRow("NUL escape") << QByteArray("msgid \"a\\0\"\nmsgstr \"\"\n") << 1 << QStringLiteral("a NUL byte");
    QTest::newRow("no msgstr") << QByteArray("msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\n") << 4 << QStringLiteral("a message without msgstr");
    QTest::newRow("unknown charset") << QByteArray("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=NO-SUCH\\n\"\n") << 1
                                     << QStringLiteral("the charset NO-SUCH cannot be read");
}

void TestPoFile::refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(QString, reason);
    PoCatalog catalog;
    const Failure failure = PoFile::read(text, &catalog);
    QVERIFY(failure);
    QCOMPARE(failure.cause(), reason);
    QCOMPARE(failure.line(), line);
}

void TestPoFile::convertsTheHeadersCharset()
{
    // The byte 0xE9 followed by "t" is not valid UTF-8, so the text can be read only if the
    // charset named in the header is used for the messages after it.
    const QByteArray text = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\nmsgid \"\xE9t\xE9\"\nmsgstr \"\xFC\"\n";
    PoCatalog catalog;
    const Failure failure = PoFile::read(text, &catalog);
    QVERIFY2(!failure, qPrintable(failure.cause()));
    // The header is not counted among the messages.
    QCOMPARE(catalog.messages.size(), 1);
    QCOMPARE(catalog.messages.first().id, QStringLiteral("\u00E9t\u00E9"));
    QCOMPARE(catalog.messages.first().translation, QStringLiteral("\u00FC"));
    // Written again, the text is UTF-8, and its header says so.
    const QByteArray written = PoFile::write(catalog);
    QVERIFY(written.contains("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"));
    // The one byte 0xE9 has become 0xC3 0xA9, and 0xFC has become 0xC3 0xBC.
    QVERIFY(written.contains("msgid \"\xC3\xA9t\xC3\xA9\"\nmsgstr \"\xC3\xBC\"\n"));
}

QTEST_GUILESS_MAIN(TestPoFile)
#include "tst_pofile.moc"
