#pragma once

#include "completion/modules/completion_module.h"

#include <QString>
#include <QStringList>

namespace qv {

// Swift candidates from the Swift source tool's "complete" request: the document's text goes to the tool
// as a private file, the tool's JSON answer comes back through a pipe and becomes items in the tool's
// order. Without the tool (or without swiftc beside it), or when a run fails, the word module answers.
// Closure-typed placeholders expand to closure literals, and an optional-chaining candidate replaces a
// typed ".".
class SwiftCompletionModule : public CompletionModule {
public:
    static inline const QString Scope = QStringLiteral("source.swift - comment");
    static inline const QString ExtraFlagsKey = QStringLiteral("ExtraSwiftFlags");

    // The tool, bundled in the shared-support folder or found on the login PATH; empty when it or swiftc
    // is missing.
    static QString toolPath();
    // The item kind of one of the tool's kinds.
    static QString kindName(const QString& toolKind);
    // Whether `string` is `scope` or continues it after a dot.
    static bool isSubScopeOfScope(const QString& string, const QString& scope);
    // The tool's placeholders ("<#T##name##Type#>") reduced to what a placeholder shows ("<#name#>").
    static QString rewriteToolPlaceholders(const QString& text);

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QString> expandTemplate(const QString& text, Range* replacementRange, const QString& string) override;
    bool willInsertCompletion(const Completion& completion, QString* string, QString* insertion,
        Range* replacementRange, const ScopesProtocol& scopes, Index usedExtraChars) override;

protected:
    // The module that answers when the tool cannot; null for none.
    virtual CompletionModulePtr wordCompletionModule();
    // The text the tool reads; nullopt to offer nothing.
    virtual std::optional<QString> stringForTool(const QString& text);
    virtual CompletionPtr processCompletion(CompletionPtr completion) { return completion; }

private:
    std::optional<CompletionEntryList> fallback(Range range, const ScopesProtocol& scopes, const QString& filePath,
        const std::optional<QString>& target, CompletionContext& context);
};

// Swift whose imports must not be resolved: the import lines are commented out for the tool (offsets
// kept), the items are temporary, and there is no word fallback. Text without imports gets nothing.
class SwiftTemporaryCompletionModule : public SwiftCompletionModule {
public:
    static std::optional<QString> textWithImportsCommentedOut(const QString& text);

protected:
    CompletionModulePtr wordCompletionModule() override { return nullptr; }
    std::optional<QString> stringForTool(const QString& text) override { return textWithImportsCommentedOut(text); }
    CompletionPtr processCompletion(CompletionPtr completion) override;
};

} // namespace qv
