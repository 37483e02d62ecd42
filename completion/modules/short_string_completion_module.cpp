/*
 * Offers the one-word string contents of a document as candidates while the typed word is itself
 * the full extent of such a region. One selector serves twice: first to test the region around the
 * typed range, then to walk the matching runs of the whole text. Runs that pass the filters are
 * sorted, stripped of duplicates and turned into items; nothing is kept between calls.
 */
#include "completion/modules/short_string_completion_module.h"

#include "foundation/string_words.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>

namespace qv {

namespace {

bool isPlainWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

std::optional<CompletionEntryList> ShortStringCompletionModule::dynamicCompletions(Range range,
    const ScopesProtocol& scopes, const QString& filePath, const std::optional<QString>& target,
    CompletionContext& context)
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("ShortStringCompletionsEnabled")))
        return std::nullopt;
    const Index length = scopes.string().length();
    // Unlike the disabled case, which gives nullopt, an unusable range gives an entry without
    // items.
    if (range.location == NotFound || range.location + range.length > length)
        return CompletionEntryList { CompletionEntry::withItems({}) };
    const ScopeSelector::Ptr selector = ScopeSelector::compile(Selector, QStringLiteral("syntax"));
    const Range whole(0, length);
    // Only a word that is a region of its own, such as the whole content of a literal, is completed.
    if (scopes.expandRange(range, *selector, whole, true) != range)
        return CompletionEntryList { CompletionEntry::withItems({}) };

    const QString text = scopes.string().toQString();
    QStringList strings;
    if (const std::optional<ScopeSelectorResult> result = scopes.applyScopeSelector(*selector, whole)) {
        result->enumerateMatches(whole, [&](Range run, const ScopeSelectorResult::Entries& entries) {
            if (run.length == 0 || entries.size() != 1)
                return;
            // A run that covers the typed range is the word being typed, so it must not be offered
            // back.
            if (run.location <= range.location && run.location + run.length >= range.location + range.length)
                return;
            if (!isWordBoundaryAtIndex(text, run.location))
                return;
            const QStringView content = QStringView(text).mid(run.location, run.length);
            // One space or hyphen is enough to reject a run: "utf8_name" passes, "utf-8" does not.
            if (!std::all_of(content.begin(), content.end(), isPlainWordCharacter))
                return;
            strings.append(content.toString());
        });
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first; it also fixes
    // the items' order.
    std::sort(strings.begin(), strings.end());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
    CompletionList items;
    items.reserve(strings.size());
    for (const QString& string : std::as_const(strings)) {
        CompletionPtr item = Completion::withString(string);
        item->kind = QStringLiteral("string");
        item->priority = 1;
        item->dynamic = true;
        items.append(std::move(item));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items)) };
}

} // namespace qv
