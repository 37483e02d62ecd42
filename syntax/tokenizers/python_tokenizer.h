#pragma once

#include "syntax/tokenizers/tokenizer.h"

namespace qv {

class ScopesProtocol;

// Python names from the script python_tokenizer.py, run with the document's interpreter over each Python
// range of the text. Each range's own text goes to the script, so positions count from the range's start
// and Python embedded in another language gets its tokens where they belong.
class PythonTokenizer : public Tokenizer {
public:
    // The script of the shared-support folder.
    PythonTokenizer();
    explicit PythonTokenizer(QString scriptPath);

    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const override;
    void generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler) override;

    // The text made parseable: "pass" written into blocks that have no statement yet. Lines and columns
    // stay valid in the original text.
    static QString paddedText(const QString& text);

    struct Job {
        QString interpreter; // empty: no tokens
        QString filePath; // the script's argument
        double timeoutSeconds = 10.0; // per run
    };
    // The job's work over a text with its scopes: the tokens sorted by location, or nullopt when a script
    // run failed (or the thread was cancelled).
    std::optional<QList<Token>> tokensForText(const ScopesProtocol& text, const Job& job) const;

private:
    static ScopeSelector::Ptr pythonSelector();

    QString m_scriptPath;
};

} // namespace qv
