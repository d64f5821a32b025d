#include "archive/format/obfuscation.h"

namespace Obfuscation {

QByteArray defaultKey()
{
    return QByteArray(gameKey, sizeof(gameKey) - 1);
}

void KeyStream::apply(char *data, qsizetype size)
{
    const qsizetype keySize = m_key.size();
    if (keySize == 0)
        return;
    const char *k = m_key.constData();
    for (qsizetype i = 0; i < size; ++i) {
        data[i] = char(data[i] ^ k[m_position]);
        if (++m_position == keySize)
            m_position = 0;
    }
}

void KeyStream::apply(QString *name)
{
    const qsizetype keySize = m_key.size();
    if (keySize == 0)
        return;
    const char *k = m_key.constData();
    // XORing the character's low byte in place is toLatin1, XOR, fromLatin1 for every Latin-1
    // name, without the two copies.
    for (QChar &c : *name) {
        c = QChar(char16_t(c.unicode() ^ uchar(k[m_position])));
        if (++m_position == keySize)
            m_position = 0;
    }
}

void apply(QList<FlatFormat::FlatEntry> *entries, const QByteArray &key)
{
    if (key.isEmpty())
        return;
    KeyStream stream(key);
    for (FlatFormat::FlatEntry &entry : *entries) {
        stream.apply(&entry.name);
        if (entry.content.isEmpty())
            continue;
        // A view of another's bytes becomes a copy of its own here.
        stream.apply(entry.content.data(), entry.content.size());
    }
}

} // namespace Obfuscation
