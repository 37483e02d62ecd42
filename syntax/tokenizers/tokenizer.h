#pragma once

#include "syntax/scope_selector.h"
#include "syntax/scopes.h"
#include "syntax/tokenizers/token.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ImmutableScopedTextStorage;
class ScopedTextStorage;
class Tokenizer;

// What a tokenizer reads of the editor it works for (the editor adopts it). The document-level values
// have defaults for editors without a document.
class TokenizableDocument {
public:
    virtual ~TokenizableDocument() = default;

    // The editor's text.
    virtual ScopedTextStorage* textStorage() const = 0;
    // The tokenizers the editor runs.
    virtual QList<std::shared_ptr<Tokenizer>> tokenizers() const = 0;
    virtual void setTokenizers(QList<std::shared_ptr<Tokenizer>> tokenizers) = 0;

    // The document's file, empty when it has none.
    virtual QString filePath() const { return {}; }
    // The file's name for messages.
    virtual QString fullDisplayName() const { return filePath(); }
    // The editor's grammar (scope name).
    virtual QString grammarName() const { return {}; }
    // The document's extra compile flags as one command-line text, only once the user has confirmed them.
    virtual QString additionalCompileFlags() const { return {}; }
    // The Python interpreter the document's run command would use, taken only from the language definition
    // or the user's confirmed settings (never from the file's own metadata); empty when there is none.
    virtual QString pythonInterpreterPath() const { return {}; }
    // Whether the text has changes not yet saved.
    virtual bool isDocumentEdited() const { return false; }
};

// Finds semantic tokens in the background and answers with them.
// Held by shared pointer: a running job keeps its tokenizer alive.
class Tokenizer : public std::enable_shared_from_this<Tokenizer> {
public:
    // tokens: the job's complete list, absent when it was cancelled or failed; scopes: the manual scopes
    // made from the tokens (may be absent); keep: read only without tokens, asks the editor to keep the
    // previous job's scopes. May be called on any thread, and twice with no tokens for a job cancelled
    // while it ran.
    using CompletionHandler
        = std::function<void(std::optional<QList<Token>> tokens, std::optional<QList<ScopePtr>> scopes, bool keep)>;

    virtual ~Tokenizer() = default;

    // The text this tokenizer handles; null for the whole text.
    virtual ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const = 0;
    // Starts one job and returns.
    virtual void generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler) = 0;

protected:
    using JobBody = std::function<std::optional<QList<Token>>(const ImmutableScopedTextStorage& snapshot)>;
    // Runs the body over a snapshot of the document's text on a background thread, makes the scopes of its
    // tokens there, and answers on the main thread: the tokens and scopes; no tokens and the keep flag when
    // the body gave none or the job was cancelled. A document without text storage answers no tokens at once.
    void performJob(TokenizableDocument& document, JobBody body, CompletionHandler completionHandler) const;
};

} // namespace qv
