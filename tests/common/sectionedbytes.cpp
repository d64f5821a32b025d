/*
 * Writes sectioned archives as raw bytes and supplies the files to fill them. archive() nests
 * counts: files, then each file's name and sections, then each section's name and pairs, while
 * string() encodes each text by its kind. hazardFiles() is a fixed list of awkward texts and empty
 * containers; gameFiles() draws ordinary-looking content from a seeded generator, so one shape
 * gives the same files each time. The order of the draws is part of that result, and adding one
 * changes what follows.
 */
#include "common/sectionedbytes.h"

#include <QRandomGenerator>
#include <QSet>

namespace SectionedBytes {

using ArchiveBytes::int32;

SectionedString wide(const QString &text)
{
    return SectionedString{text, StringKind::Wide};
}

SectionedString narrow(const QString &text)
{
    return SectionedString{text, StringKind::Narrow};
}

SectionedString empty()
{
    return SectionedString{QString(), StringKind::Empty};
}

SectionedPair pair(const SectionedString &key, const SectionedString &value)
{
    return SectionedPair{key, value};
}

// An empty QString becomes the Empty kind here, not a wide string of no characters. To store the
// latter, call the other overload with wide(QString()).
SectionedPair pair(const QString &key, const QString &value)
{
    return SectionedPair{key.isEmpty() ? empty() : wide(key), value.isEmpty() ? empty() : wide(value)};
}

// The sign of the length tells the kinds apart: zero for Empty, positive for Narrow, negative for
// Wide. In big-endian order a narrow "k" is 00 00 00 02 6B 00, and a wide one is FF FF FF FE 6B 00
// 00 00.
QByteArray string(const SectionedString &string, Order order)
{
    switch (string.kind) {
    case StringKind::Empty:
        return int32(0, order);
    case StringKind::Narrow: {
        // The length includes the NUL, so a narrow string without text is stored as 1 and one zero
        // byte, which differs from the bare 0 of Empty.
        QByteArray bytes = int32(string.text.size() + 1, order);
        // Keeps the low byte of each character, so only text up to U+00FF comes through whole;
        // U+00E9 becomes E9.
        for (QChar c : string.text)
            bytes += char(c.unicode());
        return bytes + '\0';
    }
    case StringKind::Wide:
        break;
    }
    // Counts UTF-16 units plus the terminator, not characters: one character outside the basic
    // plane takes 2 units, so alone it is stored with length -3.
    QByteArray bytes = int32(-(string.text.size() + 1), order);
    for (QChar c : string.text) {
        // Low byte first in both orders: order applies to the integers, and the text stays
        // UTF-16LE.
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes + QByteArray(2, '\0');
}

QByteArray archive(const QList<SectionedFile> &files, Order order)
{
    // No byte sizes are stored for files or sections, so a reader finds the next one by walking
    // all the strings before it. An empty list still writes its zero count.
    QByteArray bytes = int32(files.size(), order);
    for (const SectionedFile &file : files) {
        bytes += string(file.name, order) + int32(file.sections.size(), order);
        for (const SectionedSection &section : file.sections) {
            bytes += string(section.name, order) + int32(section.pairs.size(), order);
            for (const SectionedPair &p : section.pairs)
                bytes += string(p.key, order) + string(p.value, order);
        }
    }
    return bytes;
}

// Covers line breaks, outer spaces, INI punctuation, backslash sequences, lone surrogates, NULs
// and byte-order marks, spread over keys, values and names. Keys and section names repeat, so a
// comparison has to work on ordered lists, not on maps keyed by name.
QList<SectionedFile> hazardFiles()
{
    const QChar nul(u'\0');
    // Half of a surrogate pair can stand alone in a QString, but a conversion to UTF-8 replaces
    // it. High followed by low makes one real character, so the HighHighLow value below holds a
    // lone high, a pair and a lone low.
    const QChar loneHigh(char16_t(0xd800));
    const QChar loneLow(char16_t(0xdc00));
    const QString outsideBasicPlane = QString::fromUtf8("\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6 \xF0\x9F\x98\x80"); // 𠮷野家 😀

    SectionedSection system{wide(QStringLiteral("Core.System")), {}};
    // The Paths key comes three times in a row and again at the end, so both the repeats and their
    // positions count. Pairs without text appear as Empty, wide and narrow, which read the same
    // but differ in bytes.
    system.pairs = {
        pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\new")),
        pair(QStringLiteral("Paths"), QStringLiteral("..\\Content\\Maps")),
        pair(QStringLiteral("Paths"), QStringLiteral("..\\..\\Engine\\Content\\rain\\u0041x")),
        pair(QStringLiteral("LineFeed"), QStringLiteral("first\nsecond\n\nfourth\n")),
        pair(QStringLiteral("CarriageReturn"), QStringLiteral("a\rb\r")),
        pair(QStringLiteral("CrLf"), QStringLiteral("a\r\nb\r\n")),
        pair(QStringLiteral("LfCr"), QStringLiteral("\n\ra")),
        pair(QStringLiteral("  spaced key  "), QStringLiteral("  spaced value  ")),
        pair(QStringLiteral(" "), QStringLiteral(" ")),
        pair(QStringLiteral("Tab\tKey\t"), QStringLiteral("\tvalue\t")),
        pair(QStringLiteral("a=b"), QStringLiteral("c=d")),
        pair(QStringLiteral("="), QStringLiteral("=")),
        pair(QStringLiteral("=="), QStringLiteral("==x==")),
        pair(QStringLiteral(";comment-like"), QStringLiteral(";value")),
        pair(QStringLiteral("[bracket"), QStringLiteral("[value]")),
        pair(QStringLiteral("[Section]"), QStringLiteral("[Section]")),
        pair(QStringLiteral("k]"), QStringLiteral("]")),
        pair(QStringLiteral("mid;semi[and]"), QStringLiteral("x;y[z]")),
        pair(QStringLiteral("Escapes"), QStringLiteral("\\n \\r \\= \\; \\[ \\u0041 \\\\ \\")),
        pair(QStringLiteral("\\"), QStringLiteral("\\")),
        pair(QStringLiteral("dir\\"), QStringLiteral("dir\\")),
        pair(QStringLiteral("\\\\"), QStringLiteral("\\\\\\")),
        pair(QStringLiteral("\\="), QStringLiteral("\\=")),
        pair(QStringLiteral("\\;"), QStringLiteral("\\;")),
        pair(QStringLiteral("\\[x"), QStringLiteral("\\[x")),
        pair(QStringLiteral("\\u12"), QStringLiteral("\\u12 \\uD800 \\u00e9 \\uzzzz \\u")),
        pair(QStringLiteral("back\\\nslash"), QString(QStringLiteral("\\")) + loneHigh),
        pair(QString(loneHigh), QString(loneLow)),
        pair(QStringLiteral("LoneAtEnds"), loneLow + QStringLiteral("mid") + loneHigh),
        pair(QStringLiteral("HighHighLow"), QString(loneHigh) + loneHigh + loneLow + loneLow),
        pair(QStringLiteral("OutsideBasicPlane"), outsideBasicPlane),
        pair(outsideBasicPlane, outsideBasicPlane + QStringLiteral("\n") + outsideBasicPlane),
        pair(QStringLiteral("Nul"), QStringLiteral("a") + nul + QStringLiteral("b") + nul),
        pair(nul + QStringLiteral("key"), QString(nul)),
        pair(QStringLiteral("ByteOrderMark"), QString(QChar(0xfeff)) + QStringLiteral("x") + QChar(0xfffe)),
        pair(QString(QChar(0xfeff)), QString(QChar(0xfeff)) + QChar(0xfeff)),
        pair(QStringLiteral("Controls"), QStringLiteral("\x01\x1b\x1f\x7f") + QChar(0x85) + QChar(0x2028)),
        pair(QString(), QString()),
        pair(wide(QString()), wide(QString())),
        pair(narrow(QString()), narrow(QString())),
        pair(empty(), wide(QString())),
        pair(narrow(QString()), empty()),
        pair(narrow(QStringLiteral("Narrow")), narrow(QStringLiteral("M\u00f6chten Sie beenden? Ind\u00e9pendant \u00ae\u00ff\u0080"))),
        pair(narrow(QStringLiteral("Narrow=\\n")), wide(QStringLiteral("wide after narrow"))),
        pair(wide(QStringLiteral("Wide")), narrow(QStringLiteral("a\nb\r\n\t\\n") + nul)),
        pair(QStringLiteral("Paths"), QStringLiteral("repeated key after others")),
    };

    SectionedFile config{wide(QStringLiteral("..\\..\\DevilGame\\Config\\DevilHazard.ini")), {}};
    config.sections = {
        system,
        SectionedSection{empty(), {}},
        SectionedSection{wide(QStringLiteral("[Weird];=Name]")), {pair(QStringLiteral("k"), QStringLiteral("v"))}},
        SectionedSection{wide(QStringLiteral("; not a comment")), {pair(QStringLiteral(";k"), QStringLiteral(";v"))}},
        SectionedSection{wide(QStringLiteral("  edge\tspaces  ")), {}},
        SectionedSection{wide(QStringLiteral("line\nfeed\r\\n\\")), {pair(QStringLiteral("a"), QString())}},
        SectionedSection{wide(QStringLiteral("]")), {pair(QString(), QStringLiteral("value of an empty key"))}},
        SectionedSection{wide(QString()), {}},
        SectionedSection{narrow(QString()), {pair(QStringLiteral("k"), QStringLiteral("v"))}},
        SectionedSection{narrow(QStringLiteral("Narrow.Section")), {pair(narrow(QStringLiteral("k")), narrow(QStringLiteral("v")))}},
        SectionedSection{wide(QString(loneLow) + outsideBasicPlane + nul), {}},
        system,
    };

    SectionedFile localization{wide(QStringLiteral("..\\..\\DevilGame\\Localization\\JPN\\DevilGame.jpn")), {}};
    localization.sections = {SectionedSection{
        wide(QStringLiteral("DevilMenu")),
        {pair(QStringLiteral("Quit"), QString::fromUtf8("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\x92\xE7\xB5\x82"
                                                        "\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B"
                                                        "\xEF\xBC\x9F\n\xF0\xA9\xB8\xBD")),
         pair(QStringLiteral("Title"), QStringLiteral("  \u65E5\u672C\u8A9E\t"))}}};

    // Besides the two full files, the list has a narrow name with no sections, an Empty name, and
    // wide and narrow names of no characters. The last file goes down to a pair of Empty strings
    // in a section without a name.
    return {
        config,
        SectionedFile{narrow(QStringLiteral("..\\..\\DevilGame\\Config\\Narrow\u00e9.ini")), {}},
        SectionedFile{empty(), {SectionedSection{wide(QStringLiteral("OfAFileWithoutName")), {}}}},
        localization,
        SectionedFile{wide(QString()), {}},
        SectionedFile{narrow(QString()), {SectionedSection{empty(), {pair(empty(), empty())}}}},
    };
}

namespace {

const char *const configBases[] = {"AI", "Engine", "Game", "Input", "UI", "Camera", "Weapon", "Pawn", "Editor",
                                   "Sound", "Scaleform", "Online", "Startup", "Mission"};
const char *const localizationModules[] = {"DevilGame", "Core", "Engine", "DevilMenu", "DevilMission", "Subtitles",
                                           "OnlineSubsystem", "Descriptions"};
const char *const languages[] = {"INT", "JPN", "FRA", "DEU", "ITA", "ESN", "KOR", "CHT"};
const char *const configKeys[] = {"bEnabled", "MaxPlayers", "Paths", "ActiveClassRedirects", "DefaultMap",
                                  "AIName", "Suppress", "Bindings", "+Bindings", "SightRadius", "HearingThreshold",
                                  "ClassName", "TextureGroup_World", "PackagesToPreload", "SoundVolume",
                                  "bUseInterpolation", "DamageScale", "-Paths", ".Entries"};
const char *const sectionStems[] = {"Core.System", "Engine.Engine", "Engine.GameEngine", "DevilGame.DevilAIController",
                                    "DevilGame.DevilPawn", "DevilGame.DevilWeapon", "Engine.PlayerInput",
                                    "IniVersion", "TextureLODSettings", "DevilGame.DevilGameInfo", "Engine.UIRoot"};
const char *const localizationKeys[] = {"Title", "Description", "Message", "Tooltip", "Subtitle", "Prompt",
                                        "Objective", "Hint", "Name", "Caption"};

QString japaneseText(QRandomGenerator &random)
{
    // Japanese phrases, some with characters outside the basic plane (𠮷 U+20BB7, 𩸽 U+29E3D).
    static const QString phrases[] = {
        QString::fromUtf8("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\x92\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81"
                          "\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F"),
        QString::fromUtf8("\xE4\xBF\x9D\xE5\xAD\x98\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xAA\xE3\x81"
                          "\x84\xE9\x80\xB2\xE8\xA1\x8C\xE7\x8A\xB6\xE6\xB3\x81\xE3\x81\xAF\xE5\xA4\xB1\xE3\x82\x8F\xE3"
                          "\x82\x8C\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82"),
        QString::fromUtf8("\xF0\xA0\xAE\xB7\xE9\x87\x8E\xE5\xAE\xB6\xE3\x81\xA7\xF0\xA9\xB8\xBD\xE3\x82\x92\xE9\xA3"
                          "\x9F\xE3\x81\xB9\xE3\x82\x8B"),
        QString::fromUtf8("\xE6\x82\xAA\xE9\xAD\x94\xE3\x81\xAE\xE5\x8A\x9B\xE3\x82\x92\xE8\xA7\xA3\xE6\x94\xBE\xE3\x81"
                          "\x9B\xE3\x82\x88"),
        QString::fromUtf8("\xE3\x80\x8C\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x88\xE3\x80\x8D\xE3\x83\x9C\xE3\x82"
                          "\xBF\xE3\x83\xB3\xE3\x82\x92\xE6\x8A\xBC\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F\xE3\x81\xA0\xE3"
                          "\x81\x95\xE3\x81\x84"),
    };
    QString text;
    // One to four phrases, joined by a space or, one time in ten, by a line feed.
    const int parts = 1 + int(random.bounded(4));
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            text += random.bounded(10) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        text += phrases[random.bounded(int(std::size(phrases)))];
    }
    return text;
}

QString westernText(QRandomGenerator &random)
{
    // Every character here lies below U+0100, yet gameFiles() stores the text as wide. One phrase
    // has outer spaces and a tab that must survive.
    static const QString phrases[] = {
        QStringLiteral("Do you really want to quit?"),
        QStringLiteral("Unsaved progress will be lost."),
        QStringLiteral("Press <Start> to continue"),
        QStringLiteral("M\u00f6chten Sie das Spiel beenden?"),
        QStringLiteral("Ind\u00e9pendant \u00ae"),
        QStringLiteral("  Objective:\tReach the gate  "),
    };
    QString text;
    const int parts = 1 + int(random.bounded(3));
    for (int i = 0; i < parts; ++i) {
        if (i > 0)
            text += random.bounded(10) == 0 ? QStringLiteral("\n") : QStringLiteral(" ");
        text += phrases[random.bounded(int(std::size(phrases)))];
    }
    return text;
}

QString configValue(QRandomGenerator &random, const QString &game)
{
    // Cases 0 to 7 come up one time in ten each; 8 and 9 share the default, a plain integer.
    switch (random.bounded(10)) {
    case 0:
        return random.bounded(2) ? QStringLiteral("True") : QStringLiteral("False");
    case 1:
        // Eighths print exactly in six decimals: a draw of 7 gives 0.875000, and 999 gives
        // 124.875000.
        return QString::number(random.bounded(1000) / 8.0, 'f', 6);
    case 2:
        return QStringLiteral("..\\..\\%1\\Content\\new%2").arg(game).arg(random.bounded(100));
    case 3:
        return QStringLiteral("(OldClassName=\"Devil%1\",NewClassName=\"Devil%1Ex\")").arg(random.bounded(500));
    case 4:
        return QStringLiteral("(Name=\"Jump\",Command=\"Jump | Axis aUp Speed=1.0\",Control=False)");
    case 5:
        return QStringLiteral("\tIndented; not a comment");
    case 6:
        return QStringLiteral("  padded [value]  ");
    case 7:
        return QString();
    default:
        return QString::number(random.bounded(100000));
    }
}

} // namespace

// Names the files first, then hands out sections, then pairs, since each pass picks its targets
// from what the one before made. The strings are wide, apart from empty values, which pair()
// stores as Empty.
QList<SectionedFile> gameFiles(const Shape &shape)
{
    QRandomGenerator random(shape.seed);
    const QString steps = QStringLiteral("..\\..\\");
    QList<SectionedFile> files;
    QSet<QString> used;
    // Parallel to files: item f tells whether files[f] is a localization file, which later decides
    // its section names, keys and values.
    QList<bool> localized;
    for (int i = 0; files.size() < shape.fileCount; ++i) {
        QString name;
        const bool isLocalization = i % 2 == 1;
        if (!isLocalization) {
            // The first file is always the game's AI config, so tests can name it.
            const QString base = i == 0 ? QStringLiteral("AI") : QLatin1StringView(configBases[random.bounded(int(std::size(configBases)))]);
            // The first file skips this draw; later config files land in the game's folder three
            // times in four.
            const QString folder = i == 0 || random.bounded(4) ? shape.game : QStringLiteral("Engine");
            const QString prefix = folder == shape.game ? QStringLiteral("Devil") : QStringLiteral("Base");
            name = steps + folder + QStringLiteral("\\Config\\") + prefix + base + QStringLiteral(".ini");
        } else {
            const QString language = QLatin1StringView(languages[random.bounded(int(std::size(languages)))]);
            const QString module = QLatin1StringView(localizationModules[random.bounded(int(std::size(localizationModules)))]);
            name = steps + shape.game + QStringLiteral("\\Localization\\") + language + u'\\' + module + u'.'
                + (random.bounded(5) == 0 ? language : language.toLower());
        }
        // Names must differ even without regard to case. A clash gets its step number before the
        // extension: DevilEngine.ini drawn again at step 6 becomes DevilEngine6.ini.
        if (used.contains(name.toLower()))
            name.insert(name.lastIndexOf(u'.'), QString::number(i));
        used.insert(name.toLower());
        files.append(SectionedFile{wide(name), {}});
        localized.append(isLocalization);
    }
    // Without files there is nothing to index, and a draw from an empty range has no valid result.
    if (files.isEmpty())
        return files;

    for (int s = 0; s < shape.sectionCount; ++s) {
        // The first sections go one to each file, the rest at random: 40 sections over 8 files
        // give each file at least one. With fewer sections than files, the later files have none.
        const int f = s < files.size() ? s : int(random.bounded(int(files.size())));
        const QString stem = localized[f] ? QLatin1StringView(localizationModules[random.bounded(int(std::size(localizationModules)))])
                                          : QLatin1StringView(sectionStems[random.bounded(int(std::size(sectionStems)))]);
        // The number s runs over the whole archive, so no two sections share a name.
        files[f].sections.append(SectionedSection{wide(stem + u'_' + QString::number(s)), {}});
    }

    // Pairs go to sections at random, except that about one section in thirty stays empty.
    QList<QPair<int, int>> targets;
    // Stores indexes of the sections allowed to get pairs. The choice is made once, before the
    // pairs are dealt out, so a section left out stays empty throughout.
    for (int f = 0; f < files.size(); ++f) {
        for (int s = 0; s < files[f].sections.size(); ++s) {
            if (random.bounded(30) != 0)
                targets.append({f, s});
        }
    }
    if (targets.isEmpty())
        return files;
    for (int p = 0; p < shape.pairCount; ++p) {
        const auto target = targets[random.bounded(int(targets.size()))];
        const bool isLocalization = localized[target.first];
        // The reference holds for the whole step, as only the pairs of a section grow from here
        // on.
        SectionedSection &section = files[target.first].sections[target.second];
        QString key;
        // A repeated key needs an earlier pair to copy from, so an empty section is ruled out
        // before the draw. Otherwise about 15 steps in 100 repeat a key.
        if (!section.pairs.isEmpty() && random.bounded(100) < 15) {
            // Array entries: mostly the key just before, sometimes one further up.
            const int back = random.bounded(4) ? 1 : 1 + int(random.bounded(int(section.pairs.size())));
            // back counts from the end, 1 being the last pair. With 5 pairs it is 1 to 5, which
            // gives indexes 4 down to 0.
            key = section.pairs[section.pairs.size() - back].key.text;
        } else if (isLocalization) {
            key = QLatin1StringView(localizationKeys[random.bounded(int(std::size(localizationKeys)))])
                + QString::number(random.bounded(2000));
        } else {
            key = QLatin1StringView(configKeys[random.bounded(int(std::size(configKeys)))]);
            if (random.bounded(3))
                key += QString::number(random.bounded(300));
        }
        QString value;
        // Japanese text goes to files below a JPN folder; KOR and CHT files get the western
        // phrases. The folder is upper case even where the extension is not, so the test finds it.
        if (!isLocalization)
            value = configValue(random, shape.game);
        else if (files[target.first].name.text.contains(QStringLiteral("\\JPN\\")))
            value = japaneseText(random);
        else
            value = westernText(random);
        section.pairs.append(pair(key, value));
    }
    return files;
}

QByteArray gameArchive(const Shape &shape, Order order)
{
    return archive(gameFiles(shape), order);
}

} // namespace SectionedBytes
