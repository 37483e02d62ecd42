#include "completion/controller/completion_lookup.h"

#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

struct LookupState {
    const CompletionLookup& lookup;
    const ScopesProtocol& scopes;
    QHash<QString, bool> testedScopes;
    QSet<QString> path; // targets being looked up, for cycles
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

CompletionList lookupTarget(LookupState& state, const QString& target, qsizetype limit, int level, CompletionContext& context)
{
    const CompletionLookup& lookup = state.lookup;
    CompletionList result;
    CompletionEntryList entries;
    {
        std::lock_guard lock(context);
        entries = context.object().completions;
    }
    const std::optional<QChar> lastPreWordCharacter
        = lookup.preWord.isEmpty() ? std::nullopt : std::optional<QChar>(lookup.preWord.back());
    state.path.insert(target);
    for (const CompletionEntryPtr& entry : entries) {
        if (!entry->isProcessed())
            continue;
        for (const CompletionEntryGroup& group : entry->groups()) {
            if (group.targetText() != target)
                continue;
            for (const CompletionPtr& item : group.items) {
                if (item->string.size() < lookup.word.size())
                    continue;
                if (lookup.exactMatch && item->string != lookup.word)
                    continue;
                if (!lookup.word.isEmpty() && !item->string.startsWith(lookup.word, Qt::CaseInsensitive))
                    continue;
                if (lookup.kind && item->kind != *lookup.kind)
                    continue;
                CompletionPtr copy = item->copy();
                const bool deferred = copy->customExtraCompletionRangeLength
                    || (lastPreWordCharacter && item->string.contains(*lastPreWordCharacter));
                if (deferred)
                    copy->needsExtraCompletionRangeCalculation = true;
                const QString selector = !copy->scope.isEmpty() ? copy->scope : entry->scope();
                if (!selector.isEmpty() && lookup.completionRange.location != NotFound) {
                    if (deferred)
                        copy->scope = selector;
                    else if (!scopeMatches(state, selector))
                        continue;
                }
                copy->priority = ushort(copy->priority - level);
                if (!group.placeholderDefaults.isEmpty()) {
                    copy->hasPlaceholders = true;
                    copy->extraData.insert(QStringLiteral("placeholderDefaults"), group.placeholderDefaults);
                }
                if (group.target)
                    copy->target = *group.target;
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
                result += lookupTarget(state, included, limit - result.size(), level + 1, context);
                if (result.size() >= limit)
                    return result;
            }
        }
    }
    state.path.remove(target);
    return result;
}

QString substitute(QString text, const std::optional<QStringList>& values, QChar letter)
{
    if (!values)
        return text;
    for (qsizetype k = 0; k < values->size(); ++k)
        text.replace(QStringLiteral("___%1%2___").arg(letter).arg(k), values->at(k));
    return text;
}

QStringList displayValues(const QVariant& defaults)
{
    return defaults.toMap().value(QStringLiteral("display")).toStringList();
}

} // namespace

CompletionList completionsWithTarget(const CompletionLookup& lookup, const ScopesProtocol& scopes, CompletionContext& context)
{
    LookupState state { lookup, scopes, {}, {} };
    CompletionList result = lookupTarget(state, lookup.target.value_or(QString()), lookup.limit, 0, context);
    if (lookup.hasWordModule) {
        std::stable_sort(result.begin(), result.end(),
            [](const CompletionPtr& a, const CompletionPtr& b) { return !a->wordCompletion && b->wordCompletion; });
        std::stable_sort(result.begin(), result.end(),
            [](const CompletionPtr& a, const CompletionPtr& b) { return a->string.compare(b->string) < 0; });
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
            if (hasDefaults) {
                type = substitute(substitute(type, placeholders, u'P'), displayValues(placeholderDefaults), u'P');
                insertion
                    = substitute(substitute(insertion, placeholders, u'P'), displayValues(placeholderDefaults), u'P');
            }
            if (hasItemDefaults) {
                type = substitute(substitute(type, itemPlaceholders, u'X'), displayValues(itemDefaults), u'X');
                insertion = substitute(substitute(insertion, itemPlaceholders, u'X'), displayValues(itemDefaults), u'X');
            }
            if (hasDefaults || hasItemDefaults) {
                candidate->type = type;
                candidate->insertion = insertion;
            }
        }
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
        display.replace(u'\n', u' ');
        candidate->display = display;
        if (candidate->identifier.isEmpty())
            candidate->identifier
                = candidate->target.isEmpty() ? candidate->string : candidate->target + u'.' + candidate->string;
    }
}

} // namespace qv
