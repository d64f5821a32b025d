/*
 * Checks the tool's po and translate commands by running them in temporary folders and comparing
 * exit codes, output and whole files byte for byte. Most tests start from one marked fixture:
 * fixture() gives the files, filesOf() picks languages and resolves the marks, and archiveOf()
 * packs the result in the row's layout and byte order. The expected archive is built by the same
 * path with other Contents, so a test passes when the tool's result equals what the builder makes
 * directly. The sample, statistics and message tests use archives of their own. initTestCase()
 * must run first, since it records whether gettext's programs can be used.
 */
#include "archive/coalescedfile.h"
#include "archive/format/flatformat.h"
#include "archive/format/obfuscation.h"
#include "archive/po/pofile.h"
#include "archive/translation/localization.h"
#include "common/archivebytes.h"
#include "common/layoutsamples.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// po and translate end to end, judged by gettext's own programs: msgcat leaves what po writes as it
// is, msgfmt --check accepts it, msgmerge carries its translations over to a new version of the
// game, and translate reads what they write, on every layout.

namespace {

// A game's localization in the shape of its files: «text» marks a value that the translation
// gives a text of its own, ‹text› one it leaves untranslated (new or changed in version 2).
struct FixturePair
{
    // Keys may repeat within a section, as Item does, so pairs are a list whose order counts and
    // not a map.
    QString key;
    // In fixture() this still carries the marks; filesOf() resolves them through valueIn() before
    // anything is packed.
    QString value;
    // Read by flatText() alone. A sectioned archive is given the bare key and value, so there the
    // flag changes nothing.
    bool quoted = false;
};
struct FixtureSection
{
    // Not unique within a file: the menu file has two sections named Menu, each with a Title,
    // which must stay two separate strings.
    QString name;
    QList<FixturePair> pairs;
};
// Applies to the flat layouts, where an entry is text. The sectioned branch of archiveOf() does
// not look at it.
enum class Encoding { Windows1252, Utf8, Utf16 };
struct FixtureFile
{
    // The full entry name with backslashes. A localization file has the language as a folder,
    // \INT\, and again as the extension; renamedTo() depends on both.
    QString name;
    Encoding encoding;
    QList<FixtureSection> sections;
};

// Version 1 is the old game and any other number the new one. They differ in three places: the
// first Title has another text, Gone has left and Added has come. Everything else is equal, so its
// translations must survive the change of version.
QList<FixtureFile> fixture(int version)
{
    QList<FixturePair> errors{{QStringLiteral("NoFile"), QStringLiteral("«File not found: {0}»")}};
    // Gone exists to be reported as a string the new version lacks; Added exists to stay
    // untranslated, as no old translation knows it.
    if (version == 1)
        errors.append({QStringLiteral("Gone"), QStringLiteral("«Removed later»")});
    else
        errors.append({QStringLiteral("Added"), QStringLiteral("‹New line›")});
    // The new title is close to the old one, so msgmerge may offer the old translation as a fuzzy
    // one. The ‹› marks state that the result must still show the source's text.
    const QString title = version == 1 ? QStringLiteral("«Save Link Setup»") : QStringLiteral("‹Save Link Settings›");
    // The values are picked for what can go wrong: empty ones with and without quotes, a key given
    // twice, text beyond ASCII, line breaks inside and at the start, quotes within a value, and
    // C:\new\file, whose \n and \f would turn into control characters if a PO held them unescaped.
    return {
        {QStringLiteral("..\\..\\Game\\Config\\DefaultGame.ini"), Encoding::Windows1252,
         {{QStringLiteral("Core.System"), {{QStringLiteral("Paths"), QStringLiteral("..\\Content")}}}}},
        {QStringLiteral("..\\..\\Game\\Localization\\INT\\Menu.int"), Encoding::Windows1252,
         {{QStringLiteral("Menu"),
           {{QStringLiteral("Title"), title, true},
            {QStringLiteral("Empty"), QString()},
            {QStringLiteral("Quotes"), QString(), true},
            {QStringLiteral("Item"), QStringLiteral("«One»")},
            {QStringLiteral("Item"), QStringLiteral("«Two»")}}},
          {QStringLiteral("Menu"), {{QStringLiteral("Title"), QStringLiteral("«Caf\u00E9 %s»")}}},
          {QStringLiteral("Help"),
           {{QStringLiteral("Lines"), QStringLiteral("«Line one\nLine two»")},
            {QStringLiteral("Path"), QStringLiteral("«C:\\new\\file»")},
            {QStringLiteral("Break"), QStringLiteral("«\nStarts with a break»")}}}}},
        {QStringLiteral("..\\..\\Engine\\Localization\\INT\\Core.INT"), Encoding::Utf16, {{QStringLiteral("Errors"), errors}}},
        {QStringLiteral("..\\..\\Game\\Localization\\INT\\Talk\\Intro.int"), Encoding::Utf8,
         {{QStringLiteral("Talk"), {{QStringLiteral("Line"), QStringLiteral("«<b>Hello</b> \"you\"»")}}}}},
    };
}

// The layouts, and the language each translates into with the words it puts before each value.
struct LayoutCase
{
    Layout type = Layout::Flat;
    ByteOrder order = ByteOrder::BigEndian;
    // The language code in capitals, as the entry's folder has it; renamedTo() makes the
    // lower-case extension from it.
    QString target;
    // Ends in a space, since valueIn() puts it directly before the text. In the flat layouts it
    // must fit Latin-1, because encoded() writes the 8-bit entries that way.
    QString words;
};

// Resolves the marks for one language. With the words "Übersetzt ", «One» becomes "Übersetzt One";
// with null words it becomes "One". ‹New line› becomes "New line" in both cases, which is how a
// target file shows a string nobody translated.
QString valueIn(const QString &marked, const QString &words)
{
    QString value = marked;
    // The negated class matches line breaks too, so a value of two lines is one match and gets the
    // words once, at its start.
    static const QRegularExpression translated(QStringLiteral("«([^»]*)»"));
    // A null string asks for the source's text. The words become part of a replacement pattern, so
    // they must not contain a backslash followed by a digit, which would be read as a capture.
    value.replace(translated, words.isNull() ? QStringLiteral("\\1") : words + QStringLiteral("\\1"));
    return value.remove(u'‹').remove(u'›');
}

// Gives the name translate is expected to use for the target's entry. For DEU,
// ..\..\Engine\Localization\INT\Core.INT becomes ..\..\Engine\Localization\DEU\Core.deu: the
// extension is lower-case even where the source's is not.
QString renamedTo(const QString &name, const QString &language)
{
    QString renamed = name;
    // The separators are part of the pattern, so the letters of a file name such as Intro are left
    // alone, and a deeper folder such as Talk keeps its place after the language.
    renamed.replace(QStringLiteral("\\INT\\"), u'\\' + language + u'\\');
    return renamed.left(renamed.lastIndexOf(u'.') + 1) + language.toLower();
}

// Decided by the one extension that does not change with the language. A file that is not
// localization is packed once, whatever languages an archive holds.
bool isLocalization(const FixtureFile &file)
{
    return !file.name.endsWith(QLatin1String(".ini"));
}

// What an archive holds: the source language, the target's (translated or still the source's
// text), or both, each target entry after its source entry as translate copies it there; and an
// entry of a third language.
struct Contents
{
    // Tests fill these fields by position, so their order matters: Contents{true, true, false,
    // true} holds source and target, the target still with the source's text, and French. A new
    // field belongs at the end.
    bool source = true;
    bool target = false;
    // Has an effect only together with target.
    bool translated = true;
    bool french = false;
    // Passed on to fixture(). The tests that need version 2 set it by name after the other fields.
    int version = 1;
};

// Gives the files in archive order, which the byte comparisons depend on. With source and target
// both set, the fixture's four files become seven: the configuration once, then each of the three
// localization files followed by its target. French makes eight.
QList<FixtureFile> filesOf(const LayoutCase &layout, const Contents &contents)
{
    QList<FixtureFile> files;
    for (const FixtureFile &file : fixture(contents.version)) {
        // The configuration file passes here even without the source language, so an archive of
        // the target alone still starts with it.
        if (!isLocalization(file) || contents.source) {
            FixtureFile source = file;
            for (FixtureSection &section : source.sections) {
                // The loop runs over a copy of the file, which leaves the marks in place in the
                // original for the target's copy below.
                for (FixturePair &pair : section.pairs)
                    pair.value = valueIn(pair.value, QString());
            }
            files.append(source);
        }
        // A configuration file has no counterpart in the target language.
        if (!isLocalization(file) || !contents.target)
            continue;
        FixtureFile target = file;
        // Encoding, sections and keys are taken over unchanged; the name and the values are all
        // that tells the target's file from the source's.
        target.name = renamedTo(file.name, layout.target);
        for (FixtureSection &section : target.sections) {
            // Without a translation the target's file has the source's texts under its own name,
            // the state in which pcArchiveHoldingLanguage() starts.
            for (FixturePair &pair : section.pairs)
                pair.value = valueIn(pair.value, contents.translated ? layout.words : QString());
        }
        files.append(target);
    }
    // Standing last, after all source entries, it shows whether translate puts a new language's
    // entry next to its source or merely at the end of the archive. Its text must come through
    // unchanged.
    if (contents.french) {
        files.append({QStringLiteral("..\\..\\Game\\Localization\\FRA\\Menu.fra"), Encoding::Windows1252,
                      {{QStringLiteral("Menu"), {{QStringLiteral("Title"), QStringLiteral("Enregistrer")}}}}});
    }
    return files;
}

// Gives the bytes of a whole text entry, with a byte order mark in front for the two Unicode
// encodings.
QByteArray encoded(const QString &text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Windows1252:
        // Latin-1 and Windows-1252 agree on ASCII and from U+00A0 to U+00FF, where é and Ü lie. A
        // fixture text with a character such as € would need a real Windows-1252 conversion here.
        return text.toLatin1();
    case Encoding::Utf8:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case Encoding::Utf16:
        // The mark FF FE announces little-endian units, and utf16() gives them in the host's
        // order. Each unit is two bytes, hence size() * 2.
        return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    // No enumerator gets here; the function needs a return after the switch.
    return QByteArray();
}

// A flat entry's text: a pair before the first section, which no message takes, values in quotes
// where the fixture has them; a value with a line break has no place in it.
QByteArray flatText(const FixtureFile &file)
{
    // UTF-8 entries end their lines with LF and the others with CRLF, so the comparisons also show
    // that translate keeps whichever line end an entry uses.
    const QString end = file.encoding == Encoding::Utf8 ? QStringLiteral("\n") : QStringLiteral("\r\n");
    // The pair before any section must reach the target's file as it stands, and no statistic may
    // count it.
    QString text = isLocalization(file) ? QStringLiteral("Orphan=1") + end : QString();
    for (const FixtureSection &section : file.sections) {
        // Compares addresses, not names, because two sections share the name Menu. The empty line
        // goes between sections and not before the first.
        if (&section != &file.sections.first())
            text += end;
        text += u'[' + section.name + u']' + end;
        for (const FixturePair &pair : section.pairs) {
            // This drops Lines and Break from the flat layouts, which is why
            // consoleArchiveIntoNewLanguage() expects two messages fewer there. An empty value
            // gives Empty= or, with quotes, Quotes="".
            if (!pair.value.contains(u'\n'))
                text += pair.key + u'=' + (pair.quoted ? u'"' + pair.value + u'"' : pair.value) + end;
        }
    }
    // Encoded once for the whole text, so that the byte order mark stands at the entry's start and
    // nowhere else.
    return encoded(text, file.encoding);
}

// The single builder of both input and expected archives. It must give the same bytes for the same
// arguments, since the tests call it again for the expected result instead of keeping a copy.
QByteArray archiveOf(const LayoutCase &layout, const Contents &contents)
{
    const QList<FixtureFile> files = filesOf(layout, contents);
    // The byte builder has an enumeration of its own, so the order is translated once for both
    // branches.
    const ArchiveBytes::Order order = layout.order == ByteOrder::BigEndian ? ArchiveBytes::Order::Big : ArchiveBytes::Order::Little;
    // Here sections and pairs are stored as such and not as text, so all values go in, those with
    // line breaks too, without the quotes, the orphan pair or an encoding.
    if (layout.type == Layout::Sectioned) {
        QList<SectionedFile> sectioned;
        for (const FixtureFile &file : files) {
            SectionedFile made{SectionedBytes::wide(file.name), {}};
            for (const FixtureSection &section : file.sections) {
                SectionedSection madeSection{SectionedBytes::wide(section.name), {}};
                for (const FixturePair &pair : section.pairs)
                    madeSection.pairs.append(SectionedBytes::pair(pair.key, pair.value));
                made.sections.append(madeSection);
            }
            sectioned.append(made);
        }
        return SectionedBytes::archive(sectioned, order);
    }
    QList<FlatFormat::FlatEntry> entries;
    for (const FixtureFile &file : files)
        entries.append({file.name, flatText(file)});
    // The one step that separates this layout from the flat one. It changes the entries in place,
    // so it has to come before their bytes are collected below.
    if (layout.type == Layout::Obfuscated)
        Obfuscation::apply(&entries);
    QList<QPair<QByteArray, QByteArray>> bytes;
    // The entry names are plain ASCII in every language used here, so Latin-1 loses nothing.
    for (const FlatFormat::FlatEntry &entry : entries)
        bytes.append({entry.name.toLatin1(), entry.content});
    return ArchiveBytes::archive(bytes, order);
}

// Shared by the _data slots of the tests that run once for each layout. The column name and type
// must match the QFETCH(LayoutCase, layout) in those tests.
void addLayoutRows()
{
    QTest::addColumn<LayoutCase>("layout");
    // Ü lies within Latin-1, so the 8-bit flat entries can hold the translation without changing
    // their encoding.
    const QString german = QStringLiteral("\u00DCbersetzt ");
    // These characters are outside Latin-1 and would be lost in encoded(), so they go with the
    // sectioned layouts alone. What happens to an 8-bit flat entry in Japanese has its own row in
    // messages_data().
    const QString japanese = QStringLiteral("\u7FFB\u8A33 ");
    QTest::newRow("flat big-endian") << LayoutCase{Layout::Flat, ByteOrder::BigEndian, QStringLiteral("DEU"), german};
    QTest::newRow("flat little-endian") << LayoutCase{Layout::Flat, ByteOrder::LittleEndian, QStringLiteral("DEU"), german};
    QTest::newRow("obfuscated") << LayoutCase{Layout::Obfuscated, ByteOrder::LittleEndian, QStringLiteral("DEU"), german};
    QTest::newRow("sectioned big-endian") << LayoutCase{Layout::Sectioned, ByteOrder::BigEndian, QStringLiteral("JPN"), japanese};
    QTest::newRow("sectioned little-endian")
        << LayoutCase{Layout::Sectioned, ByteOrder::LittleEndian, QStringLiteral("JPN"), japanese};
}

struct ProgramResult
{
    // The program's own code after a normal end, -1 after a crash and -2 when it did not start, so
    // neither failure can pass for success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs one of gettext's programs in dir; exitCode -2 when it cannot be started.
ProgramResult runGettext(const QString &dir, const QString &program, const QStringList &args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(program, args);
    if (!process.waitForStarted())
        return ProgramResult{-2, {}, {}};
    // Closes the program's standard input, so that one which reads it sees its end at once instead
    // of waiting for more.
    process.closeWriteChannel();
    // The limit is in milliseconds: one minute.
    process.waitForFinished(60000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Asks msgcat for its version and takes the answer for msgfmt and msgmerge too, which come in the
// same package. Where msgcat cannot be started, the code is -2 and the answer is no.
bool haveGettext()
{
    QTemporaryDir dir;
    return runGettext(dir.path(), QStringLiteral("msgcat"), {QStringLiteral("--version")}).exitCode == 0;
}

// The warnings msgfmt --check gives a PO beyond those of the header fields a translator fills in.
QByteArray checkWarnings(const QString &dir, const QString &po)
{
    // The compiled checked.mo is a by-product in the temporary folder; what counts are the exit
    // code and the warnings on standard error.
    const ProgramResult checked = runGettext(dir, QStringLiteral("msgfmt"), {QStringLiteral("--check"), QStringLiteral("-o"),
                                                                              QStringLiteral("checked.mo"), po});
    // Returned as text, so that a caller comparing with an empty array fails and shows msgfmt's
    // own message.
    if (checked.exitCode != 0)
        return "msgfmt failed: " + checked.err;
    QByteArray others;
    // A template leaves these fields empty or out, because a translator fills them in. Anchored at
    // the line's end, the pattern lets no differently worded warning about the same fields slip
    // through.
    static const QRegularExpression headerField(
        QStringLiteral("header field '(Language|Last-Translator|Language-Team|PO-Revision-Date)' "
                       "(missing in header|still has the initial default value)$"));
    // The piece after the last line break is empty and is skipped. An empty result means that
    // msgfmt had nothing else to say.
    for (const QByteArray &line : checked.err.split('\n')) {
        if (!line.isEmpty() && !headerField.match(QString::fromUtf8(line)).hasMatch())
            others += line + '\n';
    }
    return others;
}

// po's run in dir: its exit code and standard error checked, its PO judged by msgcat.
void runPo(const QString &dir, const QStringList &args, const QString &po)
{
    // A failed QCOMPARE returns from this helper and not from the test, which runs on with the
    // failure recorded. The macro's bare return is also why the helper gives nothing back.
    const ToolResult result = runTool(dir, QStringList{QStringLiteral("po")} + args + QStringList{QStringLiteral("-o"), po});
    // Compared before the exit code, so that a failure shows what the tool complained about.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Without --no-wrap msgcat would fold long lines, and the comparison would then be about line
    // width.
    const ProgramResult catted = runGettext(dir, QStringLiteral("msgcat"), {QStringLiteral("--no-wrap"), po});
    QCOMPARE(catted.err, QByteArray());
    // Read as bytes, so quoting, order, blank lines and the last line break must all be as msgcat
    // writes them. The header's msgid is at the very start of the file with no line break before
    // it, so searching for a line break and msgid finds real messages only.
    const QByteArray written = readFile(dir + u'/' + po);
    // Of a PO that holds no message msgcat writes nothing, not even its header.
    QCOMPARE(catted.out, written.contains("\nmsgid ") ? written : QByteArray());
}

// translate's run in dir, that must end well, printing only its status lines.
void runTranslate(const QString &dir, const QStringList &args, const QByteArray &out)
{
    // Standard output is compared in full, so callers must pass every status line, with its final
    // line break.
    const ToolResult result = runTool(dir, QStringList{QStringLiteral("translate")} + args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, out);
    QCOMPARE(result.exitCode, 0);
}

// The line of the PO that holds text.
int lineOf(const QByteArray &po, const QByteArray &text)
{
    const qsizetype at = po.indexOf(text);
    return at < 0 ? -1 : int(po.left(at).count('\n')) + 1;
}

} // namespace

// The macro specializes a Qt template, so it has to stand at global scope, outside the unnamed
// namespace that holds the type.
Q_DECLARE_METATYPE(LayoutCase)

class TestTranslate : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once before the tests, and a slot
    // ending in _data supplies the rows of the test it is named after. Renaming one of a pair
    // means renaming both.
    void initTestCase();
    void emptyTranslationsChangeNothing_data() { addLayoutRows(); }
    void emptyTranslationsChangeNothing();
    void samplesOfEveryLayout_data();
    void samplesOfEveryLayout();
    void consoleArchiveIntoNewLanguage_data() { addLayoutRows(); }
    void consoleArchiveIntoNewLanguage();
    void folderIntoNewLanguage_data() { addLayoutRows(); }
    void folderIntoNewLanguage();
    void pcArchiveGainsLanguage_data() { addLayoutRows(); }
    void pcArchiveGainsLanguage();
    void pcArchiveHoldingLanguage_data() { addLayoutRows(); }
    void pcArchiveHoldingLanguage();
    void msgmergeKeepsTranslations_data() { addLayoutRows(); }
    void msgmergeKeepsTranslations();
    void oldTranslationOnNewVersion_data() { addLayoutRows(); }
    void oldTranslationOnNewVersion();
    void statisticsAsMsgfmtCounts_data();
    void statisticsAsMsgfmtCounts();
    void messages_data();
    void messages();

private:
    // Set once by initTestCase() and read through REQUIRE_GETTEXT(). While it is false, the tests
    // that begin with the macro skip.
    bool m_haveGettext = false;
};

void TestTranslate::initTestCase()
{
    // Asked here once, so that the program is not started again for each row.
    m_haveGettext = haveGettext();
}

// The judges are gettext's own programs, which a Windows run under wine does not have.
#define REQUIRE_GETTEXT()                                                                                                  \
    if (!m_haveGettext)                                                                                                    \
    QSKIP("gettext's programs (msgcat, msgfmt, msgmerge) are not installed")

// For each language an archive holds, makes a template with po and translates the archive into
// that same language with it. As no message has a translation, the output must equal the input,
// which shows that reading and writing alone change nothing.
void TestTranslate::emptyTranslationsChangeNothing()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    // Source alone, target alone, and both with French. The languages beside each archive are
    // those it holds, and each is tried in turn.
    const QList<QPair<Contents, QStringList>> archives{
        {Contents{true, false}, {QStringLiteral("INT")}},
        {Contents{false, true}, {layout.target}},
        {Contents{true, true, true, true}, {QStringLiteral("INT"), layout.target, QStringLiteral("FRA")}},
    };
    for (const auto &[contents, languages] : archives) {
        for (const QString &language : languages) {
            // A new folder for each round, so a file left by an earlier one cannot stand in for
            // output that was not written.
            QTemporaryDir dir;
            const QByteArray bytes = archiveOf(layout, contents);
            QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")), bytes));
            runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--language"), language}, QStringLiteral("t.pot"));
            QCOMPARE(checkWarnings(dir.path(), QStringLiteral("t.pot")), QByteArray());
            // The expected number comes from the template itself, so this test needs no table of
            // messages for each layout.
            const int messages = int(readFile(dir.filePath(QStringLiteral("t.pot"))).count("\nmsgid "));
            // Everything is untranslated, so no value and no entry changes. French has a single
            // message, which brings out the singular: "0 translated messages, 1 untranslated
            // message."
            runTranslate(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("t.pot"), QStringLiteral("--language"), language,
                                      QStringLiteral("-o"), QStringLiteral("out.bin")},
                         QStringLiteral("t.pot: 0 translated messages, %1 untranslated message%2.\nTranslated 0 values in 0 entries into %3: out.bin\n")
                             .arg(QString::number(messages), messages == 1 ? QString() : QStringLiteral("s"), language)
                             .toUtf8());
            QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), bytes);
        }
    }
}

void TestTranslate::samplesOfEveryLayout_data()
{
    // One row for each sample, holding the archive's bytes; its layout need not be named, since
    // the test has to work for any.
    QTest::addColumn<QByteArray>("bytes");
    for (const LayoutSamples::Sample &sample : LayoutSamples::all())
        QTest::newRow(qPrintable(sample.tag)) << sample.bytes;
}

// Archives of the real shapes, with every language they hold: the PO is as gettext writes it,
// and a translation that translates nothing gives the archive back byte for byte.
void TestTranslate::samplesOfEveryLayout()
{
    REQUIRE_GETTEXT();
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")), bytes));
    // Loaded here just to learn which languages the sample holds; the tool reads a.bin for itself.
    // A sample without languages gives the loop below nothing to do.
    CoalescedFile archive;
    QVERIFY(archive.loadFromData(bytes));
    for (const QString &language : Localization::languages(archive)) {
        runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--language"), language}, QStringLiteral("t.pot"));
        // Without --check, unlike checkWarnings(): here msgfmt only has to be able to compile the
        // template.
        QCOMPARE(runGettext(dir.path(), QStringLiteral("msgfmt"), {QStringLiteral("-o"), QStringLiteral("t.mo"), QStringLiteral("t.pot")}).exitCode, 0);
        const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("a.bin"), QStringLiteral("t.pot"),
                                                       QStringLiteral("--language"), language, QStringLiteral("-o"), QStringLiteral("out.bin")});
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), bytes);
        // Translated into itself, every message finds its value and gives it its own text.
        runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--language"), language, QStringLiteral("--translation"), language},
              QStringLiteral("self.po"));
        const int messages = int(readFile(dir.filePath(QStringLiteral("self.po"))).count("\nmsgid "));
        // msgfmt's wording, where one message alone takes the singular and zero takes the plural.
        const QByteArray statistics = messages == 0 ? "0 translated messages." : messages == 1 ? "1 translated message."
                                                                                               : QByteArray::number(messages) + " translated messages.";
        // No --language this time: the target has to come from the header that po wrote into
        // self.po.
        const ToolResult self = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("a.bin"), QStringLiteral("self.po"),
                                                     QStringLiteral("-o"), QStringLiteral("self.bin")});
        QCOMPARE(self.err, QByteArray());
        // All messages count as translated, yet no value changes, because each translation equals
        // the text already stored.
        QCOMPARE(self.out, "self.po: " + statistics + "\nTranslated 0 values in 0 entries into " + language.toLatin1() + ": self.bin\n");
        QCOMPARE(self.exitCode, 0);
        QCOMPARE(readFile(dir.filePath(QStringLiteral("self.bin"))), bytes);
    }
}

// A console game's per-language archive: po of its archive with the translation of another
// language's archive, then translate, gives that archive byte for byte.
void TestTranslate::consoleArchiveIntoNewLanguage()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Coalesced_INT.bin")), archiveOf(layout, Contents{true, false})));
    // Kept for two uses: it is the source of the translations and, at the end, the expected
    // result.
    const QByteArray translated = archiveOf(layout, Contents{false, true});
    QVERIFY(writeFile(dir.filePath(QStringLiteral("Coalesced_%1.bin").arg(layout.target)), translated));
    // --translation is given an archive here, while samplesOfEveryLayout() gives it a language of
    // the same archive.
    runPo(dir.path(), {QStringLiteral("Coalesced_INT.bin"), QStringLiteral("--translation"), QStringLiteral("Coalesced_%1.bin").arg(layout.target)},
          QStringLiteral("game.po"));
    // The fixture marks ten values as translated in version 1; the flat layouts leave out Lines
    // and Break and have eight. The empty values, the orphan pair and the configuration file add
    // none. The three entries are Menu, Core and Intro.
    const int messages = layout.type == Layout::Sectioned ? 10 : 8;
    runTranslate(dir.path(), {QStringLiteral("Coalesced_INT.bin"), QStringLiteral("game.po"), QStringLiteral("-o"), QStringLiteral("out.bin")},
                 QStringLiteral("game.po: %1 translated messages.\nTranslated %1 values in 3 entries into %2: out.bin\n")
                     .arg(QString::number(messages), layout.target)
                     .toUtf8());
    // The archive held one language, so the source's entries were replaced: the expected bytes
    // contain none of INT. Compare pcArchiveGainsLanguage(), where they stay.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), translated);
}

// The same into an unpacked folder, changed where it is: packed, it is the translated archive.
void TestTranslate::folderIntoNewLanguage()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")), archiveOf(layout, Contents{true, false})));
    const QByteArray translated = archiveOf(layout, Contents{false, true});
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.bin")), translated));
    runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--translation"), QStringLiteral("b.bin")}, QStringLiteral("game.po"));
    // The folder is made by the tool's own unpack, so it has whatever pack needs to restore the
    // layout, the byte order and the order of entries.
    QCOMPARE(runTool(dir.path(), {QStringLiteral("unpack"), QStringLiteral("a.bin"), QStringLiteral("folder")}).exitCode, 0);
    // No output is named: a folder is changed in place, and -o with one is refused, as a row of
    // messages_data() checks.
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("folder"), QStringLiteral("game.po")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Packing turns the folder back into a single file that can be compared, and shows that the
    // renamed entries are still listed in their places.
    QCOMPARE(runTool(dir.path(), {QStringLiteral("pack"), QStringLiteral("folder"), QStringLiteral("out.bin")}).exitCode, 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), translated);
}

// A PC game's archive of several languages: the source language's entries are copied as the new
// language's next to them.
void TestTranslate::pcArchiveGainsLanguage()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    // The French entry makes this an archive of several languages; without it the source's entries
    // would be replaced, as in consoleArchiveIntoNewLanguage(). The third value has no effect,
    // since there is no target yet.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")), archiveOf(layout, Contents{true, false, true, true})));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.bin")), archiveOf(layout, Contents{false, true})));
    runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--translation"), QStringLiteral("b.bin")}, QStringLiteral("game.po"));
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("a.bin"), QStringLiteral("game.po")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Without -o the archive itself is rewritten. French still comes last, so the new entries must
    // have gone in beside their sources.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), archiveOf(layout, Contents{true, true, true, true}));
}

// An archive that holds the language already: its values change, judged against the source
// language's texts beside them.
void TestTranslate::pcArchiveHoldingLanguage()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    // The false gives target entries that still have the source's text, so translate has values to
    // change but no entry to add.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")), archiveOf(layout, Contents{true, true, false, true})));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.bin")), archiveOf(layout, Contents{false, true})));
    // No --language, though the archive holds three: INT is among them and is taken as the source.
    // An archive of DEU and FRA alone is refused, as a row of messages_data() shows.
    runPo(dir.path(), {QStringLiteral("a.bin"), QStringLiteral("--translation"), QStringLiteral("b.bin")}, QStringLiteral("game.po"));
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("a.bin"), QStringLiteral("game.po"),
                                                   QStringLiteral("-b")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin"))), archiveOf(layout, Contents{true, true, true, true}));
    // The -b option has to leave the bytes from before the change under the name with .orig added.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.bin.orig"))), archiveOf(layout, Contents{true, true, false, true}));
}

// A new version of the game: msgmerge of its template with the translation of the old version
// keeps every translation whose source text did not change; translate takes those and no other.
void TestTranslate::msgmergeKeepsTranslations()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("old.bin")), archiveOf(layout, Contents{true, false})));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.bin")), archiveOf(layout, Contents{false, true})));
    Contents newVersion{true, false};
    newVersion.version = 2;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("new.bin")), archiveOf(layout, newVersion)));
    // Pairs the old source texts with their translations; this is what a translator would have at
    // hand when the new version comes out.
    runPo(dir.path(), {QStringLiteral("old.bin"), QStringLiteral("--translation"), QStringLiteral("b.bin")}, QStringLiteral("game.po"));
    runPo(dir.path(), {QStringLiteral("new.bin")}, QStringLiteral("new.pot"));
    // The old translation comes first and the new template second. -q keeps msgmerge's progress
    // off standard error, which must be empty below.
    const ProgramResult merged = runGettext(dir.path(), QStringLiteral("msgmerge"), {QStringLiteral("-q"), QStringLiteral("-o"),
                                                                                      QStringLiteral("merged.po"), QStringLiteral("game.po"),
                                                                                      QStringLiteral("new.pot")});
    QCOMPARE(merged.err, QByteArray());
    QCOMPARE(merged.exitCode, 0);
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("new.bin"), QStringLiteral("merged.po"),
                                                   QStringLiteral("-o"), QStringLiteral("out.bin")});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    // Version 2 in the target language alone. Its title and added line keep the source's text, so
    // a fuzzy suggestion taken from merged.po would make the comparison fail.
    Contents expected{false, true};
    expected.version = 2;
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), archiveOf(layout, expected));
}

// The old version's translation on the new version: what changed and what is gone is said, the
// rest is translated.
void TestTranslate::oldTranslationOnNewVersion()
{
    REQUIRE_GETTEXT();
    QFETCH(LayoutCase, layout);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("old.bin")), archiveOf(layout, Contents{true, false})));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.bin")), archiveOf(layout, Contents{false, true})));
    Contents newVersion{true, false};
    newVersion.version = 2;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("new.bin")), archiveOf(layout, newVersion)));
    runPo(dir.path(), {QStringLiteral("old.bin"), QStringLiteral("--translation"), QStringLiteral("b.bin")}, QStringLiteral("game.po"));
    // The line numbers in the warnings depend on the layout, since the sectioned one has more
    // messages, so they are looked up in the PO that was written.
    const QByteArray po = readFile(dir.filePath(QStringLiteral("game.po")));
    // In the PO each backslash of a context is doubled, while the warning shows it single. The
    // closing quote keeps a longer context with the same beginning from matching.
    const int title = lineOf(po, "msgctxt \"Game\\\\Localization\\\\Menu [Menu] Title\"");
    const int gone = lineOf(po, "msgctxt \"Engine\\\\Localization\\\\Core [Errors] Gone\"");
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("new.bin"), QStringLiteral("game.po"),
                                                   QStringLiteral("-o"), QStringLiteral("out.bin")});
    // In the PO's order, the menu file before Core. The new string Added causes no warning, as no
    // message of the old PO refers to it.
    const QByteArray warnings = QStringLiteral("Warning: game.po, line %1: the source text changed: Game\\Localization\\Menu [Menu] Title\n"
                                               "Warning: game.po, line %2: no such string: Engine\\Localization\\Core [Errors] Gone\n")
                                    .arg(QString::number(title), QString::number(gone))
                                    .toUtf8();
    QCOMPARE(result.err, warnings);
    // Both warnings are about single strings, so the run still counts as a success and writes its
    // output.
    QCOMPARE(result.exitCode, 0);
    Contents expected{false, true};
    expected.version = 2;
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.bin"))), archiveOf(layout, expected));
}

void TestTranslate::statisticsAsMsgfmtCounts_data()
{
    QTest::addColumn<QByteArray>("po");
    // Without a Language field, so the test has to pass --language. The header itself is not
    // counted as a message.
    const QByteArray header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    QTest::newRow("no message") << header;
    QTest::newRow("a template") << header + "\nmsgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"\"\n";
    QTest::newRow("one of each") << header + "\nmsgid \"a\"\nmsgstr \"x\"\n\n#, fuzzy\nmsgid \"b\"\nmsgstr \"y\"\n\nmsgid \"c\"\nmsgstr \"\"\n";
    // Covers an empty translation flagged fuzzy and an obsolete message. No expected counts are
    // given here, since msgfmt supplies them when the test runs.
    QTest::newRow("fuzzy and untranslated, obsolete among them")
        << header + "\n#, fuzzy\nmsgid \"a\"\nmsgstr \"\"\n\n#~ msgid \"o\"\n#~ msgstr \"p\"\n\n#, fuzzy\nmsgid \"b\"\nmsgstr \"y\"\n"
                    "\n#, fuzzy\nmsgid \"c\"\nmsgstr \"z\"\n";
}

// The line for each PO is the one msgfmt --statistics prints for it, zero translated messages too.
void TestTranslate::statisticsAsMsgfmtCounts()
{
    REQUIRE_GETTEXT();
    QFETCH(QByteArray, po);
    QTemporaryDir dir;
    // The archive is there because translate needs one with strings; the messages of the rows do
    // not belong to it, so standard error is not compared.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.bin")),
                      ArchiveBytes::archive({{"..\\Game\\Localization\\INT\\Menu.int", "[Menu]\r\nQuit=Quit\r\n"}})));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("de.po")), po));
    // msgfmt prints its statistics on standard error, which is why counted.err is used below.
    const ProgramResult counted = runGettext(dir.path(), QStringLiteral("msgfmt"),
                                             {QStringLiteral("--statistics"), QStringLiteral("-o"), QStringLiteral("de.mo"), QStringLiteral("de.po")});
    QCOMPARE(counted.exitCode, 0);
    const ToolResult result = runTool(dir.path(), {QStringLiteral("translate"), QStringLiteral("a.bin"), QStringLiteral("de.po"),
                                                   QStringLiteral("--language"), QStringLiteral("DEU"), QStringLiteral("-n")});
    QCOMPARE(result.exitCode, 0);
    // Takes the first line with its line break; the line after it tells what a dry run would do.
    // With no line break at all, indexOf gives -1 and the result is empty, which fails the
    // comparison.
    QCOMPARE(result.out.left(result.out.indexOf('\n') + 1), "de.po: " + counted.err);
}

// Each row gives the input files, the arguments, the expected standard output and standard error
// and the exit code; then what the folder holds afterwards, with folders ending in a slash; then
// the files whose bytes are compared. Rows for refused runs list the inputs there to show that
// they were left alone.
void TestTranslate::messages_data()
{
    QTest::addColumn<ToolCase>("c");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<Files>("written");
    const QByteArray config = "[Core]\r\nX=1\r\n";
    // One value in quotes and one without, so that the expected results show the quotes kept
    // around a translated value.
    const QByteArray menu = "[Menu]\r\nTitle=\"Save\"\r\nQuit=Quit\r\n";
    const auto archive = [](const QList<QPair<QByteArray, QByteArray>> &entries) { return ArchiveBytes::archive(entries); };
    const QByteArray intOnly = archive({{"..\\Game\\Config\\Game.ini", config}, {"..\\Game\\Localization\\INT\\Menu.int", menu}});
    // Holds no INT, so no source language can be assumed; the rows about several languages and
    // about neither language build on that.
    const QByteArray twoLanguages = archive({{"..\\Game\\Localization\\DEU\\Menu.deu", menu}, {"..\\Game\\Localization\\FRA\\Menu.fra", menu}});
    // One message of each kind: Title is translated, Quit is fuzzy and Help is empty. Only Title
    // may change anything. Help is not in the archive either, but without a translation it brings
    // no warning.
    const QByteArray po = "msgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Title\"\nmsgid \"Save\"\n"
                          "msgstr \"Speichern\"\n\n#, fuzzy\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\nmsgid \"Quit\"\n"
                          "msgstr \"Ende\"\n\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Help\"\nmsgid \"Help\"\nmsgstr \"\"\n";
    // The INT entry became the DEU one in its place, and Quit kept its text because its
    // translation is fuzzy.
    const QByteArray translated = archive({{"..\\Game\\Config\\Game.ini", config},
                                           {"..\\Game\\Localization\\DEU\\Menu.deu", "[Menu]\r\nTitle=\"Speichern\"\r\nQuit=Quit\r\n"}});
    const QByteArray japanese = "msgid \"\"\nmsgstr \"Language: ja\\n\"\n\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\n"
                                "msgid \"Quit\"\nmsgstr \"\xE7\xB5\x82\xE4\xBA\x86\"\n";
    // The expected entry after the change of encoding: the whole text is UTF-16 with a byte order
    // mark, not just the new value.
    QByteArray inUtf16("\xFF\xFE", 2);
    const QString utf16Text = QStringLiteral("[Menu]\r\nTitle=\"Save\"\r\nQuit=\u7D42\u4E86\r\n");
    inUtf16 += QByteArray(reinterpret_cast<const char *>(utf16Text.utf16()), utf16Text.size() * 2);
    // Names a source language but no target. The underscore is needed because template is a
    // keyword.
    const QByteArray template_ = "msgid \"\"\nmsgstr \"X-Source-Language: INT\\n\"\n";
    const QByteArray usage =
        "Error: Usage: inibale translate <file> (<po>... | --pseudo) [--language <LANG>] [-n, --dry-run] [-b, --backup] [-o <output>]\n";

    QTest::newRow("po: the template")
        << ToolCase{{{"a.bin", intOnly}}, {"po", "a.bin"},
                    "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: a.bin\\n\"\n\"Language: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
                    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\"X-Source-Language: INT\\n\"\n\n"
                    "#: ..\\Game\\Localization\\INT\\Menu.int:2\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Title\"\nmsgid \"Save\"\n"
                    "msgstr \"\"\n\n#: ..\\Game\\Localization\\INT\\Menu.int:3\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\n"
                    "msgid \"Quit\"\nmsgstr \"\"\n",
                    "", 0}
        << QStringList{"a.bin"} << Files();
    // Both names lead to the same context when case is ignored, so quit=Leave yields to the first
    // entry's Quit. Title occurs in the second entry alone and keeps that entry's spelling, menu
    // [menu].
    QTest::newRow("po: a context that two entries give is the first one's")
        << ToolCase{{{"a.bin", archive({{"..\\Game\\Localization\\INT\\Menu.int", "[Menu]\r\nQuit=Quit\r\n"},
                                        {"..\\Game\\Localization\\menu.INT", "[menu]\r\nquit=Leave\r\nTitle=Save\r\n"}})}},
                    {"po", "a.bin"},
                    "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: a.bin\\n\"\n\"Language: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
                    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\"X-Source-Language: INT\\n\"\n\n"
                    "#: ..\\Game\\Localization\\INT\\Menu.int:2\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\nmsgid \"Quit\"\n"
                    "msgstr \"\"\n\n#: ..\\Game\\Localization\\menu.INT:3\nmsgctxt \"Game\\\\Localization\\\\menu [menu] Title\"\n"
                    "msgid \"Save\"\nmsgstr \"\"\n",
                    "", 0}
        << QStringList{"a.bin"} << Files();
    // Localization comes first here, so cutting five bytes off the end damages the configuration
    // entry and leaves the strings readable.
    const QByteArray localizationFirst =
        archive({{"..\\Game\\Localization\\INT\\Menu.int", "[Menu]\r\nQuit=Quit\r\n"}, {"..\\Game\\Config\\Game.ini", config}});
    // po still prints what it could read, but warns and ends with 1, so a script can tell that the
    // PO may be incomplete.
    QTest::newRow("po: a damaged archive, what could be read")
        << ToolCase{{{"a.bin", localizationFirst.left(localizationFirst.size() - 5)}}, {"po", "a.bin"},
                    "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: a.bin\\n\"\n\"Language: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
                    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\"X-Source-Language: INT\\n\"\n\n"
                    "#: ..\\Game\\Localization\\INT\\Menu.int:2\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\nmsgid \"Quit\"\n"
                    "msgstr \"\"\n",
                    "Warning: Archive damaged: 1 of 2 entries could be read: a.bin\n", 1}
        << QStringList{"a.bin"} << Files();
    QTest::newRow("po: several languages")
        << ToolCase{{{"a.bin", twoLanguages}}, {"po", "a.bin"}, "", "Error: Several languages: DEU, FRA (give --language)\n", 1}
        << QStringList{"a.bin"} << Files();
    // The file's name at the end of the message tells that the translation is meant and not the
    // archive, which holds a single language.
    QTest::newRow("po: the translation holds several languages")
        << ToolCase{{{"a.bin", intOnly}, {"b.bin", twoLanguages}}, {"po", "a.bin", "--translation", "b.bin"}, "",
                    "Error: Several languages: DEU, FRA (give --language): b.bin\n", 1}
        << QStringList{"a.bin", "b.bin"} << Files();
    // The language is accepted in lower case, and before the archive; the message shows it in
    // capitals.
    QTest::newRow("po: a language the archive lacks")
        << ToolCase{{{"a.bin", intOnly}}, {"po", "--language", "jpn", "a.bin"}, "", "Error: No JPN strings: a.bin\n", 1}
        << QStringList{"a.bin"} << Files();
    QTest::newRow("po: no localization")
        << ToolCase{{{"a.bin", archive({{"..\\Game\\Config\\Game.ini", config}})}}, {"po", "a.bin"}, "",
                    "Error: No localization entries: a.bin\n", 1}
        << QStringList{"a.bin"} << Files();
    QTest::newRow("po: output is an input")
        << ToolCase{{{"a.bin", intOnly}}, {"po", "a.bin", "-o", "a.bin"}, "", "Error: Output is an input: a.bin\n", 1}
        << QStringList{"a.bin"} << Files{{"a.bin", intOnly}};
    // The project's name must be "folder" and not the empty text after the last separator. The
    // file temp lists the folder's entries, one name on each line.
    QTest::newRow("po: a folder typed with a trailing separator")
        << ToolCase{{{"folder/temp", "..\\Game\\Localization\\INT\\Menu.int\n"}, {"folder/Game/Localization/INT/Menu.int", menu}},
                    {"po", "folder\\"},
                    "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: folder\\n\"\n\"Language: \\n\"\n\"MIME-Version: 1.0\\n\"\n"
                    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Content-Transfer-Encoding: 8bit\\n\"\n\"X-Source-Language: INT\\n\"\n\n"
                    "#: ..\\Game\\Localization\\INT\\Menu.int:2\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Title\"\nmsgid \"Save\"\n"
                    "msgstr \"\"\n\n#: ..\\Game\\Localization\\INT\\Menu.int:3\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\n"
                    "msgid \"Quit\"\nmsgstr \"\"\n",
                    "", 0}
        << QStringList{"folder/", "folder/Game/", "folder/Game/Localization/", "folder/Game/Localization/INT/",
                       "folder/Game/Localization/INT/Menu.int", "folder/temp"}
        << Files();
    // The path is spelled differently from the input's, so comparing the two as text would not be
    // enough. The message repeats it as it was typed.
    QTest::newRow("po: output is a folder's order file")
        << ToolCase{{{"folder/temp", "..\\Game\\Localization\\INT\\Menu.int\n"}, {"folder/Game/Localization/INT/Menu.int", menu}},
                    {"po", "folder", "-o", "folder/./temp"}, "", "Error: Output is an input: folder/./temp\n", 1}
        << QStringList{"folder/", "folder/Game/", "folder/Game/Localization/", "folder/Game/Localization/INT/",
                       "folder/Game/Localization/INT/Menu.int", "folder/temp"}
        << Files{{"folder/temp", "..\\Game\\Localization\\INT\\Menu.int\n"}};
    QTest::newRow("po: output is a file of the folder it reads")
        << ToolCase{{{"folder/temp", "..\\Game\\Localization\\INT\\Menu.int\n"}, {"folder/Game/Localization/INT/Menu.int", menu}},
                    {"po", "folder", "-o", "folder/Game/Localization/INT/../INT/Menu.int"}, "",
                    "Error: Output is an input: folder/Game/Localization/INT/../INT/Menu.int\n", 1}
        << QStringList{"folder/", "folder/Game/", "folder/Game/Localization/", "folder/Game/Localization/INT/",
                       "folder/Game/Localization/INT/Menu.int", "folder/temp"}
        << Files{{"folder/Game/Localization/INT/Menu.int", menu}};
    // The files of a folder given with --translation count as inputs too, down to its byte order
    // marker.
    QTest::newRow("po: output is the translation's marker")
        << ToolCase{{{"a.bin", intOnly}, {"folder/temp", "..\\Game\\Localization\\DEU\\Menu.deu\n"},
                     {"folder/temp.endian", "little-endian\n"}, {"folder/Game/Localization/DEU/Menu.deu", menu}},
                    {"po", "a.bin", "--translation", "folder", "-o", "folder/temp.endian"}, "",
                    "Error: Output is an input: folder/temp.endian\n", 1}
        << QStringList{"a.bin", "folder/", "folder/Game/", "folder/Game/Localization/", "folder/Game/Localization/DEU/",
                       "folder/Game/Localization/DEU/Menu.deu", "folder/temp", "folder/temp.endian"}
        << Files{{"folder/temp.endian", "little-endian\n"}};

    QTest::newRow("translate: into a new language, statistics as msgfmt's")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "a.bin", "de.po"},
                    "de.po: 1 translated message, 1 fuzzy translation, 1 untranslated message.\n"
                    "Translated 1 value in 1 entry into DEU: a.bin\n",
                    "", 0}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", translated}};
    // The statistics are the same as in a real run, the second line says "Would translate", and
    // the archive keeps its bytes.
    QTest::newRow("translate: a dry run writes nothing")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "-n", "a.bin", "de.po"},
                    "de.po: 1 translated message, 1 fuzzy translation, 1 untranslated message.\n"
                    "Would translate 1 value in 1 entry into DEU: a.bin\n",
                    "", 0}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    // The archive takes standard output, so the status lines move to standard error; mixed in,
    // they would corrupt the archive's bytes.
    QTest::newRow("translate: to standard output")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "a.bin", "de.po", "-o", "-"}, translated,
                    "de.po: 1 translated message, 1 fuzzy translation, 1 untranslated message.\n"
                    "Translated 1 value in 1 entry into DEU: -\n",
                    0}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    // One character beyond the 8-bit encoding changes the encoding of its whole entry. The
    // configuration entry stays as it was, and the warning does not change the exit code.
    QTest::newRow("translate: an 8-bit entry becomes UTF-16")
        << ToolCase{{{"a.bin", intOnly}, {"ja.po", japanese}}, {"translate", "a.bin", "ja.po", "-o", "out.bin"},
                    "ja.po: 1 translated message.\nTranslated 1 value in 1 entry into JPN: out.bin\n",
                    "Warning: ..\\Game\\Localization\\JPN\\Menu.jpn is now UTF-16 (ja.po, line 4)\n", 0}
        << QStringList{"a.bin", "ja.po", "out.bin"}
        << Files{{"out.bin", archive({{"..\\Game\\Config\\Game.ini", config}, {"..\\Game\\Localization\\JPN\\Menu.jpn", inUtf16}})}};
    // The message counts as translated in the statistics, yet its value is left alone. The entry
    // is still renamed to DEU and has the bytes of the source's.
    QTest::newRow("translate: a line break a text entry cannot hold")
        << ToolCase{{{"a.bin", intOnly},
                     {"de.po", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\nmsgctxt \"Game\\\\Localization\\\\Menu [Menu] Title\"\n"
                               "msgid \"Save\"\nmsgstr \"Spei\\nchern\"\n"}},
                    {"translate", "a.bin", "de.po", "-o", "out.bin"},
                    "de.po: 1 translated message.\nTranslated 0 values in 0 entries into DEU: out.bin\n",
                    "Warning: de.po, line 4: cannot be stored: Game\\Localization\\Menu [Menu] Title: a value of this entry "
                    "cannot hold a line break\n", 0}
        << QStringList{"a.bin", "de.po", "out.bin"}
        << Files{{"out.bin", archive({{"..\\Game\\Config\\Game.ini", config}, {"..\\Game\\Localization\\DEU\\Menu.deu", menu}})}};
    // The header says de and the option esm: the option wins, and the new entry has ESM as its
    // folder and esm as its extension.
    QTest::newRow("translate: --language over the header")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "a.bin", "de.po", "--language", "esm", "-o", "out.bin"},
                    "de.po: 1 translated message, 1 fuzzy translation, 1 untranslated message.\n"
                    "Translated 1 value in 1 entry into ESM: out.bin\n",
                    "", 0}
        << QStringList{"a.bin", "de.po", "out.bin"}
        << Files{{"out.bin", archive({{"..\\Game\\Config\\Game.ini", config},
                                      {"..\\Game\\Localization\\ESM\\Menu.esm", "[Menu]\r\nTitle=\"Speichern\"\r\nQuit=Quit\r\n"}})}};
    QTest::newRow("translate: no target language")
        << ToolCase{{{"a.bin", intOnly}, {"t.pot", template_}}, {"translate", "a.bin", "t.pot"}, "",
                    "Error: No target language (give --language)\n", 1}
        << QStringList{"a.bin", "t.pot"} << Files{{"a.bin", intOnly}};
    // translate needs strings in the source language or in the target itself. This archive has DEU
    // and FRA, so it refuses and the file stays as it was.
    QTest::newRow("translate: neither language in the archive")
        << ToolCase{{{"a.bin", twoLanguages}, {"de.po", po}}, {"translate", "a.bin", "de.po", "--language", "ITA"}, "",
                    "Error: No INT or ITA strings to translate: a.bin\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", twoLanguages}};
    // The reported line is the one where the string opens, the fourth.
    QTest::newRow("translate: an unterminated string")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", "msgid \"\"\nmsgstr \"\"\n\nmsgid \"a\nmsgstr \"\"\n"}}, {"translate", "a.bin", "de.po"},
                    "", "Error: Cannot parse de.po, line 4: an unterminated string\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    QTest::newRow("translate: a keyword out of place")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", "msgstr \"\"\n"}}, {"translate", "a.bin", "de.po"}, "",
                    "Error: Cannot parse de.po, line 1: a keyword out of place\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    QTest::newRow("translate: not UTF-8")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", "msgid \"Save\"\nmsgstr \"S\xE9\"\n"}}, {"translate", "a.bin", "de.po"}, "",
                    "Error: Cannot parse de.po, line 1: not UTF-8 text\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    QTest::newRow("translate: a charset that does not exist")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=KOI-99\\n\"\n"}},
                    {"translate", "a.bin", "de.po"}, "", "Error: Cannot parse de.po, line 1: the charset KOI-99 cannot be read\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    // The literals are split after \xDF because the e that follows would otherwise be read as
    // another hexadecimal digit. In the archive the character is again the single byte DF, so the
    // entry stays 8-bit and no warning is due.
    QTest::newRow("translate: a Latin-1 PO")
        << ToolCase{{{"a.bin", intOnly},
                     {"de.po", "msgid \"\"\nmsgstr \"Language: de\\nContent-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
                               "msgctxt \"Game\\\\Localization\\\\Menu [Menu] Quit\"\nmsgid \"Quit\"\nmsgstr \"Schlie\xDF" "en\"\n"}},
                    {"translate", "a.bin", "de.po", "-o", "out.bin"},
                    "de.po: 1 translated message.\nTranslated 1 value in 1 entry into DEU: out.bin\n", "", 0}
        << QStringList{"a.bin", "de.po", "out.bin"}
        << Files{{"out.bin", archive({{"..\\Game\\Config\\Game.ini", config},
                                      {"..\\Game\\Localization\\DEU\\Menu.deu", "[Menu]\r\nTitle=\"Save\"\r\nQuit=Schlie\xDF" "en\r\n"}})}};
    QTest::newRow("translate: output is an input")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "a.bin", "de.po", "-o", "de.po"}, "",
                    "Error: Output is an input: de.po\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}, {"de.po", po}};
    // The cut falls in the last entry, the localization. Unlike po, which prints what it can read,
    // translate refuses, because writing the archive back would lose the unreadable entry.
    QTest::newRow("translate: a damaged archive")
        << ToolCase{{{"a.bin", intOnly.left(intOnly.size() - 5)}, {"de.po", po}}, {"translate", "a.bin", "de.po"}, "",
                    "Warning: Archive damaged: 1 of 2 entries could be read: a.bin\nError: A damaged archive is not changed: a.bin\n", 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly.left(intOnly.size() - 5)}};
    QTest::newRow("translate: a missing PO")
        << ToolCase{{{"a.bin", intOnly}}, {"translate", "a.bin", "de.po"}, "", "Error: File not found: de.po\n", 1}
        << QStringList{"a.bin"} << Files{{"a.bin", intOnly}};
    QTest::newRow("translate: usage, no PO") << ToolCase{{{"a.bin", intOnly}}, {"translate", "a.bin"}, "", usage, 1}
                                             << QStringList{"a.bin"} << Files{{"a.bin", intOnly}};
    // The particular error comes first and the usage line after it; the next row follows the same
    // pattern.
    QTest::newRow("translate: usage, a PO and --pseudo")
        << ToolCase{{{"a.bin", intOnly}, {"de.po", po}}, {"translate", "a.bin", "de.po", "--pseudo"}, "",
                    "Error: --pseudo takes no PO: de.po\n" + usage, 1}
        << QStringList{"a.bin", "de.po"} << Files{{"a.bin", intOnly}};
    QTest::newRow("translate: usage, -o with a folder")
        << ToolCase{{{"folder/temp", "..\\Game\\Localization\\INT\\Menu.int\n"}, {"folder/Game/Localization/INT/Menu.int", menu},
                     {"de.po", po}},
                    {"translate", "folder", "de.po", "-o", "out.bin"}, "",
                    "Error: -o cannot be given with a folder: folder\n" + usage, 1}
        << QStringList{"de.po", "folder/", "folder/Game/", "folder/Game/Localization/", "folder/Game/Localization/INT/",
                       "folder/Game/Localization/INT/Menu.int", "folder/temp"}
        << Files();
    // Each letter becomes an x in the same case, so Save and Quit both give Xxxx, stored under the
    // language XXX. There is no PO and so no statistics line.
    QTest::newRow("translate --pseudo")
        << ToolCase{{{"a.bin", intOnly}}, {"translate", "a.bin", "--pseudo", "-o", "out.bin"},
                    "Translated 2 values in 1 entry into XXX: out.bin\n", "", 0}
        << QStringList{"a.bin", "out.bin"}
        << Files{{"out.bin", archive({{"..\\Game\\Config\\Game.ini", config},
                                      {"..\\Game\\Localization\\XXX\\Menu.xxx", "[Menu]\r\nTitle=\"Xxxx\"\r\nQuit=Xxxx\r\n"}})}};
}

// Calls none of gettext's programs, so it does not begin with REQUIRE_GETTEXT() and runs where the
// other tests skip. The names fetched must match the columns added in messages_data().
void TestTranslate::messages()
{
    QFETCH(ToolCase, c);
    QFETCH(QStringList, tree);
    QFETCH(Files, written);
    runToolCaseAndCompareFiles(c, tree, written);
}

// Runs without a graphical application, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTranslate)
#include "tst_translate.moc"
