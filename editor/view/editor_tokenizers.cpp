/*
 * Runs an editor's tokenizers after a short delay, gathers their answers and puts the resulting
 * scopes on the text. tokenize() starts a timer, startTokenizing asks the tokenizers, and
 * tokenizerAnswered collects what comes back, on the GUI thread. Tokenizers, results and pending
 * flags are matched by position. Once the last answer is in, setTokens updates the storage and
 * didFinishTokenizing serves those waiting in getTokens. A run overtaken by a text change or a new
 * tokenizer list is given up as a whole.
 */
#include "editor/view/editor.h"
#include "editor/view/editor_tokenizable_document.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tokenizers/clang_tokenizer.h"
#include "syntax/tokenizers/generic_tokenizer.h"
#include "syntax/tokenizers/python_tokenizer.h"
#include "syntax/tokenizers/swift_tokenizer.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace qv {

namespace {

// Counted from the latest tokenize() call, because each call restarts the timer: calls at 0, 50
// and 90 ms lead to one run at about 190 ms.
constexpr int TokenizeDelayMilliseconds = 100;

// The order of the list fixes each tokenizer's position in a run and the order in which
// allTokens() joins the results. Preferences are read only when the list is built, so a changed
// setting takes effect after resetTokenizers().
QList<std::shared_ptr<Tokenizer>> enabledTokenizers(const Editor& editor)
{
    QList<std::shared_ptr<Tokenizer>> list;
    const EditorPreferences* preferences = editor.preferences();
    if (!preferences || !preferences->tokenizersEnabled())
        return list;
    if (preferences->pythonTokenizerEnabled())
        list.append(std::make_shared<PythonTokenizer>());
    if (preferences->pHPTokenizerEnabled())
        list.append(std::make_shared<PHPTokenizer>());
    if (preferences->clangTokenizerEnabled())
        list.append(std::make_shared<ClangTokenizer>());
    if (preferences->genericSourceTokenizerEnabled())
        list.append(std::make_shared<SourceTokenizer>());
    if (preferences->shellTokenizerEnabled())
        list.append(std::make_shared<ShellTokenizer>());
    if (preferences->swiftTokenizerEnabled())
        list.append(std::make_shared<SwiftTokenizer>());
    return list;
}

Editor::TokenizerFactory& tokenizerFactory()
{
    static Editor::TokenizerFactory factory;
    return factory;
}

// The user info that marks a tokenizer's scopes under "token".
QVariant userInfoForTokenizer(const Tokenizer& tokenizer)
{
    // The address tells one tokenizer's scopes from another's. It identifies them only while the
    // tokenizer lives, so its scopes must be removed before the tokenizer is released.
    return QVariant::fromValue(quintptr(&tokenizer));
}

// setTokens compares scope lists by pointer, so fresh results share this one list and count as
// unchanged until an answer replaces it.
const std::shared_ptr<const QList<ScopePtr>>& sharedEmptyScopes()
{
    static const auto empty = std::make_shared<const QList<ScopePtr>>();
    return empty;
}

const QString TokenKey = QStringLiteral("token");

} // namespace

ScopedTextStorage* EditorTokenizableDocument::textStorage() const
{
    return m_editor.scopedTextStorage();
}

QList<std::shared_ptr<Tokenizer>> EditorTokenizableDocument::tokenizers() const
{
    return m_editor.tokenizers();
}

void EditorTokenizableDocument::setTokenizers(QList<std::shared_ptr<Tokenizer>> tokenizers)
{
    // Writes the list alone, without touching tokens or scopes. A run under way no longer matches
    // the new list and is dropped at its next answer.
    m_editor.m_tokenizers = std::move(tokenizers);
}

QString EditorTokenizableDocument::grammarName() const
{
    return m_editor.grammar();
}

QString EditorTokenizableDocument::filePath() const
{
    return m_editor.documentFilePath();
}

QString EditorTokenizableDocument::fullDisplayName() const
{
    return m_editor.documentDisplayName();
}

QString EditorTokenizableDocument::additionalCompileFlags() const
{
    return m_editor.additionalCompileFlags();
}

// The factory is shared by all editors and, when set, takes the place of the preferences. An
// editor that already has its tokenizers keeps them until they are reset.
void Editor::setTokenizerFactory(TokenizerFactory factory)
{
    tokenizerFactory() = std::move(factory);
}

QList<std::shared_ptr<Tokenizer>> Editor::tokenizers() const
{
    return m_tokenizers.value_or(QList<std::shared_ptr<Tokenizer>> {});
}

void Editor::tokenize()
{
    if (m_tornDown)
        return;
    if (!m_tokenizeTimer) {
        m_tokenizeTimer = new QTimer(this);
        m_tokenizeTimer->setSingleShot(true);
        m_tokenizeTimer->setTimerType(Qt::PreciseTimer);
        m_tokenizeTimer->setInterval(TokenizeDelayMilliseconds);
        connect(m_tokenizeTimer, &QTimer::timeout, this, [this] { startTokenizing(); });
    }
    // Starting a running timer begins its interval anew, which folds a burst of calls into one
    // run.
    m_tokenizeTimer->start();
}

void Editor::resetTokenizers()
{
    // The scopes have to go first, while the list still holds the tokenizers whose addresses mark
    // them. Clearing the list also makes a run in progress stale.
    if (m_textStorage && m_tokenizers) {
        m_textStorage->beginEditing();
        for (const auto& tokenizer : *m_tokenizers)
            m_textStorage->removeManualScopesForKey(TokenKey, std::nullopt, userInfoForTokenizer(*tokenizer));
        m_textStorage->endEditing();
    }
    m_tokenizers.reset();
    m_tokens.clear();
    tokenize();
}

void Editor::startTokenizing()
{
    if (m_tornDown)
        return;
    // An unset list means not built yet, while an empty one means that no tokenizer is wanted. The
    // empty list is kept, so later calls return early without building it again.
    if (!m_tokenizers) {
        const TokenizerFactory& factory = tokenizerFactory();
        m_tokenizers = factory ? factory(*this) : enabledTokenizers(*this);
        m_tokens
            = QList<EditorTokenizerResult>(m_tokenizers->size(), EditorTokenizerResult { {}, sharedEmptyScopes() });
    }
    if (m_tokenizers->isEmpty())
        return;
    if (!m_tokenizableDocument)
        m_tokenizableDocument = std::make_unique<EditorTokenizableDocument>(*this);

    // The results start as copies of the current ones, so a tokenizer that answers without a
    // result can keep its earlier scopes. The history index lets a later answer be checked against
    // changes to the text.
    auto run = std::make_shared<EditorTokenizerRun>();
    run->tokenizers = *m_tokenizers;
    run->results = m_tokens;
    run->pending = QList<bool>(run->tokenizers.size(), true);
    run->pendingCount = int(run->tokenizers.size());
    run->historyIndex = m_history.historyIndex();
    m_tokenizerRun = run;

    const QPointer<Editor> self(this);
    for (int k = 0; k < run->tokenizers.size(); ++k) {
        m_isTokenizing = true;
        // The callback holds the run weakly. Once a newer run replaces this one in m_tokenizerRun,
        // late answers find nothing to lock and are ignored.
        const std::weak_ptr<EditorTokenizerRun> weakRun = run;
        auto answer
            = [self, weakRun, k](std::optional<QList<Token>> tokens, std::optional<QList<ScopePtr>> scopes, bool keep) {
                  if (!self)
                      return;
                  if (const auto run = weakRun.lock())
                      self->tokenizerAnswered(run, k, std::move(tokens), std::move(scopes), keep);
              };
        run->tokenizers[k]->generateTokensForDocument(*m_tokenizableDocument,
            [answer](std::optional<QList<Token>> tokens, std::optional<QList<ScopePtr>> scopes, bool keep) {
                // An answer from another thread is posted to the application object's thread, with
                // copies of its data. The editor pointer is thus tested only on the GUI thread,
                // where the editor may have been deleted in the meantime.
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    answer(std::move(tokens), std::move(scopes), keep);
                else
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [answer, tokens, scopes, keep] { answer(tokens, scopes, keep); },
                        Qt::QueuedConnection);
            });
        if (m_tornDown || m_tokenizerRun != run)
            return; // a handler called at once dropped or replaced the run
    }
}

void Editor::tokenizerAnswered(const std::shared_ptr<EditorTokenizerRun>& run, int position,
    std::optional<QList<Token>> tokens, std::optional<QList<ScopePtr>> scopes, bool noResult)
{
    if (m_tornDown || !run->pending.value(position))
        return; // torn down, or a second answer of a cancelled job
    ensureEditorEventGrouping();
    // Tokens hold positions in the text as it was when the run began, so any text change since
    // then, or one still pending, makes them useless.
    const bool stale = m_tokenizerRun != run || !m_tokenizers || *m_tokenizers != run->tokenizers
        || run->pendingCount == 0 || m_history.pendingHistoryItem()
        || m_history.isTextChanged(run->historyIndex, m_history.historyIndex());
    if (stale) {
        // Clearing all the flags turns away the other tokenizers' answers too. If this is still
        // the current run, waiting handlers are called now with the tokens from before.
        std::fill(run->pending.begin(), run->pending.end(), false);
        run->pendingCount = 0;
        if (m_tokenizerRun == run) {
            m_tokenizerRun.reset();
            didFinishTokenizing();
        }
        return;
    }
    EditorTokenizerResult& result = run->results[position];
    if (tokens) {
        // Scopes are worked out from the tokens only when the tokenizer sent none. Scopes that
        // come without tokens are not used.
        if (!scopes && m_textStorage)
            scopes = scopesForTokens(*tokens, m_textStorage->string());
        result = { *tokens, std::make_shared<const QList<ScopePtr>>(scopes.value_or(QList<ScopePtr> {})), false };
    } else {
        // With no result the old list is kept by pointer and setTokens merely prunes it. Otherwise
        // a new empty list differs from the old pointer, and the earlier scopes are removed.
        result = { {}, noResult ? result.scopes : std::make_shared<const QList<ScopePtr>>(), noResult };
    }
    run->pending[position] = false;
    // Nothing is installed before the last answer: with three tokenizers the count goes 2, 1, 0,
    // and only the third gets past this line.
    if (--run->pendingCount > 0)
        return;
    m_tokenizerRun.reset();
    setTokens(run->results);
    didFinishTokenizing();
}

void Editor::didFinishTokenizing()
{
    m_isTokenizing = false;
    // The handlers are moved out and the flag is cleared before any is called, so a handler may
    // call getTokens() itself and is answered at once.
    const auto handlers = std::exchange(m_tokenCompletionHandlers, {});
    if (handlers.isEmpty())
        return;
    const AllTokens all = allTokens();
    for (const auto& handler : handlers)
        handler(all);
}

Editor::AllTokens Editor::allTokens() const
{
    AllTokens all;
    for (const EditorTokenizerResult& result : m_tokens) {
        all.tokens += result.tokens;
        if (result.scopes)
            all.scopes += *result.scopes;
    }
    return all;
}

void Editor::getTokens(std::function<void(const AllTokens&)> handler)
{
    // A tokenize() whose timer has not fired yet does not count as running; the handler then gets
    // the tokens of the last finished run.
    if (m_isTokenizing)
        m_tokenCompletionHandlers.append(std::move(handler));
    else
        handler(allTokens());
}

void Editor::setTokens(const QList<EditorTokenizerResult>& results)
{
    const QList<EditorTokenizerResult> previous = std::exchange(m_tokens, results);
    if (!m_textStorage || !m_tokenizers)
        return;
    m_textStorage->beginEditing();
    for (int k = 0; k < m_tokens.size() && k < m_tokenizers->size(); ++k) {
        const Tokenizer& tokenizer = *m_tokenizers->at(k);
        if (m_tokens[k].noResult)
            removeUndesiredExistingTokens(tokenizer);
        else if (k >= previous.size() || m_tokens[k].scopes != previous[k].scopes)
            m_textStorage->replaceManualScopesForKey(TokenKey, *m_tokens[k].scopes, userInfoForTokenizer(tokenizer));
    }
    m_textStorage->endEditing();
}

void Editor::removeUndesiredExistingTokens(const Tokenizer& tokenizer)
{
    // A hole means that part of the text has no syntax scopes yet, and strings and comments cannot
    // be told reliably there. The old tokens then stay as they are.
    if (m_textStorage->firstHoleLocationForKey(QStringLiteral("syntax")) != NotFound)
        return;
    static const ScopeSelector::Ptr stringsAndComments
        = ScopeSelector::compile(QStringLiteral("string, comment"), QStringLiteral("syntax"));
    const auto found = m_textStorage->applyScopeSelector(*stringsAndComments, Range { 0, m_textStorage->length() });
    if (!found || found->ranges().isEmpty())
        return;
    m_textStorage->removeManualScopesForKey(
        TokenKey, std::nullopt, userInfoForTokenizer(tokenizer), RangeArray(found->ranges()));
}

} // namespace qv
