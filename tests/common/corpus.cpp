/*
 * Generates flat archives that look like a game's config and localization files, repeatable from a
 * seed. gameEntries() draws a size at each step, puts fixed edge cases at a few positions and
 * picks random names for the rest, where the language decides which text helper fills the content.
 * gameArchive() passes the list on to be serialized. One generator supplies all the draws, so
 * adding or removing one shifts the values that follow.
 */
#include "common/corpus.h"

#include <QRandomGenerator>
#include <QSet>

namespace Corpus {

namespace {

const char *const configNames[] = {"Engine", "Game", "Input", "UI", "Editor", "Lightmass", "Compat",
                                   "Weapon", "AI", "Camera", "Pawn", "Mutator", "Scaleform", "Startup"};
const char *const modules[] = {"Core", "Engine", "UDKGame", "Editor", "WinDrv", "XWindow", "Startup",
                               "Descriptions", "GFxUI", "OnlineSubsystemPC", "IpDrv", "UnrealEd"};
// Languages whose files are UTF-16LE with a byte-order mark in real archives.
const QSet<QByteArray> utf16Languages = {"CZE", "HUN", "POL", "RUS", "JPN", "KOR"};
const char *const languages[] = {"INT", "DEU", "FRA", "ESN", "ITA", "POL", "RUS", "CZE", "HUN", "JPN", "KOR"};

// size is a floor: whole lines are added until it is reached, and the change to CRLF comes
// afterwards, so the result is usually longer.
QByteArray asciiConfig(QRandomGenerator &random, int size, bool crlf)
{
    QByteArray text = "[Core.System]\n";
    int line = 0;
    while (text.size() < size) {
        text += "Paths=..\\..\\Engine\\Content\\Item" + QByteArray::number(line++) + "\n";
        if (random.bounded(8) == 0)
            text += "\n[Section" + QByteArray::number(line) + "]\n";
    }
    if (crlf)
        text.replace("\n", "\r\n");
    return text;
}

QByteArray windows1252Text(int size)
{
    // "Möchten Sie ... Indépendant ®" in Windows-1252: bytes that are not valid UTF-8.
    QByteArray text = "[Messages]\n";
    // The literal is split after \xF6 because a hex escape takes in the hex digits that follow it,
    // and the c of "chten" would be one.
    while (text.size() < size)
        text += "Quit=M\xF6" "chten Sie das Spiel beenden? Ind\xE9pendant \xAE\n";
    return text;
}

QByteArray utf16Text(int size)
{
    // The mark counts towards size. One line is 18 UTF-16 units, or 36 bytes, so a size of 100
    // gives 2 + 3 * 36 = 110 bytes, and a size of 0 gives the mark alone.
    QByteArray text("\xFF\xFE", 2);
    const QString line = QStringLiteral("Title=\u041F\u0440\u0438\u0432\u0435\u0442 \u65E5\u672C\u8A9E\r\n");
    while (text.size() < size)
        text += QByteArray(reinterpret_cast<const char *>(line.utf16()), line.size() * 2);
    return text;
}

} // namespace

Entries gameEntries(const Shape &shape)
{
    QRandomGenerator random(shape.seed);
    Entries entries;
    QSet<QByteArray> used;
    auto add = [&](const QByteArray &name, const QByteArray &content) {
        if (used.contains(name.toLower()))
            return;
        used.insert(name.toLower());
        entries.append({name, content});
    };
    const QByteArray steps = shape.leadingSteps;
    // Counts added entries, not steps: a name that add() drops as a duplicate costs a step, and i
    // moves on to a new serial.
    for (int i = 0; entries.size() < shape.entryCount; ++i) {
        // Drawn before the switch, so the fixed cases use up a number too. The range is 0 to twice
        // the average, both included.
        const int size = int(random.bounded(shape.averageContentSize * 2 + 1));
        // The last fixed case sits at step 11, so a list needs 12 entries to hold all five.
        switch (i) {
        case 3:
            add(steps + shape.game + "\\Config\\Empty.ini", QByteArray());
            continue;
        case 5:
            add(steps + shape.game + "\\Localization\\CHN\\" + shape.game + ".chn", utf16Text(size));
            continue;
        case 7:
            add(steps + shape.game + "\\Config\\Mods\\AVeryLongFolderNameForTesting\\DefaultWeaponBalancing.ini",
                "[Weapon]\nDamage=10");
            continue;
        case 9:
            add(steps + "Engine\\Localization\\JPN\\core.JPN", utf16Text(size));
            continue;
        case 11:
            add(steps + shape.game + "\\Config\\OneLine.ini", "bEnabled=True");
            continue;
        default:
            break;
        }
        const int kind = int(random.bounded(3));
        const QByteArray serial = QByteArray::number(i);
        if (kind == 0) {
            const QByteArray base = configNames[random.bounded(int(std::size(configNames)))];
            const QByteArray folder = random.bounded(2) ? shape.game : QByteArray("Engine");
            add(steps + folder + "\\" + shape.configFolder + "\\" + shape.configPrefix + base + serial + ".ini",
                asciiConfig(random, size, random.bounded(4) == 0));
        } else {
            const QByteArray language = languages[random.bounded(int(std::size(languages)))];
            const QByteArray module = modules[random.bounded(int(std::size(modules)))];
            const QByteArray folder = random.bounded(2) ? shape.game : QByteArray("Engine");
            // One in five keeps the upper case extension, as in .INT beside .int.
            const QByteArray extension = random.bounded(5) == 0 ? language : language.toLower();
            QByteArray content;
            if (utf16Languages.contains(language))
                content = utf16Text(size);
            else if (language == "INT")
                content = asciiConfig(random, size, true);
            else
                content = windows1252Text(size);
            add(steps + folder + "\\Localization\\" + language + "\\" + module + serial + "." + extension, content);
        }
    }
    return entries;
}

QByteArray gameArchive(const Shape &shape, ArchiveBytes::Order order)
{
    return ArchiveBytes::archive(gameEntries(shape), order);
}

} // namespace Corpus
