#include "archive/format/flatformat.h"
#include "archive/format/obfuscation.h"
#include "common/archivebytes.h"

#include <QTest>

using ArchiveBytes::Order;

namespace {

const QByteArray key = "as;dwepo2345098]qw]{}p2039458pseasdfzcvvp;aseiurwefsdcfszdcvn";

// The obfuscated bytes of a flat little-endian archive, built here: every name and content byte
// XORed with the running key, lengths and terminators as they are.
QByteArray obfuscatedArchive(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    // The position runs on across names, contents and entries and starts at zero once per archive.
    // The first name of pcEntries has 41 bytes, so its content starts at key index 41; that
    // content has 190 bytes, so the second name starts at 231 % 61 = 48.
    int position = 0;
    const auto xored = [&position](QByteArray bytes) {
        for (char &c : bytes)
            c = char(c ^ key[position++ % key.size()]);
        return bytes;
    };
    QList<QPair<QByteArray, QByteArray>> scrambled;
    for (const auto &entry : entries) {
        // The name must take its key bytes before the content does, or both would meet the wrong
        // part of the key.
        const QByteArray name = xored(entry.first);
        scrambled.append({name, xored(entry.second)});
    }
    return ArchiveBytes::archive(scrambled, Order::Little);
}

QList<FlatFormat::FlatEntry> flatEntries(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QList<FlatFormat::FlatEntry> result;
    for (const auto &entry : entries)
        result.append(FlatFormat::FlatEntry{QString::fromLatin1(entry.first), entry.second});
    return result;
}

QByteArray flatLittleEndian(const QList<FlatFormat::FlatEntry> &entries)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const FlatFormat::FlatEntry &entry : entries)
        pairs.append({entry.name.toLatin1(), entry.content});
    return ArchiveBytes::archive(pairs, Order::Little);
}

QList<QPair<QByteArray, QByteArray>> pcEntries()
{
    return {{"..\\BIOGame\\Config\\PC\\Cooked\\BIOEngine.ini", "[Engine.Engine]\r\nbSmoothFrameRate=True\r\n" + QByteArray(150, 'x')},
            {"..\\BIOGame\\Config\\PC\\Cooked\\Empty.ini", ""},
            {"..\\BIOGame\\Localization\\INT\\BIOGame.int", QByteArray("\xFF\xFE[\0S\0]\0\r\0\n\0\0\0\xE9\0", 16)},
            {"..\\BIOGame\\Config\\PC\\Cooked\\BIOInput.ini", "k=v"}};
}

} // namespace

class TestObfuscation : public QObject
{
    Q_OBJECT

private slots:
    void defaultKey();
    void knownAnswer();
    void involution_data();
    void involution();
};

void TestObfuscation::defaultKey()
{
    QCOMPARE(Obfuscation::defaultKey(), key);
    QCOMPARE(Obfuscation::defaultKey().size(), 61);
}

void TestObfuscation::knownAnswer()
{
    const QList<QPair<QByteArray, QByteArray>> plain = pcEntries();
    // The first name starts at byte 8, after the four-byte entry count and the four-byte length of
    // the name.
    const QByteArray expected = obfuscatedArchive(plain);
    // "..\" XOR "as;" is "O]g".
    QCOMPARE(expected.mid(8, 3), QByteArray("O]g"));

    QList<FlatFormat::FlatEntry> entries = flatEntries(plain);
    Obfuscation::apply(&entries);
    QCOMPARE(flatLittleEndian(entries), expected);

    // And back: the obfuscated file read as flat little-endian, names one character per byte.
    QList<QPair<QByteArray, QByteArray>> scrambled;
    for (const FlatFormat::FlatEntry &entry : entries)
        scrambled.append({entry.name.toLatin1(), entry.content});
    QList<FlatFormat::FlatEntry> read = flatEntries(scrambled);
    Obfuscation::apply(&read);
    QCOMPARE(flatLittleEndian(read), ArchiveBytes::archive(plain, Order::Little));
}

void TestObfuscation::involution_data()
{
    QTest::addColumn<QByteArray>("key");

    QTest::newRow("game key") << Obfuscation::defaultKey();
    QTest::newRow("one byte") << QByteArray("\xA5");
    QTest::newRow("key with NUL and high bytes") << QByteArray("\0\xFF\x80z", 4);
    QTest::newRow("empty key changes nothing") << QByteArray();
}

void TestObfuscation::involution()
{
    QFETCH(QByteArray, key);
    QList<QPair<QByteArray, QByteArray>> plain = pcEntries();
    plain.append({QByteArray(), QByteArray()});
    // The sizes are given so that the NUL stays in the name. A content of 500 bytes runs past the
    // end of the 61-byte key, which has to wrap around.
    plain.append({QByteArray("\x80\xFF\0", 3), QByteArray(500, '\xAA')});
    const QList<FlatFormat::FlatEntry> original = flatEntries(plain);
    QList<FlatFormat::FlatEntry> entries = original;
    Obfuscation::apply(&entries, key);
    bool changed = false;
    for (int i = 0; i < entries.size(); ++i)
        changed = changed || entries[i].name != original[i].name || entries[i].content != original[i].content;
    QCOMPARE(changed, !key.isEmpty() && key != QByteArray(key.size(), '\0'));
    for (const FlatFormat::FlatEntry &entry : entries) {
        // A name character stands for one byte, so a scrambled one above U+00FF could not be
        // stored.
        for (QChar c : entry.name)
            QVERIFY(c.unicode() <= 0xff);
    }
    // The second run starts the key from its beginning and meets the same lengths, so a byte gets
    // the same key byte twice: 2E with 61 gives 4F, and 4F with 61 gives 2E again.
    Obfuscation::apply(&entries, key);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].name, original[i].name);
        QCOMPARE(entries[i].content, original[i].content);
    }
}

QTEST_GUILESS_MAIN(TestObfuscation)
#include "tst_obfuscation.moc"
