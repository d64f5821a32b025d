#include "archive/edit/textedit.h"

#include "archive/format/initext.h"
#include "archive/format/stringkinds.h"

#include <QtEndian>

#include <limits>

namespace TextEdit {

namespace {

using SectionedFormat::StoredString;

// What one pass over a stored file finds for a set: where a pair of the key is, or where one
// would go.
struct StoredLook
{
    // Every section name makes a section line of the text and every pair a pair line, so that
    // the text's occurrences are the file's sections.
    bool plain = true;
    qint64 sectionCountField = 0;
    // The last section of the name: where its pair count is and where a pair after its last goes.
    qint64 pairCountField = -1;
    qint64 pairsEnd = -1;
    qsizetype found = 0;
    // The first pair of the key: where it is stored, its strings and its line.
    qint64 pairStart = 0;
    qint64 pairEnd = 0;
    SectionedString key;
    SectionedString value;
    QString line;
};

// Finds in one walk of a stored file, as a visitor of SectionedFormat::StoredWalk, what a set
// needs of it (see StoredLook).
class StoredLooker
{
public:
    StoredLooker(QStringView section, QStringView key, StoredLook *look) : m_section(section), m_key(key), m_look(look) {}

    void name(const StoredString &name, qsizetype) { m_look->sectionCountField = name.end(); }
    void section(const StoredString &name, qsizetype, qsizetype)
    {
        const QString line = IniText::sectionLine(SectionedFormat::storedText(name));
        const bool isSection = m_roles.roleOf(line) == LineRole::Section;
        m_look->plain = m_look->plain && isSection;
        m_inSection = isSection && sameIniName(EntryText::sectionName(line), m_section);
        if (m_inSection) {
            m_look->pairCountField = name.end();
            m_look->pairsEnd = name.end() + 4;
        }
    }
    void pair(const StoredString &key, const StoredString &value, qsizetype, qsizetype)
    {
        QString keyText = SectionedFormat::storedText(key);
        QString valueText = SectionedFormat::storedText(value);
        QString line = IniText::pairLine(keyText, valueText);
        m_look->plain = m_look->plain && m_roles.roleOf(line) == LineRole::Pair;
        if (!m_inSection)
            return;
        m_look->pairsEnd = value.end();
        if (!sameIniName(m_roles.pairKey(line), m_key) || m_look->found++ > 0)
            return;
        m_look->pairStart = key.field;
        m_look->pairEnd = value.end();
        m_look->key = SectionedString{std::move(keyText), SectionedFormat::storedKind(key)};
        m_look->value = SectionedString{std::move(valueText), SectionedFormat::storedKind(value)};
        m_look->line = std::move(line);
    }

private:
    // An empty sectioned text: how it tells a line's role, key and value.
    const EntryText m_roles = EntryText::fromSectioned(SectionedFile());
    QStringView m_section;
    QStringView m_key;
    StoredLook *m_look;
    bool m_inSection = false;
};

bool lookAt(const QByteArray &stored, ByteOrder order, QStringView section, QStringView key, StoredLook *look)
{
    StoredLooker looker(section, key, look);
    return SectionedFormat::walkStoredFile(stored, order, looker);
}

// The count field at field of bytes made one more; false when it cannot be.
bool countOneMore(QByteArray *bytes, qint64 field, ByteOrder order)
{
    char *at = bytes->data() + field;
    const qint32 count = order == ByteOrder::BigEndian ? qFromBigEndian<qint32>(at) : qFromLittleEndian<qint32>(at);
    if (count == std::numeric_limits<qint32>::max())
        return false;
    putInt32(count + 1, order, at);
    return true;
}

// stored with the bytes from start to end replaced by inserted.
QByteArray spliced(const QByteArray &stored, qint64 start, qint64 end, const QByteArray &inserted)
{
    QByteArray bytes;
    bytes.reserve(stored.size() - (end - start) + inserted.size());
    bytes.append(stored.constData(), start);
    bytes.append(inserted);
    bytes.append(stored.constData() + end, stored.size() - end);
    return bytes;
}

bool appendPair(const SectionedPair &pair, ByteOrder order, QByteArray *bytes)
{
    return SectionedFormat::appendString(pair.key, order, bytes) && SectionedFormat::appendString(pair.value, order, bytes);
}

// The pair the line key=value adds, as the text would be saved: its strings in the usual kinds.
bool addStored(const QByteArray &stored, ByteOrder order, const StringKinds &kinds, const StoredLook &look,
               const QString &section, const QString &line, QByteArray *changed)
{
    const EntryText roles = EntryText::fromSectioned(SectionedFile());
    auto usual = [&kinds](QString text) {
        const StringKind kind = SectionedFormat::usualKindFor(kinds, text);
        return SectionedString{std::move(text), kind};
    };
    const SectionedPair pair{usual(IniText::unescape(roles.pairKey(line))), usual(IniText::unescape(roles.pairValue(line)))};
    QByteArray inserted;
    if (look.pairCountField >= 0) {
        if (!appendPair(pair, order, &inserted))
            return true;
        QByteArray bytes = spliced(stored, look.pairsEnd, look.pairsEnd, inserted);
        if (countOneMore(&bytes, look.pairCountField, order))
            *changed = std::move(bytes);
        return true;
    }
    // A section that does not exist is appended after the others.
    const QString header = u'[' + section + u']';
    if (roles.roleOf(header) != LineRole::Section)
        return true;
    if (!SectionedFormat::appendString(usual(IniText::unescape(EntryText::sectionName(header))), order, &inserted))
        return true;
    appendInt32(&inserted, 1, order);
    if (!appendPair(pair, order, &inserted))
        return true;
    QByteArray bytes = spliced(stored, stored.size(), stored.size(), inserted);
    if (countOneMore(&bytes, look.sectionCountField, order))
        *changed = std::move(bytes);
    return true;
}

// The pair of the line key=value takes the place of the one look found, each string keeping its
// kind where that kind can hold the new text.
void replaceStored(const QByteArray &stored, ByteOrder order, const StringKinds &kinds, const StoredLook &look,
                   const QString &replacement, QByteArray *changed)
{
    const EntryText roles = EntryText::fromSectioned(SectionedFile());
    auto kept = [&kinds](const SectionedString &old, QString text) {
        const StringKind kind = SectionedFormat::canHold(old.kind, text) ? old.kind : SectionedFormat::usualKindFor(kinds, text);
        return SectionedString{std::move(text), kind};
    };
    const SectionedPair pair{kept(look.key, IniText::unescape(roles.pairKey(replacement))),
                             kept(look.value, IniText::unescape(roles.pairValue(replacement)))};
    QByteArray inserted;
    if (appendPair(pair, order, &inserted))
        *changed = spliced(stored, look.pairStart, look.pairEnd, inserted);
}

} // namespace

bool setStoredValue(const QByteArray &stored, ByteOrder order, const StringKinds &kinds, const QString &section,
                    const QString &key, const QString &value, QByteArray *changed, SetResult *result)
{
    *result = SetResult();
    changed->clear();
    StoredLook look;
    if (!lookAt(stored, order, section, key, &look) || !look.plain)
        return true;
    auto refuse = [result](SetRefusal refusal, const Failure &failure) {
        result->refusal = refusal;
        result->failure = failure;
        return false;
    };
    if (look.found > 1) {
        result->valueCount = look.found;
        return refuse(SetRefusal::SeveralValues, Failure());
    }
    if (value.contains(u'\n') || value.contains(u'\r'))
        return refuse(SetRefusal::CannotStore, Failure(QStringLiteral("a line break is written \\n in this entry")));
    const EntryText roles = EntryText::fromSectioned(SectionedFile());
    if (look.found == 0) {
        const QString line = key + u'=' + value;
        if (roles.pairKey(line) != key)
            return refuse(SetRefusal::CannotStore, Failure(QStringLiteral("an = in a key is written \\= in this entry")));
        if (const Failure cannotStore = roles.canStore(line))
            return refuse(SetRefusal::CannotStore, cannotStore);
        if (roles.roleOf(line) != LineRole::Pair)
            return refuse(SetRefusal::CannotStore, Failure(QStringLiteral("expected Key=Value")));
        result->outcome = SetOutcome::Added;
        return addStored(stored, order, kinds, look, section, line, changed);
    }
    const QString replacement = roles.pairKey(look.line).toString() + u'=' + value;
    if (const Failure cannotStore = roles.canStore(replacement))
        return refuse(SetRefusal::CannotStore, cannotStore);
    if (roles.roleOf(replacement) != LineRole::Pair)
        return true;
    result->previous = roles.pairValue(look.line).toString();
    result->outcome = SetOutcome::Replaced;
    replaceStored(stored, order, kinds, look, replacement, changed);
    return true;
}

} // namespace TextEdit
