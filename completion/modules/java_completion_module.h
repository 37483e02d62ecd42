#pragma once

#include "completion/modules/completion_module.h"

#include <QHash>
#include <QStringList>

#include <mutex>
#include <optional>

namespace qv {

class RegexScanner;

// Splits the first top-level "<...>" list off `text`: `stripped` receives the text without it, `arguments`
// its trimmed, non-empty top-level pieces and `endIndex` the index just after its ">" (0 without a list).
// Inside the list only letters, digits, "_", blanks, "?", "&", ".", "[" and "]" (and nested lists) are
// allowed. With `leadingOnly` the list must start the text; any other first character gives success
// without arguments. False, with nothing written, for a list left open or a character not allowed.
bool splitGenericArguments(const QString& text, QString* stripped, QStringList* arguments, qsizetype* endIndex,
    bool leadingOnly);

// Java: the classes, members, locals and parameters of the document and of the source files beside it and
// imported by it; the type of the expression before the caret as the completion target, worked out from
// those and from the language's library lists; and the import statement a chosen library class needs.
//
// Targets name types as text: "java.util.List" (instances), "java.util.List+" (the type itself: static
// members and nested types), one "[]" per array dimension, and "!Inner" for the pseudo target that links a
// nested class to its enclosing ones. Generic arguments travel beside a target as a placeholder list.
class JavaCompletionModule : public CompletionModule {
public:
    // -- Dynamic completions from the document --
    bool providesDynamicCompletions() const override { return true; }
    bool generateDynamicCompletionsBeforeTarget() override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<CompletionEntryList> filteredDynamicCompletions(
        const CompletionEntryList& entries, const std::optional<QString>& target, CompletionContext& context) override;
    void beginDynamicCompletionGrouping() override;
    void endDynamicCompletionGrouping() override;
    std::optional<QStringList> keysForRemovalOfDuplicateCompletions() override
    {
        return QStringList { QStringLiteral("identifier") };
    }

    // -- The completion target --
    bool providesCompletionTarget() const override { return true; }
    std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context) override;

    // -- Imports and neighbouring files --
    std::optional<QString> importStatementForCompletion(const Completion& completion, const ScopesProtocol& scopes,
        Range* insertionRange, Range completedRange, bool wasInserted) override;
    std::optional<QStringList> includedFilePaths(
        const ScopesProtocol& scopes, const QString& filePath, Range completionRange) override;
    std::optional<QString> grammarForIncludedFile(const QString&) override { return QStringLiteral("source.java"); }

    // The import names of the document ("java.util.List", "java.util.*") in document order; the cached ones
    // while a target request runs. Empty while an import is being typed at the very end of the text.
    QStringList importStatementsWithScopes(const ScopesProtocol* scopes) const;
    // The full target of a short or partly qualified one: the document's classes first, then the library
    // lists (preferring java.lang, the imported packages, then java.util, then the first met).
    std::optional<QString> fullTargetWithString(const std::optional<QString>& string, const ScopesProtocol* scopes) const;
    // "java.util.Map.Entry" -> "Map.Entry", "java.util.List+" -> "List+"; none without a dot.
    static std::optional<QString> targetLookupKeyForFullTarget(const QString& target);
    void createTargetLookupWithArray(const QStringList& targets);

    // What the last document run left for the target request (tests).
    std::optional<QString> currentTarget() const { return m_currentTarget; }
    bool currentTargetSuppressStatic() const { return m_currentTargetSuppressStatic; }

private:
    friend class JavaExpressionEvaluator;
    friend class JavaDocumentReader;

    QStringList allTargetsWithContext(CompletionContext& context) const;

    mutable std::mutex m_lock;
    bool m_hasTargetLookup = false;
    // Lookup key -> full targets sharing it, in the order they were met.
    QHash<QString, QStringList> m_targetLookup;
    std::optional<QHash<QString, QString>> m_dynamicTargetLookup;
    std::optional<QString> m_currentTarget;
    bool m_currentTargetSuppressStatic = false;
    std::optional<QStringList> m_cachedImportStatements;
    bool m_grouped = false;
};

} // namespace qv
