/*
 * Finds the piece of structure that a range belongs to, using the scopes of the text storage.
 * rangeAround tries a delimited scope, then a bracket pair, then an indentation block, and an
 * invalid range means that nothing was found. doubleClickRange asks it about a single character
 * first and falls back to a number, a run of blanks or word characters, or one composed character.
 * Where a highlights list is given, the delimiters and markers involved are appended to it, and
 * what it already holds stays.
 */
#include "editor/view/structural_selection.h"

#include "editor/view/bracket_matching.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>

namespace qv {

namespace {

// The scope gives the range to select, and punct tells whether the range touches a delimiter at
// all. The begin and end selectors matter only for a delimiter that stands alone; an empty end
// means that the kind has no closing one.
struct DelimitedKind {
    QString scope;
    QString punct;
    QString begin;
    QString end;
};

// The order is the order of preference, since delimitedScope returns the first kind that yields a
// range.
const QList<DelimitedKind>& delimitedKinds()
{
    static const QList<DelimitedKind> kinds {
        { QStringLiteral("string"), QStringLiteral("punctuation.definition.string"),
            QStringLiteral("punctuation.definition.string.begin"),
            QStringLiteral("punctuation.definition.string.end") },
        { QStringLiteral("comment"), QStringLiteral("punctuation.definition.comment"),
            QStringLiteral("punctuation.definition.comment.begin"),
            QStringLiteral("punctuation.definition.comment.end") },
        { QStringLiteral("variable"), QStringLiteral("punctuation.definition.variable"),
            QStringLiteral("punctuation.definition.variable"), QString() },
    };
    return kinds;
}

// Compiles each source once. The cache keeps the selector alive, which the returned reference
// relies on.
const ScopeSelector& indentationSelector(const QString& source)
{
    static QHash<QString, ScopeSelector::Ptr> compiled;
    ScopeSelector::Ptr& p = compiled[source];
    if (!p)
        p = ScopeSelector::compile(source, QStringLiteral("indentation"));
    return *p;
}

// Ranges that only touch do not meet: [2,4) and [4,6) give false.
bool meets(Range a, Range b)
{
    return a.location < b.end() && b.location < a.end();
}

// The selector string lists scopes from the outside in, separated by spaces, so the last part is
// the innermost.
QString innermostName(const ScopeDescriptor& d)
{
    return d.name() ? QString::fromUtf8(d.selectorString()).section(u' ', -1) : QString();
}

} // namespace

StructuralSelection::StructuralSelection(const ScopedTextStorage& storage, PartnerOf partnerOf)
    : m_storage(storage)
    , m_partnerOf(std::move(partnerOf))
{
}

Range StructuralSelection::rangeAround(Range range, bool atEdge, Index limit, QList<Range>* highlights) const
{
    const Index length = m_storage.length();
    const Index start = std::clamp<Index>(range.location, 0, length);
    // Clamped to the text: with length 10, [8,15) becomes [8,10). A range that ends up empty has
    // no structure.
    range = { start, std::clamp<Index>(range.end(), start, length) - start };
    if (range.length == 0)
        return Range::invalid();
    limit = std::max(limit, range.end());
    if (const Range scope = delimitedScope(range, limit, highlights); scope.isValid())
        return scope;
    const QChar c(m_storage.characterAtIndex(range.location));
    // Only the first character decides. A bracket without a partner ends the search instead of
    // going on to the blocks. A bracket at 4 with its partner at 9 gives {4, 6}, both brackets
    // included, and clicking either one gives the same range.
    if (QStringLiteral("()[]{}").contains(c)) {
        const Index partner = m_partnerOf ? m_partnerOf(range.location) : NotFound;
        if (partner == NotFound)
            return Range::invalid();
        if (highlights)
            *highlights << Range(range.location, 1) << Range(partner, 1);
        const Index from = std::min(range.location, partner);
        return { from, std::max(range.location, partner) + 1 - from };
    }
    return block(range, atEdge, limit, highlights);
}

// A kind applies only when the range holds both its punctuation and its scope, so a click in the
// middle of a string does not select the string.
Range StructuralSelection::delimitedScope(Range range, Index limit, QList<Range>* highlights) const
{
    const Index length = m_storage.length();
    for (const DelimitedKind& kind : delimitedKinds()) {
        const ScopeSelector& punct = BracketMatcher::selector(kind.punct);
        const auto delimiters = m_storage.applyScopeSelector(punct, range, limit);
        if (!delimiters || delimiters->isEmpty())
            continue;
        const ScopeSelector& scope = BracketMatcher::selector(kind.scope);
        const auto scopes = m_storage.applyScopeSelector(scope, range, limit);
        if (!scopes || scopes->isEmpty())
            continue;
        ScopeDescriptor deepest;
        bool found = false;
        // Nested scopes of one kind can all match, and the deepest is the innermost. Equal depths
        // keep the first.
        for (const ScopeDescriptor& d : scopes->allObjects())
            if (!found || d.depth() > deepest.depth()) {
                deepest = d;
                found = true;
            }
        Range candidate = deepest.range();
        // A scope shorter than two characters cannot hold more than the delimiter itself, so the
        // query is repeated over part of the line. An opening delimiter takes the first scope from
        // itself to the line's end, a closing one the last scope from the line's start to itself.
        if (candidate.length < 2) {
            // A lone delimiter: the string it opens runs to its line's end, the one it closes from its line's start.
            const Range line = m_storage.string().lineRangeForRange(range);
            if (range.end() < length && m_storage.matchesScopeSelector(BracketMatcher::selector(kind.begin), range)) {
                const auto after
                    = m_storage.applyScopeSelector(scope, { range.location, line.end() - range.location }, limit);
                candidate = after && !after->isEmpty() ? after->firstRange() : deepest.range();
            } else if (range.location > 0 && !kind.end.isEmpty()) {
                const auto ends = m_storage.applyScopeSelector(BracketMatcher::selector(kind.end), range, limit);
                if (!ends || ends->isEmpty())
                    continue;
                const auto before
                    = m_storage.applyScopeSelector(scope, { line.location, range.end() - line.location }, limit);
                candidate = before && !before->isEmpty() ? before->lastRange() : deepest.range();
            } else {
                continue;
            }
        }
        if (!candidate.isValid())
            continue;
        if (highlights) {
            // The delimiters are looked up in the scope found first, not in the candidate that the
            // line query may have widened.
            if (const auto inside = m_storage.applyScopeSelector(punct, deepest.range(), limit))
                *highlights += inside->ranges();
        }
        return candidate;
    }
    return Range::invalid();
}

Range StructuralSelection::block(Range range, bool atEdge, Index limit, QList<Range>* highlights) const
{
    if (!m_storage.scopesKeys().contains(QStringLiteral("indentation")))
        return Range::invalid();
    const auto markers = m_storage.applyScopeSelector(
        indentationSelector(QStringLiteral("indentation.begin, indentation.end, indentation.checkpoint")), range,
        limit);
    if (!markers || markers->isEmpty())
        return Range::invalid();
    // The text is taken from index 0, so storage indexes can be used in it directly.
    const QString text = m_storage.string().substringWithRange({ 0, std::min(m_storage.length(), limit) });
    const auto trimmed = [&](Range r) {
        Index s = r.location;
        Index e = r.end();
        while (s < e && s < text.size() && text[s].isSpace())
            ++s;
        while (e > s && e - 1 < text.size() && text[e - 1].isSpace())
            --e;
        return Range(s, e - s);
    };
    bool hit = false;
    for (const Range m : markers->ranges()) {
        if (!meets(m, range))
            continue;
        const Range t = trimmed(m);
        // Marker scopes may include white space, so the trimmed range is compared. With atEdge, a
        // marker [4,9) is hit by a one-character range at 4 or 8 but not at 6; without it, meeting
        // the marker anywhere will do.
        if (atEdge ? (t.location == range.location || t.end() == range.end()) : meets(t, range)) {
            hit = true;
            break;
        }
    }
    if (!hit)
        return Range::invalid();
    const auto levels = m_storage.applyScopeSelector(
        indentationSelector(
            QStringLiteral("(indentation.begin|indentation.end|indentation.checkpoint) < indentation.level")),
        range, limit);
    if (!levels || levels->isEmpty())
        return Range::invalid();
    ScopeDescriptor level;
    bool found = false;
    // The deepest level is the block that directly holds the marker, not one around it.
    for (const ScopeDescriptor& d : levels->allObjects())
        if (!found || d.depth() > level.depth()) {
            level = d;
            found = true;
        }
    const Range block = level.range();
    // The level's own markers are its direct children; nested levels keep theirs.
    const auto own = m_storage.applyScopeSelector(
        indentationSelector(QStringLiteral("indentation.begin, indentation.end, indentation.checkpoint")), block,
        std::max(limit, block.end()));
    QList<Range> checkpoints;
    if (own) {
        for (const ScopeDescriptor& d : own->allObjects()) {
            // One step deeper than the level means a direct child, which leaves out the markers of
            // nested blocks.
            if (d.depth() != level.depth() + 1 || !d.range().intersects(block))
                continue;
            const QString name = innermostName(d);
            if (name.startsWith(QLatin1String("indentation.checkpoint")))
                checkpoints.append(d.range());
            else if (highlights)
                highlights->append(d.range());
        }
    }
    if (checkpoints.isEmpty())
        return block;
    // The loop below relies on text order to reach the nearest later checkpoint first.
    std::sort(checkpoints.begin(), checkpoints.end(),
        [](Range a, Range b) { return a.location != b.location ? a.location < b.location : a.length > b.length; });
    const Index lineEnd = m_storage.string().lineRangeForRange(range).end();
    Range result = block;
    const QString whole = m_storage.string().substringWithRange({ 0, m_storage.length() });
    for (const Range checkpoint : std::as_const(checkpoints)) {
        if (highlights)
            highlights->append(checkpoint);
        // A checkpoint that starts before the end of the range's line does not cut the block. If
        // the range lies on it, the section starts at the range instead of at the block's start.
        if (checkpoint.location < lineEnd) {
            if (meets(checkpoint, range))
                result = { range.location, result.end() - range.location };
            continue;
        }
        const Index lineStart = m_storage.string().lineRangeForRange({ checkpoint.location, 0 }).location;
        bool blank = true;
        for (Index i = lineStart; i < checkpoint.end() && blank; ++i)
            blank = whole[i].isSpace();
        // The cut goes back to the line's start only when everything from there through the
        // checkpoint's end is white space.
        const Index cut = blank ? lineStart : checkpoint.location;
        const Index from = std::min(result.location, cut);
        // Taking the smaller end keeps the nearest cut. In a block [10,60), a range at 30 on a
        // checkpoint gives [30,60), and a cut at 45 makes it [30,45); later cuts change nothing.
        result = { from, std::min(result.end(), cut) - from };
    }
    return result;
}

Range StructuralSelection::doubleClickRange(Index index, const std::function<bool(QChar)>& isWordCharacter) const
{
    const Index length = m_storage.length();
    // An index outside the text gives a caret at the nearer end: with length 10, 12 gives {10, 0}
    // and -1 gives {0, 0}.
    if (index < 0 || index >= length)
        return { std::clamp<Index>(index, 0, length), 0 };
    if (const Range structure = rangeAround({ index, 1 }, true, length, nullptr); structure.isValid())
        return structure;
    const Range line = m_storage.string().lineRangeForRange({ index, 0 });
    // Numbers come before words because a number's scope can cover characters outside the word
    // set, such as the point in 3.14.
    if (const auto numbers = m_storage.applyScopeSelector(
            BracketMatcher::selector(QStringLiteral("constant.numeric")), line, line.end())) {
        for (const Range r : numbers->ranges())
            if (r.contains(index))
                return r;
    }
    const QString text = m_storage.string().substringWithRange(line);
    const Index at = index - line.location;
    const QChar c = text[at];
    std::function<bool(QChar)> inRun;
    if (c == u' ' || c == u'\t')
        inRun = [](QChar x) { return x == u' ' || x == u'\t'; };
    else if (isWordCharacter && isWordCharacter(c))
        inRun = isWordCharacter;
    // Any other character is selected alone, but as a whole composed sequence, so a surrogate pair
    // is not split.
    if (!inRun) {
        const Range unit = m_storage.string().rangeOfComposedCharacterSequenceAtIndex(index);
        return unit.isValid() ? unit : Range(index, 1);
    }
    // The indexes are relative to the line, which keeps the run within it; the line's start is
    // added back at the end.
    Index s = at;
    Index e = at + 1;
    while (s > 0 && inRun(text[s - 1]))
        --s;
    while (e < text.size() && inRun(text[e]))
        ++e;
    return { line.location + s, e - s };
}

} // namespace qv
