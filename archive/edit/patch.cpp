#include "archive/edit/patch.h"

#include <QStringDecoder>

namespace {

bool isBlankLine(QByteArrayView line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

char opCharacter(PatchLine::Op op)
{
    switch (op) {
    case PatchLine::Op::Context:
        return ' ';
    case PatchLine::Op::Remove:
        return '-';
    case PatchLine::Op::Add:
        break;
    }
    return '+';
}

// The entry action a line starts, if it starts one.
bool entryAction(QByteArrayView line, PatchEntry::Action *action)
{
    if (line.startsWith("=== "))
        *action = PatchEntry::Action::Change;
    else if (line.startsWith("+++ "))
        *action = PatchEntry::Action::Add;
    else if (line.startsWith("--- "))
        *action = PatchEntry::Action::Remove;
    else
        return false;
    return true;
}

// Ends line in LF, or in CR LF where it ends in a CR of its own: the reader takes one CR before
// the LF for the ending, so that CRLF patches read as they are.
void appendLine(QByteArray *text, const QByteArray &line)
{
    *text += line;
    *text += line.endsWith('\r') ? "\r\n" : "\n";
}

} // namespace

bool PatchHunk::addsOnly() const
{
    for (const PatchLine &line : lines) {
        if (line.op != PatchLine::Op::Add)
            return false;
    }
    return true;
}

bool PatchHunk::removes() const
{
    for (const PatchLine &line : lines) {
        if (line.op == PatchLine::Op::Remove)
            return true;
    }
    return false;
}

namespace PatchText {

bool parse(const QByteArray &text, Patch *patch, LineError *error)
{
    *patch = Patch();
    Patch result;
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    int number = 0;
    auto fail = [&](const QString &why) {
        *error = {number, why};
        return false;
    };
    bool haveHeader = false;
    bool inSection = false;
    while (!rest.isEmpty() || !haveHeader) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        ++number;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString lineText = decoder(line);
        if (decoder.hasError())
            return fail(QStringLiteral("not UTF-8 text"));
        if (!haveHeader) {
            if (line != QByteArrayView(header))
                return fail(QStringLiteral("expected \"%1\"").arg(QLatin1String(header)));
            haveHeader = true;
            continue;
        }
        if (isBlankLine(line) || line.startsWith('#'))
            continue;
        PatchEntry::Action action;
        if (entryAction(line, &action)) {
            PatchEntry entry;
            entry.action = action;
            entry.name = lineText.mid(4);
            entry.lineNumber = number;
            result.entries.append(std::move(entry));
            inSection = false;
            continue;
        }
        const char first = line.front();
        if (first == '[') {
            if (result.entries.isEmpty())
                return fail(QStringLiteral("a section before the first entry line"));
            if (line.size() < 2 || !line.endsWith(']'))
                return fail(QStringLiteral("a section line must end in ]"));
            if (result.entries.last().action == PatchEntry::Action::Remove)
                return fail(QStringLiteral("an entry to remove holds no sections"));
            PatchHunk hunk;
            hunk.section = lineText.mid(1, lineText.size() - 2);
            hunk.lineNumber = number;
            result.entries.last().hunks.append(std::move(hunk));
            inSection = true;
            continue;
        }
        if (first != ' ' && first != '-' && first != '+')
            return fail(QStringLiteral("a line must begin with a space, -, +, [, #, ===, +++ or ---"));
        if (result.entries.isEmpty())
            return fail(QStringLiteral("a change line before the first entry line"));
        if (!inSection)
            return fail(QStringLiteral("a change line before the first [Section]"));
        PatchLine change;
        change.op = first == ' ' ? PatchLine::Op::Context : first == '-' ? PatchLine::Op::Remove : PatchLine::Op::Add;
        if (result.entries.last().action == PatchEntry::Action::Add && change.op != PatchLine::Op::Add)
            return fail(QStringLiteral("an entry to add holds only sections and + lines"));
        change.text = lineText.mid(1);
        change.lineNumber = number;
        if (!change.text.contains(u'='))
            return fail(QStringLiteral("expected Key=Value"));
        result.entries.last().hunks.last().lines.append(std::move(change));
    }
    *patch = std::move(result);
    return true;
}

QByteArray render(const Patch &patch)
{
    QByteArray text = QByteArray(header) + '\n';
    for (const PatchEntry &entry : patch.entries) {
        switch (entry.action) {
        case PatchEntry::Action::Change:
            text += "=== ";
            break;
        case PatchEntry::Action::Add:
            text += "+++ ";
            break;
        case PatchEntry::Action::Remove:
            text += "--- ";
            break;
        }
        appendLine(&text, entry.name.toUtf8());
        for (const PatchHunk &hunk : entry.hunks) {
            appendLine(&text, '[' + hunk.section.toUtf8() + ']');
            for (const PatchLine &line : hunk.lines)
                appendLine(&text, opCharacter(line.op) + line.text.toUtf8());
        }
    }
    return text;
}

bool canWrite(PatchLine::Op op, const QString &text)
{
    const QByteArray line = opCharacter(op) + text.toUtf8();
    PatchEntry::Action action;
    return !entryAction(line, &action) && !text.contains(u'\n') && !text.endsWith(u'\r');
}

} // namespace PatchText
