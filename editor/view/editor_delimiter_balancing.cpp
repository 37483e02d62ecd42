/*
 * Computes a new range for each selection from two sources: scopes in the text storage and matched
 * brackets in the text. balancedRange runs one or two passes, each with a numeric kind that sets
 * where to look. In a pass, candidates gathers at most one range per scope query plus one bracket
 * pair, and choose picks the winner by sorting. Left and Right first try the enclosing construct
 * and search the text beside the selection only if that does not extend it the right way. The
 * scope candidates must be collected before the bracket search, which stops at a construct they
 * already cover.
 */
#include "editor/view/editor_delimiter_balancing.h"

#include "editor/view/editor.h"
#include "foundation/range_array.h"
#include "platform/action_registry.h"
#include "syntax/scope.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

// One kind of construct: the selector that finds its scopes, the storage key it is looked up
// under, and the scope names that mark its delimiters.
struct ScopeQuery {
    const char* key;
    const char* selector;
    QStringList delimiters;
};

const QList<ScopeQuery>& scopeQueries()
{
    static const QList<ScopeQuery> queries {
        { "syntax", "string", { "punctuation.definition.string", "storage.type.string.python" } },
        { "syntax", "comment", { "punctuation.definition.comment" } },
        { "syntax", "variable", { "punctuation.definition.variable" } },
        { "indentation", "indentation.level -indentation.level.1.tag-interior",
            { "indentation.begin", "indentation.end", "indentation.checkpoint", "indentation.level.1.tag-interior" } },
    };
    return queries;
}

bool strictlyInside(Index location, Range range)
{
    // Both ends are excluded: for {4, 5} the locations 5 to 8 are inside, while a caret at 4 or 9
    // is only beside the range.
    return range.location < location && location < range.end();
}

bool contains(Range outer, Range inner)
{
    return outer.location <= inner.location && inner.end() <= outer.end();
}

} // namespace

EditorDelimiterBalancing::EditorDelimiterBalancing(EditorTextOperations& operations)
    : m_operations(operations)
    , m_editor(operations.editor())
{
}

void EditorDelimiterBalancing::registerCommands(ActionRegistry& registry)
{
    using Ops = EditorTextOperations;
    const std::pair<const char*, Mode> commands[] = {
        { "balanceDelimiters:", Mode::Outwards },
        { "balanceDelimitersInwards:", Mode::Inwards },
        { "balanceDelimitersLeft:", Mode::Left },
        { "balanceDelimitersRight:", Mode::Right },
    };
    for (const auto& [selector, mode] : commands) {
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const Mode m = mode;
        Ops::registerEditorCommand(
            registry, QString::fromLatin1(selector), [m](Ops& o, QObject*) { o.balancing().balanceDelimiters(m); });
    }
}

void EditorDelimiterBalancing::balanceDelimiters(Mode mode)
{
    const QList<Range> selection = m_editor.selectedRanges();
    QList<Range> result;
    // A selection with no balanced range stays as it is, so the result keeps one entry per
    // selection and can be compared with the original list.
    for (Range s : selection)
        result.append(balancedRange(s, mode).value_or(s));
    if (result == selection)
        return;
    const RangeArray valid = RangeArray(result).validRangeArrayForSelection(m_editor.text().size());
    // Counted from the validated ranges, not from the result, so that there is one edge for each
    // range that is set.
    QList<int> edges(valid.ranges().size(), 1);
    m_editor.setSelectedRanges(valid.ranges());
    m_editor.setKeyboardSelectionMovingEdges(edges);
    if (m_editor.selectedRanges() != selection)
        m_editor.scrollSelectionToVisible();
}

std::optional<Range> EditorDelimiterBalancing::balancedRange(Range s, Mode mode)
{
    QList<std::pair<QString, QString>> pairs;
    if (EditorGrammarSupport* support = m_editor.grammarSupport()) {
        // The bracket pairs come from the grammar at the start of the selection: its first
        // character, or the bare location for a caret.
        support->enumerateGrammarSupportInRange(
            { s.location, s.length > 0 ? 1 : 0 }, [&](const QVariantMap& entry, Range, bool&) {
                for (const QVariant& pair : entry.value(QStringLiteral("characterPairs")).toList()) {
                    const QVariantMap map = pair.toMap();
                    if (map.contains(QStringLiteral("open")) && map.contains(QStringLiteral("close")))
                        pairs.append({ map.value(QStringLiteral("open")).toString(),
                            map.value(QStringLiteral("close")).toString() });
                }
            });
    }
    const int kind = mode == Mode::Inwards ? 1 : 0;
    const std::optional<Range> chosen = choose(candidates(s, kind, pairs), s, kind);
    if (mode == Mode::Outwards || mode == Mode::Inwards)
        return chosen;
    // The enclosing pass can return the selection itself, which is no progress. Otherwise Left
    // accepts it only if the end stays put, and Right only if the start does: {5, 3} may grow to
    // {2, 6} for Left, as both end at 8.
    if (chosen && *chosen != s) {
        if (mode == Mode::Left && chosen->end() == s.end())
            return chosen;
        if (mode == Mode::Right && chosen->location == s.location)
            return chosen;
    }
    const Index length = m_editor.text().size();
    // The second pass covers the text before the selection for Left and the text after it for
    // Right, without the selection itself.
    const Range pass = mode == Mode::Left ? Range(0, s.location) : Range(s.end(), length - s.end());
    const int secondKind = mode == Mode::Left ? 2 : 3;
    return choose(candidates(pass, secondKind, pairs), pass, secondKind);
}

QList<EditorDelimiterBalancing::PossibleSelection> EditorDelimiterBalancing::candidates(
    Range range, int kind, const QList<std::pair<QString, QString>>& pairs)
{
    QList<PossibleSelection> found;
    for (const ScopeQuery& q : scopeQueries()) {
        if (const auto c
            = scopeCandidate(range, kind, QString::fromLatin1(q.key), QString::fromLatin1(q.selector), q.delimiters))
            found.append(*c);
    }
    // Runs last because it needs the scope candidates, and being appended last it loses ties to
    // them in the stable sort of choose.
    if (const auto c = bracketCandidate(range, kind, pairs, found))
        found.append(*c);
    return found;
}

std::optional<EditorDelimiterBalancing::PossibleSelection> EditorDelimiterBalancing::scopeCandidate(
    Range range, int kind, const QString& key, const QString& selectorText, const QStringList& delimiters)
{
    ScopedTextStorage* storage = m_editor.scopedTextStorage();
    if (!storage)
        return std::nullopt;
    const ScopeSelector::Ptr selector = ScopeSelector::compile(selectorText, key);
    if (!selector)
        return std::nullopt;
    const Index length = storage->length();
    auto query = [&](Range r) {
        const std::optional<ScopeSelectorResult> result = storage->applyScopeSelector(*selector, r, length);
        return result ? result->allObjects() : std::vector<ScopeDescriptor> {};
    };

    std::optional<Range> found;
    // Searching backwards, the scope that ends closest to the end of the range wins. Among scopes
    // with the same end, the one with the smaller depth is kept.
    if (kind == 2) {
        Index bestDepth = 0;
        for (const ScopeDescriptor& d : query(range)) {
            const Range r = d.range();
            const bool inside = r.length == 0 ? strictlyInside(r.location, range) : contains(range, r) && r != range;
            if (!inside)
                continue;
            if (!found || r.end() > found->end() || (r.end() == found->end() && d.depth() < bestDepth)) {
                found = r;
                bestDepth = d.depth();
            }
        }
    }
    QList<Range> excluded;
    // Repeats only for kind 1, when the scope equals the range and has no delimiters to strip.
    // That range is then excluded, so the second round has to find a different one or give up.
    for (;;) {
        if (kind != 2) {
            found.reset();
            // Over 100 characters, only the scopes at the first character are queried, and the
            // whole range is searched only if there are none.
            std::vector<ScopeDescriptor> scopes = range.length <= 100 ? query(range) : query({ range.location, 1 });
            if (range.length > 100 && scopes.empty())
                scopes = query(range);
            for (const ScopeDescriptor& d : scopes) {
                const Range r = d.range();
                if (excluded.contains(r))
                    continue;
                bool passes = false;
                // An enclosing scope has to be larger than the range, and a caret must lie
                // strictly within it. Kind 1 may also match the range itself, so that choose can
                // strip its delimiters; kind 3 may not.
                if (kind == 0)
                    passes
                        = contains(r, range) && r != range && (range.length > 0 || strictlyInside(range.location, r));
                else
                    passes = (r.length == 0 ? strictlyInside(r.location, range) : contains(range, r))
                        && (kind == 1 || r != range);
                if (passes) {
                    found = r;
                    break;
                }
            }
        }
        if (!found)
            return std::nullopt;
        PossibleSelection candidate { *found, 0, 0 };
        for (const QString& name : delimiters) {
            // Delimiters count only if they touch one end of the construct. For a string at {10,
            // 6}, a mark at {10, 1} gives an opening length of 1 and one at {15, 1} a closing
            // length of 16 - 15 = 1. A mark that spans the whole construct counts for neither.
            storage->enumerateScopesEntirelyWithinRange(key, name, *found, [&](const ScopePtr& scope, bool&) {
                const Range d = scope->range();
                if (d.location <= found->location && d.end() < found->end())
                    candidate.openingLength = std::max<qint64>(candidate.openingLength, d.end() - found->location);
                else if (d.location > found->location && d.end() >= found->end())
                    candidate.closingLength = std::max<qint64>(candidate.closingLength, found->end() - d.location);
            });
        }
        if (kind == 1 && *found == range && candidate.openingLength == 0 && candidate.closingLength == 0) {
            excluded.append(*found);
            continue;
        }
        return candidate;
    }
}

std::optional<EditorDelimiterBalancing::PossibleSelection> EditorDelimiterBalancing::bracketCandidate(
    Range range, int kind, const QList<std::pair<QString, QString>>& pairs, const QList<PossibleSelection>& scopes)
{
    const QString text = m_editor.text();
    QStringList searched;
    // Kind 2 walks from right to left and so meets closing brackets first; the other kinds look
    // for opening ones.
    if (kind == 2)
        searched = { QStringLiteral("}"), QStringLiteral("]"), QStringLiteral(")") };
    else
        searched = { QStringLiteral("{"), QStringLiteral("["), QStringLiteral("(") };
    for (const auto& [open, close] : pairs)
        searched.append(kind == 2 ? close : open);
    // An empty string matches everywhere and would return length 0 before the later entries are
    // tried.
    searched.removeAll(QString());

    const Index u = range.location, v = range.length;
    auto occurrenceAt = [&](Index q) -> Index {
        for (const QString& s : std::as_const(searched))
            if (QStringView(text).mid(q).startsWith(s))
                return s.size();
        return 0;
    };
    // Returns true when the search stops.
    std::optional<PossibleSelection> accepted;
    auto visit = [&](Index q, Index l) {
        // A scope candidate with one-character delimiters at this bracket already stands for the
        // construct, so the search ends without a bracket result.
        for (const PossibleSelection& c : scopes) {
            if (c.openingLength != 1 || c.closingLength != 1)
                continue;
            if ((kind != 2 && c.range.location == q) || (kind == 2 && c.range.end() == q + l))
                return true;
        }
        bool isBracket = false;
        const Index c = m_operations.closingBracketIndexForBracketAtIndex(q, &isBracket);
        if (c != NotFound) {
            // The partner has to lie in the range or, for an enclosing pair, may lie beyond it.
            // Brackets at 4 and 9 give {4, 6}. A pair that fails this is passed over and the
            // search goes on.
            if ((u <= c && c < u + v) || (kind == 0 && c >= u + v)) {
                accepted = PossibleSelection { unionRange({ q, l }, { c, 1 }), 1, 1 };
                return true;
            }
            return false;
        }
        // A bracket without a partner ends the search, while text that is no bracket is skipped.
        return isBracket;
    };
    if (kind == 0) {
        bool stopped = false;
        for (Index q = u - 1; q >= 0 && !stopped; --q)
            if (const Index l = occurrenceAt(q))
                stopped = visit(q, l);
        // At the start of the text there is nothing to the left to search, so the selection's own
        // first character is tried: in "(a)", {0, 2} becomes {0, 3}.
        if (!accepted && u == 0 && v > 0)
            if (const Index l = occurrenceAt(0))
                visit(0, l);
    } else if (kind == 2) {
        for (Index q = u + v - 1; q >= u; --q)
            if (const Index l = occurrenceAt(q); l > 0 && visit(q, l))
                break;
    } else {
        for (Index q = u; q < u + v; ++q)
            if (const Index l = occurrenceAt(q); l > 0 && visit(q, l))
                break;
    }
    return accepted;
}

std::optional<Range> EditorDelimiterBalancing::choose(QList<PossibleSelection> candidates, Range range, int kind)
{
    if (kind == 1) {
        // Sorted by start with the longer first, so an outer construct comes before those that
        // start with it.
        std::stable_sort(
            candidates.begin(), candidates.end(), [](const PossibleSelection& a, const PossibleSelection& b) {
                return a.range.location != b.range.location ? a.range.location < b.range.location
                                                            : a.range.length > b.range.length;
            });
        for (const PossibleSelection& c : std::as_const(candidates)) {
            if (c.range != range)
                return c.range;
            // The selection already is this construct, so its delimiters are dropped: {10, 6} with
            // lengths 1 and 1 becomes {11, 4}. The length is held at zero in case the two
            // delimiters overlap.
            if (c.openingLength > 0 || c.closingLength > 0) {
                const Index start = range.location + c.openingLength;
                const Index end = range.end() - c.closingLength;
                return Range(start, std::max<Index>(end - start, 0));
            }
        }
        return std::nullopt;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // Kind 0 prefers the shortest range, the innermost enclosing one. Kinds 2 and 3 prefer the one
    // nearest the selection, and the longest if several share that edge: {12, 9} beats {12, 4} for
    // kind 3.
    std::stable_sort(
        candidates.begin(), candidates.end(), [kind](const PossibleSelection& a, const PossibleSelection& b) {
            if (kind == 0)
                return a.range.length < b.range.length;
            if (kind == 2)
                return a.range.end() != b.range.end() ? a.range.end() > b.range.end() : a.range.length > b.range.length;
            return a.range.location != b.range.location ? a.range.location < b.range.location
                                                        : a.range.length > b.range.length;
        });
    return candidates.first().range;
}

} // namespace qv
