#include "completion/modules/word_completion_module.h"

#include "foundation/onig_result.h"
#include "foundation/string_regex.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>

namespace qv {

std::optional<CompletionEntryList> WordCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("WordCompletionsEnabled")))
        return std::nullopt;
    const Index length = scopes.string().length();
    const auto selected
        = scopes.applyScopeSelector(*ScopeSelector::compile(Scope, QStringLiteral("syntax")), Range(0, length));
    if (isCurrentThreadCancelled())
        return std::nullopt;
    if (!selected)
        return CompletionEntryList { CompletionEntry::withItems({}, Scope) };
    const QString text = scopes.string().toQString();
    const RegexPattern pattern(QStringLiteral("[A-Za-z_]\\w*"));
    QStringList words;
    for (const Range& stretch : selected->ranges()) {
        enumerateMatchesOfRegex(text, pattern, stretch, [&](const OnigResult& match, bool& stop) {
            if (isCurrentThreadCancelled()) {
                stop = true;
                return;
            }
            const Range found = match.rangeAt(0);
            const bool enclosesRange = range.location != NotFound && found.location <= range.location
                && found.location + found.length >= range.location + range.length;
            if (!enclosesRange)
                words.append(text.mid(found.location, found.length));
        });
        if (isCurrentThreadCancelled())
            return std::nullopt;
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    CompletionList items;
    items.reserve(words.size());
    for (const QString& word : std::as_const(words)) {
        CompletionPtr item = Completion::withString(word);
        item->wordCompletion = true;
        item->docsSuppressed = true;
        items.append(std::move(item));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

} // namespace qv
