#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// HTML: the tag whose attributes are being typed is the target; a tag name chosen from the panel gets
// its closing tag after the ">" that follows it (the caret between the two), unless the tag is already
// closed; character entities ("&amp;") are described by the character they stand for.
class HTMLCompletionModule : public CompletionModule {
public:
    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;
    std::optional<QString> importStatementForCompletion(const Completion& completion, const ScopesProtocol& scopes,
        Range* insertionRange, Range completedRange, bool wasInserted) override;
    std::optional<bool> shouldProvideDescriptionForCompletion(const Completion& completion) override;
    bool describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler) override;

    static bool isCharacterEntity(const QString& string);
};

} // namespace qv
