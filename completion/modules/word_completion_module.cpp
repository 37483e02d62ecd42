#include "completion/modules/word_completion_module.h"

#include "completion/support/document_word_index.h"
#include "editor/view/editor.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_protocol.h"

namespace qv {

namespace {

const QString WordIndexKey = QStringLiteral("WordIndexView");

} // namespace

std::optional<QVariantMap> WordCompletionModule::contextForCompletion(QObject* document)
{
    auto* editor = qobject_cast<Editor*>(document);
    ScopedTextStorage* storage = editor ? editor->scopedTextStorage() : nullptr;
    if (!storage || !UserDefaults::standard().boolForKey(QStringLiteral("WordCompletionsEnabled")))
        return std::nullopt;
    // The request's snapshot was taken just now: the view belongs to the same text.
    const QList<Range> selections = editor->selectedRanges();
    const Range caret = selections.isEmpty() ? editor->latestSelectedRange() : selections.first();
    return QVariantMap { { WordIndexKey, QVariant::fromValue(DocumentWordIndex::of(*storage).viewForRequest(caret)) } };
}

std::optional<CompletionEntryList> WordCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    if (!UserDefaults::standard().boolForKey(QStringLiteral("WordCompletionsEnabled")))
        return std::nullopt;
    WordIndexViewPtr indexed;
    {
        std::lock_guard lock(context);
        indexed = context.object().values.value(WordIndexKey).value<WordIndexViewPtr>();
    }
    // Without an index (a text no editor shows) the whole text is counted, as one stretch.
    WordIndex::View view = indexed ? indexed->view
                                   : WordIndex::View { {}, { WordIndex::Stretch { 0, Range(0, scopes.string().length()), 0, {} } } };
    // A request made while the text's first count ran takes what that count found rather than count the
    // whole text beside it, when the text is still the request's.
    if (indexed) {
        if (std::optional<WordIndex::View> now = indexed->index->viewOnceFirstCounted(view.version, range, isCurrentThreadCancelled))
            view = std::move(*now);
        if (isCurrentThreadCancelled())
            return std::nullopt;
    }
    const std::optional<WordIndex::Counts> counted = WordIndex::count(scopes, view.stretches, range, isCurrentThreadCancelled);
    if (!counted)
        return std::nullopt;
    if (indexed)
        indexed->index->adopt(counted->stretches);
    const QStringList words = WordIndex::words(view, *counted);
    CompletionList items;
    items.reserve(words.size());
    for (const QString& word : words) {
        CompletionPtr item = Completion::withString(word);
        item->wordCompletion = true;
        item->docsSuppressed = true;
        items.append(std::move(item));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

} // namespace qv
