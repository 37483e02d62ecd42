/*
 * Answers two questions from the parsed scopes of a CSS document: which property the value at the
 * caret belongs to, and which ids and classes the document already names. The two methods share no
 * state and work from the scopes and text passed in.
 */
#include "completion/modules/css_completion_module.h"

#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

namespace qv {

std::optional<QString> CSSCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController& controller, CompletionTargetState& state, CompletionContext& context)
{
    if (location == NotFound || location > scopes.string().length())
        return std::nullopt;
    const ScopeSelector::Ptr value = ScopeSelector::compile(QStringLiteral("meta.property-value.css"), QStringLiteral("syntax"));
    if (!scopes.matchesScopeSelector(*value, Range(location, 0)))
        return std::nullopt;
    Range last = Range::invalid();
    scopes.enumerateScopesEntirelyWithinRange(QStringLiteral("syntax"), u"meta.property-name.css", Range(0, location),
        [&](const ScopePtr& scope, bool&) {
            const Range r = scope->range();
            // The name nearest before the caret wins, whatever order the scopes come in.
            if (!last.isValid() || r.location > last.location)
                last = r;
        });
    // In a value with no property name before it the target is an empty string, whereas nullopt
    // means that there is no value at the caret.
    if (!last.isValid())
        return QString();
    return scopes.string().substringWithRange(last).trimmed();
}

std::optional<CompletionEntryList> CSSCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    const TextString& string = scopes.string();
    CompletionList items;
    const auto collect = [&](QStringView name, const QString& kind) {
        scopes.enumerateScopesForKey(QStringLiteral("syntax"), name, [&](const ScopePtr& scope, Index, bool&) {
            const Range r = scope->range();
            if (r.length == 0 || r.end() > string.length())
                return;
            // A selector around the edited range is the one being typed: with the range at 12 and
            // length 2, a name spanning 10 to 14 is left out.
            if (range.location != NotFound && r.location <= range.location && r.end() >= range.end())
                return;
            CompletionPtr item = Completion::withString(string.substringWithRange(r));
            item->kind = kind;
            item->dynamic = true;
            items.append(std::move(item));
        });
    };
    collect(u"entity.other.attribute-name.id.css", QStringLiteral("ID"));
    collect(u"entity.other.attribute-name.class.css", QStringLiteral("CSS class"));
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

} // namespace qv
