#include "archive/edit/patchreverse.h"

#include <algorithm>

namespace {

PatchLine::Op opposite(PatchLine::Op op)
{
    switch (op) {
    case PatchLine::Op::Remove:
        return PatchLine::Op::Add;
    case PatchLine::Op::Add:
        return PatchLine::Op::Remove;
    case PatchLine::Op::Context:
        break;
    }
    return PatchLine::Op::Context;
}

PatchHunk reversedHunk(const PatchHunk &hunk)
{
    PatchHunk result = hunk;
    if (hunk.isSections()) {
        // What stands in the run's place afterwards goes; what stood there before comes back.
        result.reversed = !hunk.reversed;
        for (PatchLine &line : result.lines)
            line.op = opposite(line.op);
        return result;
    }
    if (hunk.addsOnly()) {
        result.kind = PatchHunk::Kind::Appended;
        for (PatchLine &line : result.lines)
            line.op = PatchLine::Op::Remove;
        return result;
    }
    const bool removesOnly = std::all_of(hunk.lines.cbegin(), hunk.lines.cend(),
                                         [](const PatchLine &line) { return line.op == PatchLine::Op::Remove; });
    if (removesOnly && !hunk.lines.isEmpty()) {
        result.kind = PatchHunk::Kind::Emptied;
        for (PatchLine &line : result.lines)
            line.op = PatchLine::Op::Add;
        return result;
    }
    // A "+" line right after a "-" line took its place (and its line ending and string kinds):
    // turned around, the line it became goes first and the old line takes the place back. Other
    // lines to put back come before the other lines to take out, so that none of them takes a
    // place it did not have.
    QList<PatchLine> lines;
    QList<PatchLine> back, out;
    auto flush = [&]() {
        lines += back;
        lines += out;
        back.clear();
        out.clear();
    };
    const QList<PatchLine> &forward = hunk.lines;
    for (qsizetype k = 0; k < forward.size(); ++k) {
        PatchLine line = forward.at(k);
        line.op = opposite(line.op);
        if (forward.at(k).op == PatchLine::Op::Context) {
            flush();
            lines.append(line);
        } else if (forward.at(k).op == PatchLine::Op::Remove && k + 1 < forward.size()
                   && forward.at(k + 1).op == PatchLine::Op::Add) {
            flush();
            PatchLine became = forward.at(++k);
            became.op = PatchLine::Op::Remove;
            lines.append(became);
            lines.append(line);
        } else {
            (line.op == PatchLine::Op::Add ? back : out).append(line);
        }
    }
    flush();
    result.lines = lines;
    return result;
}

} // namespace

namespace PatchReverse {

bool reverse(const Patch &patch, Patch *reversed, QList<int> *unreversible)
{
    *reversed = Patch();
    unreversible->clear();
    Patch result;
    for (auto part = patch.entries.crbegin(); part != patch.entries.crend(); ++part) {
        PatchEntry entry;
        entry.name = part->name;
        entry.lineNumber = part->lineNumber;
        switch (part->action) {
        case PatchEntry::Action::Remove:
            unreversible->append(part->lineNumber);
            continue;
        case PatchEntry::Action::Add:
            entry.action = PatchEntry::Action::Remove;
            entry.onlyAsAdded = true;
            entry.hunks = part->hunks;
            break;
        case PatchEntry::Action::Change:
            entry.action = PatchEntry::Action::Change;
            for (auto hunk = part->hunks.crbegin(); hunk != part->hunks.crend(); ++hunk)
                entry.hunks.append(reversedHunk(*hunk));
            break;
        }
        result.entries.append(std::move(entry));
    }
    if (!unreversible->isEmpty()) {
        std::sort(unreversible->begin(), unreversible->end());
        return false;
    }
    *reversed = std::move(result);
    return true;
}

} // namespace PatchReverse
