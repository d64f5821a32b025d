#include "archive/edit/textdiff.h"

#include "archive/edit/textedit.h"
#include "archive/format/initext.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace TextDiff {

namespace {

struct Step
{
    enum Kind { Keep, Remove, Insert };
    Kind kind = Keep;
    qsizetype oldIndex = -1;
    qsizetype newIndex = -1;
};

// Beyond this many differences between two runs of lines, the shortest edit is not looked for
// (its search would take time and memory by the square of it): the run is replaced whole.
constexpr qsizetype maxEditCost = 1500;

// How many times a hunk's context is widened before its change is taken as one that cannot be
// placed exactly; context over neighbouring identical lines comes first and does not count.
constexpr int maxContextTries = 256;

// The forward search of the shortest edit of rows old items into columns new ones: the furthest
// reach of each diagonal after each number of differences, into *trace. The number of
// differences of the shortest edit, or -1 when it is more than maxEditCost.
template<typename Same>
qsizetype traceEdits(qsizetype rows, qsizetype columns, const Same &same, std::vector<std::vector<qint32>> *trace)
{
    qsizetype found = -1;
    if (rows <= 0 || columns <= 0)
        return found;
    const qsizetype limit = qMin(rows + columns, maxEditCost);
    const qsizetype offset = limit + 1;
    std::vector<qint32> v(2 * limit + 3, 0);
    for (qsizetype d = 0; d <= limit && found < 0; ++d) {
        for (qsizetype k = -d; k <= d; k += 2) {
            qsizetype x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                       : v[offset + k - 1] + 1;
            qsizetype y = x - k;
            while (x < rows && y < columns && same(x, y)) {
                ++x;
                ++y;
            }
            v[offset + k] = qint32(x);
            if (x >= rows && y >= columns) {
                found = d;
                break;
            }
        }
        trace->emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    return found;
}

// The steps of the shortest edit, walked back from the end through trace; indexes from prefix.
QList<Step> stepsOfTrace(const std::vector<std::vector<qint32>> &trace, qsizetype found, qsizetype rows, qsizetype columns,
                         qsizetype prefix)
{
    QList<Step> middle;
    qsizetype x = rows, y = columns;
    for (qsizetype d = found; d > 0; --d) {
        const std::vector<qint32> &previous = trace[d - 1];
        auto at = [&previous, d](qsizetype k) { return qsizetype(previous[k + (d - 1)]); };
        const qsizetype k = x - y;
        const qsizetype previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const qsizetype previousX = at(previousK);
        const qsizetype previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
            middle.append({Step::Keep, prefix + x, prefix + y});
        }
        if (x == previousX)
            middle.append({Step::Insert, -1, prefix + previousY});
        else
            middle.append({Step::Remove, prefix + previousX, -1});
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        middle.append({Step::Keep, prefix + x, prefix + y});
    }
    std::reverse(middle.begin(), middle.end());
    return middle;
}

// The shortest edit (Myers) from n old items to m new ones; common ends are taken off first,
// as most sections are unchanged or nearly so.
template<typename Equal>
QList<Step> editScript(qsizetype n, qsizetype m, const Equal &equal)
{
    QList<Step> steps;
    qsizetype prefix = 0;
    while (prefix < n && prefix < m && equal(prefix, prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && equal(n - 1 - suffix, m - 1 - suffix))
        ++suffix;
    for (qsizetype i = 0; i < prefix; ++i)
        steps.append({Step::Keep, i, i});
    const qsizetype rows = n - prefix - suffix;
    const qsizetype columns = m - prefix - suffix;
    auto same = [&](qsizetype x, qsizetype y) { return equal(prefix + x, prefix + y); };
    std::vector<std::vector<qint32>> trace;
    const qsizetype found = traceEdits(rows, columns, same, &trace);
    if (found >= 0) {
        steps += stepsOfTrace(trace, found, rows, columns, prefix);
    } else {
        // Replaced whole.
        for (qsizetype i = 0; i < rows; ++i)
            steps.append({Step::Remove, prefix + i, -1});
        for (qsizetype j = 0; j < columns; ++j)
            steps.append({Step::Insert, -1, prefix + j});
    }
    for (qsizetype i = suffix; i > 0; --i)
        steps.append({Step::Keep, n - i, m - i});
    return steps;
}

struct Occurrence
{
    qsizetype header = -1;
    QList<qsizetype> pairs;
};

// The pair lines before the first section, and every occurrence of a section in order.
struct Outline
{
    QList<qsizetype> preamble;
    QList<Occurrence> sections;
};

Outline outline(const EntryText &text)
{
    Outline result;
    for (qsizetype i = 0; i < text.lineCount(); ++i) {
        const LineRole role = text.line(i).role;
        if (role == LineRole::Section)
            result.sections.append(Occurrence{i, {}});
        else if (role == LineRole::Pair)
            (result.sections.isEmpty() ? result.preamble : result.sections.last().pairs).append(i);
    }
    return result;
}

// A pair line as compared: with ignoreLineBreaks, a sectioned value's CRLFs count as LFs.
QString comparable(const EntryText &text, const QString &line, const Options &options)
{
    if (!options.ignoreLineBreaks || !text.isSectioned() || !line.contains(u'\\'))
        return line;
    QString value = IniText::unescape(text.pairValue(line));
    value.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.pairKey(line).toString() + u'=' + value;
}

// The pairs whose value the hunks of pairs change: a "-" line right followed by the "+" line that
// takes its place (hunkOf() writes them so, of one key), and which of them differ only in line
// breaks.
void countChangedPairs(const EntryText &text, EntryDiff *result)
{
    Options lineBreaksIgnored;
    lineBreaksIgnored.ignoreLineBreaks = true;
    for (const PatchHunk &hunk : std::as_const(result->hunks)) {
        if (hunk.kind != PatchHunk::Kind::Pairs)
            continue;
        for (qsizetype i = 1; i < hunk.lines.size(); ++i) {
            const PatchLine &removed = hunk.lines.at(i - 1);
            const PatchLine &added = hunk.lines.at(i);
            if (removed.op != PatchLine::Op::Remove || added.op != PatchLine::Op::Add
                || text.pairKey(removed.text) != text.pairKey(added.text))
                continue;
            ++result->changedPairs;
            if (comparable(text, removed.text, lineBreaksIgnored) == comparable(text, added.text, lineBreaksIgnored))
                ++result->lineBreakOnlyPairs;
        }
    }
}

struct Item
{
    Step::Kind kind = Step::Keep;
    qsizetype oldLine = -1;
    qsizetype newLine = -1;
};

// Where a run of section occurrences stands: its first line and its end in the old text, and
// its first line in the new.
struct RunSpan
{
    qsizetype start = 0;
    qsizetype oldEnd = 0;
    qsizetype newStart = 0;
};

// Runs of changes, as [start, end) spans of items.
QList<QPair<qsizetype, qsizetype>> changeRuns(const QList<Item> &items)
{
    QList<QPair<qsizetype, qsizetype>> runs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).kind == Step::Keep)
            continue;
        qsizetype end = i;
        while (end < items.size() && items.at(end).kind != Step::Keep)
            ++end;
        runs.append({i, end});
        i = end;
    }
    return runs;
}

// The runs of changes one hunk carries, from the run at index r, and the kept lines around them
// it takes as context.
struct ContextGroup
{
    ContextGroup(const EntryText &old, const QList<Item> &items, const QList<QPair<qsizetype, qsizetype>> &runs, qsizetype r,
                 qsizetype previousEnd)
        : old(old), items(items), runs(runs), first(runs.at(r).first), last(r), groupEnd(runs.at(r).second),
          availableBefore(first - previousEnd)
    {
        before = qMin<qsizetype>(1, availableBefore);
        // Over neighbouring identical lines, so that the change is not found again next to them.
        while (before < availableBefore && sameKept(first - before - 1, first - before))
            ++before;
        startAfter();
        mergeMeeting();
    }

    bool sameKept(qsizetype a, qsizetype b) const
    {
        return old.line(items.at(a).oldLine).text == old.line(items.at(b).oldLine).text;
    }
    void startAfter()
    {
        const qsizetype nextStart = last + 1 < runs.size() ? runs.at(last + 1).first : items.size();
        availableAfter = nextStart - groupEnd;
        after = qMin<qsizetype>(1, availableAfter);
        while (after < availableAfter && sameKept(groupEnd + after - 1, groupEnd + after))
            ++after;
    }
    // Runs whose contexts meet share one hunk.
    void mergeMeeting()
    {
        while (last + 1 < runs.size() && availableAfter <= after + 1)
            takeNextRun();
    }
    void takeNextRun()
    {
        ++last;
        groupEnd = runs.at(last).second;
        startAfter();
    }

    const EntryText &old;
    const QList<Item> &items;
    const QList<QPair<qsizetype, qsizetype>> &runs;
    const qsizetype first;
    qsizetype last;
    qsizetype groupEnd;
    const qsizetype availableBefore;
    qsizetype before = 0;
    qsizetype availableAfter = 0;
    qsizetype after = 0;
};

class Differ
{
public:
    Differ(const EntryText &old, const EntryText &updated, const Options &options)
        : m_old(old), m_new(updated), m_state(old), m_options(options) {}

    EntryDiff run();

private:
    bool sameLine(const EntryText &a, qsizetype i, const EntryText &b, qsizetype j) const
    {
        const QString &x = a.line(i).text;
        const QString &y = b.line(j).text;
        return x == y || (m_options.ignoreLineBreaks && comparable(a, x, m_options) == comparable(b, y, m_options));
    }
    void diffSection(const Occurrence &old, const Occurrence &updated);
    QList<Item> pairItems(const Occurrence &old, const Occurrence &updated);
    PatchHunk placedHunk(ContextGroup &group, const QString &section, qsizetype emptyHeader);
    PatchHunk hunkOf(const QList<Item> &items, qsizetype from, qsizetype to, QList<qsizetype> *expected) const;
    void pairByKey(const QList<Item> &items, const QList<qsizetype> &removed, const QList<qsizetype> &added,
                   QList<qsizetype> *partner, QList<bool> *paired) const;
    bool placesExactly(const PatchHunk &hunk, const QList<qsizetype> &expected, qsizetype expectedHeader) const;
    void addHunk(const PatchHunk &hunk);
    // A run of section occurrences that the new text inserts or removes, carried as one hunk.
    struct Run
    {
        PatchHunk hunk;
        // The run's first step, and where its hunk stands among the entry's hunks.
        qsizetype firstStep = 0;
        qsizetype hunkIndex = -1;
        // The new text's section line of the occurrence after the run, or its end.
        qsizetype newEnd = 0;
    };
    void findRuns(const QList<Step> &steps, qsizetype appendedFrom, const Outline &old, const Outline &updated);
    QList<PatchLine> contextLines(const Occurrence &occurrence) const;
    Run runOf(const QList<Step> &steps, qsizetype s, qsizetype end, const Outline &old, const Outline &updated, RunSpan *span) const;
    bool takeOldLines(PatchHunk *hunk, const RunSpan &span) const;
    bool keepRun(const Run &run, const RunSpan &span, bool writable, const TextEdit::Outline &oldOutline, TextEdit::RunPlace *place);
    void fillRuns();
    QList<Step> sectionSteps(const Outline &old, const Outline &updated) const;
    qsizetype appendedStart(const QList<Step> &steps, const Outline &old, const Outline &updated) const;
    void warn(const QString &warning)
    {
        if (!m_result.warnings.contains(warning))
            m_result.warnings.append(warning);
    }

    const EntryText &m_old;
    const EntryText &m_new;
    // The old text with the hunks so far applied, as a patch applies them one by one.
    EntryText m_state;
    Options m_options;
    EntryDiff m_result;
    QList<Run> m_runs;
};

// Pairs of the same key, in order on both sides: each added line takes the first removed line
// of its key after the one the line before it took. *partner holds, for each removed line, the
// added line that takes its place, or -1; *paired, for each added line, whether it takes one.
void Differ::pairByKey(const QList<Item> &items, const QList<qsizetype> &removed, const QList<qsizetype> &added,
                       QList<qsizetype> *partner, QList<bool> *paired) const
{
    *partner = QList<qsizetype>(removed.size(), -1);
    *paired = QList<bool>(added.size(), false);
    QHash<QStringView, QList<qsizetype>> removedByKey;
    for (qsizetype r = removed.size() - 1; r >= 0; --r)
        removedByKey[m_old.pairKey(m_old.line(items.at(removed.at(r)).oldLine).text)].append(r);
    qsizetype searchFrom = 0;
    for (qsizetype a = 0; a < added.size(); ++a) {
        const auto found = removedByKey.find(m_new.pairKey(m_new.line(items.at(added.at(a)).newLine).text));
        if (found == removedByKey.end())
            continue;
        QList<qsizetype> &candidates = *found;
        while (!candidates.isEmpty() && candidates.last() < searchFrom)
            candidates.removeLast();
        if (candidates.isEmpty())
            continue;
        const qsizetype r = candidates.takeLast();
        (*partner)[r] = a;
        (*paired)[a] = true;
        searchFrom = r + 1;
    }
}

PatchHunk Differ::hunkOf(const QList<Item> &items, qsizetype from, qsizetype to, QList<qsizetype> *expected) const
{
    PatchHunk hunk;
    expected->clear();
    for (qsizetype i = from; i < to;) {
        if (items.at(i).kind == Step::Keep) {
            hunk.lines.append({PatchLine::Op::Context, m_old.line(items.at(i).oldLine).text, 0});
            expected->append(m_old.line(items.at(i).oldLine).origin);
            ++i;
            continue;
        }
        // A run of changes. An added line takes the place of a removed one of the same key (a
        // changed value keeps its place and its line ending); other added lines go before the
        // removed lines right ahead of them, so that they follow the line before those, as an
        // added line follows the pair line before it.
        QList<qsizetype> removed, added;
        for (; i < to && items.at(i).kind != Step::Keep; ++i)
            (items.at(i).kind == Step::Remove ? removed : added).append(i);
        QList<qsizetype> partner;
        QList<bool> paired;
        pairByKey(items, removed, added, &partner, &paired);
        qsizetype trailingRemovals = 0;
        qsizetype a = 0;
        for (qsizetype r = 0; r <= removed.size(); ++r) {
            // Added lines that take no place, ahead of the removed lines before them.
            for (; a < added.size() && !paired.at(a); ++a) {
                hunk.lines.insert(hunk.lines.size() - trailingRemovals,
                                  {PatchLine::Op::Add, m_new.line(items.at(added.at(a)).newLine).text, 0});
            }
            if (r == removed.size())
                break;
            const qsizetype line = items.at(removed.at(r)).oldLine;
            hunk.lines.append({PatchLine::Op::Remove, m_old.line(line).text, 0});
            expected->append(m_old.line(line).origin);
            if (partner.at(r) < 0) {
                ++trailingRemovals;
                continue;
            }
            hunk.lines.append({PatchLine::Op::Add, m_new.line(items.at(added.at(partner.at(r))).newLine).text, 0});
            a = partner.at(r) + 1;
            trailingRemovals = 0;
        }
    }
    return hunk;
}

// True when the hunk, applied to the text as the hunks before it leave it, matches the lines it
// was made from (expected origins, or for a hunk that adds only the occurrence whose header has
// origin expectedHeader, -1 for a section to append), and is not taken as already applied.
bool Differ::placesExactly(const PatchHunk &hunk, const QList<qsizetype> &expected, qsizetype expectedHeader) const
{
    TextEdit::Match match;
    if (TextEdit::locate(m_state, hunk, &match))
        return false;
    if (hunk.addsOnly()) {
        const qsizetype header = match.header < 0 ? -1 : m_state.line(match.header).origin;
        if (header != expectedHeader)
            return false;
    } else {
        if (match.lines.size() != expected.size())
            return false;
        for (qsizetype k = 0; k < expected.size(); ++k) {
            if (m_state.line(match.lines.at(k)).origin != expected.at(k))
                return false;
        }
    }
    return !TextEdit::isInPlace(m_old, hunk);
}

void Differ::addHunk(const PatchHunk &hunk)
{
    for (const PatchLine &line : hunk.lines) {
        if (!PatchText::canWrite(line.op, line.text)) {
            warn(QStringLiteral("a pair line cannot be written in a patch: %1").arg(line.text));
            return;
        }
    }
    if (TextEdit::applyHunk(&m_state, hunk)) {
        warn(QStringLiteral("a change in [%1] cannot be placed exactly").arg(hunk.section));
        return;
    }
    m_result.hunks.append(hunk);
}

QList<Item> Differ::pairItems(const Occurrence &old, const Occurrence &updated)
{
    const QList<Step> steps = editScript(old.pairs.size(), updated.pairs.size(), [&](qsizetype i, qsizetype j) {
        return sameLine(m_old, old.pairs.at(i), m_new, updated.pairs.at(j));
    });
    QList<Item> items;
    items.reserve(steps.size());
    for (const Step &step : steps) {
        Item item{step.kind, step.oldIndex < 0 ? -1 : old.pairs.at(step.oldIndex),
                  step.newIndex < 0 ? -1 : updated.pairs.at(step.newIndex)};
        if (item.kind == Step::Keep && m_old.line(item.oldLine).text != m_new.line(item.newLine).text)
            ++m_result.lineBreakPairs;
        items.append(item);
    }
    return items;
}

// The group's hunk, with context grown, before and after in turn, until it places exactly.
PatchHunk Differ::placedHunk(ContextGroup &group, const QString &section, qsizetype emptyHeader)
{
    bool extendBefore = true;
    PatchHunk hunk;
    // Each try matches the hunk against the whole text: past this many the change is taken
    // as one that cannot be placed.
    for (int tries = 0;; ++tries) {
        QList<qsizetype> expected;
        hunk = hunkOf(group.items, group.first - group.before, group.groupEnd + group.after, &expected);
        hunk.section = section;
        const bool exact = placesExactly(hunk, expected, hunk.addsOnly() ? emptyHeader : -2);
        if (exact && (m_options.ignoreLineBreaks || TextEdit::isInPlace(m_new, hunk)))
            break;
        const bool canBefore = group.before < group.availableBefore;
        const bool canAfter = group.after < group.availableAfter || group.last + 1 < group.runs.size();
        if ((!canBefore && !canAfter) || tries == maxContextTries) {
            if (!exact)
                warn(QStringLiteral("a change in [%1] cannot be placed exactly").arg(section));
            break;
        }
        if (canBefore && (extendBefore || !canAfter)) {
            ++group.before;
        } else if (group.after < group.availableAfter) {
            ++group.after;
            group.mergeMeeting();
        } else {
            group.takeNextRun();
            group.mergeMeeting();
        }
        extendBefore = !extendBefore;
    }
    return hunk;
}

void Differ::diffSection(const Occurrence &old, const Occurrence &updated)
{
    const QList<Item> items = pairItems(old, updated);
    const QList<QPair<qsizetype, qsizetype>> runs = changeRuns(items);
    const QString section = EntryText::sectionName(m_old.line(old.header).text).toString();
    const qsizetype emptyHeader = old.pairs.isEmpty() ? m_old.line(old.header).origin : -2;
    qsizetype previousEnd = 0;
    for (qsizetype r = 0; r < runs.size();) {
        ContextGroup group(m_old, items, runs, r, previousEnd);
        addHunk(placedHunk(group, section, emptyHeader));
        previousEnd = group.groupEnd + group.after;
        r = group.last + 1;
    }
}

// The runs of occurrences that steps insert or remove (a last run that only appends sections of
// new names is left to hunks of pairs, as patches have always appended them), each with its
// anchors as the old text has them. A run that does not stand where the patch would find it, or
// that a patch cannot write, is left out with a warning. Marks the places of the runs in m_state.
QList<PatchLine> Differ::contextLines(const Occurrence &occurrence) const
{
    QList<PatchLine> lines;
    for (qsizetype line : occurrence.pairs)
        lines.append({PatchLine::Op::Context, m_old.line(line).text, 0});
    return lines;
}

// The run of the steps from s to end, with its anchors: the kept occurrences around it.
Differ::Run Differ::runOf(const QList<Step> &steps, qsizetype s, qsizetype end, const Outline &old, const Outline &updated,
                          RunSpan *span) const
{
    Run run;
    run.firstStep = s;
    PatchHunk &hunk = run.hunk;
    hunk.kind = PatchHunk::Kind::Sections;
    span->start = old.preamble.isEmpty() ? 0 : old.preamble.last() + 1;
    span->newStart = updated.preamble.isEmpty() ? 0 : updated.preamble.last() + 1;
    if (s > 0) {
        const Occurrence &kept = old.sections.at(steps.at(s - 1).oldIndex);
        hunk.after = SectionAnchor{true, m_old.line(kept.header).text, contextLines(kept), 0};
        span->start = kept.pairs.isEmpty() ? kept.header + 1 : kept.pairs.last() + 1;
        span->newStart = updated.sections.at(steps.at(s - 1).newIndex).header + 1;
    }
    span->oldEnd = m_old.lineCount();
    run.newEnd = m_new.lineCount();
    if (end < steps.size()) {
        const Occurrence &kept = old.sections.at(steps.at(end).oldIndex);
        hunk.before = SectionAnchor{true, m_old.line(kept.header).text, contextLines(kept), 0};
        span->oldEnd = kept.header;
        run.newEnd = updated.sections.at(steps.at(end).newIndex).header;
    }
    const QString &named = hunk.after.exists ? hunk.after.sectionLine : hunk.before.sectionLine;
    hunk.section = named.isEmpty() ? QString() : EntryText::sectionName(named).toString();
    return run;
}

// Every line the old text has in the run's place: the occurrences it removes, and the comments
// and blank lines, which only a reverse of the patch needs (one that would not read back as
// such is left out: the reverse then lacks it). False when a patch cannot write one.
bool Differ::takeOldLines(PatchHunk *hunk, const RunSpan &span) const
{
    bool writable = true;
    for (qsizetype line = span.start; line < span.oldEnd; ++line) {
        const QString &text = m_old.line(line).text;
        switch (m_old.line(line).role) {
        case LineRole::Section:
            writable = writable && PatchText::canWriteSectionLine(text);
            break;
        case LineRole::Pair:
            writable = writable && PatchText::canWrite(PatchLine::Op::Remove, text) && runLineRole(text) == RunLineRole::Pair;
            break;
        case LineRole::Other:
            if (!PatchText::canWrite(PatchLine::Op::Remove, text) || runLineRole(text) != RunLineRole::Other)
                continue;
            break;
        }
        hunk->lines.append({PatchLine::Op::Remove, text, 0});
    }
    return writable;
}

// True when the run is written and stands where a patch finds it; else it is left out, with a warning.
bool Differ::keepRun(const Run &run, const RunSpan &span, bool writable, const TextEdit::Outline &oldOutline,
                     TextEdit::RunPlace *place)
{
    const PatchHunk &hunk = run.hunk;
    const bool found = !TextEdit::locateRun(m_old, oldOutline, hunk, place);
    const QString where = hunk.after.exists ? QStringLiteral("after %1").arg(hunk.after.sectionLine)
                                            : QStringLiteral("at the entry's start");
    if (!writable) {
        warn(QStringLiteral("sections inserted or removed %1 cannot be written in a patch").arg(where));
        return false;
    }
    if (!found || place->start != span.start || place->end != span.oldEnd) {
        warn(QStringLiteral("sections inserted or removed %1 cannot be placed exactly").arg(where));
        return false;
    }
    return true;
}

void Differ::findRuns(const QList<Step> &steps, qsizetype appendedFrom, const Outline &old, const Outline &updated)
{
    const TextEdit::Outline oldOutline = TextEdit::outline(m_old);
    QList<TextEdit::RunPlace> places;
    for (qsizetype s = 0; s < appendedFrom; ++s) {
        if (steps.at(s).kind == Step::Keep)
            continue;
        qsizetype end = s;
        while (end < steps.size() && steps.at(end).kind != Step::Keep)
            ++end;
        RunSpan span;
        Run run = runOf(steps, s, end, old, updated, &span);
        const PatchHunk &hunk = run.hunk;
        bool writable = (!hunk.after.exists || PatchText::canWriteSectionLine(hunk.after.sectionLine))
                     && (!hunk.before.exists || PatchText::canWriteSectionLine(hunk.before.sectionLine));
        for (const SectionAnchor *anchor : {&hunk.after, &hunk.before}) {
            for (const PatchLine &line : anchor->pairs)
                writable = writable && PatchText::canWrite(PatchLine::Op::Context, line.text);
        }
        writable = takeOldLines(&run.hunk, span) && writable;
        // What the run's "+" lines may hold: the new text from the anchor before to the one after.
        for (qsizetype line = span.newStart; line < run.newEnd; ++line)
            writable = writable && PatchText::canWrite(PatchLine::Op::Add, m_new.line(line).text);
        TextEdit::RunPlace place;
        if (keepRun(run, span, writable, oldOutline, &place)) {
            m_runs.append(run);
            places.append(place);
        }
        s = end;
    }
    TextEdit::markRuns(&m_state, places);
}

// The "+" lines of each run: the new text's lines that stand where the run's place does once
// the hunks of pairs have applied, so that everything around the places is the new text's.
void Differ::fillRuns()
{
    const QList<TextEdit::RunPlace> places = TextEdit::markedPlaces(m_state, m_runs.size());
    qsizetype newPosition = 0;
    qsizetype statePosition = 0;
    QList<const PatchHunk *> runs;
    for (qsizetype r = 0; r < m_runs.size(); ++r) {
        const qsizetype start = places.at(r).start;
        const qsizetype end = places.at(r).end;
        newPosition += start - statePosition;
        const qsizetype newEnd = m_runs.at(r).newEnd;
        PatchHunk &hunk = m_result.hunks[m_runs.at(r).hunkIndex];
        for (qsizetype line = qMin(newPosition, newEnd); line < newEnd; ++line)
            hunk.lines.append({PatchLine::Op::Add, m_new.line(line).text, 0});
        newPosition = newEnd;
        statePosition = end;
        runs.append(&hunk);
    }
    // Every line a run adds is one of the new text's, which holds it.
    static_cast<void>(TextEdit::applyRuns(&m_state, runs));
    // Applied again, or to the old text once more, the run must be seen for what it is; one that
    // the old text seems to hold already would keep the patch from applying, and is left out.
    QList<qsizetype> standing;
    for (qsizetype r = 0; r < m_runs.size(); ++r) {
        const PatchHunk &hunk = m_result.hunks.at(m_runs.at(r).hunkIndex);
        const bool inOld = TextEdit::isRunInPlace(m_old, hunk);
        if (inOld || !TextEdit::isRunInPlace(m_new, hunk)) {
            warn(QStringLiteral("sections inserted or removed %1 cannot be placed exactly")
                     .arg(hunk.after.exists ? QStringLiteral("after %1").arg(hunk.after.sectionLine) : QStringLiteral("at the entry's start")));
        }
        if (inOld)
            standing.append(m_runs.at(r).hunkIndex);
    }
    for (qsizetype k = standing.size() - 1; k >= 0; --k)
        m_result.hunks.removeAt(standing.at(k));
}

// Which occurrences the new text keeps: first those that stand unchanged, line for line (so that
// of occurrences of one name, the one kept is the one whose lines are the same), then, between
// those, occurrences of the same name, whose pairs then change.
QList<Step> Differ::sectionSteps(const Outline &old, const Outline &updated) const
{
    auto fingerprint = [](const EntryText &text, const Occurrence &occurrence) {
        size_t hash = qHash(text.line(occurrence.header).text);
        for (qsizetype line : occurrence.pairs)
            hash = qHashMulti(hash, text.line(line).text);
        return hash;
    };
    QList<size_t> oldPrints, newPrints;
    for (const Occurrence &occurrence : old.sections)
        oldPrints.append(fingerprint(m_old, occurrence));
    for (const Occurrence &occurrence : updated.sections)
        newPrints.append(fingerprint(m_new, occurrence));
    const QList<Step> exact = editScript(old.sections.size(), updated.sections.size(), [&](qsizetype i, qsizetype j) {
        const Occurrence &a = old.sections.at(i);
        const Occurrence &b = updated.sections.at(j);
        if (oldPrints.at(i) != newPrints.at(j) || a.pairs.size() != b.pairs.size()
            || m_old.line(a.header).text != m_new.line(b.header).text)
            return false;
        for (qsizetype k = 0; k < a.pairs.size(); ++k) {
            if (!sameLine(m_old, a.pairs.at(k), m_new, b.pairs.at(k)))
                return false;
        }
        return true;
    });
    auto nameOf = [](const EntryText &text, const Occurrence &occurrence) {
        return EntryText::sectionName(text.line(occurrence.header).text);
    };
    QList<Step> steps;
    steps.reserve(exact.size());
    for (qsizetype s = 0; s < exact.size();) {
        if (exact.at(s).kind == Step::Keep) {
            steps.append(exact.at(s++));
            continue;
        }
        // A stretch of occurrences that changed: matched by name.
        QList<qsizetype> removed, inserted;
        for (; s < exact.size() && exact.at(s).kind != Step::Keep; ++s)
            (exact.at(s).kind == Step::Remove ? removed : inserted).append(s);
        const QList<Step> byName = editScript(removed.size(), inserted.size(), [&](qsizetype i, qsizetype j) {
            return sameIniName(nameOf(m_old, old.sections.at(exact.at(removed.at(i)).oldIndex)),
                               nameOf(m_new, updated.sections.at(exact.at(inserted.at(j)).newIndex)));
        });
        for (const Step &step : byName) {
            steps.append({step.kind, step.oldIndex < 0 ? -1 : exact.at(removed.at(step.oldIndex)).oldIndex,
                          step.newIndex < 0 ? -1 : exact.at(inserted.at(step.newIndex)).newIndex});
        }
    }
    return steps;
}

// Sections appended at the end go as hunks that add pairs when that places them: their names
// are new, and no occurrence is removed right before them. The first step of those, or the
// number of steps when there are none.
qsizetype Differ::appendedStart(const QList<Step> &steps, const Outline &old, const Outline &updated) const
{
    auto nameOf = [](const EntryText &text, const Occurrence &occurrence) {
        return EntryText::sectionName(text.line(occurrence.header).text);
    };
    qsizetype appendedFrom = steps.size();
    while (appendedFrom > 0 && steps.at(appendedFrom - 1).kind == Step::Insert)
        --appendedFrom;
    QSet<QString> names;
    for (const Occurrence &occurrence : old.sections)
        names.insert(nameOf(m_old, occurrence).toString().toLower());
    bool appendable = appendedFrom == 0 || steps.at(appendedFrom - 1).kind == Step::Keep;
    for (qsizetype s = appendedFrom; appendable && s < steps.size(); ++s) {
        const QString name = nameOf(m_new, updated.sections.at(steps.at(s).newIndex)).toString().toLower();
        appendable = !names.contains(name);
        names.insert(name);
    }
    return appendable ? appendedFrom : steps.size();
}

EntryDiff Differ::run()
{
    const Outline old = outline(m_old);
    const Outline updated = outline(m_new);
    bool preambleSame = old.preamble.size() == updated.preamble.size();
    for (qsizetype i = 0; preambleSame && i < old.preamble.size(); ++i)
        preambleSame = sameLine(m_old, old.preamble.at(i), m_new, updated.preamble.at(i));
    if (!preambleSame)
        warn(QStringLiteral("pairs before the first section differ (a patch does not carry them)"));

    auto nameOf = [](const EntryText &text, const Occurrence &occurrence) {
        return EntryText::sectionName(text.line(occurrence.header).text);
    };
    const QList<Step> steps = sectionSteps(old, updated);
    const qsizetype appendedFrom = appendedStart(steps, old, updated);
    findRuns(steps, appendedFrom, old, updated);

    qsizetype nextRun = 0;
    for (qsizetype s = 0; s < steps.size(); ++s) {
        const Step &step = steps.at(s);
        if (step.kind == Step::Keep) {
            diffSection(old.sections.at(step.oldIndex), updated.sections.at(step.newIndex));
        } else if (s < appendedFrom) {
            // The first step of a run stands for it; a run left out was warned of.
            if (nextRun < m_runs.size() && m_runs.at(nextRun).firstStep == s) {
                m_runs[nextRun].hunkIndex = m_result.hunks.size();
                m_result.hunks.append(m_runs.at(nextRun).hunk);
                ++nextRun;
            }
        } else {
            const Occurrence &occurrence = updated.sections.at(step.newIndex);
            PatchHunk hunk;
            hunk.section = nameOf(m_new, occurrence).toString();
            for (qsizetype line : occurrence.pairs)
                hunk.lines.append({PatchLine::Op::Add, m_new.line(line).text, 0});
            if (!placesExactly(hunk, {}, -1))
                warn(QStringLiteral("a change in [%1] cannot be placed exactly").arg(hunk.section));
            addHunk(hunk);
        }
    }
    fillRuns();
    for (const QString &difference : differences(m_state, m_new, m_options)) {
        if (m_result.warnings.isEmpty() || !difference.startsWith(QLatin1String("pairs")))
            warn(difference);
    }
    if (!m_options.ignoreLineBreaks)
        m_result.lineBreakPairs = 0;
    countChangedPairs(m_old, &m_result);
    return m_result;
}

} // namespace

EntryDiff diff(const EntryText &old, const EntryText &updated, const Options &options)
{
    return Differ(old, updated, options).run();
}

QList<PatchHunk> addedHunks(const EntryText &text, QStringList *warnings)
{
    QList<PatchHunk> hunks;
    bool preamble = false;
    for (const TextLine &line : text.lines()) {
        if (line.role == LineRole::Section) {
            PatchHunk hunk;
            hunk.section = EntryText::sectionName(line.text).toString();
            hunks.append(std::move(hunk));
        } else if (line.role == LineRole::Pair) {
            if (hunks.isEmpty())
                preamble = true;
            else
                hunks.last().lines.append({PatchLine::Op::Add, line.text, 0});
        }
    }
    if (preamble)
        warnings->append(QStringLiteral("pairs before the first section cannot be added by a patch"));
    return hunks;
}

bool samePairs(const EntryText &a, const EntryText &b, const Options &options)
{
    // The section and pair lines of both, in order, with the section lines and pairs before the
    // first section told apart by their role.
    qsizetype i = 0, j = 0;
    for (;;) {
        while (i < a.lineCount() && a.line(i).role == LineRole::Other)
            ++i;
        while (j < b.lineCount() && b.line(j).role == LineRole::Other)
            ++j;
        if (i == a.lineCount() || j == b.lineCount())
            return i == a.lineCount() && j == b.lineCount();
        const TextLine &x = a.line(i++);
        const TextLine &y = b.line(j++);
        if (x.role != y.role)
            return false;
        if (x.text != y.text && (x.role != LineRole::Pair || comparable(a, x.text, options) != comparable(b, y.text, options)))
            return false;
    }
}

QStringList differences(const EntryText &actual, const EntryText &expected, const Options &options)
{
    QStringList found;
    if (actual.encoding() != expected.encoding())
        found.append(QStringLiteral("the encoding differs (a patch does not carry it)"));
    auto sameText = [&](const TextLine &a, const TextLine &b) {
        return a.text == b.text
            || (a.role == LineRole::Pair && comparable(actual, a.text, options) == comparable(expected, b.text, options));
    };
    const QList<TextLine> &a = actual.lines();
    const QList<TextLine> &b = expected.lines();
    bool allSame = a.size() == b.size();
    for (qsizetype i = 0; allSame && i < a.size(); ++i)
        allSame = sameText(a.at(i), b.at(i));
    if (allSame) {
        bool endings = false, bytes = false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            endings = endings || a.at(i).ending != b.at(i).ending;
            bytes = bytes || (a.at(i).text == b.at(i).text && actual.storedBytes(a.at(i)) != expected.storedBytes(b.at(i)));
        }
        if (endings)
            found.append(QStringLiteral("line endings differ (a patch does not carry them)"));
        if (bytes && found.isEmpty())
            found.append(QStringLiteral("the encoding differs (a patch does not carry it)"));
        return found;
    }
    QList<const TextLine *> x, y;
    for (const TextLine &line : a) {
        if (line.role != LineRole::Other)
            x.append(&line);
    }
    for (const TextLine &line : b) {
        if (line.role != LineRole::Other)
            y.append(&line);
    }
    bool significantSame = x.size() == y.size();
    for (qsizetype i = 0; significantSame && i < x.size(); ++i)
        significantSame = sameText(*x.at(i), *y.at(i));
    found.append(significantSame ? QStringLiteral("comments or blank lines differ (a patch does not carry them)")
                                 : QStringLiteral("pairs differ where a patch cannot place them"));
    return found;
}

} // namespace TextDiff
