#include "archive/edit/textedit.h"

#include <QHash>
#include <QSet>

namespace TextEdit {

namespace {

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

bool standsAt(const EntryText &text, const QList<qsizetype> &pairs, qsizetype start, const QList<const PatchLine *> &wanted)
{
    for (qsizetype k = 0; k < wanted.size(); ++k) {
        if (text.line(pairs.at(start + k)).text != wanted.at(k)->text)
            return false;
    }
    return true;
}

// The leftmost match with other pair lines allowed between: each line at the first pair line
// after the previous one that equals it. Returns how many of wanted were found.
qsizetype matchLooselyIn(const EntryText &text, const SectionSpan &span, const QList<const PatchLine *> &wanted,
                         QList<qsizetype> *lines)
{
    lines->clear();
    qsizetype next = 0;
    for (const PatchLine *line : wanted) {
        while (next < span.pairs.size() && text.line(span.pairs.at(next)).text != line->text)
            ++next;
        if (next == span.pairs.size())
            break;
        lines->append(span.pairs.at(next++));
    }
    return lines->size();
}

bool matchLoosely(const EntryText &text, const PatchHunk &hunk, Match *match, int *line, QString *reason)
{
    const QList<SectionSpan> spans = occurrences(text, hunk.section);
    if (spans.isEmpty()) {
        *line = hunk.lineNumber;
        *reason = QStringLiteral("no section [%1]").arg(hunk.section);
        return false;
    }
    const QList<const PatchLine *> wanted = linesOf(hunk, Direction::Forward);
    qsizetype best = -1;
    QList<qsizetype> lines;
    for (const SectionSpan &span : spans) {
        const qsizetype found = matchLooselyIn(text, span, wanted, &lines);
        if (found == wanted.size()) {
            match->lines = lines;
            match->header = span.header;
            return true;
        }
        best = qMax(best, found);
    }
    const PatchLine *missing = wanted.at(best);
    *line = missing->lineNumber;
    *reason = QStringLiteral("not found in [%1]: %2").arg(hunk.section, missing->text);
    return false;
}

qsizetype lastPairOrHeader(const EntryText &text, qsizetype header)
{
    qsizetype last = header;
    for (qsizetype i = header + 1; i < text.lineCount() && text.line(i).role != LineRole::Section; ++i) {
        if (text.line(i).role == LineRole::Pair)
            last = i;
    }
    return last;
}

} // namespace

QList<SectionSpan> occurrences(const EntryText &text, QStringView section)
{
    QList<SectionSpan> spans;
    SectionSpan *current = nullptr;
    for (qsizetype i = 0; i < text.lineCount(); ++i) {
        const TextLine &line = text.line(i);
        if (line.role == LineRole::Section) {
            if (current)
                current->end = i;
            current = nullptr;
            if (sameIniName(EntryText::sectionName(line.text), section)) {
                spans.append(SectionSpan{i, {}, text.lineCount()});
                current = &spans.last();
            }
        } else if (current && line.role == LineRole::Pair) {
            current->pairs.append(i);
        }
    }
    return spans;
}

bool matchConsecutive(const EntryText &text, const PatchHunk &hunk, Direction direction, Match *match)
{
    const QList<SectionSpan> spans = occurrences(text, hunk.section);
    if (spans.isEmpty())
        return false;
    const QList<const PatchLine *> wanted = linesOf(hunk, direction);
    if (wanted.isEmpty()) {
        match->lines.clear();
        match->header = spans.first().header;
        return true;
    }
    for (const SectionSpan &span : spans) {
        for (qsizetype start = 0; start + wanted.size() <= span.pairs.size(); ++start) {
            if (standsAt(text, span.pairs, start, wanted)) {
                match->lines = span.pairs.mid(start, wanted.size());
                match->header = span.header;
                return true;
            }
        }
    }
    return false;
}

bool locate(const EntryText &text, const PatchHunk &hunk, Match *match, int *line, QString *reason)
{
    if (hunk.addsOnly()) {
        const QList<SectionSpan> spans = occurrences(text, hunk.section);
        match->lines.clear();
        match->header = spans.isEmpty() ? -1 : spans.last().header;
        return true;
    }
    if (matchConsecutive(text, hunk, Direction::Forward, match))
        return true;
    Match reverse;
    if (matchConsecutive(text, hunk, Direction::Reverse, &reverse)) {
        *line = hunk.lineNumber;
        *reason = QStringLiteral("the change already stands in [%1]").arg(hunk.section);
        return false;
    }
    return matchLoosely(text, hunk, match, line, reason);
}

bool isInPlace(const EntryText &text, const PatchHunk &hunk)
{
    if (hunk.addsOnly()) {
        const QList<SectionSpan> spans = occurrences(text, hunk.section);
        if (spans.isEmpty())
            return false;
        const QList<qsizetype> &pairs = spans.last().pairs;
        if (pairs.size() < hunk.lines.size())
            return false;
        return standsAt(text, pairs, pairs.size() - hunk.lines.size(), linesOf(hunk, Direction::Reverse));
    }
    Match match;
    if (!matchConsecutive(text, hunk, Direction::Reverse, &match))
        return false;
    return !hunk.removes() || !matchConsecutive(text, hunk, Direction::Forward, &match);
}

bool apply(EntryText *text, const PatchHunk &hunk, const Match &match, int *line, QString *reason)
{
    const LineEnding usual = text->usualEnding();
    for (const PatchLine &change : hunk.lines) {
        if (change.op != PatchLine::Op::Add)
            continue;
        QString why;
        if (!text->canStore(change.text, &why) || text->roleOf(change.text) != LineRole::Pair) {
            *line = change.lineNumber;
            *reason = why.isEmpty() ? QStringLiteral("expected Key=Value") : why;
            return false;
        }
    }
    QList<TextLine> lines = text->lines();
    if (hunk.addsOnly() && match.header < 0) {
        // A section that does not exist is appended, one blank line from what comes before.
        if (!lines.isEmpty() && lines.last().ending == LineEnding::None)
            lines.last().ending = usual;
        if (!lines.isEmpty() && !isBlankText(lines.last().text))
            lines.append(text->makeLine(QString(), usual));
        lines.append(text->makeLine(u'[' + hunk.section + u']', usual));
        for (const PatchLine &change : hunk.lines)
            lines.append(text->makeLine(change.text, usual));
        text->setLines(std::move(lines));
        return true;
    }

    QHash<qsizetype, QList<TextLine>> before;
    QHash<qsizetype, QList<TextLine>> after;
    QHash<qsizetype, TextLine> replaced;
    QSet<qsizetype> removed;
    if (hunk.addsOnly()) {
        QList<TextLine> &added = after[lastPairOrHeader(*text, match.header)];
        for (const PatchLine &change : hunk.lines)
            added.append(text->makeLine(change.text, usual));
    } else {
        qsizetype matched = 0;
        qsizetype lastMatched = -1;
        bool afterRemoval = false;
        for (qsizetype k = 0; k < hunk.lines.size(); ++k) {
            const PatchLine &change = hunk.lines.at(k);
            if (change.op != PatchLine::Op::Add) {
                lastMatched = match.lines.at(matched++);
                afterRemoval = change.op == PatchLine::Op::Remove;
                if (afterRemoval)
                    removed.insert(lastMatched);
                continue;
            }
            if (afterRemoval) {
                // Takes the place of the line removed right before it, and its ending.
                const TextLine &old = lines.at(lastMatched);
                TextLine added = text->makeLine(change.text, old.ending);
                added.replacedOrigin = old.origin;
                replaced.insert(lastMatched, std::move(added));
                afterRemoval = false;
            } else if (lastMatched >= 0) {
                after[lastMatched].append(text->makeLine(change.text, usual));
            } else {
                before[match.lines.at(matched)].append(text->makeLine(change.text, usual));
            }
        }
    }
    QList<TextLine> result;
    result.reserve(lines.size() + hunk.lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto b = before.constFind(i);
        if (b != before.constEnd())
            result.append(*b);
        const auto r = replaced.constFind(i);
        if (r != replaced.constEnd())
            result.append(*r);
        else if (!removed.contains(i))
            result.append(lines.at(i));
        const auto a = after.constFind(i);
        if (a != after.constEnd())
            result.append(*a);
    }
    // A line that now has another after it needs an ending.
    for (qsizetype i = 0; i + 1 < result.size(); ++i) {
        if (result.at(i).ending == LineEnding::None)
            result[i].ending = usual;
    }
    text->setLines(std::move(result));
    return true;
}

bool applyHunk(EntryText *text, const PatchHunk &hunk, int *line, QString *reason)
{
    Match match;
    return locate(*text, hunk, &match, line, reason) && apply(text, hunk, match, line, reason);
}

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

bool setValue(EntryText *text, const QString &section, const QString &key, const QString &value, SetOutcome *outcome,
              QString *previous, qsizetype *valueCount, QString *reason)
{
    QList<qsizetype> found;
    for (const SectionSpan &span : occurrences(*text, section)) {
        for (qsizetype index : span.pairs) {
            if (sameIniName(text->pairKey(text->line(index).text), key))
                found.append(index);
        }
    }
    *valueCount = found.size();
    if (found.size() > 1)
        return false;
    if (value.contains(u'\n') || value.contains(u'\r')) {
        *reason = text->isSectioned() ? QStringLiteral("a line break is written \\n in this entry")
                                      : QStringLiteral("a value of this entry cannot hold a line break");
        return false;
    }
    if (found.isEmpty()) {
        PatchHunk hunk;
        hunk.section = section;
        hunk.lines.append(PatchLine{PatchLine::Op::Add, key + u'=' + value, 0});
        if (text->isSectioned() && text->pairKey(hunk.lines.first().text) != key) {
            *reason = QStringLiteral("an = in a key is written \\= in this entry");
            return false;
        }
        int line = 0;
        *outcome = SetOutcome::Added;
        return applyHunk(text, hunk, &line, reason);
    }
    const qsizetype index = found.first();
    const TextLine &old = text->line(index);
    const QString replacement = text->pairKey(old.text).toString() + u'=' + value;
    if (!text->canStore(replacement, reason))
        return false;
    *previous = text->pairValue(old.text).toString();
    TextLine line = text->makeLine(replacement, old.ending);
    line.replacedOrigin = old.origin;
    QList<TextLine> lines = text->lines();
    lines[index] = std::move(line);
    text->setLines(std::move(lines));
    *outcome = SetOutcome::Replaced;
    return true;
}

} // namespace TextEdit
