#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// While the typed word is a string literal's whole content, the document's other one-word string literals
// (kind "string"). Answers nothing while the user default ShortStringCompletionsEnabled is off.
class ShortStringCompletionModule : public CompletionModule {
public:
    // String content where a word may stand on its own.
    static inline const QString Selector
        = QStringLiteral("(source|text|string|meta.embedded=string) -punctuation -variable");

    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
};

} // namespace qv
