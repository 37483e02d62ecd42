/*
 * Works out how many characters after a replaced range the replacement already repeats, so that
 * they can be replaced too. Characters are matched in order and given weights, one pass over the
 * brackets may withdraw matches, and the remaining runs are added to the length from the left
 * until one is too light. Trailing line breaks are given back last, and the result does not drop
 * below the original length.
 */
#include "editor/view/snippet_fudging.h"

#include <QList>

#include <array>

namespace qv {

namespace {

constexpr std::array<std::pair<QChar, QChar>, 4> BracketPairs { {
    { u'(', u')' },
    { u'[', u']' },
    { u'{', u'}' },
    { u'<', u'>' },
} };

// The bracket pair of a character and whether it opens; -1 when it is no bracket.
int bracketPair(QChar c, bool* opens)
{
    for (int k = 0; k < int(BracketPairs.size()); ++k) {
        if (c == BracketPairs[k].first || c == BracketPairs[k].second) {
            *opens = c == BracketPairs[k].first;
            return k;
        }
    }
    return -1;
}

// Openers minus closers without regard to order, so "(()" gives 1 and ")(" gives 0.
int balance(QStringView text, int pair)
{
    int count = 0;
    for (const QChar c : text) {
        if (c == BracketPairs[pair].first)
            ++count;
        else if (c == BracketPairs[pair].second)
            --count;
    }
    return count;
}

Range wordAround(QStringView text, qsizetype at, const std::function<bool(QChar)>& isWordCharacter)
{
    qsizetype start = at;
    qsizetype end = at;
    while (start > 0 && isWordCharacter(text[start - 1]))
        --start;
    while (end < text.size() && isWordCharacter(text[end]))
        ++end;
    return { start, end - start };
}

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool inLeadingIndentation(QStringView text, qsizetype at)
{
    for (qsizetype k = at - 1; k >= 0 && !isLineBreak(text[k]); --k)
        if (text[k] != u' ' && text[k] != u'\t')
            return false;
    return true;
}

// A run that stops before the replacement's end needs a total of 4. One semicolon or one blank
// outside the indentation is enough, other characters such as letters need four, and a comma adds
// nothing.
int weightOf(QChar c, QStringView text, qsizetype textPosition)
{
    if (c == u';')
        return 4;
    if (c == u',')
        return 0;
    if (c == u' ' || c == u'\t')
        return inLeadingIndentation(text, textPosition) ? 1 : 4;
    return 1;
}

} // namespace

Index fudgedReplacementLength(
    QStringView text, Range range, QStringView replacement, const std::function<bool(QChar)>& isWordCharacter)
{
    const qsizetype p = range.end();
    if (p >= text.size() || range.location < 0)
        return range.length;
    const qsizetype n = replacement.size();
    QList<int> weight(n, -1); // -1: not matched
    QList<qsizetype> matchedOrder; // matched positions of the replacement, most recent last
    struct BracketMatch {
        qsizetype position;
        bool opens;
    };
    std::array<QList<BracketMatch>, BracketPairs.size()> bracketMatches;

    qsizetype i = 0;
    qsizetype j = p;
    while (i < n && j < text.size()) {
        const QChar c = replacement[i];
        // Only the replacement moves on after a mismatch, so the matched text runs on from the
        // range's end without gaps. For "foo();" before ";", everything up to the semicolon is
        // skipped.
        if (c != text[j]) {
            ++i;
            continue;
        }
        // A word character counts only when the whole words on both sides agree, and the text's
        // word may reach back into the replaced range. Replacing "pri" in "print" with "print"
        // matches "nt" and extends 3 to 5. On a difference, the latest match is withdrawn and the
        // rest of the replacement's word is skipped.
        if (isWordCharacter(c)) {
            const Range inReplacement = wordAround(replacement, i, isWordCharacter);
            const Range inText = wordAround(text, j, isWordCharacter);
            if (replacement.mid(inReplacement.location, inReplacement.length)
                != text.mid(inText.location, inText.length)) {
                if (!matchedOrder.isEmpty())
                    weight[matchedOrder.takeLast()] = -1;
                i = inReplacement.end();
                continue;
            }
        }
        weight[i] = weightOf(c, text, j);
        matchedOrder.append(i);
        bool opens = false;
        if (const int pair = bracketPair(c, &opens); pair >= 0)
            bracketMatches[pair].append({ i, opens });
        ++i;
        ++j;
    }

    // A matched bracket must not leave the replacement's brackets unbalanced against the replaced text.
    const QStringView replaced = text.mid(range.location, range.length);
    for (int pair = 0; pair < int(BracketPairs.size()); ++pair) {
        if (bracketMatches[pair].isEmpty())
            continue;
        // The count starts from the replaced text and follows the matched brackets. Replacing "f("
        // before ")" with "f(x)" goes from 1 to the target 0, so the match stays. If the count
        // reaches the target and then leaves it for good, the last match that reached it is
        // dropped.
        const int target = balance(replacement, pair);
        int counter = balance(replaced, pair);
        qsizetype lastAtTarget = -1;
        for (const BracketMatch& m : std::as_const(bracketMatches[pair])) {
            counter += m.opens ? 1 : -1;
            if (counter == target)
                lastAtTarget = m.position;
        }
        if (counter != target && lastAtTarget >= 0)
            weight[lastAtTarget] = -1;
    }

    // Runs of matched characters, in order.
    QList<Range> runs;
    for (qsizetype k = 0; k < n; ++k) {
        if (weight[k] < 0)
            continue;
        if (!runs.isEmpty() && runs.last().end() == k)
            ++runs.last().length;
        else
            runs.append({ k, 1 });
    }
    Index length = range.length;
    for (qsizetype r = 0; r < runs.size(); ++r) {
        const Range run = runs[r];
        const QStringView runText = replacement.mid(run.location, run.length);
        // Blanks alone at the end of the matches are not worth swallowing.
        if (r == runs.size() - 1 && runText.trimmed().isEmpty())
            break;
        int sum = 0;
        for (qsizetype k = run.location; k < run.end(); ++k)
            sum += weight[k];
        // A run that reaches the replacement's end counts at any weight, so a lone ")" passes. A
        // lighter run elsewhere ends the loop, since later runs lie beyond it in the text.
        if (sum < 4 && run.end() != n)
            break;
        length += run.length;
    }
    while (length > range.length && isLineBreak(text[range.location + length - 1]))
        --length;
    return length;
}

} // namespace qv
