/*
 * Moves selections through the recorded text changes one at a time, with one rule for the live
 * selection and another for saved ones. The result for one change is the input for the next, so
 * positions refer to the text as it was at that step. Saved ranges swallowed by a replacement get
 * a second pass that compares the whole old and new texts. The live path ends by setting its
 * result on the host, unless a new placeholder takes its place.
 */
#include "editor/history/editor_selection_fixing.h"

#include "foundation/string_lines.h"

#include <algorithm>

namespace qv {

namespace {

// At position e, f old characters gave way to n new ones: f is 0 for an insertion, n is 0 for a
// deletion.
struct Change {
    Index e, f, n;
};

// A caret is covered only strictly inside the replaced text, a non-empty range also when it shares
// an edge with it. Replacing 5 to 8 covers the range (5, 3) but not a caret at 5.
bool covers(Range r, const Change& c)
{
    const Index L = r.location, N = r.length;
    return (c.e < L || (c.e == L && N > 0)) && (c.e + c.f > L + N || (c.e + c.f == L + N && N > 0));
}

// Both kinds share these: a start inside replaced text goes behind the new text, never before the change.
std::optional<Range> sharedRule(Range r, const Change& c)
{
    const Index L = r.location, N = r.length;
    if (!r.isValid())
        return r;
    // The change reaches into the range from the left. If 4 characters are deleted at 3, (6, 5)
    // would start at 2; the bound makes that 3, and the length stays 5.
    if (c.e < L && L < c.e + c.f && c.e + c.f < L + N)
        return Range(std::max(L + c.n - c.f, c.e + c.n), N);
    if (L < c.e && c.e < L + N && L + N < c.e + c.f)
        return r;
    return std::nullopt;
}

Range liveRule(Range r, const Change& c, bool stay)
{
    const Index L = r.location, N = r.length;
    // Has to come before the shift below, which would move the caret behind an insertion even when
    // it should stay.
    if (N == 0 && c.e == L && r.isValid())
        return { stay ? L : L + c.n, 0 };
    if (auto shared = sharedRule(r, c))
        return *shared;
    if (covers(r, c))
        return { c.e + c.n, 0 };
    // An insertion exactly at the start of a non-empty range is taken in: two characters at 6 turn
    // (6, 5) into (6, 7), where savedRule gives (8, 5).
    if (c.e + c.f <= L)
        return (c.f == 0 && N > 0 && c.e == L) ? Range(L, N + c.n) : Range(L + c.n - c.f, N);
    if ((c.e >= L && c.e + c.f < L + N) || (c.e + c.f == L + N && c.f > 0))
        return { L, N + c.n - c.f };
    if (c.f == 0 && N > 0 && c.e == L + N)
        return { L, N + c.n };
    return r;
}

Range savedRule(Range r, const Change& c)
{
    const Index L = r.location, N = r.length;
    if (auto shared = sharedRule(r, c))
        return *shared;
    if (N == 0 && c.f == 0 && c.e == L)
        return { L + c.n, 0 };
    // Only an exact replacement selects the new text. Any other covered range is returned
    // unchanged, for fixedSavedSelection to place.
    if (covers(r, c))
        return (L == c.e && N == c.f) ? Range(c.e, c.n) : r;
    if (c.e + c.f <= L)
        return { L + c.n - c.f, N };
    if ((c.e >= L && c.e + c.f < L + N) || (c.e + c.f == L + N && c.f > 0))
        return { L, N + c.n - c.f };
    return r;
}

template <typename Rule> QList<Range> walk(const EditorHistory& history, QList<Range> ranges, Index since, Rule rule)
{
    for (Index k = since; k < history.historyIndex(); ++k) {
        const EditorHistoryItem& item = *history.history()[k];
        if (!item.changesText())
            continue;
        const Change c { item.changedRange.location, item.oldLength(), item.changedRange.length };
        // The order and number of ranges never change here, so i names the same original range
        // through all changes.
        for (qsizetype i = 0; i < ranges.size(); ++i)
            ranges[i] = rule(i, ranges[i], c);
    }
    return ranges;
}

} // namespace

QList<Range> EditorSelectionFixing::fixedLiveSelection(const QList<Range>& ranges, Index since, bool stay) const
{
    return walk(m_history, ranges, since, [stay](qsizetype, Range r, const Change& c) { return liveRule(r, c, stay); });
}

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// A caret inside the leading blanks of its line moves forward over the blanks after it.
Range nudgedOverIndentation(const QString& text, Range caret)
{
    Index start = caret.location;
    while (start > 0 && !isLineTerminator(text[start - 1].unicode()))
        --start;
    for (Index k = start; k < caret.location; ++k)
        if (!isBlank(text[k]))
            return caret;
    // Only spaces are stepped over going forward: with four spaces before the text a caret at 2
    // moves to 4, and a tab would stop it.
    Index end = caret.location;
    while (end < text.size() && text[end] == u' ')
        ++end;
    return { end, 0 };
}

// Looks at removed text alone, so pure insertions pass whatever they insert.
bool replacedOnlyWhiteSpace(const EditorHistory& history, Index since)
{
    for (Index k = since; k < history.historyIndex(); ++k) {
        const EditorHistoryItem& item = *history.history()[k];
        if (item.changesText())
            for (QChar c : *item.oldString)
                if (!c.isSpace())
                    return false;
    }
    return true;
}

} // namespace

void EditorSelectionFixing::fixAndSetSelectedRanges(
    EditorHistoryHost& host, const QList<Range>& ranges, Index since, bool stay) const
{
    const Index now = m_history.historyIndex();
    if (!m_history.isTextChanged(since, now))
        return;
    QList<Range> fixed = fixedLiveSelection(ranges, since, stay);
    if (host.treatsIndentationBlanksAsOneUnit() && replacedOnlyWhiteSpace(m_history, since)) {
        const QString text = host.text();
        for (Range& r : fixed)
            if (r.isValid() && r.isEmpty() && r.location <= text.size())
                r = nudgedOverIndentation(text, r);
    }
    // The primary range is noted before a placeholder can replace the list and before the host
    // gets its new selection.
    const Index latest = host.latestSelection();
    const Range primary = latest < fixed.size() ? fixed[latest] : Range::invalid();

    // A placeholder is new exactly when it did not exist at `since`: mapping it back drops it.
    const Range changed = m_history.accumulatedChangedRange(since, now);
    // After pure deletions the changed range has length 0 and there is no new text that could hold
    // a placeholder.
    if (changed.isValid() && changed.length > 0) {
        for (const Range& placeholder : host.autoSelectedPlaceholderRanges(changed)) {
            if (m_history.mutatedRanges({ placeholder }, RangeMutationPolicy::fromInt(0x9409), now, since).isEmpty()) {
                fixed = { placeholder };
                break;
            }
        }
    }
    host.setSelectedRanges(fixed);
    Index newLatest = 0;
    for (qsizetype i = 0; primary.isValid() && i < fixed.size(); ++i) {
        // Touching ends count as a match, so carets are found too. Without a match the first range
        // becomes the latest.
        if (fixed[i].location <= primary.end() && primary.location <= fixed[i].end()) {
            newLatest = i;
            break;
        }
    }
    host.setLatestSelection(newLatest);
}

QList<Range> EditorSelectionFixing::fixedSavedSelection(const QList<Range>& ranges, Index since) const
{
    std::vector<bool> damaged(ranges.size(), false);
    QList<Range> mapped = walk(m_history, ranges, since, [&damaged](qsizetype i, Range r, const Change& c) {
        const Index L = r.location, N = r.length;
        // Tested against the range as earlier changes left it. Once set, the flag stays set for
        // the rest of the walk.
        if (r.isValid() && ((N == 0 && c.e < L && L < c.e + c.f) || (N > 0 && c.e <= L && L + N <= c.e + c.f)))
            damaged[i] = true;
        return savedRule(r, c);
    });
    if (std::find(damaged.begin(), damaged.end(), true) == damaged.end())
        return mapped;
    const QString before = m_history.stringAtHistoryIndex(since);
    const QString now = m_history.stringAtHistoryIndex(m_history.historyIndex());
    const Index O = before.size(), C = now.size();
    Index P = 0;
    while (P < std::min(O, C) && before[P] == now[P])
        ++P;
    Index Q = 0;
    // Q is limited to what P left over, so the common start and end cannot overlap when characters
    // repeat: for aa and aaa, P is 2 and Q is 0.
    while (Q < std::min(O, C) - P && before[O - 1 - Q] == now[C - 1 - Q])
        ++Q;
    for (qsizetype i = 0; i < mapped.size(); ++i) {
        Range& r = mapped[i];
        if (!damaged[i] || !r.isValid())
            continue;
        if (P > 0 && r.end() <= P)
            continue;
        // Positions in the common end shift by the difference in length. When abcdef is replaced
        // as a whole by abXcdef, P is 2 and Q is 4, so (3, 2) lies in the common end and becomes
        // (4, 2).
        const bool inSharedEnd = r.location >= O - Q && (r.length == 0 ? r.location <= O : r.end() <= O);
        if (Q > 0 && inSharedEnd)
            r.location += C - O;
    }
    return mapped;
}

} // namespace qv
