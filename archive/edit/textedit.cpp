/*
 * Finds where a patch hunk belongs in an entry's text and rewrites the text's list of lines.
 * locate() turns a hunk into a Match of line indexes, and apply() uses those indexes to build a
 * new list, so the text must not change between the two. Runs of whole sections go another way: a
 * place is found through an Outline or by the run's own lines, markRuns() writes it onto the
 * lines, and applyRuns() reads those marks back. The remaining functions read or set the values of
 * one key, and setValue() adds an absent pair through the same hunk code.
 */
#include "archive/edit/textedit.h"

#include "archive/format/initext.h"
#include "archive/format/utf16le.h"

#include <QHash>
#include <algorithm>
#include <QSet>

#include <optional>

namespace TextEdit {

namespace {

// What a patch's line says when the hunk it belongs to does not apply there.
Failure atLine(int line, const QString &what)
{
    return Failure(what, QString(), QString(), line);
}

// The lines that should stand in the text: context and "-" lines before the hunk is applied
// (Forward), context and "+" lines once it is (Reverse). For " A=1", "-B=2", "+B=3", Forward gives
// A=1, B=2 and Reverse gives A=1, B=3. The result points into hunk.lines, so the hunk must outlive
// it.
QList<const PatchLine *> linesOf(const PatchHunk &hunk, Direction direction)
{
    const PatchLine::Op other = direction == Direction::Forward ? PatchLine::Op::Remove : PatchLine::Op::Add;
    QList<const PatchLine *> wanted;
    for (const PatchLine &line : hunk.lines) {
        if (line.op == PatchLine::Op::Context || line.op == other)
            wanted.append(&line);
    }
    return wanted;
}

// A key as the engine compares it: ASCII letters in one case, no trailing blanks.
QString keyOf(const EntryText &text, QStringView pairLine)
{
    QString key = withoutTrailingBlanks(text.pairKey(pairLine)).toString();
    // Letters above 0x7F keep their case, so two keys that differ only in the case of such a
    // letter stay two keys here.
    for (QChar &c : key) {
        if (c.unicode() < 0x80)
            c = c.toLower();
    }
    return key;
}

// With the context fallback, how often each key occurs in an occurrence: a context line may
// stand for the one pair of its key whose value changed.
class Fallback
{
public:
    // The counts hold for this one occurrence, so callers build a new Fallback for each span. It
    // keeps a reference to the text, which must stay unchanged while the object is in use.
    Fallback(const EntryText &text, const SectionSpan &span) : m_text(text)
    {
        for (qsizetype index : span.pairs)
            ++m_counts[keyOf(text, text.line(index).text)];
    }
    bool matches(const QString &lineText, const PatchLine &line) const
    {
        if (lineText == line.text)
            return true;
        // Only context may differ. A "-" line names the exact value to take out, and a "+" line
        // sought in Reverse names the exact value put in, so neither may stand for another value.
        if (line.op != PatchLine::Op::Context)
            return false;
        // With context A=1 and an occurrence whose only A pair is A=2, the count is 1 and the line
        // matches. If the occurrence held A=2 and A=3, the count would be 2 and nothing would
        // match, since either pair could be meant.
        const QString key = keyOf(m_text, line.text);
        return key == keyOf(m_text, lineText) && m_counts.value(key) == 1;
    }

private:
    const EntryText &m_text;
    QHash<QString, int> m_counts;
};

// A null fallback asks for equal text.
bool lineMatches(const EntryText &text, qsizetype index, const PatchLine *line, const Fallback *fallback)
{
    const QString &lineText = text.line(index).text;
    return fallback ? fallback->matches(lineText, *line) : lineText == line->text;
}

// Compares wanted with consecutive entries of pairs, which holds line indexes, so comments and
// blank lines between two pairs don't break a match. The caller must make sure that start +
// wanted.size() is not beyond pairs.size(). An empty wanted stands anywhere.
bool standsAt(const EntryText &text, const QList<qsizetype> &pairs, qsizetype start, const QList<const PatchLine *> &wanted,
              const Fallback *fallback = nullptr)
{
    for (qsizetype k = 0; k < wanted.size(); ++k) {
        if (!lineMatches(text, pairs.at(start + k), wanted.at(k), fallback))
            return false;
    }
    return true;
}

// The leftmost match with other pair lines allowed between: each line at the first pair line
// after the previous one that equals it (with the fallback, an exact one before a changed one).
// Returns how many of wanted were found.
qsizetype matchLooselyIn(const EntryText &text, const SectionSpan &span, const QList<const PatchLine *> &wanted,
                         QList<qsizetype> *lines, const Fallback *fallback = nullptr)
{
    // After a partial match, lines keeps what was found up to the first line that failed, and the
    // returned count is also the index of that failing line in wanted.
    lines->clear();
    qsizetype next = 0;
    for (const PatchLine *line : wanted) {
        qsizetype at = next;
        while (at < span.pairs.size() && text.line(span.pairs.at(at)).text != line->text)
            ++at;
        // The fallback is asked only after the exact search has run to the end of the occurrence,
        // so an equal line further down wins over a nearer one whose value changed.
        if (at == span.pairs.size() && fallback) {
            at = next;
            while (at < span.pairs.size() && !fallback->matches(text.line(span.pairs.at(at)).text, *line))
                ++at;
        }
        if (at == span.pairs.size())
            break;
        lines->append(span.pairs.at(at));
        // Going on after the found pair keeps the order of the hunk and stops one pair from
        // serving two wanted lines, as when a hunk lists the same line twice.
        next = at + 1;
    }
    return lines->size();
}

// The leftmost consecutive match of direction's lines, in the first occurrence where they stand.
bool matchConsecutiveIn(const EntryText &text, const QList<SectionSpan> &spans, const QList<const PatchLine *> &wanted,
                        bool withFallback, Match *match)
{
    for (const SectionSpan &span : spans) {
        std::optional<Fallback> fallback;
        if (withFallback)
            fallback.emplace(text, span);
        // With 5 pairs and 2 wanted lines, start runs from 0 to 3. An occurrence with fewer pairs
        // than wanted is passed over without a comparison.
        for (qsizetype start = 0; start + wanted.size() <= span.pairs.size(); ++start) {
            if (standsAt(text, span.pairs, start, wanted, fallback ? &*fallback : nullptr)) {
                match->lines = span.pairs.mid(start, wanted.size());
                match->header = span.header;
                return true;
            }
        }
    }
    return false;
}

// A note for each context line that the fallback matched to a changed pair.
void noteChangedContext(const EntryText &text, const QList<const PatchLine *> &wanted, const Match &match, QList<Note> *notes)
{
    if (!notes)
        return;
    // match.lines runs parallel to wanted, so equal positions belong together. Lines matched
    // exactly give no note.
    for (qsizetype k = 0; k < wanted.size() && k < match.lines.size(); ++k) {
        const QString &now = text.line(match.lines.at(k)).text;
        if (now != wanted.at(k)->text) {
            notes->append({wanted.at(k)->lineNumber,
                           QStringLiteral("context changed: %1 is now %2").arg(wanted.at(k)->text, now)});
        }
    }
}

// Tries the occurrences in order and takes the first that holds all wanted lines with other pairs
// allowed between them. An empty Failure means success and tests false, and match is written only
// then, so a failed try leaves the caller's match as it was.
Failure matchLoosely(const EntryText &text, const QList<SectionSpan> &spans, const PatchHunk &hunk, bool withFallback,
                     Match *match, const Source &source)
{
    if (spans.isEmpty())
        return atLine(hunk.lineNumber, QStringLiteral("no section [%1]").arg(hunk.section));
    const QList<const PatchLine *> wanted = linesOf(hunk, Direction::Forward);
    qsizetype best = -1;
    QList<qsizetype> lines;
    for (const SectionSpan &span : spans) {
        std::optional<Fallback> fallback;
        if (withFallback)
            fallback.emplace(text, span);
        const qsizetype found = matchLooselyIn(text, span, wanted, &lines, fallback ? &*fallback : nullptr);
        if (found == wanted.size()) {
            match->lines = lines;
            match->header = span.header;
            return Failure();
        }
        // The error names the line that stopped the occurrence that got furthest. If one
        // occurrence matched 1 line and another 3, wanted.at(3) is reported.
        best = qMax(best, found);
    }
    // best is a valid index here: there is at least one span, so it is no longer -1, and a span
    // that found all of wanted has already returned, which also covers an empty wanted.
    const PatchLine *missing = wanted.at(best);
    return atLine(missing->lineNumber, QStringLiteral("not found in [%1]: %2").arg(hunk.section, missing->text)
                                           + whatStands(text, hunk.section, missing->text, source));
}

// The line after which new pairs go. With the header at 4, pairs at 5 and 6, a blank line at 7 and
// the next section at 8, it gives 6, so the addition stays above the blank line. An occurrence
// without pairs gives its header.
qsizetype lastPairOrHeader(const EntryText &text, qsizetype header)
{
    qsizetype last = header;
    for (qsizetype i = header + 1; i < text.lineCount() && text.line(i).role != LineRole::Section; ++i) {
        if (text.line(i).role == LineRole::Pair)
            last = i;
    }
    return last;
}

// Kind::Appended: its lines as the last pairs of the last occurrence.
bool endsLastOccurrence(const EntryText &text, const QList<SectionSpan> &spans, const PatchHunk &hunk, Match *match)
{
    if (spans.isEmpty() || spans.last().pairs.size() < hunk.lines.size())
        return false;
    const QList<qsizetype> &pairs = spans.last().pairs;
    // With 5 pairs and a hunk of 2 lines, the comparison starts at pair 3. The lines are compared
    // whatever their op is, and a hunk without lines matches any existing section.
    const qsizetype start = pairs.size() - hunk.lines.size();
    for (qsizetype k = 0; k < hunk.lines.size(); ++k) {
        if (text.line(pairs.at(start + k)).text != hunk.lines.at(k).text)
            return false;
    }
    match->lines = pairs.mid(start);
    match->header = spans.last().header;
    return true;
}

// Kind::Appended at match: its pairs go, and with them the occurrence the hunk it reverses
// appended: the only one of its section, at the end of the entry, holding nothing else.
void takeAppended(EntryText *text, const PatchHunk &hunk, const Match &match)
{
    // Works on a copy and hands it back at the end, since the indexes in match refer to the lines
    // as they stood when the match was made.
    QList<TextLine> lines = text->lines();
    qsizetype from = -1;
    bool appended = match.lines.size() == hunk.lines.size() && occurrences(*text, hunk.section).size() == 1;
    // A single comment, blank line, further section or foreign pair after the header clears the
    // flag. The section line then stays and only the matched pairs go.
    for (qsizetype i = match.header + 1; appended && i < lines.size(); ++i)
        appended = lines.at(i).role == LineRole::Pair && match.lines.contains(i);
    if (appended) {
        // One blank line right above the header goes with the section, as appendSection() puts one
        // there when the text before it does not end in a blank line.
        from = match.header;
        if (from > 0 && isBlankText(lines.at(from - 1).text))
            --from;
        lines.remove(from, lines.size() - from);
    } else {
        // Backwards, because removing a line shifts those after it: with matches at 5 and 6,
        // taking out 6 first leaves 5 where it was.
        for (qsizetype k = match.lines.size() - 1; k >= 0; --k)
            lines.removeAt(match.lines.at(k));
    }
    text->setLines(std::move(lines));
}

} // namespace

// Lists each place where the section stands, as a name may occur more than once in an entry. pairs
// holds line indexes and end is exclusive: the next section line of whatever name, or the line
// count. The spans are out of date as soon as lines are added to or removed from the text.
QList<SectionSpan> occurrences(const EntryText &text, QStringView section)
{
    QList<SectionSpan> spans;
    for (const qsizetype header : text.sectionLines(section)) {
        SectionSpan span{header, {}, text.lineCount()};
        for (qsizetype i = header + 1; i < text.lineCount(); ++i) {
            const TextLine &line = text.line(i);
            if (line.role == LineRole::Section) {
                span.end = i;
                break;
            }
            if (line.role == LineRole::Pair)
                span.pairs.append(i);
        }
        spans.append(std::move(span));
    }
    return spans;
}

bool matchConsecutive(const EntryText &text, const PatchHunk &hunk, Direction direction, Match *match)
{
    const QList<SectionSpan> spans = occurrences(text, hunk.section);
    if (spans.isEmpty())
        return false;
    const QList<const PatchLine *> wanted = linesOf(hunk, direction);
    // A hunk of "-" lines alone has nothing to find in Reverse, so it counts as standing wherever
    // its section exists. A true result for Reverse therefore proves little by itself, and both
    // locate() and isInPlace() look at Forward as well.
    if (wanted.isEmpty()) {
        match->lines.clear();
        match->header = spans.first().header;
        return true;
    }
    return matchConsecutiveIn(text, spans, wanted, false, match);
}

// Searches from strict to lenient: consecutive exact lines, then exact lines with others between,
// then the same two with changed context. Notes are added only in the lenient steps, and notes may
// be null. The text itself is not touched.
Failure locate(const EntryText &text, const PatchHunk &hunk, Match *match, QList<Note> *notes, const Source &source)
{
    const QList<SectionSpan> spans = occurrences(text, hunk.section);
    if (hunk.addsOnly()) {
        match->lines.clear();
        // Additions go to the last occurrence. A header of -1 is no failure: it tells apply() to
        // append the section.
        match->header = spans.isEmpty() ? -1 : spans.last().header;
        return Failure();
    }
    if (hunk.kind == PatchHunk::Kind::Emptied) {
        if (spans.isEmpty())
            return atLine(hunk.lineNumber, QStringLiteral("no section [%1]").arg(hunk.section));
        const auto empty = std::find_if(spans.cbegin(), spans.cend(), [](const SectionSpan &span) { return span.pairs.isEmpty(); });
        match->lines.clear();
        // Prefers the first occurrence that has no pairs, as that is how an emptied section looks,
        // and falls back to the last one if pairs have since been put in each.
        match->header = empty != spans.cend() ? empty->header : spans.last().header;
        return Failure();
    }
    if (hunk.kind == PatchHunk::Kind::Appended) {
        if (endsLastOccurrence(text, spans, hunk, match))
            return Failure();
        const int line = hunk.lines.isEmpty() ? hunk.lineNumber : hunk.lines.first().lineNumber;
        if (spans.isEmpty())
            return atLine(line, QStringLiteral("no section [%1]").arg(hunk.section));
        // hunk.lines has a first line here: a hunk without lines would have matched in
        // endsLastOccurrence() as soon as a section existed.
        return atLine(line, QStringLiteral("not found at the end of [%1]: %2").arg(hunk.section, hunk.lines.first().text));
    }
    if (matchConsecutive(text, hunk, Direction::Forward, match))
        return Failure();
    Match reverse;
    // Must come before the loose search. Take a hunk " A=1", "+B=2", " C=3" and a text that
    // already holds A=1, B=2, C=3: the loose search would accept B=2 as a line between the two
    // context lines, and B=2 would be added a second time.
    if (matchConsecutive(text, hunk, Direction::Reverse, &reverse))
        return atLine(hunk.lineNumber, QStringLiteral("the change already stands in [%1]").arg(hunk.section));
    const Failure notFound = matchLoosely(text, spans, hunk, false, match, source);
    if (!notFound)
        return Failure();
    // Matched exactly nowhere: a context line may stand for its key's one pair whose value changed.
    // What the exact search could not find is the error told, whatever the fallback misses.
    const QList<const PatchLine *> wanted = linesOf(hunk, Direction::Forward);
    // matchLoosely() returns a failure, so the negated call means it found a place. Either search
    // fills match, and apply() then keeps the text's changed context line, because context lines
    // are only used as positions.
    if (matchConsecutiveIn(text, spans, wanted, true, match) || !matchLoosely(text, spans, hunk, true, match, source)) {
        noteChangedContext(text, wanted, *match, notes);
        return Failure();
    }
    return notFound;
}

// Tells whether the hunk's result already stands, by the kind of hunk, without changing the text.
// It mirrors locate(): where the exact or loose Forward search would still find a place to apply a
// hunk with changed context, the answer is false.
bool isInPlace(const EntryText &text, const PatchHunk &hunk, QList<Note> *notes)
{
    if (hunk.kind == PatchHunk::Kind::Appended) {
        // Taken out already when its pairs no longer end the last occurrence.
        Match match;
        return !endsLastOccurrence(text, occurrences(text, hunk.section), hunk, &match);
    }
    if (hunk.kind == PatchHunk::Kind::Emptied) {
        // Put back already when its pairs stand together in an occurrence.
        Match match;
        return matchConsecutive(text, hunk, Direction::Reverse, &match);
    }
    if (hunk.addsOnly()) {
        const QList<SectionSpan> spans = occurrences(text, hunk.section);
        if (spans.isEmpty())
            return false;
        const QList<qsizetype> &pairs = spans.last().pairs;
        if (pairs.size() < hunk.lines.size())
            return false;
        // apply() puts such lines behind the last pair of the last occurrence, so that is the only
        // spot looked at. With 6 pairs and 2 added lines, pairs 4 and 5 are compared.
        return standsAt(text, pairs, pairs.size() - hunk.lines.size(), linesOf(hunk, Direction::Reverse));
    }
    Match match;
    // For a hunk that removes, the result may be found in a text that was never changed. With
    // "-A=1", " B=2" the result is just B=2, which also stands in A=1, B=2, so the hunk is in
    // place only if its Forward lines do not stand too.
    if (matchConsecutive(text, hunk, Direction::Reverse, &match))
        return !hunk.removes() || !matchConsecutive(text, hunk, Direction::Forward, &match);
    // The same fallback as locate(), where the hunk does not apply exactly either.
    const QList<SectionSpan> spans = occurrences(text, hunk.section);
    Match forward;
    // The changed-context search is allowed only where the hunk can't be applied exactly, neither
    // consecutively nor with lines between. The failure text of matchLoosely() is dropped, so an
    // empty Source is enough.
    if (spans.isEmpty() || matchConsecutive(text, hunk, Direction::Forward, &forward)
        || !matchLoosely(text, spans, hunk, false, &forward, Source()))
        return false;
    const QList<const PatchLine *> reverse = linesOf(hunk, Direction::Reverse);
    if (!matchConsecutiveIn(text, spans, reverse, true, &match))
        return false;
    // The same test as for the exact match above, now with changed context: if the lines to remove
    // can still be found, the hunk is not in place.
    if (hunk.removes() && matchConsecutiveIn(text, spans, linesOf(hunk, Direction::Forward), true, &forward))
        return false;
    noteChangedContext(text, reverse, match, notes);
    return true;
}

namespace {

// A line a patch adds, marked with the patch line it comes from.
TextLine madeLine(const EntryText &text, const PatchLine &change, LineEnding ending, const Source &source)
{
    // patchIndex and patchLine are what whatStands() later reads to say which patch and line set a
    // value.
    TextLine added = text.makeLine(change.text, ending);
    added.patchIndex = source.patch;
    added.patchLine = change.lineNumber;
    return added;
}

// Fails when a line the hunk adds is no pair line the text can hold.
Failure addedLinesFit(const EntryText &text, const PatchHunk &hunk)
{
    // Runs over all added lines before apply() changes anything, so a refused line leaves the text
    // as it was. The role check keeps out a line that the text would read back as a section,
    // comment or blank line.
    for (const PatchLine &change : hunk.lines) {
        if (change.op != PatchLine::Op::Add)
            continue;
        if (const Failure cannotStore = text.canStore(change.text))
            return cannotStore.withLine(change.lineNumber);
        if (text.roleOf(change.text) != LineRole::Pair)
            return atLine(change.lineNumber, QStringLiteral("expected Key=Value"));
    }
    return Failure();
}

// A section that does not exist is appended, one blank line from what comes before.
void appendSection(EntryText *text, const PatchHunk &hunk, const Source &source)
{
    // An empty text gets no leading blank line, and a text that already ends in a blank line gets
    // no second one.
    const LineEnding usual = text->usualEnding();
    QList<TextLine> lines;
    if (text->lineCount() > 0 && !isBlankText(text->lines().last().text))
        lines.append(text->makeLine(QString(), usual));
    lines.append(text->makeLine(u'[' + hunk.section + u']', usual));
    for (const PatchLine &change : hunk.lines)
        lines.append(madeLine(*text, change, usual, source));
    text->appendLines(lines);
}

// What a hunk does to the lines of a text, by the index of the line it touches.
struct LineChanges
{
    // The keys are line indexes of the text before the hunk. Nothing moves while the changes are
    // collected, so the indexes in the Match stay right until withChanges() builds the new list in
    // one pass.
    QHash<qsizetype, QList<TextLine>> before;
    QHash<qsizetype, QList<TextLine>> after;
    // An index in here is in removed too, and the replacement takes precedence.
    QHash<qsizetype, TextLine> replaced;
    QSet<qsizetype> removed;
};

// Walks the hunk beside match.lines, which has one index for each line that is not a "+". Example:
// " A=1", "-B=2", "+B=3", "+C=4" matched at 5 and 6 gives removed {6}, B=3 as the replacement of 6
// and C=4 after 6.
LineChanges changesOf(const EntryText &text, const PatchHunk &hunk, const Match &match, const Source &source)
{
    const LineEnding usual = text.usualEnding();
    LineChanges changes;
    if (hunk.addsOnly() || hunk.kind == PatchHunk::Kind::Emptied) {
        // Nothing was matched line by line in these cases, only the section, so all lines go in
        // one block after its last pair, or right after the header if it has none.
        QList<TextLine> &added = changes.after[lastPairOrHeader(text, match.header)];
        for (const PatchLine &change : hunk.lines)
            added.append(madeLine(text, change, usual, source));
        return changes;
    }
    qsizetype matched = 0;
    qsizetype lastMatched = -1;
    bool afterRemoval = false;
    for (qsizetype k = 0; k < hunk.lines.size(); ++k) {
        const PatchLine &change = hunk.lines.at(k);
        if (change.op != PatchLine::Op::Add) {
            lastMatched = match.lines.at(matched++);
            afterRemoval = change.op == PatchLine::Op::Remove;
            if (afterRemoval)
                changes.removed.insert(lastMatched);
            continue;
        }
        if (afterRemoval) {
            // Takes the place of the line removed right before it, and its ending.
            const TextLine &old = text.line(lastMatched);
            TextLine added = madeLine(text, change, old.ending, source);
            added.replacedOrigin = old.origin;
            changes.replaced.insert(lastMatched, std::move(added));
            // Only the first "+" after a removal takes the old line's place; the next ones follow
            // it through after. For "-A", "-B", "+C", "+D", line A just goes, C replaces B and D
            // comes after C, which keeps the patch's order.
            afterRemoval = false;
        } else if (lastMatched >= 0) {
            changes.after[lastMatched].append(madeLine(text, change, usual, source));
        } else {
            // A "+" above the first context or "-" line. matched is still 0, so this is the first
            // matched line, and there is one because a hunk of additions only has returned above.
            changes.before[match.lines.at(matched)].append(madeLine(text, change, usual, source));
        }
    }
    return changes;
}

// For each old line, emits what goes before it, then the line or its replacement, then what goes
// after it. extra only sizes the reservation and has no effect on the result.
QList<TextLine> withChanges(const QList<TextLine> &lines, const LineChanges &changes, qsizetype extra, LineEnding usual)
{
    QList<TextLine> result;
    result.reserve(lines.size() + extra);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto b = changes.before.constFind(i);
        if (b != changes.before.constEnd())
            result.append(*b);
        // Asked before removed, because a replaced index is in both; the other way round, the
        // replacement would be lost.
        const auto r = changes.replaced.constFind(i);
        if (r != changes.replaced.constEnd())
            result.append(*r);
        else if (!changes.removed.contains(i))
            result.append(lines.at(i));
        const auto a = changes.after.constFind(i);
        if (a != changes.after.constEnd())
            result.append(*a);
    }
    // A line that now has another after it needs an ending.
    for (qsizetype i = 0; i + 1 < result.size(); ++i) {
        // Happens when the old last line had no line ending and a pair was added behind it.
        // Without an ending the two would run together into one line. The line that is now last
        // keeps whatever ending it has.
        if (result.at(i).ending == LineEnding::None)
            result[i].ending = usual;
    }
    return result;
}

} // namespace

// match must come from locate() on this very text, with no change since. When a failure is
// returned, the text is untouched, as the added lines are checked first.
Failure apply(EntryText *text, const PatchHunk &hunk, const Match &match, const Source &source)
{
    if (hunk.kind == PatchHunk::Kind::Appended) {
        takeAppended(text, hunk, match);
        return Failure();
    }
    if (const Failure cannotStore = addedLinesFit(*text, hunk))
        return cannotStore;
    if (hunk.addsOnly() && match.header < 0) {
        appendSection(text, hunk, source);
        return Failure();
    }
    const LineChanges changes = changesOf(*text, hunk, match, source);
    text->setLines(withChanges(text->lines(), changes, hunk.lines.size(), text->usualEnding()));
    return Failure();
}

// Locates and applies in one go, so no stale Match can arise between hunks: each call searches the
// text as the previous hunk left it.
Failure applyHunk(EntryText *text, const PatchHunk &hunk, QList<Note> *notes, const Source &source)
{
    Match match;
    if (const Failure notFound = locate(*text, hunk, &match, notes, source))
        return notFound;
    return apply(text, hunk, match, source);
}

QString Source::setBy(int patch, int line) const
{
    // An index outside names, or a patch without a name, gives an empty string, so whatStands()
    // can append the result without asking where a line came from.
    if (patch < 0 || patch >= names.size() || names.at(patch).isEmpty())
        return QString();
    return QStringLiteral(", set by %1, line %2").arg(names.at(patch), QString::number(line));
}

// Collects the pairs of this key from all occurrences of the section, for the end of an error
// message. With Speed=10 and Speed=20 standing it gives " (the entry has Speed=10, Speed=20)". If
// the key is nowhere it gives nothing, so callers can append the result as it is.
QString whatStands(const EntryText &text, QStringView section, QStringView pairLine, const Source &source)
{
    const QStringView key = text.pairKey(pairLine);
    QStringList standing;
    bool setByPatch = false;
    for (const SectionSpan &span : occurrences(text, section)) {
        for (qsizetype index : span.pairs) {
            const TextLine &line = text.line(index);
            if (!sameIniName(text.pairKey(line.text), key))
                continue;
            QString item = line.text;
            const QString by = source.setBy(line.patchIndex, line.patchLine);
            if (!by.isEmpty()) {
                item += by;
                setByPatch = true;
            }
            standing.append(item);
        }
    }
    if (standing.isEmpty())
        return QString();
    // Items that name their patch hold a comma of their own.
    return QStringLiteral(" (the entry has %1)").arg(standing.join(setByPatch ? QStringLiteral("; ") : QStringLiteral(", ")));
}

// Gathers all sections and their pairs in one pass. byLine is keyed by the exact text of the
// section line, unlike occurrences(), which goes by name, and its numbers index sections, not
// lines. Pairs before the first section go to preamble.
Outline outline(const EntryText &text)
{
    Outline result;
    for (qsizetype i = 0; i < text.lineCount(); ++i) {
        const TextLine &line = text.line(i);
        if (line.role == LineRole::Section) {
            if (!result.sections.isEmpty())
                result.sections.last().end = i;
            // Taken before the append, so the size is the index the new section is about to get.
            result.byLine[line.text].append(result.sections.size());
            result.sections.append(SectionSpan{i, {}, text.lineCount()});
        } else if (line.role == LineRole::Pair) {
            (result.sections.isEmpty() ? result.preamble : result.sections.last().pairs).append(i);
        }
    }
    return result;
}

namespace {

// How an occurrence differs from what a patch says of it: -1 when it is as said, else the index
// of the first pair line that differs (pairs.size() when the occurrence holds more).
qsizetype firstDifference(const EntryText &text, const SectionSpan &span, const QList<PatchLine> &pairs)
{
    // If the patch gives 2 pairs, an occurrence with only the first returns 1, one with both and a
    // third returns 2, and one with exactly these returns -1. Comments and blank lines play no
    // part.
    for (qsizetype k = 0; k < pairs.size(); ++k) {
        if (k >= span.pairs.size() || text.line(span.pairs.at(k)).text != pairs.at(k).text)
            return k;
    }
    return span.pairs.size() > pairs.size() ? pairs.size() : -1;
}

// An occurrence a run removes: its section line and its pair lines.
struct RemovedOccurrence
{
    const PatchLine *sectionLine = nullptr;
    QList<PatchLine> pairs;
};

// Groups the run's "-" lines by section: a section line opens an occurrence and the pair lines
// after it belong to it. sectionLine points into hunk.lines, so the hunk must outlive the result,
// while pairs holds copies.
QList<RemovedOccurrence> removedOccurrences(const PatchHunk &hunk)
{
    QList<RemovedOccurrence> removed;
    // Comments and blank lines go as they stand; the parser puts no pair line before a section line.
    for (const PatchLine &line : hunk.lines) {
        if (line.op != PatchLine::Op::Remove)
            continue;
        const RunLineRole role = runLineRole(line.text);
        if (role == RunLineRole::Section)
            removed.append(RemovedOccurrence{&line, {}});
        else if (role == RunLineRole::Pair && !removed.isEmpty())
            removed.last().pairs.append(line);
    }
    return removed;
}

QString sectionNameOf(const QString &sectionLine)
{
    return EntryText::sectionName(sectionLine).toString();
}

// The search for where a run of sections stands. Of the places where the run may begin, the
// failure that came furthest is the one told.
class RunLocator
{
public:
    RunLocator(const EntryText &text, const Outline &outline, const PatchHunk &hunk, const Source &source)
        : m_text(text), m_outline(outline), m_hunk(hunk), m_source(source)
    {
    }

    Failure locate(RunPlace *place);

private:
    struct Candidate
    {
        // A line index, where the replaced range begins.
        qsizetype start;
        // An index into the outline's sections: the first one that has to fit the run.
        qsizetype nextSection;
    };

    void failAt(int progress, int failLine, const QString &why)
    {
        // Only a strictly greater progress replaces the failure, so among places that got equally
        // far the first is told. The initial -1 lets a failure of progress 0 in.
        if (progress > m_bestProgress) {
            m_bestProgress = progress;
            m_failure = atLine(failLine, why);
        }
    }
    bool differs(int progress, const SectionSpan &span, const QString &sectionLine, const QList<PatchLine> &pairs,
                 int sectionLineNumber);
    // next may be one past the last section, which means the text ran out.
    QString standsThere(qsizetype next) const
    {
        return next >= m_outline.sections.size() ? QStringLiteral("the entry ends there")
                                                 : m_text.line(m_outline.sections.at(next).header).text + QStringLiteral(" stands there");
    }
    QList<Candidate> candidates();
    bool tryCandidate(const Candidate &candidate, const QList<RemovedOccurrence> &removed, RunPlace *place);

    const EntryText &m_text;
    const Outline &m_outline;
    const PatchHunk &m_hunk;
    const Source &m_source;
    int m_bestProgress = -1;
    Failure m_failure;
};

// True (and a failure) when an occurrence is not as the patch's lines of it.
bool RunLocator::differs(int progress, const SectionSpan &span, const QString &sectionLine, const QList<PatchLine> &pairs,
                         int sectionLineNumber)
{
    const qsizetype k = firstDifference(m_text, span, pairs);
    if (k < 0)
        return false;
    const QString name = sectionNameOf(sectionLine);
    // Below pairs.size() the patch expects a pair that isn't there, and that pair's patch line is
    // reported. Otherwise the occurrence holds more than the patch lists, which no patch line
    // stands for, so the section line is reported.
    if (k < pairs.size()) {
        failAt(progress, pairs.at(k).lineNumber,
               QStringLiteral("not found in [%1]: %2").arg(name, pairs.at(k).text) + whatStands(m_text, name, pairs.at(k).text, m_source));
    } else {
        failAt(progress, sectionLineNumber,
               QStringLiteral("[%1] holds a pair line the patch does not give: %2").arg(name, m_text.line(span.pairs.at(k)).text));
    }
    return true;
}

QList<RunLocator::Candidate> RunLocator::candidates()
{
    QList<Candidate> candidates;
    if (!m_hunk.after.exists) {
        candidates.append({m_outline.preamble.isEmpty() ? 0 : m_outline.preamble.last() + 1, 0});
        return candidates;
    }
    const QList<qsizetype> named = m_outline.byLine.value(m_hunk.after.sectionLine);
    if (named.isEmpty())
        failAt(0, m_hunk.after.lineNumber, QStringLiteral("no section %1").arg(m_hunk.after.sectionLine));
    for (qsizetype o : named) {
        const SectionSpan &span = m_outline.sections.at(o);
        // An anchor must hold exactly the pairs the patch gives. The place starts right after its
        // last pair, so comments and blank lines from there on are part of the range the run
        // replaces.
        if (!differs(1, span, m_hunk.after.sectionLine, m_hunk.after.pairs, m_hunk.after.lineNumber))
            candidates.append({span.pairs.isEmpty() ? span.header + 1 : span.pairs.last() + 1, o + 1});
    }
    return candidates;
}

bool RunLocator::tryCandidate(const Candidate &candidate, const QList<RemovedOccurrence> &removed, RunPlace *place)
{
    qsizetype next = candidate.nextSection;
    // 0 and 1 were used by candidates() for the anchor before the run. Each removed occurrence
    // then takes two steps, one for its section line and one for its pairs: with two of them the
    // first uses 2 and 3, the second 4 and 5, and the anchor after the run 6 and 7.
    int progress = 2;
    QString previous = m_hunk.after.exists ? m_hunk.after.sectionLine : QStringLiteral("the entry's start");
    for (const RemovedOccurrence &occurrence : removed) {
        const QString &wanted = occurrence.sectionLine->text;
        // The sections must follow each other directly. One the patch doesn't know between them
        // fails the candidate, since it would otherwise be dropped with the range.
        if (next >= m_outline.sections.size() || m_text.line(m_outline.sections.at(next).header).text != wanted) {
            failAt(progress, occurrence.sectionLine->lineNumber,
                   QStringLiteral("not found after %1: %2 (%3)").arg(previous, wanted, standsThere(next)));
            return false;
        }
        if (differs(progress + 1, m_outline.sections.at(next), wanted, occurrence.pairs, occurrence.sectionLine->lineNumber))
            return false;
        progress += 2;
        previous = wanted;
        ++next;
    }
    if (!m_hunk.before.exists) {
        // No anchor after the run means that it reached the end of the entry, so no section may be
        // left over. The place then runs to the line count and takes trailing comments and blank
        // lines with it.
        if (next < m_outline.sections.size()) {
            failAt(progress, m_hunk.before.lineNumber,
                   QStringLiteral("the entry does not end after %1 (%2)").arg(previous, standsThere(next)));
            return false;
        }
        *place = RunPlace{candidate.start, m_text.lineCount()};
        return true;
    }
    if (next >= m_outline.sections.size() || m_text.line(m_outline.sections.at(next).header).text != m_hunk.before.sectionLine) {
        failAt(progress, m_hunk.before.lineNumber,
               QStringLiteral("not found after %1: %2 (%3)").arg(previous, m_hunk.before.sectionLine, standsThere(next)));
        return false;
    }
    if (differs(progress + 1, m_outline.sections.at(next), m_hunk.before.sectionLine, m_hunk.before.pairs, m_hunk.before.lineNumber))
        return false;
    *place = RunPlace{candidate.start, m_outline.sections.at(next).header};
    return true;
}

// The first candidate that fits is taken. When none does, m_failure is filled, because each way of
// dropping an anchor or a candidate goes through failAt().
Failure RunLocator::locate(RunPlace *place)
{
    const QList<RemovedOccurrence> removed = removedOccurrences(m_hunk);
    for (const Candidate &candidate : candidates()) {
        if (tryCandidate(candidate, removed, place))
            return Failure();
    }
    return m_failure;
}

} // namespace

Failure locateRun(const EntryText &text, const Outline &outline, const PatchHunk &hunk, RunPlace *place, const Source &source)
{
    return RunLocator(text, outline, hunk, source).locate(place);
}

namespace {

// Where the run's lines of op stand right before an occurrence named as its anchor after (or end
// the text), after one named as its anchor before (see isRunInPlace()); with checkRemoved, not
// where an occurrence the run removes stands beside them.
namespace {

// Where a run's lines may end: at each section line of its anchor after, or the text's end.
QList<qsizetype> runEnds(const EntryText &text, const PatchHunk &hunk)
{
    QList<qsizetype> ends;
    if (!hunk.before.exists) {
        ends.append(text.lineCount());
        return ends;
    }
    // Compared by name, not by the exact section line as in tryCandidate(), so there may be
    // several ends to try.
    const QString beforeName = sectionNameOf(hunk.before.sectionLine);
    for (qsizetype i = 0; i < text.lineCount(); ++i) {
        const TextLine &line = text.line(i);
        if (line.role == LineRole::Section && sameIniName(EntryText::sectionName(line.text), beforeName))
            ends.append(i);
    }
    return ends;
}

// True when the occurrence stands with its section line at header, with its pairs in order.
bool occurrenceStandsAt(const EntryText &text, const RemovedOccurrence &occurrence, qsizetype header)
{
    if (header < 0 || header >= text.lineCount())
        return false;
    if (text.line(header).text != occurrence.sectionLine->text)
        return false;
    qsizetype k = 0;
    for (qsizetype i = header + 1; i < text.lineCount() && text.line(i).role != LineRole::Section; ++i) {
        if (text.line(i).role != LineRole::Pair)
            continue;
        if (k >= occurrence.pairs.size() || text.line(i).text != occurrence.pairs.at(k).text)
            return false;
        ++k;
    }
    // Too many pairs or a differing one has returned in the loop; this catches an occurrence that
    // has too few.
    return k == occurrence.pairs.size();
}

} // namespace

// Checks that the lines of op stand together, comments and blank lines included, between the two
// anchors. Unlike RunLocator it looks at the anchors' names only, not their pairs, so later
// changes to those pairs don't hide the run.
bool standingRun(const EntryText &text, const PatchHunk &hunk, PatchLine::Op op, bool checkRemoved, RunPlace *place)
{
    QList<const PatchLine *> added;
    for (const PatchLine &line : hunk.lines) {
        if (line.op == op)
            added.append(&line);
    }
    const QList<qsizetype> ends = runEnds(text, hunk);
    const QString afterName = hunk.after.exists ? sectionNameOf(hunk.after.sectionLine) : QString();
    // An occurrence the run removes, standing right after or right before where the run's lines
    // would stand: the run is not in place there.
    const QList<RemovedOccurrence> removed = checkRemoved ? removedOccurrences(hunk) : QList<RemovedOccurrence>();
    // Needed because anchors go by name: a removed occurrence with the same name as an anchor
    // could pass for it, and the run would seem in place while what it removes still stands.
    auto removedStandsAt = [&](qsizetype header, bool first) {
        return !removed.isEmpty() && occurrenceStandsAt(text, first ? removed.first() : removed.last(), header);
    };
    for (qsizetype end : std::as_const(ends)) {
        const qsizetype start = end - added.size();
        if (start < 0 || removedStandsAt(end, true))
            continue;
        bool stands = true;
        for (qsizetype k = 0; stands && k < added.size(); ++k)
            stands = text.line(start + k).text == added.at(k)->text;
        if (!stands)
            continue;
        qsizetype i = start - 1;
        while (i >= 0 && text.line(i).role == LineRole::Other)
            --i;
        while (i >= 0 && text.line(i).role != LineRole::Section)
            --i;
        // i is now the section line of the occurrence before, or -1 for the start.
        if (hunk.after.exists ? i >= 0 && sameIniName(EntryText::sectionName(text.line(i).text), afterName) && !removedStandsAt(i, false)
                              : i < 0) {
            *place = RunPlace{start, end};
            return true;
        }
    }
    return false;
}

} // namespace

bool isRunInPlace(const EntryText &text, const PatchHunk &hunk)
{
    RunPlace place;
    if (!hunk.reversed)
        return standingRun(text, hunk, PatchLine::Op::Add, true, &place);
    // Taken out when the lines the run replaced stand as the run it reverses finds them: the
    // occurrences it removed, after its anchor exactly as it has it (the blank lines that a
    // reverse puts back alone would stand between many occurrences). A run that removed none is
    // taken out only where what it put there is gone too.
    PatchHunk run = hunk;
    run.reversed = false;
    bool removedAny = false;
    // Swapping the ops gives back the run this one reverses, so locateRun() can ask whether that
    // run could be applied again. removedAny notes whether that run takes out a section, which is
    // proof enough that the reverse has been done.
    for (PatchLine &line : run.lines) {
        line.op = line.op == PatchLine::Op::Add ? PatchLine::Op::Remove : PatchLine::Op::Add;
        removedAny = removedAny || (line.op == PatchLine::Op::Remove && runLineRole(line.text) == RunLineRole::Section);
    }
    // locateRun() returns a failure, so the negation means a place was found. The second condition
    // covers a run that only added: its anchors may fit even though nothing was taken out, so its
    // lines must be gone as well.
    return !locateRun(text, outline(text), run, &place)
        && (removedAny || !standingRun(text, hunk, PatchLine::Op::Remove, false, &place));
}

Failure locateReversedRun(const EntryText &text, const PatchHunk &hunk, RunPlace *place)
{
    if (standingRun(text, hunk, PatchLine::Op::Remove, false, place))
        return Failure();
    return atLine(hunk.lineNumber, QStringLiteral("the lines of the run do not stand between %1 and %2")
                                       .arg(hunk.after.exists ? hunk.after.sectionLine : QStringLiteral("the entry's start"),
                                            hunk.before.exists ? hunk.before.sectionLine : QStringLiteral("the entry's end")));
}

void markRuns(EntryText *text, const QList<RunPlace> &places)
{
    if (places.isEmpty())
        return;
    QList<TextLine> lines = text->lines();
    for (qsizetype r = 0; r < places.size(); ++r) {
        for (qsizetype i = places.at(r).start; i < places.at(r).end; ++i)
            lines[i].runMark = qint32(2 * r + 1);
        if (places.at(r).end < lines.size())
            lines[places.at(r).end].runMark = qint32(2 * r + 2);
    }
    text->setLines(std::move(lines));
}

QList<RunPlace> markedPlaces(const EntryText &text, qsizetype count)
{
    const QList<TextLine> &lines = text.lines();
    QList<qsizetype> first(count, -1), last(count, -1), anchor(count, -1);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qint32 mark = lines.at(i).runMark;
        // 0 means no mark. Marks 1 and 2 both lead to run 0, marks 3 and 4 to run 1; those of runs
        // from count on are ignored.
        if (mark <= 0 || (mark - 1) / 2 >= count)
            continue;
        const qsizetype r = (mark - 1) / 2;
        if (mark % 2 == 1) {
            if (first.at(r) < 0)
                first[r] = i;
            last[r] = i;
        } else {
            anchor[r] = i;
        }
    }
    QList<RunPlace> places;
    places.reserve(count);
    for (qsizetype r = 0; r < count; ++r) {
        // The marked line behind the run is the best end, as it holds even if the run has no lines
        // of its own. Without it, the end is after the run's last marked line, or else the end of
        // the text.
        const qsizetype end = anchor.at(r) >= 0 ? anchor.at(r) : last.at(r) >= 0 ? last.at(r) + 1 : lines.size();
        // A run without marked lines gets an empty place, where its lines are inserted and nothing
        // is dropped.
        places.append({first.at(r) >= 0 ? first.at(r) : end, end});
    }
    return places;
}

// Replaces all marked places in one pass. runs must be in the order given to markRuns(), since run
// r takes the marks numbered for r, and the places must ascend through the text, because copying
// only moves forward.
Failure applyRuns(EntryText *text, const QList<const PatchHunk *> &runs, const Source &source)
{
    if (runs.isEmpty())
        return Failure();
    const LineEnding usual = text->usualEnding();
    for (const PatchHunk *run : runs) {
        for (const PatchLine &change : run->lines) {
            if (change.op != PatchLine::Op::Add)
                continue;
            // All runs are checked before the text changes, so a failure leaves it as it was. The
            // role isn't checked as in addedLinesFit(), because a run also brings section lines,
            // comments and blank lines.
            if (const Failure cannotStore = text->canStore(change.text))
                return cannotStore.withLine(change.lineNumber);
        }
    }
    const QList<TextLine> &lines = text->lines();
    const QList<RunPlace> places = markedPlaces(*text, runs.size());
    QList<TextLine> result;
    result.reserve(lines.size());
    qsizetype i = 0;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const qsizetype start = places.at(r).start;
        const qsizetype end = places.at(r).end;
        for (; i < start; ++i)
            result.append(lines.at(i));
        for (const PatchLine &change : runs.at(r)->lines) {
            if (change.op != PatchLine::Op::Add)
                continue;
            TextLine added = text->makeLine(change.text, usual);
            added.patchIndex = source.patch;
            added.patchLine = change.lineNumber;
            result.append(std::move(added));
        }
        // Skips the lines the run replaces. With a place of 3 to 5, copying stopped at 3 and goes
        // on at 5. qMax keeps i from going back, which would copy lines twice.
        i = qMax(i, end);
    }
    for (; i < lines.size(); ++i)
        result.append(lines.at(i));
    for (qsizetype k = 0; k < result.size(); ++k) {
        // The marks are used up here; left in place, they would be taken for places by a later
        // markedPlaces().
        result[k].runMark = 0;
        if (k + 1 < result.size() && result.at(k).ending == LineEnding::None)
            result[k].ending = usual;
    }
    text->setLines(std::move(result));
    return Failure();
}


// Gives one value for each matching pair, in the order of the text, so a key that stands twice
// gives two values and an absent one an empty list.
QStringList values(const EntryText &text, QStringView section, QStringView key)
{
    QStringList found;
    for (const SectionSpan &span : occurrences(text, section)) {
        for (qsizetype index : span.pairs) {
            const QString &line = text.line(index).text;
            if (sameIniName(text.pairKey(line), key))
                found.append(text.pairValue(line).toString());
        }
    }
    return found;
}

namespace {

// values() over the lines of a sectioned file's text, made one at a time in its order.
class SectionedValueFinder
{
public:
    SectionedValueFinder(QStringView section, QStringView key, QStringList *found)
        : m_section(section), m_key(key), m_found(found)
    {
    }
    // A visitor of a file's structure (SectionedFormat::visitFile()) and of its stored bytes
    // (SectionedFormat::StoredWalk) alike. The blank line before every section but the first is
    // neither a section nor a pair line.
    template<typename String>
    void name(const String &, qsizetype)
    {
    }
    template<typename String>
    void section(const String &name, qsizetype, qsizetype)
    {
        // Section and pair callbacks both build the line as the text would show it and pass it to
        // look(), so name and key are compared in the same form as in values() on an EntryText.
        look(IniText::sectionLine(textOf(name)));
    }
    template<typename String>
    void pair(const String &key, const String &value, qsizetype, qsizetype)
    {
        look(IniText::pairLine(textOf(key), textOf(value)));
    }

private:
    static const QString &textOf(const SectionedString &string) { return string.text; }
    static QString textOf(const SectionedFormat::StoredString &string) { return SectionedFormat::storedText(string); }

    void look(const QString &line)
    {
        // The role of the built line decides, not the callback it came from.
        switch (m_text.roleOf(line)) {
        case LineRole::Section:
            // Set anew at each section line, so a section that occurs again is searched again. It
            // starts false, which leaves out pairs before the first section.
            m_inSection = sameIniName(EntryText::sectionName(line), m_section);
            break;
        case LineRole::Pair:
            if (m_inSection && sameIniName(m_text.pairKey(line), m_key))
                m_found->append(m_text.pairValue(line).toString());
            break;
        case LineRole::Other:
            break;
        }
    }

    // An empty sectioned text: how it tells a line's role, key and value.
    const EntryText m_text = EntryText::fromSectioned(SectionedFile());
    // Section and key are views and found is a plain pointer, so what they refer to must outlive
    // the walk.
    QStringView m_section;
    QStringView m_key;
    QStringList *m_found;
    bool m_inSection = false;
};

} // namespace

bool storedValues(const QByteArray &stored, ByteOrder order, QStringView section, QStringView key, QStringList *values)
{
    values->clear();
    SectionedValueFinder finder(section, key, values);
    const bool whole = SectionedFormat::walkStoredFile(stored, order, finder);
    // The finder appends while the walk is under way, so a walk that breaks off may have left some
    // values. They are dropped, and false with an empty list means that the bytes could not be
    // read to the end, not that the key is absent.
    if (!whole)
        values->clear();
    return whole;
}

QStringList values(const SectionedFile &file, QStringView section, QStringView key)
{
    QStringList found;
    SectionedValueFinder finder(section, key, &found);
    SectionedFormat::visitFile(file, finder);
    return found;
}

// Replaces the key's one value, or adds the pair if there is none. A refusal returns false, says
// why in result and leaves the text as it was.
bool setValue(EntryText *text, const QString &section, const QString &key, const QString &value, SetResult *result)
{
    QList<qsizetype> found;
    for (const SectionSpan &span : occurrences(*text, section)) {
        for (qsizetype index : span.pairs) {
            if (sameIniName(text->pairKey(text->line(index).text), key))
                found.append(index);
        }
    }
    *result = SetResult();
    auto refuse = [result](SetRefusal refusal, const Failure &failure) {
        result->refusal = refusal;
        result->failure = failure;
        return false;
    };
    // With several pairs of this key it isn't clear which one is meant, so none is changed and the
    // caller gets their number.
    if (found.size() > 1) {
        result->valueCount = found.size();
        return refuse(SetRefusal::SeveralValues, Failure());
    }
    if (value.contains(u'\n') || value.contains(u'\r')) {
        const QString reason = text->isSectioned() ? QStringLiteral("a line break is written \\n in this entry")
                                                   : QStringLiteral("a value of this entry cannot hold a line break");
        return refuse(SetRefusal::CannotStore, Failure(reason));
    }
    // Written as a hunk of one "+" line, so the pair lands behind the last pair of the section's
    // last occurrence, or in a new section at the end of the text.
    if (found.isEmpty()) {
        PatchHunk hunk;
        hunk.section = section;
        hunk.lines.append(PatchLine{PatchLine::Op::Add, key + u'=' + value, 0});
        // Reads the key back from the built line. Key "a=b" with value 1 makes "a=b=1", whose key
        // ends at the first unescaped = and comes out as "a", so the pair would be stored under
        // another key.
        if (text->isSectioned() && text->pairKey(hunk.lines.first().text) != key)
            return refuse(SetRefusal::CannotStore, Failure(QStringLiteral("an = in a key is written \\= in this entry")));
        if (const Failure cannotStore = applyHunk(text, hunk))
            return refuse(SetRefusal::CannotStore, cannotStore);
        result->outcome = SetOutcome::Added;
        return true;
    }
    const qsizetype index = found.first();
    const TextLine &old = text->line(index);
    // Uses the key as the entry spells it, not as the caller does, so only the value changes.
    const QString replacement = text->pairKey(old.text).toString() + u'=' + value;
    if (const Failure cannotStore = text->canStore(replacement))
        return refuse(SetRefusal::CannotStore, cannotStore);
    // Read before setLines(), because old refers to the line that is about to be replaced.
    result->previous = text->pairValue(old.text).toString();
    TextLine line = text->makeLine(replacement, old.ending);
    line.replacedOrigin = old.origin;
    QList<TextLine> lines = text->lines();
    lines[index] = std::move(line);
    text->setLines(std::move(lines));
    result->outcome = SetOutcome::Replaced;
    return true;
}

QStringList controlEscapes(QStringView value)
{
    return IniText::controlEscapes(value);
}

QString escapeMeaning(const QString &escape)
{
    // escape must stand for at least one character, since the first one is read without a check.
    const char16_t character = IniText::unescape(escape).at(0).unicode();
    switch (character) {
    case u'\n':
        return QStringLiteral("a line break");
    case u'\r':
        return QStringLiteral("a carriage return");
    case u'\t':
        return QStringLiteral("a tab");
    default:
        // Four upper-case hex digits at least: character 27 is "1b" in base 16 and comes out as
        // U+001B.
        return QStringLiteral("the control character U+%1").arg(QString::number(character, 16).toUpper().rightJustified(4, u'0'));
    }
}

} // namespace TextEdit
