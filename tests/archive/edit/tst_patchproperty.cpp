#include "archive/coalescedfile.h"
#include "archive/edit/archivediff.h"
#include "archive/edit/archiveeditor.h"
#include "archive/edit/patch.h"
#include "archive/edit/patchreverse.h"
#include "archive/format/obfuscation.h"
#include "archive/format/stringkinds.h"
#include "common/archivebytes.h"
#include "common/archivetesting.h"
#include "common/sectionedbytes.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

// For any archive A and any B made from A by pair edits, applying the patch that diff makes of A
// and B to A gives B byte for byte, and applying it again to B changes nothing. The edits are
// made here on a model of the text of their own, with the placement rules a modder relies on:
// a changed value keeps its place and line ending, a removed pair goes with its ending, an added
// pair follows the pair line before it (or stands before the first one, or after the section's
// header when it has none) and ends as the entry's first line does, a new section is appended
// after a blank line, and an added entry is written as the first entry of its extension.

namespace {

enum class Encoding { Windows1252, Utf8, Utf16 };
enum class Role { Other, Section, Pair };

struct Line
{
    QString text;
    QString ending;
    Role role = Role::Other;
};

struct FlatText
{
    Encoding encoding = Encoding::Windows1252;
    QList<Line> lines;

    QString usualEnding() const
    {
        for (const Line &line : lines) {
            if (!line.ending.isEmpty())
                return line.ending;
        }
        return QStringLiteral("\r\n");
    }
};

QByteArray encoded(const QString &text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Windows1252: {
        QByteArray bytes;
        for (QChar c : text)
            bytes += c == QChar(0x20ac) ? '\x80' : char(c.unicode());
        return bytes;
    }
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16:
        break;
    }
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray flatBytes(const FlatText &text)
{
    QByteArray bytes = text.encoding == Encoding::Utf8 ? QByteArray("\xEF\xBB\xBF")
                     : text.encoding == Encoding::Utf16 ? QByteArray("\xFF\xFE") : QByteArray();
    for (const Line &line : text.lines)
        bytes += encoded(line.text + line.ending, text.encoding);
    return bytes;
}

// Text of every encoding's own characters, so that values exercise each.
QString word(QRandomGenerator &random, Encoding encoding, int unique)
{
    static const QStringList plain = {QStringLiteral("true"), QStringLiteral("16"), QStringLiteral("UTGame.UTBot"),
                                      QStringLiteral("..\\Content\\Maps"), QStringLiteral("0.5")};
    QString text = plain.at(random.bounded(int(plain.size())));
    switch (encoding) {
    case Encoding::Windows1252:
        text += QStringLiteral(" M\u00F6chten \u20AC\u00AE");
        break;
    case Encoding::Utf8:
    case Encoding::Utf16:
        text += QStringLiteral(" \u041F\u0440\u0438 \u65E5\u672C");
        break;
    }
    return text + QString::number(unique);
}

QString key(QRandomGenerator &random)
{
    static const QStringList prefixes = {QString(), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("."),
                                         QStringLiteral("!")};
    static const QStringList names = {QStringLiteral("MaxPlayers"), QStringLiteral("Paths"), QStringLiteral("Name0  "),
                                      QStringLiteral("bAdminCanPause"), QStringLiteral("ExtraTags")};
    return prefixes.at(random.bounded(int(prefixes.size()))) + names.at(random.bounded(int(names.size())));
}

struct Generator
{
    QRandomGenerator random;
    int unique = 0;

    Line pair(Encoding encoding, const QString &ending)
    {
        return {key(random) + u'=' + word(random, encoding, unique++), ending, Role::Pair};
    }

    FlatText flatText()
    {
        FlatText text;
        text.encoding = Encoding(random.bounded(3));
        const QString ending = random.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral("\n");
        if (random.bounded(3) == 0)
            text.lines.append({QStringLiteral("; made by hand"), ending, Role::Other});
        const int sections = 1 + random.bounded(4);
        QStringList names;
        for (int s = 0; s < sections; ++s) {
            // A section that occurs twice, with other lines in each.
            const QString name = !names.isEmpty() && random.bounded(4) == 0
                ? names.first()
                : QStringLiteral("Engine.Section%1").arg(s);
            names.append(name);
            if (s > 0)
                text.lines.append({QString(), ending, Role::Other});
            text.lines.append({u'[' + name + u']', ending, Role::Section});
            const int pairs = random.bounded(7);
            for (int p = 0; p < pairs; ++p) {
                if (random.bounded(6) == 0)
                    text.lines.append({QStringLiteral(";comment between pairs"), ending, Role::Other});
                if (p > 0 && random.bounded(5) == 0) {
                    text.lines.append(text.lines.last());
                    continue;
                }
                Line line = pair(text.encoding, ending);
                if (random.bounded(10) == 0)
                    line.text += QStringLiteral("\rlone CR");
                text.lines.append(line);
            }
        }
        if (random.bounded(3) == 0)
            text.lines.last().ending.clear();
        return text;
    }

    // The lines of the section occurrences: each a header index and its pair lines.
    static QList<QList<qsizetype>> occurrences(const FlatText &text)
    {
        QList<QList<qsizetype>> result;
        for (qsizetype i = 0; i < text.lines.size(); ++i) {
            if (text.lines.at(i).role == Role::Section)
                result.append(QList<qsizetype>{i});
            else if (text.lines.at(i).role == Role::Pair && !result.isEmpty())
                result.last().append(i);
        }
        return result;
    }

    void insertLine(FlatText *text, qsizetype at, Line line)
    {
        line.ending = text->usualEnding();
        if (at > 0 && text->lines.at(at - 1).ending.isEmpty())
            text->lines[at - 1].ending = text->usualEnding();
        text->lines.insert(at, line);
    }

    // One edit of pairs; false when the text offers nothing to edit.
    bool editPairs(FlatText *text)
    {
        const QList<QList<qsizetype>> spans = occurrences(*text);
        QList<qsizetype> pairs;
        for (const QList<qsizetype> &span : spans)
            pairs += span.mid(1);
        switch (random.bounded(4)) {
        case 0: {
            if (pairs.isEmpty())
                return false;
            Line &line = text->lines[pairs.at(random.bounded(int(pairs.size())))];
            line.text = line.text.left(line.text.indexOf(u'=') + 1) + word(random, text->encoding, unique++);
            return true;
        }
        case 1:
            if (pairs.isEmpty())
                return false;
            text->lines.removeAt(pairs.at(random.bounded(int(pairs.size()))));
            return true;
        case 2: {
            if (spans.isEmpty())
                return false;
            const qsizetype chosen = random.bounded(int(spans.size()));
            const QList<qsizetype> &span = spans.at(chosen);
            // Lines added to an empty section go to its last occurrence.
            for (qsizetype later = chosen + 1; span.size() == 1 && later < spans.size(); ++later) {
                if (text->lines.at(spans.at(later).first()).text == text->lines.at(span.first()).text)
                    return false;
            }
            const qsizetype index = random.bounded(int(span.size()));
            // After the pair before it; the first one before the section's first pair.
            const qsizetype at = index > 0 ? span.at(index) + 1 : span.size() > 1 ? span.at(1) : span.at(0) + 1;
            insertLine(text, at, pair(text->encoding, QString()));
            return true;
        }
        default: {
            const QString ending = text->usualEnding();
            if (!text->lines.isEmpty() && text->lines.last().ending.isEmpty())
                text->lines.last().ending = ending;
            if (!text->lines.isEmpty() && !text->lines.last().text.trimmed().isEmpty())
                text->lines.append({QString(), ending, Role::Other});
            text->lines.append({QStringLiteral("[Mod.Appended%1]").arg(unique++), ending, Role::Section});
            for (int p = random.bounded(3); p > 0; --p)
                text->lines.append(pair(text->encoding, ending));
            return true;
        }
        }
    }
};

// Whole section occurrences, inserted between others or removed.
struct SectionEdits
{
    Generator &generator;

    // A section occurrence shaped as its neighbours: section line, pairs, one blank line, put
    // before an occurrence other than the first, under a name of its own or (now and then) the
    // name of another occurrence.
    bool insert(FlatText *text)
    {
        QRandomGenerator &random = generator.random;
        const QList<QList<qsizetype>> spans = Generator::occurrences(*text);
        if (spans.size() < 2)
            return false;
        const qsizetype before = 1 + random.bounded(int(spans.size()) - 1);
        const QString ending = text->usualEnding();
        const QString name = random.bounded(5) == 0 ? text->lines.at(spans.at(random.bounded(int(spans.size()))).first()).text
                                                    : QStringLiteral("[Mod.Inserted%1]").arg(generator.unique++);
        QList<Line> lines{{name, ending, Role::Section}};
        for (int p = random.bounded(4); p > 0; --p)
            lines.append(generator.pair(text->encoding, ending));
        lines.append({QString(), ending, Role::Other});
        qsizetype at = spans.at(before).first();
        for (const Line &line : std::as_const(lines))
            text->lines.insert(at++, line);
        return true;
    }

    // An occurrence with every line up to the next section line; not the last one left (a text
    // left with no line has no line ending of its own for what is added later).
    bool remove(FlatText *text)
    {
        const QList<QList<qsizetype>> spans = Generator::occurrences(*text);
        if (spans.size() < 2)
            return false;
        const qsizetype chosen = generator.random.bounded(int(spans.size()));
        const qsizetype from = spans.at(chosen).first();
        const qsizetype to = chosen + 1 < spans.size() ? spans.at(chosen + 1).first() : text->lines.size();
        text->lines.remove(from, to - from);
        return true;
    }
};

struct FlatArchive
{
    QList<QByteArray> names;
    QList<FlatText> texts;
};

QString extensionOf(const QByteArray &name)
{
    return QString::fromLatin1(name.mid(name.lastIndexOf('.') + 1)).toLower();
}

FlatText addedEntry(Generator &generator, const FlatArchive &archive, const QByteArray &name)
{
    FlatText text;
    QString ending = QStringLiteral("\r\n");
    for (qsizetype i = 0; i < archive.names.size(); ++i) {
        if (extensionOf(archive.names.at(i)) == extensionOf(name)) {
            text.encoding = archive.texts.at(i).encoding;
            ending = archive.texts.at(i).usualEnding();
            break;
        }
    }
    for (int s = 0; s < 1 + generator.random.bounded(3); ++s) {
        if (s > 0)
            text.lines.append({QString(), ending, Role::Other});
        text.lines.append({QStringLiteral("[MyMod.Settings%1]").arg(s), ending, Role::Section});
        for (int p = generator.random.bounded(3); p > 0; --p)
            text.lines.append(generator.pair(text.encoding, ending));
    }
    return text;
}

QByteArray flatArchiveBytes(const FlatArchive &archive, ArchiveBytes::Order order, bool obfuscated)
{
    QList<FlatFormat::FlatEntry> entries;
    for (qsizetype i = 0; i < archive.names.size(); ++i)
        entries.append({QString::fromLatin1(archive.names.at(i)), flatBytes(archive.texts.at(i))});
    if (obfuscated)
        Obfuscation::apply(&entries);
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const FlatFormat::FlatEntry &entry : entries)
        pairs.append({entry.name.toLatin1(), entry.content});
    return ArchiveBytes::archive(pairs, order);
}

// The heart of the property: diff, parse the patch back, apply it to A, and to B again. With
// unplaceable allowed, a change that diff says it cannot place exactly lets the result differ.
// What diff calls the same: a and b hold the same entries with the same pairs in the same
// section occurrences, in order.
bool diffSaysSame(const QByteArray &a, const QByteArray &b)
{
    CoalescedFile oldArchive, newArchive;
    if (!oldArchive.loadFromData(a) || !newArchive.loadFromData(b))
        return false;
    ArchiveDiff diff;
    return !diffArchives(oldArchive, newArchive, TextDiff::Options(), &diff) && diff.same;
}

// True when applying the patch that diff makes of a and b to a gives b byte for byte.
bool rebuildsExactly(const QByteArray &a, const QByteArray &b)
{
    CoalescedFile oldArchive, newArchive, target;
    if (!oldArchive.loadFromData(a) || !newArchive.loadFromData(b) || !target.loadFromData(a))
        return false;
    ArchiveDiff diff;
    if (diffArchives(oldArchive, newArchive, TextDiff::Options(), &diff))
        return false;
    ArchiveEditor editor(&target);
    bool alreadyApplied = false;
    return editor.applyPatch(diff.patch, &alreadyApplied) && editor.commit() && ArchiveTesting::bytesOf(target) == b;
}

// True when a hunk of patch that adds only fills a section that a holds once, empty: its reverse
// cannot tell it from a section that the hunk appended.
bool fillsLoneEmptySection(const QByteArray &a, const Patch &patch)
{
    CoalescedFile archive;
    if (!archive.loadFromData(a))
        return false;
    ArchiveEditor editor(&archive);
    for (const PatchEntry &part : patch.entries) {
        for (int i = 0; part.action == PatchEntry::Action::Change && i < editor.entryCount(); ++i) {
            EntryText text;
            if (editor.entryName(i).compare(part.name, Qt::CaseInsensitive) != 0 || !editor.text(i, &text))
                continue;
            for (const PatchHunk &hunk : part.hunks) {
                const QList<TextEdit::SectionSpan> spans = TextEdit::occurrences(text, hunk.section);
                if (hunk.addsOnly() && spans.size() == 1 && spans.first().pairs.isEmpty())
                    return true;
            }
            break;
        }
    }
    return false;
}

void checkRoundTrip(const QByteArray &a, const QByteArray &b, bool unplaceable = false)
{
    CoalescedFile oldArchive, newArchive;
    QVERIFY(oldArchive.loadFromData(a));
    QVERIFY(newArchive.loadFromData(b));
    ArchiveDiff diff;
    const Failure failure = diffArchives(oldArchive, newArchive, TextDiff::Options(), &diff);
    QVERIFY2(!failure, qPrintable(failure.message()));
    const QByteArray patchText = PatchText::render(diff.patch);
    // A change that cannot be placed exactly is said, and may leave more that differs.
    const bool placedExactly = diff.warnings.isEmpty();
    if (!placedExactly) {
        QVERIFY2(unplaceable && diff.warnings.join(u'\n').contains(QLatin1String("cannot be placed exactly")),
                 qPrintable(diff.warnings.join(u'\n') + u'\n' + QString::fromUtf8(patchText)));
    }
    Patch patch;
    const Failure parseFailure = PatchText::parse(patchText, &patch);
    QVERIFY2(!parseFailure, qPrintable(parseFailure.cause()));

    CoalescedFile target;
    QVERIFY(target.loadFromData(a));
    ArchiveEditor editor(&target);
    bool alreadyApplied = true;
    QVERIFY2(editor.applyPatch(patch, &alreadyApplied),
             qPrintable(QStringLiteral("line %1: %2\n").arg(editor.errorLine()).arg(editor.errorString())
                        + QString::fromUtf8(patchText)));
    QCOMPARE(alreadyApplied, a == b);
    QVERIFY(editor.commit());
    if (!placedExactly)
        return;
    const QByteArray applied = ArchiveTesting::bytesOf(target);
    if (applied != b)
        qWarning().noquote() << QString::fromUtf8(patchText);
    QCOMPARE(applied, b);
    QVERIFY(diffSaysSame(applied, b));
    QCOMPARE(diffSaysSame(a, b), a == b);

    CoalescedFile again;
    QVERIFY(again.loadFromData(b));
    ArchiveEditor againEditor(&again);
    QVERIFY2(againEditor.applyPatch(patch, &alreadyApplied), qPrintable(againEditor.errorString()));
    QVERIFY2(alreadyApplied, qPrintable(QString::fromUtf8(patchText)));

    // The reverse takes the patch out of B again, byte for byte, and finds A taken out already;
    // a patch that removes an entry cannot be reversed.
    Patch reversed;
    QList<int> unreversible;
    const bool removesEntries = std::any_of(patch.entries.cbegin(), patch.entries.cend(), [](const PatchEntry &part) {
        return part.action == PatchEntry::Action::Remove;
    });
    QCOMPARE(PatchReverse::reverse(patch, &reversed, &unreversible), !removesEntries);
    if (removesEntries)
        return;
    CoalescedFile modded;
    QVERIFY(modded.loadFromData(b));
    ArchiveEditor reverseEditor(&modded);
    QVERIFY2(reverseEditor.applyPatch(reversed, &alreadyApplied),
             qPrintable(QStringLiteral("line %1: %2\n").arg(reverseEditor.errorLine()).arg(reverseEditor.errorString())
                        + QString::fromUtf8(patchText)));
    QCOMPARE(alreadyApplied, a == b);
    QVERIFY(reverseEditor.commit());
    const QByteArray takenOut = ArchiveTesting::bytesOf(modded);
    // Byte for byte where the patch holds what A had there: where the patch from B to A carries
    // everything too. Elsewhere (a pair removed from among comments, or with a line ending of
    // its own; a section appended after a last line without one) the pairs come back.
    if (fillsLoneEmptySection(a, patch)) {
        // What the patch added to it looks like a section it appended, and goes with it.
    } else if (rebuildsExactly(b, a)) {
        if (takenOut != a)
            qWarning().noquote() << QString::fromUtf8(patchText);
        QCOMPARE(takenOut, a);
    } else {
        QVERIFY2(diffSaysSame(takenOut, a), qPrintable(QString::fromUtf8(patchText)));
    }
    CoalescedFile original;
    QVERIFY(original.loadFromData(a));
    ArchiveEditor originalEditor(&original);
    QVERIFY2(originalEditor.applyPatch(reversed, &alreadyApplied), qPrintable(originalEditor.errorString()));
    QVERIFY2(alreadyApplied, qPrintable(QString::fromUtf8(patchText)));
}

} // namespace

class TestPatchProperty : public QObject
{
    Q_OBJECT

private slots:
    void flatLayouts_data();
    void flatLayouts();
    void sectioned_data();
    void sectioned();
    void specialShapes_data();
    void specialShapes();
    void dlcVersions_data();
    void dlcVersions();
};

void TestPatchProperty::flatLayouts_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("obfuscated");
    QTest::addColumn<bool>("withSections");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 60; ++seed) {
        QTest::addRow("big-endian %u", seed) << int(ArchiveBytes::Order::Big) << false << false << seed;
        QTest::addRow("little-endian %u", seed) << int(ArchiveBytes::Order::Little) << false << false << seed;
        QTest::addRow("obfuscated %u", seed) << int(ArchiveBytes::Order::Little) << true << false << seed;
    }
    // Whole section occurrences inserted between others and removed, among the pair edits.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        QTest::addRow("sections, big-endian %u", seed) << int(ArchiveBytes::Order::Big) << false << true << seed;
        QTest::addRow("sections, little-endian %u", seed) << int(ArchiveBytes::Order::Little) << false << true << seed;
        QTest::addRow("sections, obfuscated %u", seed) << int(ArchiveBytes::Order::Little) << true << true << seed;
    }
}

void TestPatchProperty::flatLayouts()
{
    QFETCH(int, order);
    QFETCH(bool, obfuscated);
    QFETCH(bool, withSections);
    QFETCH(quint32, seed);
    Generator generator{QRandomGenerator(seed)};
    FlatArchive a;
    const char *const folders[] = {"Config\\Default", "Localization\\INT\\", "Localization\\JPN\\"};
    const char *const suffixes[] = {".ini", ".int", ".jpn"};
    const int count = 2 + generator.random.bounded(5);
    for (int i = 0; i < count; ++i) {
        const int kind = generator.random.bounded(3);
        a.names.append(QByteArray("..\\..\\UDKGame\\") + folders[kind] + "Entry" + QByteArray::number(i) + suffixes[kind]);
        a.texts.append(generator.flatText());
    }
    FlatArchive b = a;
    SectionEdits sections{generator};
    for (int edits = 1 + generator.random.bounded(6); edits > 0; --edits) {
        const int entry = generator.random.bounded(int(b.texts.size()));
        switch (withSections ? generator.random.bounded(4) : 0) {
        case 1:
            sections.insert(&b.texts[entry]);
            break;
        case 2:
            sections.remove(&b.texts[entry]);
            break;
        default:
            generator.editPairs(&b.texts[entry]);
            break;
        }
    }
    if (b.names.size() > 1 && generator.random.bounded(4) == 0) {
        const int removed = generator.random.bounded(int(b.names.size()));
        b.names.removeAt(removed);
        b.texts.removeAt(removed);
    }
    for (int added = generator.random.bounded(3); added > 0; --added) {
        const QByteArray name = "..\\..\\UDKGame\\Config\\MyMod" + QByteArray::number(generator.unique++)
                              + (generator.random.bounded(2) ? ".ini" : ".int");
        const FlatText text = addedEntry(generator, b, name);
        b.names.append(name);
        b.texts.append(text);
    }
    const auto byteOrder = ArchiveBytes::Order(order);
    checkRoundTrip(flatArchiveBytes(a, byteOrder, obfuscated), flatArchiveBytes(b, byteOrder, obfuscated));
}

void TestPatchProperty::sectioned_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("hazards");
    QTest::addColumn<bool>("withSections");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 30; ++seed) {
        QTest::addRow("big-endian %u", seed) << int(ArchiveBytes::Order::Big) << false << false << seed;
        QTest::addRow("little-endian %u", seed) << int(ArchiveBytes::Order::Little) << false << false << seed;
        QTest::addRow("hazards %u", seed) << int(ArchiveBytes::Order::Big) << true << false << seed;
        QTest::addRow("sections, big-endian %u", seed) << int(ArchiveBytes::Order::Big) << false << true << seed;
        QTest::addRow("sections, little-endian %u", seed) << int(ArchiveBytes::Order::Little) << false << true << seed;
    }
}

void TestPatchProperty::sectioned()
{
    QFETCH(int, order);
    QFETCH(bool, hazards);
    QFETCH(bool, withSections);
    QFETCH(quint32, seed);
    SectionedBytes::Shape shape;
    shape.fileCount = 6;
    shape.sectionCount = 40;
    shape.pairCount = 300;
    shape.seed = seed;
    QList<SectionedFile> a = hazards ? SectionedBytes::hazardFiles() : SectionedBytes::gameFiles(shape);
    // A patch names entries by name: files of one name get names of their own.
    for (qsizetype i = 0; i < a.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (a.at(j).name.text.compare(a.at(i).name.text, Qt::CaseInsensitive) == 0)
                a[i].name.text += QString::number(i);
        }
    }
    const StringKinds kinds = SectionedFormat::collectKinds(a);
    auto usual = [&kinds](const QString &text) {
        return SectionedString{text, SectionedFormat::usualKindFor(kinds, text)};
    };
    QRandomGenerator random(seed);
    QList<SectionedFile> b = a;
    int unique = 0;
    for (int edits = 1 + random.bounded(8); edits > 0; --edits) {
        SectionedFile &file = b[random.bounded(int(b.size()))];
        if (file.sections.isEmpty())
            continue;
        SectionedSection &section = file.sections[random.bounded(int(file.sections.size()))];
        const QString value = QStringLiteral("mod \u65E5 line\nbreak \\n %1").arg(unique++);
        if (withSections && random.bounded(2) == 0) {
            // A whole section inserted between others, or one removed.
            if (random.bounded(2) == 0 && file.sections.size() > 1) {
                SectionedSection inserted;
                inserted.name = usual(QStringLiteral("Mod.Inserted%1").arg(unique++));
                for (int p = random.bounded(4); p > 0; --p)
                    inserted.pairs.append(SectionedPair{usual(QStringLiteral("Key%1").arg(p)), usual(value)});
                file.sections.insert(1 + random.bounded(int(file.sections.size()) - 1), inserted);
            } else {
                file.sections.removeAt(random.bounded(int(file.sections.size())));
            }
            continue;
        }
        switch (random.bounded(4)) {
        case 0:
            if (!section.pairs.isEmpty()) {
                SectionedString &old = section.pairs[random.bounded(int(section.pairs.size()))].value;
                old = SectionedFormat::canHold(old.kind, value) ? SectionedString{value, old.kind} : usual(value);
            }
            break;
        case 1:
            if (!section.pairs.isEmpty())
                section.pairs.removeAt(random.bounded(int(section.pairs.size())));
            break;
        case 2:
            section.pairs.insert(random.bounded(int(section.pairs.size()) + 1),
                                 SectionedPair{usual(QStringLiteral("+Added%1").arg(unique++)), usual(value)});
            break;
        default: {
            SectionedSection appended;
            appended.name = usual(QStringLiteral("Mod.Appended%1").arg(unique++));
            appended.pairs.append(SectionedPair{usual(QStringLiteral("Key")), usual(value)});
            file.sections.append(appended);
            break;
        }
        }
    }
    if (random.bounded(3) == 0)
        b.removeAt(random.bounded(int(b.size())));
    if (random.bounded(2) == 0) {
        SectionedFile added;
        added.name = usual(QStringLiteral("..\\..\\DevilGame\\Config\\MyMod%1.ini").arg(seed));
        SectionedSection section;
        section.name = usual(QStringLiteral("MyMod.Settings"));
        section.pairs.append(SectionedPair{usual(QStringLiteral("Enabled")), usual(QStringLiteral("true"))});
        added.sections.append(section);
        b.append(added);
    }
    const auto byteOrder = ArchiveBytes::Order(order);
    // The hazards hold a section twice with the same lines, where a change cannot be placed.
    checkRoundTrip(SectionedBytes::archive(a, byteOrder), SectionedBytes::archive(b, byteOrder), hazards);
}

void TestPatchProperty::specialShapes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("repeated identical lines, one more")
        << QByteArray("[S]\r\nA=1\r\nA=1\r\n") << QByteArray("[S]\r\nA=1\r\nA=1\r\nA=1\r\n");
    QTest::newRow("repeated identical lines, one fewer")
        << QByteArray("[S]\nA=1\nA=1\nA=1\n") << QByteArray("[S]\nA=1\nA=1\n");
    QTest::newRow("one of identical lines changed")
        << QByteArray("[S]\nA=1\nA=1\nA=1\nA=1\n") << QByteArray("[S]\nA=1\nA=1\nA=2\nA=1\n");
    QTest::newRow("section twice, change in the second")
        << QByteArray("[S]\nA=1\nB=1\n\n[T]\nX=1\n\n[S]\nA=1\nB=2\n")
        << QByteArray("[S]\nA=1\nB=1\n\n[T]\nX=1\n\n[S]\nA=1\nB=3\n");
    QTest::newRow("section twice, insert in the second")
        << QByteArray("[S]\nA=1\nB=1\n[S]\nA=1\nC=1\n") << QByteArray("[S]\nA=1\nB=1\n[S]\nA=1\nNew=1\nC=1\n");
    QTest::newRow("UE3 prefixes and trailing spaces")
        << QByteArray("[S]\n+Paths=a\n-Paths=b\n.Paths=c\n!Paths=\nName0  =x\n")
        << QByteArray("[S]\n+Paths=a\n.Paths=c\n!Paths=\nName0  =y\n++ExtraTags=Fast\n");
    QTest::newRow("last line without an ending, value changed")
        << QByteArray("[S]\r\nA=1\r\nB=2") << QByteArray("[S]\r\nA=1\r\nB=3");
    QTest::newRow("last line without an ending, pair added after it")
        << QByteArray("[S]\r\nA=1") << QByteArray("[S]\r\nA=1\r\nB=2\r\n");
    QTest::newRow("last line without an ending, section appended")
        << QByteArray("[S]\nA=1") << QByteArray("[S]\nA=1\n\n[T]\nB=2\n");
    QTest::newRow("lone CR inside a line")
        << QByteArray("[S]\r\nA=1\rtwo\r\nB=2\r\n") << QByteArray("[S]\r\nA=1\rthree\r\nB=2\r\n");
    QTest::newRow("comments between pairs")
        << QByteArray("[S]\n; one\nA=1\n; two\nB=2\n;three\nC=3\n")
        << QByteArray("[S]\n; one\nA=1\nNew=0\n; two\n;three\nC=4\n");
    QTest::newRow("Windows-1252")
        << QByteArray("[Messages]\nQuit=M\xF6" "chten\n") << QByteArray("[Messages]\nQuit=Ind\xE9pendant \x80\xAE\n");
    QTest::newRow("UTF-16LE")
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\x1F\x04\r\0\n\0", 22)
        << QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0A\0=\0\xE5\x65\r\0\n\0B\0=\0\x31\0\r\0\n\0", 32);
    QTest::newRow("empty section filled") << QByteArray("[S]\n[T]\nA=1\n") << QByteArray("[S]\nX=1\n[T]\nA=1\n");
    QTest::newRow("all pairs replaced") << QByteArray("[S]\nA=1\nB=2\n") << QByteArray("[S]\nC=3\n");
    QTest::newRow("empty entry gets a section") << QByteArray("") << QByteArray("[S]\r\nA=1\r\n");
}

void TestPatchProperty::specialShapes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const QByteArray other = "[Other]\nKey=Value\n";
    checkRoundTrip(ArchiveBytes::archive({{"..\\..\\Game\\Config\\A.ini", before}, {"..\\..\\Game\\Config\\B.ini", other}}),
                   ArchiveBytes::archive({{"..\\..\\Game\\Config\\A.ini", after}, {"..\\..\\Game\\Config\\B.ini", other}}));
}

namespace {

// The versions of a DLC's obfuscated PC archive, shaped as a real update is: the next version
// inserts map sections before the last three sections of TransLevels.ini (the section before
// them loses one of its two trailing blank lines), changes values and removes a section; a
// third adds Bindings= lines after a comment block of PC-TransInput.ini.
QByteArray dlcArchive(int version)
{
    auto map = [](const QByteArray &name, const QByteArray &next, bool cinematic) {
        QByteArray text = "[Map." + name + "]\r\nMapName=" + name + "\r\nNextMap=" + next + "\r\n";
        if (cinematic)
            text += "bHasCinematic=true\r\n";
        return text + "\r\n";
    };
    QByteArray levels = "; Levels of the campaign\r\n[TransLevels.Campaign]\r\nFirstMap=Intro\r\nMapCount=6\r\n\r\n";
    const QList<QByteArray> maps{"Intro", "Dock", "Cellar", "Tower", "Bridge", "Finale"};
    for (qsizetype m = 0; m < maps.size(); ++m) {
        if (version > 1 && maps.at(m) == "Cellar")
            continue;
        const QByteArray next = m + 1 < maps.size() ? maps.at(m + 1) : QByteArray("Credits");
        QByteArray text = map(maps.at(m), version > 1 && maps.at(m) == "Dock" ? "Tower" : next, m % 2 == 0);
        if (maps.at(m) == "Finale" && version == 1)
            text += "\r\n";
        levels += text;
    }
    if (version > 1) {
        for (int d = 1; d <= 9; ++d)
            levels += map("DLC" + QByteArray::number(d), "DLC" + QByteArray::number(d + 1), d == 1);
        levels.replace("MapCount=6", "MapCount=14");
    }
    levels += "[TransLevels.Credits]\r\nMovie=Credits.bik\r\n\r\n[TransLevels.Epilogue]\r\n\r\n"
              "[TransLevels.Menu]\r\nMenuMap=MainMenu\r\nbShowLogo=true\r\n";
    QByteArray input = "[Engine.PlayerInput]\r\nBindings=(Name=\"W\",Command=\"MoveForward\")\r\n"
                       "Bindings=(Name=\"S\",Command=\"MoveBackward\")\r\n"
                       "; ---- Gamepad ----\r\n; The bindings below are the controller's\r\n";
    if (version == 3) {
        for (int b = 0; b < 25; ++b)
            input += "Bindings=(Name=\"XboxTypeS_Button" + QByteArray::number(b) + "\",Command=\"GBA_" + QByteArray::number(b) + "\")\r\n";
    }
    input += "\r\n[Engine.DebugInput]\r\nbEnabled=false\r\n";
    QList<FlatFormat::FlatEntry> entries{
        {QStringLiteral("..\\..\\DLCGame\\Config\\PC\\Cooked\\PC-TransLevels.ini"), levels},
        {QStringLiteral("..\\..\\DLCGame\\Config\\PC\\Cooked\\PC-TransInput.ini"), input},
        {QStringLiteral("..\\..\\DLCGame\\Localization\\INT\\DLC.int"), QByteArray("[DLC]\r\nTitle=The Lost Levels\r\n")},
    };
    Obfuscation::apply(&entries);
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const FlatFormat::FlatEntry &entry : std::as_const(entries))
        pairs.append({entry.name.toLatin1(), entry.content});
    return ArchiveBytes::archive(pairs, ArchiveBytes::Order::Little);
}

} // namespace

void TestPatchProperty::dlcVersions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    for (int from = 1; from <= 3; ++from) {
        for (int to = 1; to <= 3; ++to) {
            if (from != to)
                QTest::addRow("version %d to %d", from, to) << from << to;
        }
    }
}

void TestPatchProperty::dlcVersions()
{
    QFETCH(int, from);
    QFETCH(int, to);
    const QByteArray a = dlcArchive(from);
    const QByteArray b = dlcArchive(to);
    if (to != 3) {
        checkRoundTrip(a, b);
        return;
    }
    // Pairs added after a comment block follow the pair line before them, ahead of the
    // comments: the result holds the same pairs in the same sections, which diff calls the same.
    CoalescedFile oldArchive, newArchive;
    QVERIFY(oldArchive.loadFromData(a));
    QVERIFY(newArchive.loadFromData(b));
    ArchiveDiff diff;
    QVERIFY(!diffArchives(oldArchive, newArchive, TextDiff::Options(), &diff));
    QCOMPARE(diff.warnings, QStringList{QStringLiteral("..\\..\\DLCGame\\Config\\PC\\Cooked\\PC-TransInput.ini: comments or "
                                                       "blank lines differ (a patch does not carry them)")});
    CoalescedFile target;
    QVERIFY(target.loadFromData(a));
    ArchiveEditor editor(&target);
    bool alreadyApplied = true;
    QVERIFY2(editor.applyPatch(diff.patch, &alreadyApplied), qPrintable(editor.errorString()));
    QVERIFY(!alreadyApplied);
    QVERIFY(editor.commit());
    const QByteArray applied = ArchiveTesting::bytesOf(target);
    QVERIFY(applied != b);
    QVERIFY(diffSaysSame(applied, b));
}

QTEST_GUILESS_MAIN(TestPatchProperty)
#include "tst_patchproperty.moc"
