#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// Lua: the table before "." (or "instancemethod" after ":") is the target, and the document's words are
// offered beside the language's own completions.
class LuaCompletionModule : public CompletionModule {
public:
    static inline const QString InstanceMethodTarget = QStringLiteral("instancemethod");

    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;
    // The words come from the document's word index, as for the word module.
    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool offersDocumentWords() const override { return true; }
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QStringList> keysForRemovalOfDuplicateCompletions() override { return QStringList { QStringLiteral("string") }; }
};

} // namespace qv
