/*
 * Runs a tokenizer's job body over a snapshot of the text, makes the scopes from its tokens in the
 * same step, and hands both to the completion handler.
 */
#include "syntax/tokenizers/tokenizer.h"

#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

void Tokenizer::performJob(TokenizableDocument& document, JobBody body, CompletionHandler completionHandler) const
{
    ScopedTextStorage* storage = document.textStorage();
    if (!storage) {
        completionHandler(QList<Token>(), std::nullopt, false);
        return;
    }
    struct Answer {
        std::optional<QList<Token>> tokens;
        std::optional<QList<ScopePtr>> scopes;
    };
    // Shared by both callbacks, since they can outlive this call.
    auto answer = std::make_shared<Answer>();
    // lock() gives null for a tokenizer not held by a shared pointer, where shared_from_this()
    // would throw.
    storage->performThreadedScopesBlock(
        [keepAlive = weak_from_this().lock(), answer, body = std::move(body)](
            const ImmutableScopedTextStorage& snapshot) {
            answer->tokens = body(snapshot);
            if (answer->tokens)
                answer->scopes = scopesForTokens(*answer->tokens, snapshot.string());
        },
        [answer, completionHandler = std::move(completionHandler)](bool cancelled) {
            // A job cancelled late may already have scopes; they go along without the tokens.
            if (cancelled || !answer->tokens)
                completionHandler(std::nullopt, answer->scopes, true);
            else
                completionHandler(answer->tokens, answer->scopes, false);
        });
}

} // namespace qv
