#include "archive/edit/pairsearch.h"

#include "archive/coalescedfile.h"
#include "archive/edit/entrytext.h"
#include "archive/io/parallel.h"

#include <QThread>

#include <cstring>
#include <vector>

namespace {

constexpr uchar asciiLowerByte(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + ('a' - 'A')) : c;
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// True when text holds part, ASCII letters of either case alike (other characters exactly).
bool holdsIgnoringAsciiCase(QStringView text, QStringView part)
{
    const qsizetype last = text.size() - part.size();
    for (qsizetype start = 0; start <= last; ++start) {
        qsizetype k = 0;
        while (k < part.size() && asciiLower(text[start + k].unicode()) == asciiLower(part[k].unicode()))
            ++k;
        if (k == part.size())
            return true;
    }
    return false;
}

// The text in the bytes an entry of that encoding stores it as; false when it cannot.
bool encodedAs(const QString &text, TextEncoding encoding, QByteArray *bytes)
{
    const EntryText empty = EntryText::emptyFlat(encoding, LineEnding::Lf);
    if (empty.canStore(text))
        return false;
    *bytes = empty.storedBytes(empty.makeLine(text, LineEnding::None));
    return true;
}

} // namespace

PairSearch::Needle PairSearch::makeNeedle(QByteArray bytes, bool storable)
{
    Needle needle;
    needle.storable = storable && !bytes.isEmpty();
    for (char &c : bytes)
        c = char(asciiLowerByte(uchar(c)));
    needle.bytes = bytes;
    return needle;
}

PairSearch::PairSearch(Options options) : m_options(std::move(options))
{
    QByteArray bytes;
    const bool windows1252 = encodedAs(m_options.text, TextEncoding::Windows1252, &bytes);
    m_windows1252 = makeNeedle(bytes, windows1252);
    m_utf8 = makeNeedle(m_options.text.toUtf8(), true);
    const bool utf16 = encodedAs(m_options.text, TextEncoding::Utf16LittleEndian, &bytes);
    // The last high byte is left out, the zero of most texts searched for: the rest still lets
    // every match through.
    m_utf16 = makeNeedle(bytes.chopped(bytes.isEmpty() ? 0 : 1), utf16);
    m_utf8BytesDecide = !m_options.text.contains(QChar::ReplacementCharacter);
}

namespace {

// Where data holds needle (folded) with ASCII letters of either case alike, as offsets in data.
// The first byte is looked for in each of its cases with memchr, which the C library does many
// bytes at a time; only where one stands is the rest compared. A UTF-16LE needle may match at an
// odd offset or fold a byte of a wider unit: that only lets a line through to the exact test,
// never keeps one from it.
std::vector<qsizetype> foldedHits(QByteArrayView data, const QByteArray &needle)
{
    std::vector<qsizetype> hits;
    const qsizetype size = needle.size();
    if (data.size() < size)
        return hits;
    const uchar *bytes = reinterpret_cast<const uchar *>(data.data());
    const uchar *wanted = reinterpret_cast<const uchar *>(needle.constData());
    // Candidates start no later than here.
    const uchar *end = bytes + data.size() - size + 1;
    const uchar lower = wanted[0];
    const bool letter = lower >= 'a' && lower <= 'z';
    const uchar upper = letter ? uchar(lower - ('a' - 'A')) : lower;
    auto next = [end](const uchar *from, uchar byte) {
        return from < end ? static_cast<const uchar *>(std::memchr(from, byte, size_t(end - from))) : nullptr;
    };
    const uchar *atLower = next(bytes, lower);
    const uchar *atUpper = letter ? next(bytes, upper) : nullptr;
    while (atLower || atUpper) {
        const uchar *at = !atUpper || (atLower && atLower < atUpper) ? atLower : atUpper;
        qsizetype k = 1;
        while (k < size && asciiLowerByte(at[k]) == wanted[k])
            ++k;
        if (k == size)
            hits.push_back(at - bytes);
        if (at == atLower)
            atLower = next(at + 1, lower);
        else
            atUpper = next(at + 1, upper);
    }
    return hits;
}

} // namespace

bool PairSearch::searchText(const QByteArray &content, Layout layout, QList<Found> *found) const
{
    EntryText text;
    if (EntryText::fromContent(content, layout, &text))
        return false;
    bool inSection = false;
    bool wanted = false;
    QStringView section;
    for (const TextLine &line : text.lines()) {
        if (line.role == LineRole::Section) {
            inSection = true;
            section = EntryText::sectionName(line.text);
            wanted = !m_options.sectionGiven || sameIniName(section, m_options.section);
            continue;
        }
        if (line.role == LineRole::Pair && inSection && wanted && holds(text, line.text))
            found->append(Found{section.toString(), line.text});
    }
    return true;
}

bool PairSearch::holds(const EntryText &text, QStringView line) const
{
    return holdsIgnoringAsciiCase(text.pairKey(line), m_options.text)
        || (!m_options.keysOnly && holdsIgnoringAsciiCase(text.pairValue(line), m_options.text));
}

bool PairSearch::search(const QByteArray &content, Layout layout, QList<Found> *found) const
{
    found->clear();
    const QByteArrayView data(content);
    TextEncoding encoding = TextEncoding::Windows1252;
    const Needle *needle = &m_windows1252;
    qsizetype bodyStart = 0;
    if (data.startsWith("\xFF\xFE")) {
        encoding = TextEncoding::Utf16LittleEndian;
        needle = &m_utf16;
        bodyStart = 2;
    } else if (layout == Layout::Sectioned || (data.startsWith("\xEF\xBB\xBF") && !m_utf8BytesDecide)) {
        // A sectioned text is UTF-16LE as unpack writes it; any other form is read in full.
        return searchText(content, layout, found);
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        encoding = TextEncoding::Utf8;
        needle = &m_utf8;
        bodyStart = 3;
    }
    if (!needle->storable)
        return true;
    const bool wide = encoding == TextEncoding::Utf16LittleEndian;
    QByteArrayView body = data.sliced(bodyStart);
    // As EntryText reads it: a last byte of UTF-16LE text that makes no code unit is no line's.
    if (wide && body.size() % 2 != 0)
        body.chop(1);
    const std::vector<qsizetype> hits = foldedHits(body, needle->bytes);
    if (!hits.empty())
        searchLines(body, encoding, layout, hits, found);
    return true;
}

// Only the lines that can matter are decoded: those that may be section lines, and those where
// the bytes hold the text. The lines end as EntryText ends them.
void PairSearch::searchLines(QByteArrayView body, TextEncoding encoding, Layout layout, const std::vector<qsizetype> &hits,
                             QList<Found> *found) const
{
    const bool wide = encoding == TextEncoding::Utf16LittleEndian;
    const EntryText model = layout == Layout::Sectioned ? EntryText::fromSectioned(SectionedFile())
                                                         : EntryText::emptyFlat(encoding, LineEnding::Lf);
    const qsizetype unit = wide ? 2 : 1;
    const char *bytes = body.data();
    size_t nextHit = 0;
    bool inSection = false;
    bool wanted = false;
    QString section;
    auto takeLine = [&](qsizetype from, qsizetype to) {
        while (nextHit < hits.size() && hits[nextHit] < from)
            ++nextHit;
        const bool hit = nextHit < hits.size() && hits[nextHit] < to;
        const bool bracket = to > from && bytes[from] == '[' && (!wide || bytes[from + 1] == '\0');
        // UTF-8 decoding drops a byte-order mark that begins the line, which may hide a "[".
        const bool marked = encoding == TextEncoding::Utf8 && body.sliced(from, to - from).startsWith("\xEF\xBB\xBF");
        if (!hit && !bracket && !marked)
            return;
        const QString text = EntryText::decode(body.sliced(from, to - from), encoding);
        const LineRole role = model.roleOf(text);
        if (role == LineRole::Section) {
            inSection = true;
            section = EntryText::sectionName(text).toString();
            wanted = !m_options.sectionGiven || sameIniName(section, m_options.section);
        } else if (hit && role == LineRole::Pair && inSection && wanted && holds(model, text)) {
            found->append(Found{section, text});
        }
    };
    qsizetype lineStart = 0;
    qsizetype at = 0;
    while (at < body.size()) {
        const void *lineFeed = std::memchr(bytes + at, '\n', size_t(body.size() - at));
        if (!lineFeed)
            break;
        const qsizetype i = static_cast<const char *>(lineFeed) - bytes;
        at = i + 1;
        if (wide && (i % 2 != 0 || i + 1 >= body.size() || bytes[i + 1] != '\0'))
            continue;
        const qsizetype cr = i - unit;
        const bool crlf = cr >= lineStart && bytes[cr] == '\r' && (!wide || bytes[cr + 1] == '\0');
        takeLine(lineStart, crlf ? cr : i);
        lineStart = i + unit;
        at = lineStart;
    }
    if (lineStart < body.size())
        takeLine(lineStart, body.size());
}

Failure PairSearch::searchEntries(CoalescedFile &archive, int first, int count,
                                  const std::function<void(int index, const QList<Found> &found)> &report) const
{
    QStringList names;
    for (int index = 0; index < archive.entryCount(); ++index)
        names.append(archive.entryAt(index)->name);
    // Contents that lie in the archive are viewed where it is mapped: reading a large archive
    // whole costs most of its time in fresh memory, and the mapped pages are the file system's.
    const auto content = [&archive](int index, QByteArray *bytes) {
        return archive.entryBytes(index, bytes) ? Failure() : archive.failure();
    };
    // Threads cost more than they give below a few megabytes (the small archive of a real game).
    constexpr qint64 fewestBytesForThreads = 16 << 20;
    const int threads = archive.totalSize() < fewestBytesForThreads ? 1 : qBound(1, QThread::idealThreadCount(), 8);
    return searchContents(archive.layoutType(), names, first, count, content, false, threads, report);
}

Failure PairSearch::searchEntries(Layout layout, const QStringList &names, int first, int count, const Reader &read,
                                  const std::function<void(int index, const QList<Found> &found)> &report) const
{
    // Opening many small files is what a folder costs, and the kernel opens several at once; a
    // few hundred take longer to start threads for than to open.
    constexpr int fewestFilesForThreads = 400;
    const int threads = count < fewestFilesForThreads ? 1 : qBound(1, QThread::idealThreadCount(), 8);
    return searchContents(layout, names, first, count, read, true, threads, report);
}

Failure PairSearch::searchContents(Layout layout, const QStringList &names, int first, int count, const Reader &read,
                                   bool readOnThreads, int threads,
                                   const std::function<void(int index, const QList<Found> &found)> &report) const
{
    // Blocks of entries, each searched on a few threads and reported once done: the first lines
    // come early, and what waits to be reported stays small.
    constexpr int block = 2048;
    enum Outcome : char { Searched, CannotRead, Unreadable };
    std::vector<QByteArray> bytes;
    std::vector<QList<Found>> found;
    std::vector<Outcome> outcomes;
    std::vector<Failure> problems;
    for (int start = first; start < first + count; start += block) {
        const int size = qMin(block, first + count - start);
        bytes.assign(size_t(size), {});
        found.assign(size_t(size), {});
        outcomes.assign(size_t(size), Searched);
        problems.assign(size_t(size), {});
        auto take = [&](qsizetype k) {
            problems[size_t(k)] = read(start + int(k), &bytes[size_t(k)]);
            if (problems[size_t(k)])
                outcomes[size_t(k)] = CannotRead;
        };
        for (int k = 0; k < size && !readOnThreads; ++k)
            take(k);
        forEachInParallel(
            size, threads,
            [&](qsizetype k) {
                if (readOnThreads)
                    take(k);
                if (outcomes[size_t(k)] == Searched && !search(bytes[size_t(k)], layout, &found[size_t(k)]))
                    outcomes[size_t(k)] = Unreadable;
                bytes[size_t(k)] = QByteArray();
            },
            16);
        for (int k = 0; k < size; ++k) {
            if (outcomes[size_t(k)] == CannotRead)
                return problems[size_t(k)];
            if (outcomes[size_t(k)] == Unreadable)
                return Failure(QStringLiteral("Cannot read the text of %1").arg(names.at(start + k)));
            if (!found[size_t(k)].isEmpty())
                report(start + k, found[size_t(k)]);
        }
    }
    return Failure();
}
