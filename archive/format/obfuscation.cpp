#include "archive/format/obfuscation.h"

namespace Obfuscation {

QByteArray defaultKey()
{
    return QByteArray(gameKey, sizeof(gameKey) - 1);
}

void apply(QList<CoalescedEntry> *entries, const QByteArray &key)
{
    const qsizetype keySize = key.size();
    if (keySize == 0)
        return;
    const char *k = key.constData();
    qsizetype position = 0;
    for (CoalescedEntry &entry : *entries) {
        // XORing the character's low byte in place is toLatin1, XOR, fromLatin1 for every
        // Latin-1 name, without the two copies.
        for (QChar &c : entry.name) {
            c = QChar(char16_t(c.unicode() ^ uchar(k[position])));
            if (++position == keySize)
                position = 0;
        }
        if (entry.content.size() == 0)
            continue;
        QByteArray bytes = entry.content.bytes();
        char *data = bytes.data();
        const qsizetype size = bytes.size();
        for (qsizetype i = 0; i < size; ++i) {
            data[i] = char(data[i] ^ k[position]);
            if (++position == keySize)
                position = 0;
        }
        entry.content = EntryContent(std::move(bytes));
    }
}

} // namespace Obfuscation
