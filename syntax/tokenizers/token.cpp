/*
 * Turns tokens into the scopes an editor can show. A token's name comes from its own scope name or
 * else from a table indexed by type, and its identifier becomes a number that ties together the
 * scopes of one symbol.
 */
#include "syntax/tokenizers/token.h"

#include "foundation/string_words.h"
#include "platform/text/text_string.h"

#include <QHash>

namespace qv {

namespace {

// Cut back when an edit overlaps an end, deleted when an edit covers it (bit 0x8 has no effect on scopes).
constexpr std::uint16_t TokenScopeMutationPolicy = 137;

} // namespace

QString Token::description() const
{
    return QStringLiteral("Token(%1, %2, %3, {%4, %5})")
        .arg(type)
        .arg(scopeName.value_or(QStringLiteral("-")), identifier.value_or(QStringLiteral("-")))
        .arg(range.location)
        .arg(range.length);
}

// The scope name is left out: equal tokens still hash alike, and operator== tells apart those that
// differ only there.
size_t qHash(const Token& token, size_t seed)
{
    return qHashMulti(seed, token.type, token.range.location, token.range.length, token.identifier.value_or(QString()));
}

QString defaultScopeNameForTokenType(TokenType type)
{
    // Indexed by the TokenType value, so the order must follow the enum. A kind and its reference
    // can share a name, as 3 and 6 do with variable.local.
    static const char* const names[] = { nullptr, "token", "variable", "variable.local", "variable.global",
        "variable.parameter", "variable.local", "variable.global", "variable.parameter", "entity.name.function",
        "entity.name.function", "support.function", "support.function.any-method", "entity.name.function.method",
        "entity.name.function.method", "entity.name.class", "support.class", "entity.name.type.protocol",
        "support.protocol", "entity.name.type", "support.type", "variable.global", "variable.global",
        "entity.name.type.namespace", "meta.label", "meta.preprocessor.token", "meta.preprocessor.token.macro",
        "meta.preprocessor.token.macro" };
    // Guards the index, since a TokenType can hold any 64-bit value; entry 0 is null and is not
    // read.
    if (type < 1 || type > TokenTypeMacroExpansion)
        return {};
    return QString::fromLatin1(names[type]);
}

QList<ScopePtr> scopesForTokens(const QList<Token>& tokens, const TextString& string)
{
    const QString text = string.toQString();
    QHash<QString, qsizetype> numbers;
    QList<ScopePtr> scopes;
    scopes.reserve(tokens.size());
    for (const Token& token : tokens) {
        QString name = token.scopeName ? *token.scopeName : defaultScopeNameForTokenType(token.type);
        // Skipped before numbering, so a token without a scope uses up no number.
        if (name.isEmpty())
            continue;
        if (token.identifier) {
            // A new identifier takes the current size as its number, a known one gets its old
            // number back: A, B, A give 0, 1, 0.
            const qsizetype number = numbers.value(*token.identifier, numbers.size());
            numbers.insert(*token.identifier, number);
            name += QStringLiteral(".id-%1").arg(number);
        }
        ScopePtr scope = Scope::manualScopeWithName(name, token.range, TokenScopeMutationPolicy);
        const Range range = token.range;
        // A token reaching outside the text still gets a scope, but isWord is not asked about it.
        if (range.location >= 0 && range.length > 0 && range.end() <= text.size())
            scope->setIsWord(isWord(text, range));
        scopes.append(std::move(scope));
    }
    return scopes;
}

} // namespace qv
