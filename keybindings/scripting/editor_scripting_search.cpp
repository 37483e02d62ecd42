// The composed search: looks for texts, scope selectors or regular expressions in a range of the
// editor's text, checks anchors, enclosing scopes and locality, then answers, selects or replaces.

#include "editor/view/editor.h"
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/regex_template.h"
#include "foundation/string_occurrences.h"
#include "foundation/string_regex.h"
#include "foundation/utf8_string.h"
#include "keybindings/scripting/editor_scripting.h"
#include "syntax/scope.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>
#include <map>

namespace qv {

namespace {

using namespace ComposedSearchOption;

// Checks the container only. The elements may be of any type, so callers test or convert them one
// by one.
bool isStringList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// The length of the code point at index (1 or 2 units).
Index codePointLength(const QString& text, Index index)
{
    // Lets the search step over a surrogate pair as one character. The bound is tested first, so
    // an index on the last unit gives 1 without reading past the end.
    if (index + 1 < text.size() && text.at(index).isHighSurrogate() && text.at(index + 1).isLowSurrogate())
        return 2;
    return 1;
}

Index codePointLengthBefore(const QString& text, Index index)
{
    // The mirror of codePointLength() for backward searches: the two units before index are
    // examined, and an unpaired surrogate counts as 1.
    if (index >= 2 && text.at(index - 1).isLowSurrogate() && text.at(index - 2).isHighSurrogate())
        return 2;
    return 1;
}

// What a local predicate found for one string: the local range and the scope that encloses it.
struct LocalContext {
    // Set at the first attempt whether or not a scope is found, so that a fruitless lookup is not
    // repeated for later candidates of the same string.
    bool computed = false;
    Range localRange;
    bool hasLocalScope = false;
};

} // namespace

// The state of one testStrings() call, shared by the strings it looks for. It refers to the
// caller's search and scripting object, so it must not outlive them. The text is taken once at
// construction, and match positions refer to that state; replacing therefore waits until the
// searching is over.
struct EditorScripting::Search {
    EditorScripting& self;
    Editor& editor;
    const ComposedSearch& p;
    const QString text;
    // May be null, which the methods below check for: scope searches then find nothing and scope
    // restrictions fail, while the local predicates let matches pass.
    ScopedTextStorage* storage;
    const bool backwards;
    const bool regex;
    // Filled at the first regular expression search, so that plain text and scope searches do
    // without the conversion.
    std::optional<UTF8String> utf8;
    // The match lists carry bare ranges. The full results are kept here by location and length, so
    // that testStrings() can find them again when it replaces by a template.
    std::map<std::pair<Index, Index>, OnigResult> regexResults;

    Search(EditorScripting& self, const ComposedSearch& p)
        : self(self)
        , editor(self.editor())
        , p(p)
        , text(self.editor().text())
        , storage(self.editor().scopedTextStorage())
        , backwards(p.options & Backwards)
        , regex(p.options & RegularExpression)
    {
    }

    const UTF8String& utf8Text()
    {
        if (!utf8)
            utf8.emplace(text);
        return *utf8;
    }

    QList<Range> searchString(const QString& s, bool* stopRemaining);
    std::optional<Range> nextCandidate(const QString& s, Range current, bool* endSearch);
    std::optional<Range> nextScopeCandidate(const QString& s, Range current, bool* endSearch);
    bool passesInScope(Range candidate) const;
    bool validateMatch(Range match, int predicate, LocalContext& context, bool* stop);
};

std::optional<Range> EditorScripting::Search::nextScopeCandidate(const QString& s, Range current, bool* endSearch)
{
    if (!storage)
        return std::nullopt;
    const Range r0 = p.range;
    // An empty range has no characters to expand from, so the selector is applied at the position
    // itself and success gives an empty match there.
    if (current.length == 0) {
        const auto selector = ScopeSelector::compile(s, QString());
        const auto result = storage->applyScopeSelector(*selector, current);
        if (result && !result->isEmpty())
            return Range(current.location, 0);
        *endSearch = true;
        return std::nullopt;
    }
    // The selector is tried under the requested keys, or under all keys of the storage, and a key
    // adds at most one candidate to the list.
    const QStringList keys = p.scopesKeys.value_or(storage->scopesKeys());
    QList<Range> candidates;
    for (const QString& key : keys) {
        const auto selector = ScopeSelector::compile(s, key);
        Range found = Range::invalid();
        Range scopeRange = Range::invalid();
        if (!backwards) {
            if (p.startAnchor) {
                found = storage->expandRange(Range(current.location, 1), *selector, r0, true);
            } else {
                // Without an anchor the search takes the first scope that begins within the
                // searched range; one that began before it does not count.
                const ScopeDescriptor first = storage->firstScopeInRange(
                    current, *selector, [&](const ScopeDescriptor& d) { return d.range().location >= r0.location; });
                // A scope that starts exactly where the current range ends lies outside it, so
                // this key offers nothing.
                if (first.isNull() || first.range().location == current.end())
                    continue;
                scopeRange = first.range();
                // The range is widened by one unit on the left so that an expansion running over
                // its start shows itself. For a range (5, 10) the widened one is (4, 11); if the
                // expansion begins at 4, the single scope found before is used instead.
                const Index widenedStart = std::max<Index>(r0.location - 1, 0);
                const Range widened { widenedStart, r0.end() - widenedStart };
                found = storage->expandRange(Range(scopeRange.location, 1), *selector, widened, false);
            }
            if (!found.isValid() || found.location == NotFound)
                continue;
            candidates.append(found.location >= r0.location || !scopeRange.isValid() ? found : scopeRange);
        } else {
            // The backward case mirrors the forward one: the last scope that ends within the
            // range, widened by one unit on the right and capped at the end of the text.
            if (p.endAnchor) {
                found = storage->expandRange(Range(current.end() - 1, 1), *selector, r0, true);
            } else {
                const ScopeDescriptor last = storage->lastScopeInRange(
                    current, *selector, [&](const ScopeDescriptor& d) { return d.range().end() <= r0.end(); });
                if (last.isNull() || last.range().end() == current.location)
                    continue;
                scopeRange = last.range();
                const Index widenedEnd = std::min<Index>(r0.end() + 1, text.size());
                const Range widened { r0.location, widenedEnd - r0.location };
                found = storage->expandRange(
                    Range(std::max<Index>(scopeRange.end() - 1, 0), 1), *selector, widened, false);
            }
            if (!found.isValid() || found.location == NotFound)
                continue;
            candidates.append(found.end() <= r0.end() || !scopeRange.isValid() ? found : scopeRange);
        }
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Sorting by start lets the join below work in one pass and compare only with the last joined
    // range.
    std::sort(candidates.begin(), candidates.end(),
        [](Range a, Range b) { return a.location < b.location || (a.location == b.location && a.length < b.length); });
    // The union of the keys' candidates: touching and overlapping ones join.
    QList<Range> joined { candidates.first() };
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        // The candidates (0, 4), (4, 3) and (10, 2) join to (0, 7) and (10, 2). A forward search
        // then answers the first, a backward one the last.
        if (candidates[i].location <= joined.last().end())
            joined.last() = unionRange(joined.last(), candidates[i]);
        else
            joined.append(candidates[i]);
    }
    return backwards ? joined.last() : joined.first();
}

std::optional<Range> EditorScripting::Search::nextCandidate(const QString& s, Range current, bool* endSearch)
{
    if (p.scope)
        return nextScopeCandidate(s, current, endSearch);
    if (regex) {
        QString pattern = s;
        // The group makes the anchors apply to the whole pattern; without it, "a|b" would be
        // anchored in one alternative only. The two-argument form of arg() fills both places in a
        // single pass, so a "%2" inside the searched pattern is left alone.
        if (p.startAnchor)
            pattern = QStringLiteral("\\A(?:%1)%2").arg(s, p.endAnchor ? QStringLiteral("\\z") : QString());
        else if (p.endAnchor)
            pattern = QStringLiteral("(?:%1)\\z").arg(s);
        const OnigRegexpPtr compiled
            = OnigRegexp::compile(pattern, (p.options & CaseInsensitive) ? OnigOption::IgnoreCase : OnigOption::None);
        // A pattern that does not compile counts as not found.
        if (!compiled)
            return std::nullopt;
        // An empty match at the far end of the range, which the searches below do not report.
        auto emptyMatchAt = [&](Index location) -> std::optional<OnigResult> {
            std::optional<OnigResult> match = compiled->search(utf8Text(), p.range, Range(location, 0));
            // The result must be empty and lie exactly at the location, since a longer match from
            // there is not what the caller asks for.
            if (!match || match->bodyRange() != Range(location, 0))
                return std::nullopt;
            return match;
        };
        std::optional<OnigResult> match;
        if (current.length == 0) {
            match = emptyMatchAt(current.location);
        } else if (backwards) {
            match = lastMatchOfRegex(utf8Text(), compiled, current, p.range);
            // The backward search prefers the match that ends furthest on. If the last one ends at
            // 3 and the range at 5, an empty match at 5 wins over it.
            if (!match || match->bodyRange().end() < current.end()) {
                if (std::optional<OnigResult> atEnd = emptyMatchAt(current.end()))
                    match = atEnd;
            }
        } else {
            match = firstMatchOfRegex(utf8Text(), compiled, current, p.range);
        }
        if (!match)
            return std::nullopt;
        const Range body = match->bodyRange();
        // Recorded under its range so that the captures are still at hand if this match is
        // replaced.
        regexResults.insert_or_assign({ body.location, body.length }, *match);
        return body;
    }
    StringSearchOptions options = StringSearchOption::Literal;
    if (p.options & CaseInsensitive)
        options |= StringSearchOption::CaseInsensitive;
    if (backwards)
        options |= StringSearchOption::Backwards;
    const Range found = rangeOfString(text, s, options, current);
    if (!found.isValid())
        return std::nullopt;
    return found;
}

bool EditorScripting::Search::passesInScope(Range candidate) const
{
    QStringList selectors;
    // All given selectors must match the candidate. A value that is neither a string nor a list
    // means there is no restriction.
    if (p.inScope.typeId() == QMetaType::QString) {
        selectors = { p.inScope.toString() };
    } else if (isStringList(p.inScope)) {
        for (const QVariant& each : p.inScope.toList())
            selectors.append(each.toString());
    } else {
        return true;
    }
    if (!storage)
        return false;
    for (const QString& text : selectors) {
        if (!storage->matchesScopeSelector(*ScopeSelector::compile(text, QStringLiteral("syntax")), candidate))
            return false;
    }
    return true;
}

bool EditorScripting::Search::validateMatch(Range match, int predicate, LocalContext& context, bool* stop)
{
    // A nonempty match may begin right where the previous selection ended, but an empty one has to
    // lie beyond it. With a previous end at 8, (8, 3) and (9, 0) pass and (8, 0) does not. The
    // first selection of a run has no predecessor, so everything passes.
    if (predicate == ComposedMatchPredicate::AfterPreviousSelection) {
        const EditorPerSelectionState& state = editor.performingMultipleSelectionsState();
        if (!state.selections || state.selectionsRange.location == 0 || state.newSelections.isEmpty())
            return true;
        const Index previousEnd = state.newSelections.last().end();
        return match.length == 0 ? match.location > previousEnd : match.location >= previousEnd;
    }
    if (!storage)
        return true;
    const bool syntax = predicate == ComposedMatchPredicate::LocalSyntaxScope;
    const QString key = syntax ? QStringLiteral("syntax") : QStringLiteral("indentation");
    const Range r0 = p.range;
    if (!context.computed) {
        context.computed = true;
        context.localRange = { 0, Index(text.size()) };
        const auto selector
            = ScopeSelector::compile(syntax ? QStringLiteral("*") : QStringLiteral("indentation.level"), key);
        // The local scope is the one at the edge where the search sets out: the start of the range
        // going forward, its end going backward.
        const Index edge = backwards ? r0.end() : r0.location;
        const auto result = storage->applyScopeSelector(*selector, Range(edge, 0), r0.end());
        if (result) {
            bool found = false;
            result->enumerateMatches(Range(edge, 0), [&](Range, const ScopeSelectorResult::Entries& entries) {
                // Only the first entry is considered from a match that has any, and it counts only
                // if its range is not empty.
                if (found || entries.empty())
                    return;
                const Range local = entries.front().descriptor.range();
                if (local.length > 0) {
                    found = true;
                    context.localRange = local;
                    context.hasLocalScope = true;
                }
            });
        }
    }
    if (!context.hasLocalScope)
        return true;
    const Range local = context.localRange;
    if (match.location < local.location || match.end() > local.end()) {
        // Candidates move steadily in the search direction, so once one reaches the far end of the
        // local scope, later ones cannot lie inside it either. With a local scope from 10 to 30, a
        // forward match from 28 to 33 ends the search, while one from 5 to 8 is merely skipped.
        if (backwards ? local.location >= match.location : match.end() >= local.end())
            *stop = true;
        return false;
    }
    // A match inside a scope nested in the local one (or a deeper indentation level) is not local.
    bool nested = false;
    const QString name = syntax ? QString() : QStringLiteral("indentation.level");
    storage->enumerateScopesForKey(
        key, name, match, r0.end(), [&](const ScopePtr& scope, Index, bool& stopEnumerating) {
            const Range r = scope->range();
            if (r == local || r.location < local.location || r.end() > local.end())
                return;
            // A scope counts as nested only if it extends past the match on both sides. Inside a
            // local scope from 0 to 50, a scope from 10 to 20 rules out a match from 12 to 15, but
            // not one from 10 to 15, which shares its start.
            if (r.location < match.location && r.end() > match.end()) {
                nested = true;
                stopEnumerating = true;
            }
        });
    return !nested;
}

QList<Range> EditorScripting::Search::searchString(const QString& s, bool* stopRemaining)
{
    const Range r0 = p.range;
    const Index n = s.size();
    const bool textSearch = !p.scope && !regex;
    Range current = r0;
    // Regular expressions carry their anchors in the pattern. For texts and scopes the searched
    // range itself is narrowed, so that a candidate can be found only at the anchored edge.
    if (!regex) {
        if (p.scope) {
            if (p.startAnchor && !p.endAnchor && current.length > 0)
                current.length = 1;
            else if (p.endAnchor && !p.startAnchor)
                current = r0.length > 0 ? Range(r0.end() - 1, 1) : Range(r0.location, 0);
        } else {
            // For a range (10, 20) and a string of 4 units, the end anchor leaves (26, 4) and the
            // start anchor (10, 4). A range shorter than the string shrinks to an empty one, where
            // it cannot be found.
            if (p.endAnchor)
                current = r0.length >= n ? Range(r0.end() - n, n) : Range(r0.location, 0);
            if (p.startAnchor)
                current.length = std::min(current.length, n);
        }
    }
    // Empty strings and ranges are settled here, before the loop. An empty string matches only an
    // empty range, and a nonempty string does not match an empty range.
    if (textSearch) {
        if (r0.length > 0 && n == 0)
            return p.negated ? QList<Range> { r0 } : QList<Range>();
        if (r0.length == 0 && n == 0) {
            if (!p.replace.isValid())
                *stopRemaining = true;
            return p.negated ? QList<Range>() : QList<Range> { Range(r0.location, 0) };
        }
        if (r0.length == 0)
            return p.negated ? QList<Range> { r0 } : QList<Range>();
    }

    QList<Range> matches;
    // With both anchors a text must be the whole range, not merely end it.
    const bool wholeRangeOnly = textSearch && p.startAnchor && p.endAnchor && r0.length != n;
    // The predicates have different local ranges, so each gets its own context. The bits 1, 2 and
    // 4 map to the indexes 0, 1 and 2.
    LocalContext contexts[3];
    while (!wholeRangeOnly && quint64(matches.size()) < p.limit) {
        bool endSearch = false;
        const std::optional<Range> candidate = nextCandidate(s, current, &endSearch);
        if (!candidate)
            break;
        bool skip = false;
        bool stop = false;
        for (int bit : { 1, 2, 4 }) {
            if (!(p.matchPredicate & bit))
                continue;
            if (!validateMatch(*candidate, bit, contexts[bit == 4 ? 2 : bit - 1], &stop)) {
                skip = true;
                break;
            }
        }
        // The candidate that raised the stop was itself rejected, so nothing is lost by leaving
        // before it is recorded.
        if (stop)
            break;
        if (!skip && !passesInScope(*candidate))
            skip = true;
        if (!skip) {
            // The list stays in ascending order in both directions, which the running shift in
            // replaceRanges() depends on.
            if (backwards)
                matches.prepend(*candidate);
            else
                matches.append(*candidate);
            if (p.startAnchor || p.endAnchor)
                break;
        }
        // An empty range has been tried at its one position, and trying it again would give the
        // same candidate forever.
        if (current.length == 0)
            break;
        // Past an empty match the search moves on by one character, so that it ends.
        if (backwards) {
            // Rejected candidates move the range on as well. After an empty match at 5 in the
            // range (0, 5), the next one is (0, 4), or (0, 3) if a surrogate pair ends at 5.
            Index end = candidate->location;
            if (candidate->length == 0)
                end -= end > 0 ? codePointLengthBefore(text, end) : 1;
            current
                = end < current.location ? Range(current.location, 0) : Range(current.location, end - current.location);
        } else {
            Index start = candidate->end();
            if (candidate->length == 0)
                start += start < text.size() ? codePointLength(text, start) : 1;
            // Stepping past the end leaves an empty range there, so that a regular expression gets
            // one last try for an empty match at that position.
            current = start > current.end() ? Range(current.end(), 0) : Range(start, current.end() - start);
        }
        // An exhausted range ends a scope search (its empty-range rule would find the edge again).
        if (p.scope && current.length == 0)
            break;
    }
    if (p.negated)
        return matches.isEmpty() ? QList<Range> { r0 } : QList<Range>();
    // A match at the anchored edge where the search sets out cannot be beaten by another string,
    // and on a tie the earlier string wins, so the remaining strings need no search.
    if (!matches.isEmpty() && !p.replace.isValid() && (backwards ? p.endAnchor : p.startAnchor))
        *stopRemaining = true;
    return matches;
}

QVariant EditorScripting::testStrings(const ComposedSearch& search)
{
    const bool dictionary = search.strings.typeId() == QMetaType::QVariantMap;
    // For a string or a list the search runs as a positive one and the answer is inverted.
    // Selecting or replacing still applies to what the positive search found.
    if (search.negated && !dictionary) {
        ComposedSearch positive = search;
        positive.negated = false;
        const QVariant result = testStrings(positive);
        const bool yes = result.typeId() == QMetaType::Bool && result.toBool();
        return QVariant(!yes);
    }

    // The two lists run parallel: the index of the winning string picks the answer. A map supplies
    // its keys as the strings and its values as the answers.
    QStringList strings;
    QVariantList results;
    if (search.strings.typeId() == QMetaType::QString) {
        strings = { search.strings.toString() };
        results = { true };
    } else if (isStringList(search.strings)) {
        for (const QVariant& each : search.strings.toList()) {
            if (each.typeId() == QMetaType::QString) {
                strings.append(each.toString());
                results.append(true);
            }
        }
    } else if (dictionary) {
        const QVariantMap map = search.strings.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            strings.append(it.key());
            results.append(it.value());
        }
    }
    // Without a winner a map answers true and the other forms answer false.
    const QVariant defaultResult(dictionary);
    if (strings.isEmpty())
        return defaultResult;

    Search state(*this, search);
    QList<QList<Range>> matchLists;
    bool stopRemaining = false;
    for (const QString& s : strings) {
        if (stopRemaining) {
            // A skipped string still gets an empty list, so that indexes keep agreeing with the
            // strings and results.
            matchLists.append(QList<Range>());
            continue;
        }
        matchLists.append(state.searchString(s, &stopRemaining));
    }

    // Under negation an empty list means that the string does occur. One such string settles the
    // answer, unless a value in the map is a list.
    if (dictionary && search.negated) {
        const bool anyFound
            = std::any_of(matchLists.begin(), matchLists.end(), [](const auto& l) { return l.isEmpty(); });
        const bool listValue
            = std::any_of(results.begin(), results.end(), [](const QVariant& v) { return isStringList(v); });
        if (anyFound && !listValue)
            return defaultResult;
    }

    qsizetype winner = -1;
    for (qsizetype i = 0; i < matchLists.size(); ++i) {
        if (matchLists[i].isEmpty())
            continue;
        if (winner < 0) {
            winner = i;
            continue;
        }
        // A forward search prefers the earliest start, a backward one the furthest end. The
        // comparison is strict, so equal positions go to the string listed first.
        const bool better = state.backwards ? matchLists[i].last().end() > matchLists[winner].last().end()
                                            : matchLists[i].first().location < matchLists[winner].first().location;
        if (better)
            winner = i;
    }
    if (winner < 0)
        return defaultResult;
    const QList<Range>& matches = matchLists[winner];

    if (search.replace.isValid()) {
        QString replacement;
        if (search.replace.typeId() == QMetaType::QString) {
            replacement = search.replace.toString();
        } else if (isStringList(search.replace)) {
            const QVariantList list = search.replace.toList();
            // Replacements are matched to the strings by index, and a short list lends its last
            // element: with two replacements, the fourth string gets the second. An empty list
            // gives an invalid value and so an empty replacement.
            const QVariant element = winner < list.size() ? list[winner] : list.value(list.size() - 1);
            if (element.typeId() == QMetaType::QString)
                replacement = element.toString();
        }
        if (state.regex) {
            QList<OnigResult> found;
            for (Range r : matches) {
                const auto it = state.regexResults.find({ r.location, r.length });
                if (it != state.regexResults.end())
                    found.append(it->second);
            }
            replaceRegexResults(found, replacement);
        } else {
            replaceRanges(matches, replacement);
        }
    } else if (search.select) {
        // Selects the match nearest to where the search set out. This happens only without a
        // replacement, which takes precedence.
        m_editor.setSelectedRange(state.backwards ? matches.last() : matches.first());
    }
    return results[winner];
}

void EditorScripting::replaceRegexResults(const QList<OnigResult>& results, const QString& replacement)
{
    if (results.isEmpty())
        return;
    // The replacements are made in a copy, and the editor then receives one change that covers
    // just the differing stretch. From "foo bar baz" to "foo qux baz" the common prefix and suffix
    // are 4 units each, so (4, 3) becomes "qux".
    const QString old = m_editor.text();
    QString copy = old;
    // A template that fails part-way keeps the replacements made before the failure.
    (void)replaceRegexMatches(copy, results, replacement);
    if (copy == old)
        return;
    const Index oldLength = old.size();
    const Index newLength = copy.size();
    Index prefix = 0;
    const Index shorter = std::min(oldLength, newLength);
    while (prefix < shorter && old.at(prefix) == copy.at(prefix))
        ++prefix;
    Index suffix = 0;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes 2 units and
    // leaves nothing for the suffix, so the change is an insertion of "a" at 2 and not a negative
    // length.
    while (suffix < shorter - prefix && old.at(oldLength - 1 - suffix) == copy.at(newLength - 1 - suffix))
        ++suffix;
    m_editor.performTextChangeInRange(
        Range(prefix, oldLength - prefix - suffix), copy.mid(prefix, newLength - prefix - suffix));
}

void EditorScripting::replaceRanges(const QList<Range>& ranges, const QString& replacement)
{
    m_editor.beginStorageEditing();
    // The ranges refer to the text before the first replacement, so they must be in ascending
    // order and the growth is added up along the way. With (2, 3), (10, 3) and a replacement of 5
    // units, the second change goes to 12.
    Index shift = 0;
    for (Range r : ranges) {
        m_editor.performTextChangeInRange(Range(r.location + shift, r.length), replacement);
        shift += replacement.size() - r.length;
    }
    m_editor.endStorageEditing();
}

} // namespace qv
