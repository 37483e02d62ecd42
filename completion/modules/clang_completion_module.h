#pragma once

#include "completion/modules/completion_module.h"
#include "syntax/tokenizers/clang_code_completion.h"

#include <QList>
#include <QString>

namespace qv {

// C, Objective-C, C++ and Objective-C++ candidates from libclang's code completion, on the translation
// unit the document's C-family owner keeps (shared with the linter). Results the completion point cannot
// reach (private members of another class) are left out; the others become
// items with "<#name#>" placeholders in libclang's order; functions and macros are described by their man
// pages, block-typed placeholders expand to block literals, and accepting a C library function proposes
// its #include line. Inside #include "…" the path module completes header names.
class ClangCompletionModule : public CompletionModule {
public:
    using Chunk = ClangCompletionResult::Chunk;
    using Result = ClangCompletionResult;

    // Where the module's requests go: libclang in a process of its own in the program; unset (the
    // default), libclang in this process.
    static void setCompleter(ClangCompleter completer);

    // The standard headers put in front of plain C text, so that the library completes without includes.
    static QString cPreamble();
    // The row kind of a cursor kind ("function", "snippet", …); empty for kinds without one.
    static QString kindName(int cursorKind);
    // The item of a result; null when the result has no typed text or is not accessible.
    static CompletionPtr completionForResult(const Result& result);
    // A code pattern's template with a space before "(" and "{", "{" opening an indented line, "}" on a
    // line of its own and a space after "}" and ")".
    static QString layOutCodePattern(const QString& text);

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<QString> expandTemplate(const QString& text, Range* replacementRange, const QString& string) override;
    std::optional<bool> shouldProvideDescriptionForCompletion(const Completion& completion) override;
    bool describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler) override;
    std::optional<QString> importStatementForCompletion(const Completion& completion, const ScopesProtocol& scopes,
        Range* insertionRange, Range completedRange, bool wasInserted) override;
};

} // namespace qv
