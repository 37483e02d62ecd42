#pragma once

#include "syntax/tokenizers/tokenizer.h"

namespace qv {

class UTF8String;

// C-family tokens from a libclang translation unit of the editor's text: every declaration and every
// reference the cursors can classify; a declaration and the references that resolve to it share one
// identifier.
class ClangTokenizer : public Tokenizer {
public:
    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const override;
    void generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler) override;

    // The token type of a libclang cursor kind; `checkParent` is set for kinds whose meaning comes from
    // what they refer to (never cleared).
    static TokenType tokenTypeForCursorKind(int kind, bool* checkParent);

    struct Job {
        QString grammarName;
        QString filePath;
        QStringList compileFlags;
    };
    // The job's work: the tokens sorted by location, or nullopt when no translation unit could be had.
    static std::optional<QList<Token>> tokensForText(const UTF8String& text, const Job& job);
};

} // namespace qv
