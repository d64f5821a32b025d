/*
 * Answers for an entry's size, bytes and equality whichever way its content is held. A sectioned
 * file sits behind a shared pointer, so the structure and the text size, each found only when
 * needed, serve every copy of the content. Until sectionedFile() parses the stored bytes, sizes
 * and text are made from those bytes; afterwards they come from the structure.
 */
#include "archive/coalescedentry.h"

#include "archive/format/initext.h"
#include "archive/io/sourcefile.h"

#include <memory>
#include <utility>

EntryContent EntryContent::sectioned(SectionedFile file)
{
    EntryContent content;
    // read keeps its default of true and stored stays empty, so storedFile() gives nothing for
    // this content and nothing tries to parse it.
    auto held = std::make_shared<Sectioned>();
    held->file = std::move(file);
    content.m_sectioned = std::move(held);
    return content;
}

EntryContent EntryContent::storedSectioned(QByteArray stored, ByteOrder order, QByteArray buffer,
                                           std::shared_ptr<const SourceFile> mapped)
{
    EntryContent content;
    auto held = std::make_shared<Sectioned>();
    held->read = false;
    held->stored = std::move(stored);
    held->order = order;
    held->buffer = std::move(buffer);
    held->mapped = std::move(mapped);
    content.m_sectioned = std::move(held);
    return content;
}

const SectionedFile *EntryContent::sectionedFile() const
{
    if (!m_sectioned)
        return nullptr;
    // Parsed at most once: file and read are mutable, so this const method fills them in for every
    // copy that shares them. The stored bytes stay, and storedFile() still gives them.
    if (!m_sectioned->read) {
        // The bytes were found whole when the archive was read.
        SectionedFormat::readStoredFile(m_sectioned->stored, m_sectioned->order, &m_sectioned->file);
        m_sectioned->read = true;
    }
    return &m_sectioned->file;
}

QByteArray EntryContent::storedFile(ByteOrder order) const
{
    return m_sectioned && m_sectioned->order == order ? m_sectioned->stored : QByteArray();
}

qint64 EntryContent::size() const
{
    if (m_sectioned) {
        // -1 means not counted yet; 0 is a real size, that of an empty text.
        if (m_sectioned->textSize >= 0)
            return m_sectioned->textSize;
        // Counted on the stored bytes, where they are, without reading any string.
        m_sectioned->textSize = m_sectioned->read ? IniText::renderedSize(m_sectioned->file)
                                                  : IniText::renderedSize(m_sectioned->stored, m_sectioned->order);
        return m_sectioned->textSize;
    }
    return isInFile() || isInSource() ? m_fileSize : m_bytes.size();
}

qint64 EntryContent::knownSize() const
{
    return m_sectioned ? m_sectioned->textSize : size();
}

QByteArray EntryContent::bytes() const
{
    if (m_sectioned) {
        // A file not read yet is made into text on its stored bytes, and stays unread.
        QByteArray text = m_sectioned->read ? IniText::render(m_sectioned->file)
                                            : IniText::render(m_sectioned->stored, m_sectioned->order);
        // Kept so that a later size() or knownSize() needs no count.
        m_sectioned->textSize = text.size();
        return text;
    }
    return m_source ? m_source->bytes(m_sourceOffset, m_fileSize) : m_bytes;
}

void EntryContent::releaseLookedAt() const
{
    if (m_source)
        m_source->releaseMapped(m_sourceOffset, m_fileSize);
}

namespace {

// Compares texts in order and ignores the kinds: a narrow "a" equals a wide "a", while the same
// pairs in another order differ.
bool sameSectionedText(const SectionedFile &a, const SectionedFile &b)
{
    if (a.sections.size() != b.sections.size())
        return false;
    for (qsizetype s = 0; s < a.sections.size(); ++s) {
        const SectionedSection &one = a.sections.at(s);
        const SectionedSection &other = b.sections.at(s);
        if (one.name.text != other.name.text || one.pairs.size() != other.pairs.size())
            return false;
        for (qsizetype p = 0; p < one.pairs.size(); ++p) {
            if (one.pairs.at(p).key.text != other.pairs.at(p).key.text
                || one.pairs.at(p).value.text != other.pairs.at(p).value.text) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool EntryContent::sameBytes(const EntryContent &other) const
{
    if (m_sectioned && other.m_sectioned) {
        // Equal stored bytes prove equality only in one byte order, since the order decides how
        // their lengths read. Empty ones prove nothing: two contents from sectioned() both have
        // none, whatever their strings.
        if (m_sectioned == other.m_sectioned
            || (!m_sectioned->stored.isEmpty() && m_sectioned->order == other.m_sectioned->order
                && m_sectioned->stored == other.m_sectioned->stored)) {
            return true;
        }
        return sameSectionedText(*sectionedFile(), *other.sectionedFile());
    }
    // Sizes go first, so that contents of different sizes are told apart without making or reading
    // their bytes.
    return size() == other.size() && bytes() == other.bytes();
}
