#pragma once

#include "syntax/tokenizers/tokenizer.h"

namespace qv {

class ScopesProtocol;

// Swift variables, parameters, functions and methods from an outside tool's syntax map and structure tree,
// run over each Swift range of the text. A declaration and the identifiers that refer to it share one
// identifier. The text reaches the tool through a private temporary file, never on its command line.
class SwiftTokenizer : public Tokenizer {
public:
    // The tool of the shared-support folder ("Developer/bin/sourcekitten"), else the one on the PATH.
    SwiftTokenizer();
    explicit SwiftTokenizer(QString toolPath);

    // Empty when the tool is not installed.
    static QString installedToolPath();

    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const override;
    void generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler) override;

    // The job's work: the tokens sorted by location, or nullopt when the text could not be handed to the
    // tool (the editor then keeps the previous tokens).
    std::optional<QList<Token>> tokensForText(const ScopesProtocol& text, double timeoutSeconds = 10.0) const;

private:
    QString m_toolPath;
};

} // namespace qv
