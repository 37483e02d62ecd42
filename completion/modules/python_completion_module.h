#pragma once

#include "completion/modules/completion_module.h"
#include "foundation/shell_task.h"

#include <memory>

namespace qv {

class CompletionServer;

// Python through the shipped completion script "jedi.py" (over the jedi library), kept running per
// interpreter (the Python that the document's run command uses) as a completion server: the first request
// starts it, later ones find jedi loaded and its caches warm. Nothing inside strings and comments. The
// candidates come with their argument placeholders; a candidate's description (its signature and
// docstring) is asked of the server when the panel shows the candidate.
class PythonCompletionModule : public CompletionModule {
public:
    // "jedi.py" in the completion scripts folder.
    static QString scriptPath();
    // The server of an interpreter, started by its first request; null when none was asked for. Tests.
    static std::shared_ptr<CompletionServer> serverForInterpreter(const QString& python);
    // Ends every server. Tests and benchmarks: the next request starts cold.
    static void stopServers();

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<bool> shouldProvideDescriptionForCompletion(const Completion& completion) override;
    bool describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler) override;

private:
    // A script that does not serve, run for this request alone.
    std::optional<CompletionEntryList> completionsOfOneRun(const QString& python, const QString& script, Range range,
        const ScopesProtocol& scopes, const QString& filePath, const ShellTask::Environment& environment);
};

} // namespace qv
