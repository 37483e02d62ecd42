/*
 * Collects the completion candidates that a context's processed entries hold for a target, then
 * turns them into text to show. completionsWithTarget sets up one LookupState, and lookupTarget
 * walks the entries with it, filtering by word, kind, scope and preceding text and descending into
 * the targets that a group includes. The state carries cached tests and the chain of targets
 * through that recursion. processCompletions belongs after the lookup, because it reads the
 * placeholder defaults that the lookup stores in a copy's extraData.
 */
#include "completion/controller/completion_lookup.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

// Lives for one completionsWithTarget call and is shared by all levels of the recursion. The
// cached answers hold only because the completion range and the scopes stay the same throughout; a
// state must not be reused for another lookup.
struct LookupState {
    const CompletionLookup& lookup;
    const ScopesProtocol& scopes;
    QHash<QString, bool> testedScopes;
    QSet<QString> path; // targets being looked up, for cycles
    // NotFound means not computed yet; lineStartOf fills it when the first preceding pattern needs
    // it.
    Index lineStart = NotFound;
};

bool scopeMatches(LookupState& state, const QString& selector)
{
    auto it = state.testedScopes.constFind(selector);
    if (it != state.testedScopes.constEnd())
        return it.value();
    const bool matches = state.scopes.matchesScopeSelector(
        *ScopeSelector::compile(selector, QStringLiteral("syntax")), state.lookup.completionRange);
    state.testedScopes.insert(selector, matches);
    return matches;
}

Index lineStartOf(LookupState& state)
{
    if (state.lineStart == NotFound) {
        Index start = 0;
        state.scopes.string().getLineStart(&start, nullptr, nullptr, Range(state.lookup.completionRange.location, 0));
        state.lineStart = start;
    }
    return state.lineStart;
}

// Depth first: a group's own candidates, then those of its included targets. `limit` is what the
// caller still has room for, and `level` counts the includes followed so far. A return on a full
// list leaves `target` in the path, which does no harm: the callers' lists are then full too, so
// the whole recursion unwinds without reading the path again.
CompletionList lookupTarget(LookupState& state, const QString& target, qsizetype limit, int level, CompletionContext& context)
{
    const CompletionLookup& lookup = state.lookup;
    CompletionList result;
    CompletionEntryList entries;
    {
        // Held only while the list is copied. The recursion below locks the same context again, so
        // the lock must be gone by then.
        std::lock_guard lock(context);
        entries = context.object().completions;
    }
    const bool hasPreWord = !lookup.preWord.isEmpty();
    const QChar lastPreWordCharacter = hasPreWord ? lookup.preWord.back() : QChar();
    const bool testable = lookup.completionRange.location != NotFound;
    QHash<QString, bool> testedPatterns;
    state.path.insert(target);
    for (const CompletionEntryPtr& entry : entries) {
        if (!entry->isProcessed())
            continue;
        entry->sortIfNeeded();
        const QList<CompletionEntryGroup>& groups = entry->groups();
        // The entry's own scope is tested at most once, and only when a candidate without a scope
        // of its own gets this far.
        std::optional<bool> entryScopeMatches;
        // Groups with the same target lie next to each other, so the walk starts at the first and
        // ends at the first group with another target. A negative index means the entry has none.
        for (qsizetype g = entry->firstGroupWithTarget(target); g >= 0 && g < groups.size(); ++g) {
            const CompletionEntryGroup& group = groups.at(g);
            if (group.targetText() != target)
                break;
            for (const CompletionPtr& item : group.items) {
                if (item->string.size() < lookup.word.size())
                    continue;
                // Exact matching is case-sensitive, while the prefix test below is not: for the
                // word "pri", "Print" passes normally, but an exact lookup accepts only "pri".
                if (lookup.exactMatch && item->string != lookup.word)
                    continue;
                if (!lookup.word.isEmpty() && !item->string.startsWith(lookup.word, Qt::CaseInsensitive))
                    continue;
                if (lookup.kind && item->kind != *lookup.kind)
                    continue;
                CompletionPtr copy = item->copy();
                // A candidate containing the last character before the word may reach further back
                // than the word: with "foo-" before it, "foo-bar" contains the "-". Its range is
                // still open, so the scope and preceding text tests, which depend on the position,
                // are not run here.
                const bool deferred = copy->customExtraCompletionRangeLength
                    || (hasPreWord && item->string.contains(lastPreWordCharacter));
                if (deferred)
                    copy->needsExtraCompletionRangeCalculation = true;
                const bool ownScope = !copy->scope.isEmpty();
                const QString selector = ownScope ? copy->scope : entry->scope();
                if (!selector.isEmpty() && testable) {
                    if (deferred) {
                        // The copy takes the selector along, since a scope inherited from the
                        // entry would otherwise be lost with the test still to be done.
                        copy->scope = selector;
                    } else if (!ownScope) {
                        if (!entryScopeMatches)
                            entryScopeMatches = scopeMatches(state, selector);
                        if (!*entryScopeMatches)
                            continue;
                    } else if (!scopeMatches(state, selector)) {
                        continue;
                    }
                }
                // The pattern sees the text from the start of the line up to the completion range.
                // Answers are cached per pattern for this call only; an included target starts
                // with an empty cache.
                if (!deferred && testable && !copy->precedingRegex.isEmpty()) {
                    auto tested = testedPatterns.constFind(copy->precedingRegex);
                    if (tested == testedPatterns.constEnd())
                        tested = testedPatterns.insert(copy->precedingRegex, precedingTextMatches(copy->precedingRegex,
                            state.scopes, lineStartOf(state), lookup.completionRange.location));
                    if (!tested.value())
                        continue;
                }
                // Nearer candidates rank higher: a priority of 5 stays 5 in the target itself,
                // becomes 4 one include away and 3 two away.
                copy->priority = short(copy->priority - level);
                if (!group.placeholderDefaults.isEmpty()) {
                    copy->hasPlaceholders = true;
                    copy->extraData.insert(QStringLiteral("placeholderDefaults"), group.placeholderDefaults);
                }
                if (group.target)
                    copy->target = *group.target;
                // The candidate's own dependency wins over the entry's. The two flags below can
                // only be switched on by the entry, never off.
                if (copy->dependency.isEmpty())
                    copy->dependency = entry->dependency();
                if (entry->deleteDependency())
                    copy->deleteDependency = true;
                if (entry->deleteEqualString())
                    copy->deleteEqualString = true;
                result.append(std::move(copy));
                if (result.size() >= limit)
                    return result;
            }
            for (const QString& included : group.include) {
                if (included == target || state.path.contains(included))
                    continue;
                // The included target is searched in all entries of the context, not just this
                // one, and gets only the room that is left.
                result += lookupTarget(state, included, limit - result.size(), level + 1, context);
                if (result.size() >= limit)
                    return result;
            }
        }
    }
    // The path guards against cycles, not repeats: once off it, the same target can be included
    // again by a later group and then yields its candidates a second time.
    state.path.remove(target);
    return result;
}

// Replaces every placeholder marker of the letter ("___P0___") by its value: the one given, else the
// default for that index; a marker without either stays. One pass over the text, so a value is inserted
// as it is and never read as a marker itself.
QString substitute(const QString& text, QChar letter, const std::optional<QStringList>& values, const QStringList& defaults)
{
    static const QLatin1String Fence("___");
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(Fence, from);
        if (open < 0)
            break;
        qsizetype digits = open + 3;
        if (digits >= text.size() || text.at(digits) != letter) {
            // Moves on by one character, not three, because a marker may start inside the run of
            // underscores: in "____P0___" the fence at 0 fails, and the one at 1 is the marker.
            result += QStringView(text).mid(from, open + 1 - from);
            from = open + 1;
            continue;
        }
        ++digits;
        qsizetype end = digits;
        // isDigit also accepts digits of other scripts; the bound keeps to ASCII.
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
            ++end;
        bool ok = false;
        const qsizetype index = end > digits ? QStringView(text).mid(digits, end - digits).toLongLong(&ok) : -1;
        // Without digits, with a number too large for the conversion or without a closing fence,
        // the text is no marker and stays as written.
        if (!ok || !QStringView(text).mid(end).startsWith(Fence)) {
            result += QStringView(text).mid(from, open + 1 - from);
            from = open + 1;
            continue;
        }
        const QString* value = nullptr;
        // A given list that is too short falls back per index: with values "int" and defaults "a",
        // "b", marker 0 becomes "int", 1 becomes "b" and 2 stays. An empty given value still
        // counts as given.
        if (values && index < values->size())
            value = &values->at(index);
        else if (index < defaults.size())
            value = &defaults.at(index);
        result += QStringView(text).mid(from, open - from);
        if (value)
            result += *value;
        else
            result += QStringView(text).mid(open, end + 3 - open);
        from = end + 3;
    }
    result += QStringView(text).mid(from);
    return result;
}

QStringList displayValues(const QVariant& defaults)
{
    return defaults.toMap().value(QStringLiteral("display")).toStringList();
}

} // namespace

bool precedingTextMatches(const QString& pattern, const ScopesProtocol& scopes, Index from, Index to)
{
    const OnigRegexpPtr regexp = OnigRegexp::compile(pattern);
    if (!regexp)
        return false;
    const Index length = std::max<Index>(to - from, 0);
    const UTF8String text(length > 0 ? scopes.string().substringWithRange(Range(from, length)) : QString());
    std::optional<Index> lastEnd;
    Index position = 0;
    // The bound includes `length`, so a pattern that matches the empty string can still match at
    // the very end, or in an empty stretch.
    while (position <= length) {
        const std::optional<OnigResult> match = regexp->search(text, Range(0, length), Range(position, length - position));
        if (!match)
            break;
        const Range body = match->bodyRange();
        lastEnd = body.location + body.length;
        // An empty match moves on by one, or the loop would find it forever.
        position = body.length > 0 ? body.location + body.length : body.location + 1;
    }
    // For a pattern matching a dot, "a.b." has its last match end at 4, the full length, and
    // passes; "a.b" ends at 2 of 3 and fails.
    return lastEnd && *lastEnd == length;
}

CompletionList completionsWithTarget(const CompletionLookup& lookup, const ScopesProtocol& scopes, CompletionContext& context)
{
    LookupState state { lookup, scopes, {}, {} };
    CompletionList result = lookupTarget(state, lookup.target.value_or(QString()), lookup.limit, 0, context);
    if (lookup.hasWordModule) {
        // In the order the delivery keeps (which then finds them sorted), a module's candidate before the
        // document's word of the same text, which goes.
        const auto less = [](const CompletionPtr& a, const CompletionPtr& b) {
            if (const int c = a->string.compare(b->string, Qt::CaseInsensitive))
                return c < 0;
            // Breaks ties by case so that equal strings end up adjacent, which std::unique relies
            // on; "Foo" and "foo" remain two candidates.
            if (const int c = a->string.compare(b->string, Qt::CaseSensitive))
                return c < 0;
            return !a->wordCompletion && b->wordCompletion;
        };
        if (!std::is_sorted(result.begin(), result.end(), less))
            std::stable_sort(result.begin(), result.end(), less);
        // Keeps the first of each run of equal texts, also between two module candidates, where
        // the stable order favours the one found first. This happens after the limit was applied,
        // so the list can end up shorter than the limit.
        result.erase(std::unique(result.begin(), result.end(),
                         [](const CompletionPtr& a, const CompletionPtr& b) { return a->string == b->string; }),
            result.end());
    }
    return result;
}

void processCompletions(const CompletionList& completions, const std::optional<QStringList>& placeholders,
    const std::optional<QStringList>& itemPlaceholders)
{
    for (const CompletionPtr& candidate : completions) {
        QString type = candidate->type;
        QString insertion = candidate->insertion;
        if (candidate->hasPlaceholders) {
            const QVariant placeholderDefaults = candidate->extraData.value(QStringLiteral("placeholderDefaults"));
            const QVariant itemDefaults = candidate->extraData.value(QStringLiteral("itemPlaceholderDefaults"));
            const bool hasDefaults = !placeholderDefaults.toMap().isEmpty();
            const bool hasItemDefaults = !itemDefaults.toMap().isEmpty();
            // Given values are used only when the candidate carries defaults of that kind;
            // otherwise its markers stay.
            if (hasDefaults) {
                const QStringList defaults = displayValues(placeholderDefaults);
                type = substitute(type, u'P', placeholders, defaults);
                insertion = substitute(insertion, u'P', placeholders, defaults);
            }
            if (hasItemDefaults) {
                const QStringList defaults = displayValues(itemDefaults);
                // Works on the outcome of the pass before, so an X marker inside a P value is
                // filled as well.
                type = substitute(type, u'X', itemPlaceholders, defaults);
                insertion = substitute(insertion, u'X', itemPlaceholders, defaults);
            }
            if (hasDefaults || hasItemDefaults) {
                candidate->type = type;
                candidate->insertion = insertion;
            }
        }
        // Built after the substitution, so that the filled insertion is shown. A display that is
        // empty but not null is kept.
        QString display = !candidate->display.isNull() ? candidate->display : candidate->string + candidate->insertion;
        // Placeholder marks go from the display; ranges behind a mark move back with it.
        qsizetype from = 0;
        for (;;) {
            const qsizetype open = display.indexOf(QLatin1String("<#"), from);
            if (open < 0)
                break;
            const qsizetype close = display.indexOf(QLatin1String("#>"), open + 2);
            if (close < 0)
                break;
            // The closing mark goes first, so that `open` still holds. In "f(<#int#>)" the marks
            // are at 2 and 7: a range at 4 moves to 2, one at 9 moves to 5, and the search resumes
            // at 5 in "f(int)". The insertion keeps its marks.
            display.remove(close, 2);
            display.remove(open, 2);
            for (Range& range : candidate->stringRangesInDisplay) {
                if (range.location >= close + 2)
                    range.location -= 4;
                else if (range.location >= open + 2)
                    range.location -= 2;
            }
            from = close - 2;
        }
        // One character for one, so the ranges in the display stay right.
        display.replace(u'\n', u' ');
        candidate->display = display;
        // An identifier already set is kept; otherwise target "Foo" and string "bar" give
        // "Foo.bar".
        if (candidate->identifier.isEmpty())
            candidate->identifier
                = candidate->target.isEmpty() ? candidate->string : candidate->target + u'.' + candidate->string;
    }
}

} // namespace qv
