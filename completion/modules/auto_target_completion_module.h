#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// Completion by word position for command-like languages. Static items of several blank-separated words
// ("git remote add") are split when loaded into groups per leading word run ("git" offers "remote",
// "git remote" offers "add"); while completing, the longest run of words before the caret on its line that
// has such a group is the target, and untargeted items are then not offered. Options ("ls -l") leave the
// top-level group.
class AutoTargetCompletionModule : public CompletionModule {
public:
    bool processCompletionsAfterLoad(QVariantMap& entry) override;
    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;
};

} // namespace qv
