#pragma once

#include "completion/modules/completion_module.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class PathCompletionModule;

// Shell scripts: the names bash lists with compgen (functions, array variables, keywords, builtins,
// commands on the PATH, signals, variables) and a fixed list of bash variables; the document's own
// variables and functions; the options of the command being typed, from its manual page; and paths. Where
// the caret stands (comment, quotes, "${", arithmetic, the start of a command) decides what is offered.
class ShellCompletionModule : public CompletionModule {
public:
    // How long the names bash printed (or its failure to print any) are used before bash runs again.
    static constexpr int BashNamesSeconds = 60;

    ShellCompletionModule();
    ~ShellCompletionModule() override;

    bool providesDynamicCompletions() const override { return true; }
    bool providesCompletionTarget() const override { return true; }
    // The command whose arguments are being typed; nullopt while the command word itself is typed.
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QStringList> keysForRemovalOfDuplicateCompletions() override { return QStringList { QStringLiteral("string") }; }
    std::optional<bool> shouldProvideDescriptionForCompletion(const Completion& completion) override;
    bool describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler) override;

    // The target at the location, without the bash names check (tests and the target operation).
    static std::optional<QString> commandTarget(Index location, const ScopesProtocol& scopes);
    // The options of a page marked by the man page reader, as candidates for the target.
    static CompletionList optionsOfPage(const class AttributedStringValue& page, const QString& target);

    // The "completion:KIND:NAME" lines: what bash listed (cached for BashNamesSeconds, process-wide, a
    // failure too) followed by the fixed variables. Empty when bash gave nothing.
    static QString bashNames();
    // Tests: what lists the names in place of bash (null puts bash back), and a clean cache.
    using NamesProvider = std::function<std::optional<QByteArray>()>;
    static void setBashNamesProvider(NamesProvider provider);
    static void clearBashNames();
    // How many times the names were asked of bash (or the provider).
    static int bashRunCount();
    // Reads compgen's output: invalid UTF-8 is replaced rather than failing the whole list, and a line whose
    // name does not decode is left out.
    static QString decodeBashOutput(const QByteArray& output);

private:
    std::mutex m_lock;
    std::unique_ptr<PathCompletionModule> m_pathModule;
};

} // namespace qv
