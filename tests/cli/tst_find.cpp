/*
 * Runs the tool's find command on small archives built in memory and checks what it prints and its
 * exit code. run_data() fills one table row per case: files to create, arguments, expected output,
 * expected error text and exit code. run() then hands each row to the shared runner. The rows tell
 * three results apart: 0 when pairs were found, 1 when none were, and 2 for bad usage or an
 * archive that cannot be read in full.
 */
#include "common/archivebytes.h"
#include "common/sectionedbytes.h"
#include "common/toolrun.h"

#include <QTemporaryDir>
#include <QTest>

using ArchiveBytes::archive;

namespace {

const QByteArray gameName = "..\\..\\UDKGame\\Config\\DefaultGame.ini";
const QByteArray engineName = "..\\..\\UDKGame\\Config\\DefaultEngine.ini";
const QByteArray intName = "..\\..\\UDKGame\\Localization\\INT\\UDKGame.int";
// The commented-out MaxPlayers=64 is there to be missed: a search that looked at raw lines instead
// of pairs would report it.
const QByteArray game = "[Engine.GameInfo]\r\nDefaultGame=UTGame.UTDeathmatch\r\nMaxPlayers=16\r\n; MaxPlayers=64\r\n"
                        "\r\n[UTGame.UTBot]\r\n+ExtraTags=Slow\r\n";
const QByteArray engine = "[Engine.Engine]\nMaxSmoothedFrameRate=62\n[Engine.Player]\nConfiguredInternetSpeed=10000\n";
// "[Messages]\nQuit=Möchten Sie das Spiel verlassen? Max\n" in UTF-16LE with a byte-order mark.
QByteArray localized()
{
    const QString text = QStringLiteral("[Messages]\nQuit=M\u00F6chten Sie das Spiel verlassen? Max\n");
    // The byte length is given explicitly because UTF-16 text holds zero bytes, which would end a
    // plain C string early. size() counts 16-bit units, hence the factor of 2.
    return "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(text.utf16()), 2 * text.size());
}

QByteArray gameArchive()
{
    // The order here fixes both the entry indexes (DefaultGame.ini is 0) and the order of the
    // expected output lines.
    return archive({{gameName, game}, {engineName, engine}, {intName, localized()}});
}

const QByteArray usage = "Error: Usage: inibale find <file> <text> [--entry <entry>] [--section <section>] [--key]\n";

} // namespace

class TestFind : public QObject
{
    Q_OBJECT

private slots:
    void run_data();
    void run();
};

void TestFind::run_data()
{
    QTest::addColumn<ToolCase>("c");
    const Files one{{"a.ini", gameArchive()}};
    const QByteArray maxPlayers = gameName + ": [Engine.GameInfo] MaxPlayers=16\n";
    const QByteArray frameRate = engineName + ": [Engine.Engine] MaxSmoothedFrameRate=62\n";
    // The literal is split after \xB6 because a following c is a hex digit and would be taken into
    // the escape.
    const QByteArray quit = intName + ": [Messages] Quit=M\xC3\xB6" "chten Sie das Spiel verlassen? Max\n";

    // MaxPlayers and MaxSmoothedFrameRate match by key, Quit by the word Max at the end of its
    // value.
    QTest::newRow("keys and values of every entry, in archive order, ignoring case")
        << ToolCase{one, {"find", "a.ini", "max"}, maxPlayers + frameRate + quit, "", 0};
    // Quit drops out here, since only its value holds the text.
    QTest::newRow("keys only") << ToolCase{one, {"find", "a.ini", "max", "--key"}, maxPlayers + frameRate, "", 0};
    QTest::newRow("options before the file") << ToolCase{one, {"find", "--key", "--entry", "0", "a.ini", "MAX"}, maxPlayers, "", 0};
    QTest::newRow("one entry, named as every command names it")
        << ToolCase{one, {"find", "a.ini", "max", "--entry", "Config\\DefaultEngine.ini"}, frameRate, "", 0};
    QTest::newRow("one section, compared as get compares")
        << ToolCase{one, {"find", "a.ini", "e", "--section", "utgame.utbot"}, gameName + ": [UTGame.UTBot] +ExtraTags=Slow\n", "", 0};
    QTest::newRow("a UTF-16LE entry printed as UTF-8")
        << ToolCase{one, {"find", "a.ini", "M\xC3\xB6" "CHTEN"}, quit, "", 0};
    // \xC3\x96 is the capital Ö, while the entry has the small ö. Only ASCII letters are folded,
    // so nothing matches and the exit code is 1 with no message.
    QTest::newRow("non-ASCII letters compare exactly") << ToolCase{one, {"find", "a.ini", "m\xC3\x96" "chten"}, "", "", 1};
    QTest::newRow("nothing found") << ToolCase{one, {"find", "a.ini", "MaxPlayers=64"}, "", "", 1};
    // Without the -- the text -old would be read as an option. The leading - belongs to the key
    // and is printed with it.
    QTest::newRow("-- ends the options")
        << ToolCase{{{"a.ini", archive({{gameName, "[S]\n-Old=1\n"}})}}, {"find", "a.ini", "--", "-old"},
                    gameName + ": [S] -Old=1\n", "", 0};
    QTest::newRow("empty text is a usage error") << ToolCase{one, {"find", "a.ini", ""}, "", usage, 2};
    QTest::newRow("one argument") << ToolCase{one, {"find", "a.ini"}, "", usage, 2};
    QTest::newRow("a third argument") << ToolCase{one, {"find", "a.ini", "max", "x"}, "", usage, 2};
    QTest::newRow("an unknown option")
        << ToolCase{one, {"find", "a.ini", "max", "--keys"}, "", "Error: Unknown option: --keys\n" + usage, 2};
    QTest::newRow("an option without its value") << ToolCase{one, {"find", "a.ini", "max", "--entry"}, "",
                                                               "Error: Option needs a value: --entry\n" + usage, 2};
    // The command line is well formed here, so the error comes without the usage line, unlike in
    // the rows above.
    QTest::newRow("no such entry") << ToolCase{one, {"find", "a.ini", "max", "--entry", "Nope.ini"}, "",
                                               "Error: Entry not found: Nope.ini\n", 2};
    QTest::newRow("no such file") << ToolCase{{}, {"find", "nope.ini", "max"}, "", "Error: File not found: nope.ini\n", 2};
    QTest::newRow("no archive") << ToolCase{{{"plain.ini", "[S]\nK=1\n"}}, {"find", "plain.ini", "k"}, "",
                                            "Error: This appears to be a normal INI file, not a coalesced file: plain.ini\n", 2};
    // The count of 4 covers names and contents, so it promises 2 entries, but only one follows.
    // The match is still printed, yet the exit code is 2, so a caller can tell that the search was
    // incomplete.
    QTest::newRow("a damaged archive is searched as far as it was read")
        << ToolCase{{{"d.ini", ArchiveBytes::int32(4) + ArchiveBytes::entry("..\\A.ini", "[S]\nK=1\n")}}, {"find", "d.ini", "k"},
                    "..\\A.ini: [S] K=1\n", "Warning: Archive damaged: 1 of 2 entries could be read: d.ini\n", 2};
    QTest::newRow("find --help")
        << ToolCase{{}, {"find", "--help"},
                    "Usage: inibale find <file> <text> [--entry <entry>] [--section <section>] [--key]\n"
                    "Print every pair whose key or value holds a text\n",
                    "", 0};
    QTest::newRow("little-endian") << ToolCase{{{"l.ini", archive({{gameName, game}}, ArchiveBytes::Order::Little)}},
                                               {"find", "l.ini", "maxplayers"}, maxPlayers, "", 0};

    using namespace SectionedBytes;
    SectionedFile file{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilAI.ini")), {}};
    // These pairs hold characters that the text form must escape: a line break, a backslash before
    // n, and an equals sign inside a key.
    file.sections = {SectionedSection{wide(QStringLiteral("DevilGame.AI")),
                                      {pair(QStringLiteral("Name"), QStringLiteral("Value\nline two")),
                                       pair(QStringLiteral("Path"), QStringLiteral("..\\Content\\new")),
                                       pair(QStringLiteral("A=B"), QStringLiteral("x"))}}};
    // The call is qualified because a plain archive would also find ArchiveBytes::archive through
    // the using-declaration at the top.
    const Files sectioned{{"s.bin", SectionedBytes::archive({file}, Order::Big)}};
    // The search text is a backslash and an n, matched against the escaped form. The line break in
    // Name is written as \n, and the backslash before new is doubled, so its second half and the n
    // match too.
    QTest::newRow("a sectioned archive as its text, escapes and all")
        << ToolCase{sectioned, {"find", "s.bin", "\\n"},
                    "..\\..\\DevilGame\\Config\\DevilAI.ini: [DevilGame.AI] Name=Value\\nline two\n"
                    "..\\..\\DevilGame\\Config\\DevilAI.ini: [DevilGame.AI] Path=..\\Content\\\\new\n",
                    "", 0};
    // The equals sign inside the key is written \=, so the key ends at the second equals sign and
    // a\= matches A\=B.
    QTest::newRow("a sectioned key as the text writes it")
        << ToolCase{sectioned, {"find", "s.bin", "a\\=", "--key"}, "..\\..\\DevilGame\\Config\\DevilAI.ini: [DevilGame.AI] A\\=B=x\n",
                    "", 0};
}

void TestFind::run()
{
    QFETCH(ToolCase, c);
    runToolCase(c);
}

QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
