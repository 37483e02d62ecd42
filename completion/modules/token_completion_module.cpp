#include "completion/modules/token_completion_module.h"

#include "editor/view/editor.h"
#include "platform/background_thread.h"
#include "platform/main_thread.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_protocol.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <semaphore>

namespace qv {

namespace {

const QString EditorKey = QStringLiteral("editor");

// What the main thread hands over: the tokens, their current ranges and the text they index. Shared, so
// that an answer arriving after the waiter gave up writes into state nobody reads any more.
struct TokenAnswer {
    std::binary_semaphore ready { 0 };
    QList<Token> tokens;
    QList<Range> currentRanges; // parallel to tokens; invalid where a token has no scope
    QString string;
};

// The current range of each token: the scopes are made in token order, one for each token that has a
// scope name (its own or its kind's). A scope the text no longer holds (an edit inside its word took it
// out) gives no range.
QList<Range> currentRangesOfTokens(const Editor::AllTokens& all, const QSet<const Scope*>& live)
{
    const auto rangeOf = [&](const ScopePtr& scope) {
        return scope && live.contains(scope.get()) ? scope->range() : Range::invalid();
    };
    QList<Range> ranges;
    ranges.reserve(all.tokens.size());
    if (all.scopes.size() == all.tokens.size()) {
        for (const ScopePtr& scope : all.scopes)
            ranges.append(rangeOf(scope));
        return ranges;
    }
    qsizetype next = 0;
    for (const Token& token : all.tokens) {
        const bool hasScope = token.scopeName ? !token.scopeName->isEmpty()
                                              : !defaultScopeNameForTokenType(token.type).isEmpty();
        ranges.append(hasScope && next < all.scopes.size() ? rangeOf(all.scopes.at(next++)) : Range::invalid());
    }
    return ranges;
}

// The token scopes the editor's text holds now.
QSet<const Scope*> liveTokenScopes(Editor& editor)
{
    QSet<const Scope*> live;
    if (ScopedTextStorage* storage = editor.scopedTextStorage()) {
        storage->enumerateScopesForKey(QStringLiteral("token"), QStringView(), Range(0, storage->string().length()),
            [&](const ScopePtr& scope, Index, bool&) { live.insert(scope.get()); });
    }
    return live;
}

bool contains(Index start, Index length, Index location)
{
    return location >= start && location <= start + length;
}

} // namespace

bool TokenCompletionModule::isOfferedTokenType(TokenType type)
{
    switch (type) {
    case TokenTypeNone:
    case TokenTypeMember:
    case TokenTypeInstanceMethod:
    case TokenTypeClassMethod:
    case TokenTypeInstanceVariable:
    case TokenTypeInstanceVariableReference:
    case TokenTypeNamespace:
    case TokenTypeLabel:
        return false;
    default:
        return true;
    }
}

std::optional<QVariantMap> TokenCompletionModule::contextForCompletion(QObject* document)
{
    return QVariantMap { { EditorKey, QVariant::fromValue(QPointer<QObject>(document)) } };
}

std::optional<CompletionEntryList> TokenCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    const TextString& text = scopes.string();
    if (range.location == NotFound || range.location + range.length > text.length())
        return std::nullopt;
    const Index l = range.location;
    const Index n = range.length;
    if (l > 0) {
        // Members are not offered from tokens.
        Index before = l;
        while (before > 0 && (text.characterAtIndex(before - 1) == u' ' || text.characterAtIndex(before - 1) == u'\t'))
            --before;
        const QString preceding = text.substringWithRange(Range(std::max<Index>(0, before - 2), std::min<Index>(2, before)));
        if (preceding.endsWith(u'.') || preceding.endsWith(QLatin1String("->")))
            return std::nullopt;
        // Nor where a function name, a require or a keyword is being typed.
        static const ScopeSelector::Ptr naming
            = ScopeSelector::compile(QStringLiteral("support.function, entity.name.function, meta.require, keyword.other"),
                QStringLiteral("syntax"))
                  ->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("abcd"), true);
        if (scopes.matchesScopeSelector(*naming, range))
            return std::nullopt;
    }

    auto answer = std::make_shared<TokenAnswer>();
    QPointer<QObject> editorObject;
    {
        std::lock_guard lock(context);
        editorObject = context.object().values.value(EditorKey).value<QPointer<QObject>>();
    }
    runOnMainThread([answer, editorObject] {
        auto* editor = qobject_cast<Editor*>(editorObject.data());
        if (!editor) {
            answer->ready.release();
            return;
        }
        QPointer<Editor> guard(editor);
        editor->getTokens([answer, guard](const Editor::AllTokens& all) {
            answer->tokens = all.tokens;
            if (guard) {
                answer->currentRanges = currentRangesOfTokens(all, liveTokenScopes(*guard));
                answer->string = guard->string().toQString();
            }
            answer->ready.release();
        });
    });

    // Wait in slices, so that a superseded job ends at once rather than when the tokens come.
    const auto deadline = std::chrono::steady_clock::now() + m_tokenWait;
    bool answered = false;
    while (!answered && !isCurrentThreadCancelled() && std::chrono::steady_clock::now() < deadline)
        answered = answer->ready.try_acquire_for(std::chrono::milliseconds(20));
    if (isCurrentThreadCancelled())
        return std::nullopt;

    QStringList names;
    if (answered) {
        const QString& string = answer->string;
        for (qsizetype i = 0; i < answer->tokens.size() && i < answer->currentRanges.size(); ++i) {
            const Token& token = answer->tokens.at(i);
            const Range current = answer->currentRanges.at(i);
            const Index k = token.range.length;
            const Index s = current.location;
            if (!current.isValid() || current.length != k || s + k > string.size() || k == 0)
                continue;
            const bool touches = contains(l, n, s) || contains(l, n, s + current.length) || contains(s, k, l)
                || contains(s, k, l + n);
            if (touches || !isOfferedTokenType(token.type))
                continue;
            names.append(string.mid(s, k));
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    CompletionList items;
    items.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        CompletionPtr item = Completion::withString(name);
        item->requiredPopUpPrefixLength = 4;
        item->dynamic = true;
        items.append(std::move(item));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

} // namespace qv
