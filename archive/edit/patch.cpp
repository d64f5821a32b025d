/*
 * Turns the text form of a patch into a Patch and back. parse() goes once over the text: each line
 * is routed by its first characters to a step that appends to the last entry or to that entry's
 * last hunk, while one place value decides which lines may come next. A closing pass then rejects
 * a run left open and names the runs, and the result reaches the caller only when everything
 * passed. render() writes the same grammar without checking that its texts fit it; canWrite() and
 * canWriteSectionLine() answer that beforehand.
 */
#include "archive/edit/patch.h"

#include <QStringDecoder>

namespace {

// True for an empty line too, so the first character of a line that is not blank can be taken
// without a size check.
bool isBlankLine(QByteArrayView line)
{
    for (char c : line) {
        if (c != ' ' && c != '\t')
            return false;
    }
    return true;
}

// Returns a view into the caller's text, which must outlive it. Only spaces and tabs go; a
// trailing CR stays.
QStringView withoutTrailing(QStringView text)
{
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    return text;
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
    // The space after the three signs is part of the test: "--- x=1" removes an entry, while
    // "---x=1" is a "-" line holding "--x=1".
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

// The bracket test comes first, so "[a=b]" is a section although it holds "=". "[x]=1" does not
// end in "]" and is a pair, and ";a=1" is neither because of its first character.
RunLineRole runLineRole(const QString &text)
{
    if (text.startsWith(u'[')) {
        const QStringView trimmed = withoutTrailing(text);
        if (trimmed.size() >= 2 && trimmed.endsWith(u']'))
            return RunLineRole::Section;
    }
    if (withoutTrailing(text).isEmpty() || text.startsWith(u';') || !text.contains(u'='))
        return RunLineRole::Other;
    return RunLineRole::Pair;
}

// A hunk of pairs without any lines also gives true, and a run of sections gives false even when
// it holds "+" lines only.
bool PatchHunk::addsOnly() const
{
    if (kind != Kind::Pairs)
        return false;
    for (const PatchLine &line : lines) {
        if (line.op != PatchLine::Op::Add)
            return false;
    }
    return true;
}

// Looks at the hunk's own lines whatever its kind; the pair lines of a run's anchors are not among
// them.
bool PatchHunk::removes() const
{
    for (const PatchLine &line : lines) {
        if (line.op == PatchLine::Op::Remove)
            return true;
    }
    return false;
}

namespace PatchText {

namespace {

// Reads a patch's text line by line; each kind of line has a step of its own.
class Parser
{
public:
    bool parse(const QByteArray &text, Patch *patch);
    /// Where and why the text could not be parsed, once parse() is false.
    const Failure &failure() const { return m_failure; }

private:
    // Where the lines that follow go: none yet, a [Section]'s pair lines, or a run of sections
    // (its anchor before, its "-" and "+" lines, its anchor after, closed by "@ at the end").
    enum class Place { None, Pairs, RunAfter, RunBody, RunBefore, RunClosed };

    // Returns false so that a step can record its reason and leave in one statement. The failure
    // is placed at m_number, the line being read unless finish() moved it.
    bool fail(const QString &why)
    {
        m_failure = ParseFailure::at(m_number, why);
        return false;
    }
    // A run counts as closed from its "@ before" line on, although pair lines of that anchor may
    // still follow.
    bool runOpen() const { return m_place == Place::RunAfter || m_place == Place::RunBody; }
    bool failUnclosedRun() { return fail(QStringLiteral("a run of sections ends in \"@ before [Section]\" or \"@ at the end\"")); }
    bool line(QByteArrayView line, bool *haveHeader);
    bool entryLine(PatchEntry::Action action, const QString &lineText);
    bool anchorLine(QByteArrayView line, const QString &lineText);
    bool sectionLine(QByteArrayView line, const QString &lineText);
    bool changeLine(char first, const QString &lineText);
    bool runChangeLine(PatchHunk &hunk, PatchLine change);
    bool finish();

    Failure m_failure;
    // Filled as lines are read and moved to the caller at the very end, so a failed parse hands
    // out no partial entries.
    Patch m_result;
    int m_number = 0;
    // Anything but None means that the last entry has a hunk, which lets the steps for change
    // lines take the last hunk unchecked. Each new entry line sets it back to None.
    Place m_place = Place::None;
};

bool Parser::parse(const QByteArray &text, Patch *patch)
{
    QByteArrayView rest(text);
    // The mark has to go before the first line is compared with the header, since that comparison
    // is of exact bytes.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    bool haveHeader = false;
    while (!rest.isEmpty() || !haveHeader) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView current = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // Only one CR belongs to the line end: "A=1" followed by CR CR LF keeps one CR in its
        // text, which is what appendLine() counts on.
        if (current.endsWith('\r'))
            current.chop(1);
        ++m_number;
        if (!line(current, &haveHeader))
            return false;
    }
    if (!finish())
        return false;
    *patch = std::move(m_result);
    return true;
}

bool Parser::line(QByteArrayView line, bool *haveHeader)
{
    // Stateless decoding makes a sequence cut off by the line end an error of this line instead of
    // carrying it into the next.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString lineText = decoder(line);
    if (decoder.hasError())
        return fail(QStringLiteral("not UTF-8 text"));
    if (!*haveHeader) {
        if (line != QByteArrayView(header))
            return fail(QStringLiteral("expected \"%1\"").arg(QLatin1String(header)));
        *haveHeader = true;
        return true;
    }
    // Skipped even inside a run of sections, so a blank line or "#" line that a run adds or
    // removes needs its "+" or "-" in front.
    if (isBlankLine(line) || line.startsWith('#'))
        return true;
    PatchEntry::Action action;
    // Must come before the tests of the first character, as "+++ " and "--- " would otherwise pass
    // for "+" and "-" lines.
    if (entryAction(line, &action))
        return entryLine(action, lineText);
    const char first = line.front();
    if (first == '@')
        return anchorLine(line, lineText);
    if (first == '[')
        return sectionLine(line, lineText);
    return changeLine(first, lineText);
}

bool Parser::entryLine(PatchEntry::Action action, const QString &lineText)
{
    // Only a run waiting for its closing anchor blocks a new entry; a section's pair lines simply
    // end here.
    if (runOpen())
        return failUnclosedRun();
    PatchEntry entry;
    entry.action = action;
    entry.name = lineText.mid(4);
    entry.lineNumber = m_number;
    m_result.entries.append(std::move(entry));
    m_place = Place::None;
    return true;
}

bool Parser::anchorLine(QByteArrayView line, const QString &lineText)
{
    if (m_result.entries.isEmpty())
        return fail(QStringLiteral("a run of sections before the first entry line"));
    if (m_result.entries.last().action != PatchEntry::Action::Change)
        return fail(QStringLiteral("only an entry to change (===) holds a run of sections"));
    SectionAnchor anchor;
    anchor.lineNumber = m_number;
    // The bracket is in the prefix and "]" must be the last byte, so the section line kept has no
    // trailing blanks. Cutting 8 characters from "@ after [S]", or 9 from "@ before [S]", leaves
    // "[S]".
    const bool afterLine = line.startsWith("@ after [") && line.endsWith(']');
    const bool beforeLine = line.startsWith("@ before [") && line.endsWith(']');
    if (afterLine || line == QByteArrayView("@ at the start")) {
        if (runOpen())
            return failUnclosedRun();
        anchor.exists = afterLine;
        if (afterLine)
            anchor.sectionLine = lineText.mid(8);
        PatchHunk hunk;
        hunk.kind = PatchHunk::Kind::Sections;
        hunk.lineNumber = m_number;
        hunk.after = std::move(anchor);
        // The hunk is stored with only its first anchor; the closing line fills in the other one
        // later through the last hunk.
        m_result.entries.last().hunks.append(std::move(hunk));
        m_place = Place::RunAfter;
        return true;
    }
    if (beforeLine || line == QByteArrayView("@ at the end")) {
        // Also refuses a second closing anchor. A run closed right after its opening anchor is
        // accepted with no lines of its own.
        if (!runOpen())
            return fail(QStringLiteral("\"@ before\" and \"@ at the end\" close a run of sections that \"@ after\" or \"@ at the start\" opened"));
        anchor.exists = beforeLine;
        if (beforeLine)
            anchor.sectionLine = lineText.mid(9);
        m_result.entries.last().hunks.last().before = std::move(anchor);
        // After "@ before" the pair lines of that anchor may follow, while the entry's end has
        // none, so every change line after it fails.
        m_place = beforeLine ? Place::RunBefore : Place::RunClosed;
        return true;
    }
    return fail(QStringLiteral("expected \"@ after [Section]\", \"@ before [Section]\", \"@ at the start\" or \"@ at the end\""));
}

bool Parser::sectionLine(QByteArrayView line, const QString &lineText)
{
    if (m_result.entries.isEmpty())
        return fail(QStringLiteral("a section before the first entry line"));
    if (runOpen())
        return failUnclosedRun();
    // "[]" passes and gives an empty name. Only the outer brackets are cut off, so "[a]b]" names
    // the section "a]b".
    if (line.size() < 2 || !line.endsWith(']'))
        return fail(QStringLiteral("a section line must end in ]"));
    if (m_result.entries.last().action == PatchEntry::Action::Remove)
        return fail(QStringLiteral("an entry to remove holds no sections"));
    PatchHunk hunk;
    hunk.section = lineText.mid(1, lineText.size() - 2);
    hunk.lineNumber = m_number;
    // Each section line opens a hunk of its own, even when its name was seen before in the entry.
    m_result.entries.last().hunks.append(std::move(hunk));
    m_place = Place::Pairs;
    return true;
}

bool Parser::changeLine(char first, const QString &lineText)
{
    if (first != ' ' && first != '-' && first != '+')
        return fail(QStringLiteral("a line must begin with a space, -, +, [, @, #, ===, +++ or ---"));
    if (m_result.entries.isEmpty())
        return fail(QStringLiteral("a change line before the first entry line"));
    if (m_place == Place::None)
        return fail(QStringLiteral("a change line before the first [Section]"));
    PatchLine change;
    change.op = first == ' ' ? PatchLine::Op::Context : first == '-' ? PatchLine::Op::Remove : PatchLine::Op::Add;
    change.text = lineText.mid(1);
    change.lineNumber = m_number;
    PatchHunk &hunk = m_result.entries.last().hunks.last();
    // Runs branch off before the test for "=", because their "-" and "+" lines may also be section
    // lines, comments or blank lines.
    if (m_place != Place::Pairs)
        return runChangeLine(hunk, std::move(change));
    if (m_result.entries.last().action == PatchEntry::Action::Add && change.op != PatchLine::Op::Add)
        return fail(QStringLiteral("an entry to add holds only sections and + lines"));
    if (!change.text.contains(u'='))
        return fail(QStringLiteral("expected Key=Value"));
    hunk.lines.append(std::move(change));
    return true;
}

// Takes a change line by where it stands in the run: " " lines go to the anchor they follow, "-"
// and "+" lines to the hunk.
bool Parser::runChangeLine(PatchHunk &hunk, PatchLine change)
{
    if (m_place == Place::RunClosed)
        return fail(QStringLiteral("a change line after \"@ at the end\""));
    if (change.op == PatchLine::Op::Context) {
        // The pair lines of an anchor.
        if (m_place == Place::RunBody)
            return fail(QStringLiteral("a run of sections holds - and + lines; its anchors hold the \" \" lines"));
        SectionAnchor &anchor = m_place == Place::RunAfter ? hunk.after : hunk.before;
        if (!anchor.exists)
            return fail(QStringLiteral("the start and the end of an entry hold no pair lines"));
        if (!change.text.contains(u'='))
            return fail(QStringLiteral("expected Key=Value"));
        anchor.pairs.append(std::move(change));
        return true;
    }
    if (m_place == Place::RunBefore)
        return fail(QStringLiteral("a - or + line after \"@ before\" belongs to a run that an \"@ after\" opens"));
    // From the first "-" or "+" line on, " " lines fail until the closing anchor, so the first
    // anchor's pairs cannot be mixed with the changes.
    m_place = Place::RunBody;
    // A removed pair needs a removed section line somewhere before it: "-A=1" right after "@ after
    // [S]" fails, but passes once "-[T]" came first. Section lines that are added do not count,
    // and removed comments or blank lines may stand ahead of the section.
    if (change.op == PatchLine::Op::Remove && runLineRole(change.text) == RunLineRole::Pair) {
        bool underSection = false;
        for (const PatchLine &earlier : std::as_const(hunk.lines))
            underSection = underSection || (earlier.op == PatchLine::Op::Remove && runLineRole(earlier.text) == RunLineRole::Section);
        if (!underSection)
            return fail(QStringLiteral("the pair lines a run removes follow the section line of their occurrence"));
    }
    hunk.lines.append(std::move(change));
    return true;
}

bool Parser::finish()
{
    if (runOpen()) {
        // Told where the run opened: the end of the text is no line of its own.
        m_number = m_result.entries.last().hunks.last().lineNumber;
        return failUnclosedRun();
    }
    // A run is named after its anchors, for messages.
    for (PatchEntry &entry : m_result.entries) {
        for (PatchHunk &hunk : entry.hunks) {
            if (!hunk.isSections())
                continue;
            // A run from the entry's start to its end has neither anchor, so both lines are empty
            // and it gets an empty name. That case is split off because chopped(1) needs at least
            // one character; "[S]" becomes "S".
            const QString &line = hunk.after.exists ? hunk.after.sectionLine : hunk.before.sectionLine;
            hunk.section = line.isEmpty() ? QString() : withoutTrailing(line).mid(1).chopped(1).toString();
        }
    }
    return true;
}

} // namespace

Failure parse(const QByteArray &text, Patch *patch)
{
    *patch = Patch();
    Parser parser;
    return parser.parse(text, patch) ? Failure() : parser.failure();
}

// Comments and blank lines that parse() skipped are not in the Patch and so do not come back.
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
            // Every kind other than Sections is written in this form, its lines in their stored
            // order.
            if (!hunk.isSections()) {
                appendLine(&text, '[' + hunk.section.toUtf8() + ']');
                for (const PatchLine &line : hunk.lines)
                    appendLine(&text, opCharacter(line.op) + line.text.toUtf8());
                continue;
            }
            appendLine(&text, hunk.after.exists ? "@ after " + hunk.after.sectionLine.toUtf8() : QByteArray("@ at the start"));
            for (const PatchLine &line : hunk.after.pairs)
                appendLine(&text, ' ' + line.text.toUtf8());
            // Every "-" line before the "+" lines: what goes, then what stands there instead.
            for (PatchLine::Op op : {PatchLine::Op::Remove, PatchLine::Op::Add}) {
                for (const PatchLine &line : hunk.lines) {
                    if (line.op == op)
                        appendLine(&text, opCharacter(op) + line.text.toUtf8());
                }
            }
            appendLine(&text, hunk.before.exists ? "@ before " + hunk.before.sectionLine.toUtf8() : QByteArray("@ at the end"));
            for (const PatchLine &line : hunk.before.pairs)
                appendLine(&text, ' ' + line.text.toUtf8());
        }
    }
    return text;
}

// Mirrors what anchorLine() accepts: "[S] " is refused because the anchor must end in "]", and an
// LF would split the line in two.
bool canWriteSectionLine(const QString &sectionLine)
{
    return sectionLine.startsWith(u'[') && withoutTrailing(sectionLine).endsWith(u']') && withoutTrailing(sectionLine) == sectionLine
        && !sectionLine.contains(u'\n') && !sectionLine.endsWith(u'\r');
}

// Builds the line as render() would and asks the parser's own test, so the two cannot drift apart:
// removing "-- x=1" would give "--- x=1", an entry line. An LF inside or a CR at the end is
// refused as well; whether the text holds "=" is not looked at.
bool canWrite(PatchLine::Op op, const QString &text)
{
    const QByteArray line = opCharacter(op) + text.toUtf8();
    PatchEntry::Action action;
    return !entryAction(line, &action) && !text.contains(u'\n') && !text.endsWith(u'\r');
}

} // namespace PatchText
