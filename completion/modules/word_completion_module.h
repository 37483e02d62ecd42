#pragma once

#include "completion/modules/built_in_completion_modules.h"
#include "completion/modules/completion_module.h"

namespace qv {

// Every identifier-like word of the document outside strings and comments, except the word being typed.
// Answers nothing while the user default WordCompletionsEnabled is off. The words of an editor's text come
// from its word index (only the stale stretches and the one being typed in are counted per request).
class WordCompletionModule : public CompletionModule {
public:
    static inline const QString Scope = QStringLiteral("source - string - comment");

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool offersDocumentWords() const override { return true; }
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
};

// The module every language has: it offers the language's static completion entries and nothing of its own.
class DefaultCompletionModule : public CompletionModule { };

} // namespace qv
