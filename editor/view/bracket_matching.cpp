/*
 * Finds the partner of a bracket by walking away from it with a depth count, and supplies the
 * cached selectors and joined scope ranges the walk relies on. The pair comes from the built-in
 * brackets or else from the grammar. Whether the bracket lies in a string or comment then sets how
 * far to search and which occurrences count. The walk reads growing windows and reports an
 * undecided match where it would need scopes parsed outside the span the caller allows.
 */
#include "editor/view/bracket_matching.h"

#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <QHash>

#include <algorithm>

namespace qv {

namespace {

// A null result means there is no built-in pair, and forward is then left as it was.
QChar builtInPartner(QChar c, bool* forward)
{
    switch (c.unicode()) {
    case u'(':
        *forward = true;
        return u')';
    case u'[':
        *forward = true;
        return u']';
    case u'{':
        *forward = true;
        return u'}';
    case u')':
        *forward = false;
        return u'(';
    case u']':
        *forward = false;
        return u'[';
    case u'}':
        *forward = false;
        return u'{';
    default:
        return {};
    }
}

// Looks only at the last range that starts at or before the index, which is enough for sorted
// ranges that do not overlap. With {0, 5} and {10, 5}, index 7 picks the first range and lies
// outside it.
bool containedIn(const QList<Range>& sorted, Index index)
{
    const auto it
        = std::upper_bound(sorted.cbegin(), sorted.cend(), index, [](Index i, Range r) { return i < r.location; });
    return it != sorted.cbegin() && std::prev(it)->contains(index);
}

} // namespace

// Compiles each source once. The reference is to the selector itself, not to its hash slot, so
// later entries do not disturb it.
const ScopeSelector& BracketMatcher::selector(const QString& source)
{
    static QHash<QString, ScopeSelector::Ptr> compiled;
    ScopeSelector::Ptr& p = compiled[source];
    if (!p)
        p = ScopeSelector::compile(source, QStringLiteral("syntax"));
    return *p;
}

// A keep function also drops scopes that have no name. Scopes are taken at their full extent, so a
// result may reach beyond the range asked for.
QList<Range> BracketMatcher::scopeRanges(const ScopedTextStorage& storage, const QStringList& names, Range range,
    const std::function<bool(const QString&)>& keep, Index ensureParsedTo)
{
    QList<Range> ranges;
    for (const QString& name : names) {
        storage.enumerateScopesForKey(
            QStringLiteral("syntax"), name, range, ensureParsedTo, [&ranges, &keep](const ScopePtr& scope, Index, bool&) {
                if (!keep || (scope->name() && keep(scope->name()->text())))
                    ranges.append(scope->range());
            });
    }
    std::sort(ranges.begin(), ranges.end(), [](Range a, Range b) { return a.location < b.location; });
    QList<Range> joined;
    for (Range r : std::as_const(ranges)) {
        // Touching ranges are joined as well as overlapping ones: {0, 5} and {3, 4} become {0, 7}.
        // The larger end is taken because a range may lie wholly inside the one before it.
        if (!joined.isEmpty() && r.location <= joined.last().end())
            joined.last().length = std::max(joined.last().end(), r.end()) - joined.last().location;
        else
            joined.append(r);
    }
    return joined;
}

BracketMatcher::BracketMatcher(const ScopedTextStorage& storage, GrammarSupportAt grammarSupport)
    : m_storage(storage)
    , m_grammarSupport(std::move(grammarSupport))
{
}

BracketMatcher::Match BracketMatcher::partnerOfBracketAtIndex(Index index, Index limit, Range parsable) const
{
    Match match;
    const Index length = m_storage.length();
    if (index < 0 || index >= length)
        return match;
    const QString c(QChar(m_storage.characterAtIndex(index)));
    // The ) that ends a shell case pattern closes no opener, so it gets the default match.
    if (c == QLatin1String(")")
        && m_storage.matchesScopeSelector(
            selector(QStringLiteral("punctuation.definition.case-pattern.shell")), { index, 1 }))
        return match;

    bool forward = true;
    QString partner;
    QList<ScopeSelector::Ptr> pairScopes; // with a grammar pair: where occurrences count
    if (const QChar p = builtInPartner(c.front(), &forward); !p.isNull()) {
        partner = QString(p);
    } else if (m_grammarSupport) {
        const QVariantList pairs = m_grammarSupport(index).value(QStringLiteral("characterPairs")).toList();
        bool found = false;
        for (const QVariant& v : pairs) {
            const QVariantMap pair = v.toMap();
            const QString open = pair.value(QStringLiteral("open")).toString();
            const QString close = pair.value(QStringLiteral("close")).toString();
            const QString scope = pair.value(QStringLiteral("scope")).toString();
            // The first pair that names the character and whose scope, if any, fits at the index
            // gives the partner and the direction.
            if (!found && (c == open || c == close)
                && (scope.isEmpty() || m_storage.matchesScopeSelector(selector(scope), { index, 1 }))) {
                found = true;
                forward = c == open;
                partner = forward ? close : open;
            }
            // Collected from every pair that names the character, not just the chosen one, so an
            // occurrence may count in the scope of any of them.
            if ((open == c || close == c) && !scope.isEmpty())
                pairScopes.append(ScopeSelector::compile(scope, QStringLiteral("syntax")));
        }
        if (!found || partner.isEmpty())
            return match;
    } else {
        return match;
    }

    // Whether the bracket lies in a string or comment is read from scopes parsed up to it.
    const QString syntax = QStringLiteral("syntax");
    // The scopes at the bracket are not parsed yet, and parsing would have to begin before the
    // span the caller allows, so the match is left undecided.
    if (const Index hole = m_storage.firstHoleLocationForKey(syntax);
        hole != NotFound && hole <= index && hole < parsable.location) {
        match.undecided = true;
        return match;
    }
    // Holding the reach to the text's length keeps the sums below from overflowing when the limit
    // is very large.
    const Index reach = std::clamp<Index>(limit, 0, length);
    const Index nearStart = std::max<Index>(0, index - reach);
    const Index nearEnd = std::min(length, index + 1 + reach);
    Range search = forward ? Range(index + 1, nearEnd - index - 1) : Range(nearStart, index - nearStart);
    const Range whole(nearStart, nearEnd - nearStart);
    // A bracket inside a string, or else a comment, is matched only within it, and
    // isValidSourceBracket is not set for it.
    Range enclosing = m_storage.expandRange({ index, 1 }, selector(QStringLiteral("string")), whole, true);
    if (!enclosing.isValid())
        enclosing = m_storage.expandRange({ index, 1 }, selector(QStringLiteral("comment")), whole, true);
    if (enclosing.isValid()) {
        enclosing = intersectionRange(enclosing, whole);
        search = forward ? Range(index + 1, std::max<Index>(enclosing.end() - index - 1, 0))
                         : Range(enclosing.location, std::max<Index>(index - enclosing.location, 0));
    } else {
        match.isValidSourceBracket = true;
    }

    // Windows grow away from the bracket, doubling from 256 characters; each brings its exclusions.
    Index step = 256;
    Index examined = 0; // characters examined from the bracket's side of the search range
    int depth = 1;
    while (examined < search.length) {
        Index size = std::min(step, search.length - examined);
        // For a bracket at 99 the forward windows are [100, 356), then [356, 868). Backward ones
        // are laid out from the end of the search range, nearest the bracket first.
        Range window
            = forward ? Range(search.location + examined, size) : Range(search.end() - examined - size, size);
        // Reading a window's scopes parses the text from the first hole to the window's end (its far edge
        // going forwards, its near one backwards): allowed only within what the caller may parse.
        const Index hole = m_storage.firstHoleLocationForKey(syntax);
        const bool parses = match.isValidSourceBracket && hole != NotFound && hole < window.end();
        if (parses && (hole < parsable.location || window.end() > parsable.end())) {
            // Cuts a forward window to the part that may be parsed. With the window [356, 868), a
            // hole at 360 and parsing allowed in [200, 400), parsed is 400 and 44 characters are
            // left to search.
            const Index parsed
                = hole >= parsable.location ? std::max(hole, std::min(parsable.end(), window.end())) : hole;
            // A backward window cannot be cut this way: its near side, where the walk must begin,
            // is the part still unparsed.
            if (!forward || parsed <= window.location) {
                match.undecided = true;
                return match;
            }
            window.length = parsed - window.location;
            size = window.length;
            match.undecided = true;
        }
        examined += size;
        step *= 2;
        // Take the bracket strings' length into account at the window's far edge.
        const Index overlap = std::max<Index>(std::max(c.size(), partner.size()) - 1, 0);
        // A partner such as end may start on the window's last character, so two more are read.
        // Only starts inside the window are visited, so the next window does not count it twice.
        const Range read = forward
            ? Range(window.location, std::min(window.length + overlap, search.end() - window.location))
            : window;
        const QString text = m_storage.string().substringWithRange(read);
        // Stays empty for a bracket in a string or comment, since excluding those scopes would
        // hide the very text being searched.
        QList<Range> skip;
        // Text the background parse has not reached yet is parsed here: a brace in a comment there must not
        // count.
        if (match.isValidSourceBracket)
            skip = scopeRanges(m_storage,
                { QStringLiteral("string"), QStringLiteral("comment"),
                    QStringLiteral("punctuation.definition.case-pattern.shell") },
                window, {}, window.end());
        // If pair scopes exist but none of them matches in this window, nothing in it counts.
        QList<Range> allowed;
        bool restricted = false;
        for (const ScopeSelector::Ptr& scope : std::as_const(pairScopes)) {
            restricted = true;
            if (const auto result = m_storage.applyScopeSelector(*scope, window, 0))
                allowed += result->ranges();
        }
        std::sort(allowed.begin(), allowed.end(), [](Range a, Range b) { return a.location < b.location; });
        // Returns true once the partner is found. The depth starts at 1 for the bracket itself:
        // for (a(b)) searched from 0, it is 2 at location 2, 1 at 4 and 0 at 5.
        const auto visit = [&](qsizetype i) -> bool {
            const QStringView at = QStringView(text).mid(i);
            const bool isSelf = at.startsWith(c);
            const bool isPartner = !isSelf && at.startsWith(partner);
            if (!isSelf && !isPartner)
                return false;
            const Index location = read.location + i;
            if (!skip.isEmpty() && containedIn(skip, location))
                return false;
            if (restricted && !containedIn(allowed, location))
                return false;
            depth += isSelf ? 1 : -1;
            if (depth == 0) {
                match.partner = location;
                return true;
            }
            return false;
        };
        if (forward) {
            for (qsizetype i = 0; i < window.length; ++i)
                if (visit(i)) {
                    // A partner found in a shortened window is a firm answer, so the undecided
                    // mark set when it was cut is taken back.
                    match.undecided = false;
                    return match;
                }
            // The window was cut and held no partner, and what lies beyond may not be parsed.
            if (match.undecided)
                return match;
        } else {
            // Runs from the far end of the text read, so that the occurrence nearest the bracket
            // is counted first.
            for (qsizetype i = window.length - 1; i >= 0; --i)
                if (visit(i))
                    return match;
        }
    }
    // The whole search range was read without the depth reaching 0, so the match carries no
    // partner and is not marked undecided.
    return match;
}

} // namespace qv
