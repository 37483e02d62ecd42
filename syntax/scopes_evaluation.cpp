// Evaluating compiled scope selectors over a scopes collection.

#include "platform/background_thread.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <map>
#include <variant>

namespace qv {

namespace {

using Stack = std::vector<std::optional<ScopeSelectorResult>>;

} // namespace

// Collects the scopes in `range` that the selector matches, each recorded with the part of the
// range it covers. The lookup name picks how scopes are enumerated; matchesScope() then decides on
// each one and supplies its rank.
std::optional<ScopeSelectorResult> Scopes::applySimpleScopeSelector(const SimpleSelector& selector, Range range) const
{
    if (isEmpty())
        return std::nullopt;
    // A collection of one scope asks that scope, whatever its name.
    SimpleSelector::LookupName single;
    if (count() == 1)
        single.name = noCopyAt(0)->name();
    const SimpleSelector::LookupName& index = count() == 1 ? single : selector.lookupName();

    if (index.name && memoKnowsNoScopesNamed(index.name))
        return std::nullopt;

    const bool needsRoot = selector.utf8().starts_with("s:");
    std::optional<ScopeSelectorResult> result;
    const ScopeBlock visit = [&](const ScopePtr& scope, Index, bool&) {
        std::uint16_t rank = 0;
        if (!selector.matchesScope(*scope, &rank))
            return;
        // "s:" admits root scopes only; tested before the result is made, so that no root scope means
        // no match rather than an empty one.
        if (needsRoot && scope->rootScopeRank() == 0)
            return;
        const Range s = scope->range();
        const std::uint16_t policy = scope->mutationPolicy();
        // A point at 10 or 15 is at an edge of scope {10, 5}. With a nonzero policy the start
        // needs bit 0x2000, the end 0x4000, and an empty scope 0x20. With a zero policy a
        // non-empty scope is turned away further down, by the test on `inside`.
        const bool atEdge = range.length == 0 && (range.location == s.location || range.location == s.end());
        if (atEdge && policy != 0) {
            const bool passes = s.length > 0 ? (range.location == s.location && (policy & 0x2000))
                                                   || (range.location == s.end() && (policy & 0x4000))
                                             : (policy & 0x20) != 0;
            if (!passes)
                return;
        }
        // Made before the overlap is known, so a matching scope that adds nothing still leaves an
        // empty result instead of nullopt.
        if (!result)
            result.emplace();
        Range recorded{s.location, 0};
        if (s.length > 0) {
            // Range {12, 10} over scope {10, 5} records {12, 3}; range {15, 5} merely touches it
            // and is dropped. An empty scope skips this and keeps its own location.
            recorded = intersectionRange(range, s);
            if (recorded.length == 0) {
                if (range.length > 0)
                    return;
                // A point inside the scope, or at an edge the scope's policy grows at.
                const bool inside = s.location < range.location && range.location < s.end();
                if (!inside && !(atEdge && policy != 0))
                    return;
                recorded = {range.location, 0};
            }
        }
        result->addObject(ScopeDescriptor::scopeDescriptorFromScope(*scope), recorded, rank);
    };
    // The result keeps descriptors of the scopes, never the scopes.
    if (index.all)
        enumerateCore(nullptr, range, visit, true);
    else if (index.name)
        enumerateCore(index.name, range, visit, true);
    else
        enumerateScopes(QStringView(index.pattern), range, visit);
    // The enumeration may have stopped part way, so its partial result is dropped. The caller gets
    // the same nullopt as for no match and has to test the flag to tell them apart.
    if (isCurrentThreadCancelled())
        return std::nullopt;
    return result;
}

// Runs the selector's expression as a postfix program on a stack of results. For `##&` with simple
// selectors a and b, the two `#` push the results of a and b in that order, and `&` pops b and
// intersects a with it in place.
std::optional<ScopeSelectorResult> Scopes::applyScopeSelector(const ScopeSelector& selector, Range range) const
{
    const QList<SimpleSelector>& simple = selector.simpleSelectors();
    const QString& program = selector.expression();
    if (program == u"#")
        return simple.isEmpty() ? std::nullopt : applySimpleScopeSelector(simple.front(), range);

    // Results of the required selectors, reused by the program; nullopt stands for "no match".
    std::multimap<QString, std::optional<ScopeSelectorResult>> known;
    if (const auto& required = selector.requiredSelectors(); required && !required->isEmpty()) {
        bool any = false;
        for (const SimpleSelector& s : *required) {
            std::optional<ScopeSelectorResult> r = applySimpleScopeSelector(s, range);
            if (isCurrentThreadCancelled())
                return std::nullopt;
            const bool matched = r && !r->isEmpty();
            if (required->size() == 1 && !matched)
                return std::nullopt;
            // Several required selectors are alternatives: one match is enough to run the program.
            // Those without a match are stored too, so the program does not evaluate them again.
            any = any || matched;
            known.emplace(s.text(), matched ? std::move(r) : std::nullopt);
        }
        if (!any)
            return std::nullopt;
    }

    Stack stack;
    qsizetype next = 0;
    for (QChar op : program) {
        if (isCurrentThreadCancelled())
            return std::nullopt;
        switch (op.unicode()) {
        // Stands for the whole range as the left operand of a later operator: in `~#-` the
        // selector's result is subtracted from it.
        case u'~': {
            ScopeSelectorResult everything;
            everything.addObject(ScopeDescriptor::scopeDescriptorWithName(ScopeName::unnamedMatchName(), range, {}),
                                 range, 1);
            stack.emplace_back(std::move(everything));
            continue;
        }
        case u'#': {
            if (next >= simple.size()) {
                stack.emplace_back(std::nullopt);
                continue;
            }
            const SimpleSelector& s = simple[next++];
            auto it = known.find(s.text());
            if (it != known.end()) {
                // The result is moved out, so its entry must go too. A repeated selector text then
                // takes another entry of the multimap or is evaluated afresh.
                stack.push_back(std::move(it->second));
                known.erase(it);
            } else {
                stack.push_back(applySimpleScopeSelector(s, range));
            }
            continue;
        }
        case u'&':
        case u'-':
        case u'|':
        case u'<':
        case u'=':
            break;
        default:
            continue;
        }
        if (stack.empty())
            continue;
        // An operator with one operand turns it into no match; with none it is skipped.
        if (stack.size() == 1) {
            stack.back().reset();
            continue;
        }
        std::optional<ScopeSelectorResult> right = std::move(stack.back());
        stack.pop_back();
        std::optional<ScopeSelectorResult>& left = stack.back();
        const ScopeSelectorResult* r = right ? &*right : nullptr;
        switch (op.unicode()) {
        case u'&':
            if (left)
                left->intersectResult(r, range);
            break;
        case u'-':
            if (left)
                left->minusResult(r, range);
            break;
        case u'|':
            if (!left)
                left = std::move(right);
            else
                left->unionResult(r, range);
            break;
        case u'<':
        case u'=':
            // The answer consists of the right operand's scopes.
            if (right) {
                const ScopeSelectorResult* l = left ? &*left : nullptr;
                if (op == u'<')
                    right->childIntersectResult(l, range);
                else
                    right->exclusiveIntersectResult(l, range);
            }
            // Both operators filter the right operand, so it moves down into the left slot;
            // without a right operand the answer is no match.
            left = std::move(right);
            break;
        }
    }
    if (stack.empty())
        return std::nullopt;
    // The top entry is the answer; operands left below it are dropped.
    return std::move(stack.back());
}

// Splits the text in one pass into selector parts and a flat string of operators, and returns
// false for text that needs more. `a - b` gives the parts a and b and the operator `-`; with a
// null `operators`, any operator gives false. Both outputs are appended to, and may hold leading
// parts when false is returned.
bool Scopes::scopeSelectorIsSimple(QStringView text, QList<QString>* simpleSelectors, QString* operators)
{
    qsizetype partStart = 0;
    qsizetype spaces = 0;
    bool seenNonSpace = false;
    auto partUntil = [&](qsizetype end) {
        QStringView part = text.mid(partStart, end - partStart);
        while (!part.isEmpty() && part.back() == u' ')
            part.chop(1);
        return part;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        QChar op;
        switch (ch.unicode()) {
        case u' ':
            ++spaces;
            if (partStart == i)
                partStart = i + 1;
            continue;
        case u'$':
        case u'\'':
        case u'(':
        case u'<':
        case u'=':
        case u'~':
            return false;
        case u'-':
            // A `-` before anything else becomes `~`; one right after a space is the minus
            // operator; in `a-b` it belongs to the name.
            if (!seenNonSpace)
                op = u'~';
            else if (spaces > 0 && i > 0 && text[i - 1] == u' ')
                op = u'-';
            else {
                spaces = 0;
                continue;
            }
            [[fallthrough]];
        case u'&':
            if (op.isNull())
                op = u'&';
            // Operators are listed in reading order, so `&` and `-` are refused once a `,` or `|`
            // is present: `a - b, c` passes, `a, b - c` does not.
            if (!operators || operators->contains(u',') || operators->contains(u'|'))
                return false;
            break;
        case u',':
        case u'|':
            if (!operators)
                return false;
            op = ch;
            break;
        default:
            spaces = 0;
            seenNonSpace = true;
            continue;
        }
        operators->append(op);
        const QStringView part = partUntil(i);
        if (part.isEmpty()) {
            if (op != u'~')
                return false;
        } else if (simpleSelectors) {
            simpleSelectors->append(part.toString());
        }
        // Keeps `~` to the start of the text: in `a & -b` the `-` counts as a minus with an empty
        // part before it, which returns false.
        seenNonSpace = true;
        spaces = 0;
        partStart = i + 1;
    }
    const QStringView last = partUntil(text.size());
    if (simpleSelectors) {
        if (last.isEmpty())
            return false;
        simpleSelectors->append(last.toString());
    }
    return true;
}

} // namespace qv
