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
    // A "+" line right after a "-" line took its place (and its line ending): turned around, the
    // line it became is removed first and the old line takes its place back.
    QList<PatchLine> &lines = result.lines;
    for (qsizetype k = 0; k + 1 < lines.size();) {
        if (lines.at(k).op == PatchLine::Op::Remove && lines.at(k + 1).op == PatchLine::Op::Add) {
            lines.swapItemsAt(k, k + 1);
            k += 2;
        } else {
            ++k;
        }
    }
    for (PatchLine &line : lines)
        line.op = opposite(line.op);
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
