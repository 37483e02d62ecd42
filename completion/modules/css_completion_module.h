#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// CSS: the property whose value is being typed is the target; selectors are completed with the ids and
// classes the document already uses, except the one being typed.
class CSSCompletionModule : public CompletionModule {
public:
    static inline const QString Scope
        = QStringLiteral("source.css - comment - meta.property-list.css - source.css.embedded.inline-style.html");

    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QStringList> keysForRemovalOfDuplicateCompletions() override { return QStringList { QStringLiteral("string") }; }
};

} // namespace qv
