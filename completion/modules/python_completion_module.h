#pragma once

#include "completion/modules/completion_module.h"

namespace qv {

// Python through the shipped completion script "jedi.py" (over the jedi library), run under the Python that
// the document's run command uses, with the request and answer of completion scripts. Nothing inside
// strings and comments.
class PythonCompletionModule : public CompletionModule {
public:
    // "jedi.py" in the completion scripts folder.
    static QString scriptPath();

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
};

} // namespace qv
