/*
 * Derives the completion target from the last character before the caret that is not a space, and
 * leaves the document's words to the word module. A colon gives the fixed instance method target,
 * a dot gives the name in front of it, and other endings give none. The context and the dynamic
 * completions each come from a WordCompletionModule made for that one call, so this class keeps no
 * state between them.
 */
#include "completion/modules/lua_completion_module.h"

#include "completion/modules/word_completion_module.h"
#include "syntax/scopes_protocol.h"

namespace qv {

std::optional<QString> LuaCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController& controller, CompletionTargetState& state, CompletionContext& context)
{
    state.requiresTarget = false;
    const TextString& string = scopes.string();
    if (location == 0 || location == NotFound || location > string.length())
        return std::nullopt;
    const QString text = string.substringWithRange(Range(0, location));
    qsizetype last = text.size() - 1;
    while (last >= 0 && text.at(last).isSpace())
        --last;
    if (last < 0)
        return std::nullopt;
    if (text.at(last) == u':')
        return InstanceMethodTarget;
    if (text.at(last) != u'.')
        return std::nullopt;
    qsizetype start = last - 1;
    while (start >= 0 && text.at(start).isLetterOrNumber())
        --start;
    // `math.` gives `math`. For `f().` and `..` the scan stops at once, the name is empty and
    // there is no target.
    const QString table = text.mid(start + 1, last - start - 1).trimmed();
    if (table.isEmpty())
        return std::nullopt;
    return table;
}

std::optional<QVariantMap> LuaCompletionModule::contextForCompletion(QObject* document)
{
    return WordCompletionModule().contextForCompletion(document);
}

std::optional<CompletionEntryList> LuaCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    return WordCompletionModule().dynamicCompletions(range, scopes, filePath, target, context);
}

} // namespace qv
