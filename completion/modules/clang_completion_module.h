#pragma once

#include "completion/modules/completion_module.h"

#include <QList>
#include <QString>

namespace qv {

// C, Objective-C, C++ and Objective-C++ candidates from libclang's code completion, on the translation
// unit the document's C-family owner keeps (shared with the linter and the tokenizer). Results become
// items with "<#name#>" placeholders in libclang's order; functions and macros are described by their man
// pages, block-typed placeholders expand to block literals, and accepting a C library function proposes
// its #include line. Inside #include "…" the path module completes header names.
class ClangCompletionModule : public CompletionModule {
public:
    // One piece of a libclang completion string (kind as CXCompletionChunkKind).
    struct Chunk {
        int kind = 0;
        QString text;
    };
    // One libclang result, as the conversion to an item needs it.
    struct Result {
        QList<Chunk> chunks;
        int cursorKind = 0; // CXCursorKind
        unsigned priority = 0;
        QString parent; // empty when there is none
    };

    // The standard headers put in front of plain C text, so that the library completes without includes.
    static QString cPreamble();
    // The row kind of a cursor kind ("function", "snippet", …); empty for kinds without one.
    static QString kindName(int cursorKind);
    // The item of a result; null when the result has no typed text.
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
