#pragma once

#include "completion/modules/completion_module.h"

#include <QList>

namespace qv {

// PHP: the functions, classes and variables of the document and of the files it includes; inside the path
// string of a require or include, the PHP files beside the document; in the argument list of a call, the
// called function as the target. Keeps no state.
class PHPCompletionModule : public CompletionModule {
public:
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QStringList> includedFilePaths(
        const ScopesProtocol& scopes, const QString& filePath, Range completionRange) override;
    std::optional<QString> grammarForIncludedFile(const QString&) override { return QStringLiteral("source.php"); }
    std::optional<QStringList> keysForRemovalOfDuplicateCompletions() override { return QStringList { QStringLiteral("string") }; }
    std::optional<bool> onlyRemoveDynamicDuplicateCompletions() override { return true; }
    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;

    // The ranges of the strings that hold the path of a require or include statement, in document order.
    static QList<Range> includedFilePathRanges(const ScopesProtocol& scopes);
    // The placeholder template of a parameter list: "$a, $b = 1" -> "(<#$a [, $b = 1 ]#>)".
    static QString parameterTemplate(const QString& arguments);
};

} // namespace qv
