#pragma once

#include "completion/modules/completion_module.h"
#include "syntax/tokenizers/token.h"

#include <chrono>

namespace qv {

// The names the editor's tokenizers found in the document (variables, parameters, functions, types,
// macros and their uses), offered as they read now. Not after "." or "->", and not where a function name,
// a require or a keyword is being typed. The tokens are read on the main thread; the completion thread
// waits for them at most `tokenWait`, polling its cancellation.
class TokenCompletionModule : public CompletionModule {
public:
    static inline const QString Scope = QStringLiteral("source|text|string|comment=source");
    static constexpr std::chrono::milliseconds DefaultTokenWait { 10'000 };

    // Token kinds that are never offered (members, methods, properties, namespaces, labels).
    static bool isOfferedTokenType(TokenType type);

    // {"editor": the editor} for the document (an Editor), or nothing.
    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;

    std::chrono::milliseconds tokenWait() const { return m_tokenWait; }
    void setTokenWait(std::chrono::milliseconds wait) { m_tokenWait = wait; }

private:
    std::chrono::milliseconds m_tokenWait = DefaultTokenWait;
};

} // namespace qv
