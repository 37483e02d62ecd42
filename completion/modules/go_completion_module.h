#pragma once

#include "completion/modules/completion_module.h"

#include "foundation/shell_task.h"

#include <functional>

namespace qv {

class Completion;

// Go through the completion tool gocode found on the run environment's PATH: its JSON answer becomes
// candidates, a function's parameters placeholders, and a placeholder holding a function type expands into a
// function literal. Inside strings only import paths are completed.
class GoCompletionModule : public CompletionModule {
public:
    static constexpr double TimeoutSeconds = 60;
    static inline const QString EntryScope = QStringLiteral(" - comment");

    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QString> expandTemplate(const QString& text, Range* replacementRange, const QString& string) override;

    // gocode on the PATH of the environment; empty when there is none.
    static QString toolPath(const ShellTask::Environment& environment);
    // The candidates of gocode's JSON answer; nullopt when it is not the expected shape.
    static std::optional<CompletionList> candidatesFromAnswer(const QByteArray& answer);
    // Sets the insertion and the result type of a candidate whose type is "func(…)…".
    static void applySignature(Completion& completion);
    // The UTF-8 byte offset gocode takes for a character index.
    static qsizetype byteOffset(const QString& text, Index location);
    // Tests: forget that the tool was configured in this process.
    static void resetConfiguration();
};

} // namespace qv
