/*
 * Guesses how a text is indented, writes indentation for a level and converts one style into
 * another. A guess has two stages: scan() tallies indented lines, and guess() weighs the tallies,
 * so a long text can be fed in stretches before asking. Conversion measures each line's level
 * under the old mode and spells that level in the new one, first as a list of edits and then, if
 * wanted, applied to the string.
 */
#include "editor/editing/editor_tab_mode.h"

#include "editor/editing/indentation_info.h"
#include "foundation/string_lines.h"

#include <array>
#include <cmath>

namespace qv {

bool isIndentationWhiteSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString indentStringForIndentLevel(std::int64_t level, EditorTabMode mode)
{
    if (level <= 0)
        return {};
    // Made once and handed out again: copies share the characters.
    static const std::array<QString, 8> shared { QStringLiteral("\t"), QStringLiteral("\t\t"), QString(2, u' '),
        QString(4, u' '), QString(3, u' '), QString(6, u' '), QString(4, u' '), QString(8, u' ') };
    if (level <= 2) {
        if (!mode.usesSpaces)
            return shared[level - 1];
        // The index is two slots per width, then the level: width 4 at level 2 gives 2 * 3 + 1 =
        // 7, the eight blanks. Slots 0 and 1 hold the tabs, so width 1 must stay out of this
        // branch.
        if (mode.width >= 2 && mode.width <= 4)
            return shared[2 * (mode.width - 1) + level - 1];
    }
    return mode.usesSpaces ? QString(level * std::int64_t(mode.width), u' ') : QString(level, u'\t');
}

EditorTabMode guessTabMode(
    QStringView text, Range range, EditorTabMode defaultMode, bool examineEntireRange, Index* scanEnd)
{
    TabModeSampler sampler(examineEntireRange);
    const Index end = sampler.scan(text, range);
    if (scanEnd)
        *scanEnd = end;
    return sampler.guess(defaultMode);
}

Index TabModeSampler::scan(QStringView text, Range range)
{
    range = safeRange(text, range);
    Index k = range.location;
    while (k < range.end()) {
        // Tested only between lines, so a scan that stops early ends at a line start and can
        // resume there.
        if (isDone())
            break;
        Index run = k;
        bool tabs = false, others = false;
        while (run < range.end() && isIndentationWhiteSpace(text[run])) {
            (text[run] == u'\t' ? tabs : others) = true;
            ++run;
        }
        // Runs mixing tabs with other blanks say nothing clear and are not counted; nor is a run
        // cut off by the range's end.
        if (run > k && run < range.end() && !(tabs && others)) {
            ++m_samples;
            if (tabs)
                ++m_tabLines;
            else
                ++m_linesByBlanks[run - k];
        }
        while (run < range.end() && !isLineTerminator(text[run].unicode()))
            ++run;
        if (run + 1 < range.end() && text[run] == u'\r' && text[run + 1] == u'\n')
            ++run;
        k = run + 1;
    }
    // After an unterminated last line k is one past the range's end.
    return std::min(k, range.end());
}

EditorTabMode TabModeSampler::guess(EditorTabMode defaultMode) const
{
    if (m_samples == 0)
        return defaultMode;
    if (float(m_tabLines) / float(m_samples) >= 0.5f)
        return { false, defaultMode.width };
    const Index widest = m_linesByBlanks.empty() ? 0 : m_linesByBlanks.rbegin()->first;
    if (widest <= 1)
        return defaultMode;
    // The lead a narrower width needs grows slowly with the sample: 1 for up to 10 lines, 2 for up
    // to 100, 3 for up to 1000.
    const Index tolerance = std::max<Index>(1, Index(std::ceil(std::log10(double(m_samples)))));
    Index best = 0, bestScore = 0;
    // Widest first, because lines that fit 8 also fit 4 and 2. With ten lines of 4 blanks and ten
    // of 8, the tolerance is 2: width 8 scores 10, width 4 scores 20 and takes over, and width 2
    // also scores 20 but lacks the lead, so 4 wins.
    for (Index width : { 8, 6, 4, 3, 2 }) {
        Index score = 0;
        for (const auto& [blanks, lines] : m_linesByBlanks)
            if (blanks >= 2 && blanks % width == 0)
                score += lines;
        if (score > 0 && (best == 0 || score >= bestScore + tolerance))
            best = width, bestScore = score;
    }
    return best == 0 ? defaultMode : EditorTabMode { true, std::uint64_t(best) };
}

QList<IndentationEdit> indentationConversionEdits(QStringView text, Range range, EditorTabMode from, EditorTabMode to)
{
    QList<IndentationEdit> edits;
    if (range.length == 0 || (!from.usesSpaces && !to.usesSpaces)
        || (from.usesSpaces && to.usesSpaces && from.width == to.width))
        return edits;
    const IndentationInfo info = indentationInfoInString(text, range, from);
    for (const LineIndentation& line : info.lines()) {
        const QString wanted = indentStringForIndentLevel(line.existingLevel, to);
        if (text.mid(line.existingWhitespace.location, line.existingWhitespace.length) != wanted)
            edits.append({ line.existingWhitespace, wanted });
    }
    return edits;
}

void convertIndentationInString(QString& text, Range range, EditorTabMode from, EditorTabMode to)
{
    const QList<IndentationEdit> edits = indentationConversionEdits(text, range, from, to);
    // Back to front, since the edits hold positions of the unchanged text and a replacement shifts
    // what follows it.
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
        text.replace(it->first.location, it->first.length, it->second);
}

Range blankIndentationUnitAtIndex(QStringView text, Index index, EditorTabMode mode)
{
    if (!mode.usesSpaces || mode.width == 0 || index < 0 || index >= text.size())
        return Range::invalid();
    const Index start = lineStartForLocation(text, index);
    const Index width = Index(mode.width);
    const Index levelStart = (index - start) / width * width;
    if (start + levelStart + width > text.size())
        return Range::invalid();
    // Checked from the line start, not from the level's start, so blanks after other text never
    // count as a unit. With width 4 and the index at column 6, columns 0 to 7 must be blanks and
    // the unit is columns 4 to 7.
    for (Index k = start; k < start + levelStart + width; ++k)
        if (text[k] != u' ')
            return Range::invalid();
    return { start + levelStart, width };
}

} // namespace qv
