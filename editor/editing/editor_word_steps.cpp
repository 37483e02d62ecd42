/*
 * Finds where a word or subword move lands, by running a regular expression over part of one line.
 * The line is chosen first, moving on to a neighbour when the location sits at the line's edge,
 * and the slice between the location and that edge is then searched. Rightward steps take the
 * first boundary; leftward word steps search the reversed slice, and leftward subword steps
 * collect the boundaries and pick one near the end.
 */
#include "editor/editing/editor_word_steps.h"

#include "foundation/crash_report.h"
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/string_lines.h"
#include "platform/log.h"

namespace qv {

namespace {

// Skips non-word characters, then one word; the whole text when it holds no word.
const QString WordPattern = QStringLiteral("(\\A(\\w|(?m:.)+?[\\w])\\b|\\z)");
// One character followed by a subword boundary.
const QString SubwordPattern
    = QStringLiteral("(?m:.)(\\b|(?<=[A-Z])(?=[A-Z][a-z])|(?=[A-Z])(?<![A-Z])|(?<=[A-Za-z])(?=[^A-Za-z])|"
                     "(?<=[^A-Za-z])(?=[A-Za-z]))");

// Reversing whole code points keeps surrogate pairs in order, and the length in UTF-16 units stays
// the same, so a step measured in the reversed text can be subtracted from a position in the
// original.
QString reversedByCodePoints(QStringView text)
{
    QList<uint> units = text.toUcs4();
    std::reverse(units.begin(), units.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(units.constData()), units.size());
}

Index wordStep(QStringView range)
{
    static const OnigRegexpPtr regexp = OnigRegexp::compile(WordPattern);
    const std::optional<OnigResult> match = regexp->search(range);
    return match ? match->bodyRange().end() : 0;
}

// Ends of the subword matches, relative to the slice: "fooBar" gives 3 and 6, "foo_bar" gives 3, 4
// and 7. Without `all` the search stops at the first.
QList<Index> subwordMatchEnds(QStringView range, bool all)
{
    static const OnigRegexpPtr regexp = OnigRegexp::compile(SubwordPattern);
    QList<Index> ends;
    Index from = 0;
    while (from < range.size()) {
        const std::optional<OnigResult> match
            = regexp->search(range, { 0, range.size() }, { from, range.size() - from });
        if (!match)
            break;
        ends.append(match->bodyRange().end());
        if (!all)
            break;
        // Moves on by at least one character, so the loop ends.
        from = std::max(match->bodyRange().end(), from + 1);
    }
    return ends;
}

Index computeStep(QStringView text, Index x, bool subword, bool moveLeft)
{
    Index start = 0, end = 0, contentsEnd = 0;
    getLineStart(text, &start, &end, &contentsEnd, { x, 0 });
    Range range;
    if (moveLeft) {
        if (x > 0 && x == start)
            getLineStart(text, &start, &end, &contentsEnd, { x - 1, 0 });
        // After a switch to the line before, x lies past that line's contents; the minimum keeps
        // its terminator out of the slice.
        range = { start, std::min(contentsEnd, x) - start };
    } else {
        // `end + 1` is one character into the next line, so a next line that is only "\n" is
        // stepped over: in "a\n\nb" a step from 1 lands at 4.
        if (x == contentsEnd && end < text.size())
            getLineStart(text, &start, &end, &contentsEnd, { std::min<Index>(end + 1, text.size()), 0 });
        const Index from = std::max(start, x);
        range = { from, std::max<Index>(contentsEnd - from, 0) };
    }
    const QStringView slice = text.mid(range.location, range.length);
    if (!subword) {
        if (moveLeft) {
            const QString reversed = reversedByCodePoints(slice);
            // In "foo bar" from 7 the reversed slice is "rab oof", the step is 3 and the result is
            // 4.
            return range.end() - wordStep(reversed);
        }
        return range.location + wordStep(slice);
    }
    if (moveLeft) {
        const QList<Index> ends = subwordMatchEnds(slice, true);
        // The last end closes the subword being left, so the one before it is the target: "foo bar
        // " gives 3, 4 and 7, and the step lands at 4. With fewer than two ends the step goes to
        // the slice's start.
        return ends.size() < 2 ? range.location : range.location + ends[ends.size() - 2];
    }
    const QList<Index> ends = subwordMatchEnds(slice, false);
    return ends.isEmpty() ? range.end() : range.location + ends.first();
}

} // namespace

Index locationForMovingLocationByWord(QStringView text, Index location, bool subword, bool moveLeft)
{
    try {
        return computeStep(text, std::clamp<Index>(location, 0, text.size()), subword, moveLeft);
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: %2")
                                               .arg(QStringLiteral("locationForMovingLocationByWord:subword:moveLeft:"),
                                                   QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(
            e, QStringLiteral("-[Editor(TextOperations) locationForMovingLocationByWord:subword:moveLeft:]"));
        return NotFound;
    }
}

} // namespace qv
