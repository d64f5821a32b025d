// Any bytes as an entry's content and a text to find in it. find searches the bytes first and
// decodes only the lines that may matter; what it finds must be exactly what the entry's whole
// text holds: every pair under a section whose key (or value) holds the text, ASCII letters of
// either case alike. The input is a flags byte (1: a sectioned archive's entry, 2: keys only), a
// length byte, that many bytes of the text in UTF-8, then the content. A sectioned entry's
// content is its text as unpack writes it, as archives hold it.
#include "archive/edit/entrytext.h"
#include "archive/edit/pairsearch.h"
#include "archive/format/initext.h"

#include <cstdlib>

namespace {

QString foldAscii(QString text)
{
    for (QChar &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return text;
}

QStringList reference(const QByteArray &content, Layout layout, const PairSearch::Options &options)
{
    EntryText text;
    if (EntryText::fromContent(content, layout, &text))
        return {QStringLiteral("unreadable")};
    const QString wanted = foldAscii(options.text);
    QStringList found;
    QString section;
    bool inSection = false;
    for (const TextLine &line : text.lines()) {
        if (line.role == LineRole::Section) {
            inSection = true;
            section = EntryText::sectionName(line.text).toString();
        } else if (line.role == LineRole::Pair && inSection
                   && (foldAscii(text.pairKey(line.text).toString()).contains(wanted)
                       || (!options.keysOnly && foldAscii(text.pairValue(line.text).toString()).contains(wanted)))) {
            found.append(section + u'\n' + line.text);
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const size_t length = qMin<size_t>(data[1], size - 2);
    PairSearch::Options options;
    options.text = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(length));
    options.keysOnly = (flags & 2) != 0;
    if (options.text.isEmpty())
        return 0;
    QByteArray content(reinterpret_cast<const char *>(data + 2 + length), qsizetype(size - 2 - length));
    const Layout layout = (flags & 1) ? Layout::Sectioned : Layout::Flat;
    if (layout == Layout::Sectioned) {
        SectionedFile file;
        if (IniText::parse(content, &file.sections))
            return 0;
        content = IniText::render(file);
    }
    QList<PairSearch::Found> found;
    QStringList lines;
    if (!PairSearch(options).search(content, layout, &found))
        lines.append(QStringLiteral("unreadable"));
    for (const PairSearch::Found &pair : found)
        lines.append(pair.section + u'\n' + pair.line);
    if (lines != reference(content, layout, options))
        std::abort();
    return 0;
}
