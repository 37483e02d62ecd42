#pragma once

#include "platform/range.h"
#include "syntax/scopes.h"

#include <QList>
#include <QString>

#include <optional>

namespace qv {

class TextString;

// The kinds of semantic tokens. Uses of a symbol declared with one kind take the matching reference kind.
using TokenType = qint64;
enum : TokenType {
    TokenTypeNone = 0, // not classified: gives a scope only through the token's own scope name
    TokenTypeMember = 1,
    TokenTypeVariable = 2,
    TokenTypeLocalVariable = 3,
    TokenTypeGlobalVariableDeclaration = 4,
    TokenTypeParameter = 5,
    TokenTypeLocalVariableReference = 6,
    TokenTypeGlobalVariableReference = 7,
    TokenTypeParameterReference = 8,
    TokenTypeFunctionName = 9,
    TokenTypeFunction = 10,
    TokenTypeFunctionCall = 11,
    TokenTypeMethodCall = 12,
    TokenTypeInstanceMethod = 13,
    TokenTypeClassMethod = 14,
    TokenTypeClass = 15,
    TokenTypeClassReference = 16,
    TokenTypeProtocol = 17,
    TokenTypeProtocolReference = 18,
    TokenTypeType = 19,
    TokenTypeTypeReference = 20,
    TokenTypeInstanceVariable = 21,
    TokenTypeInstanceVariableReference = 22,
    TokenTypeNamespace = 23,
    TokenTypeLabel = 24,
    TokenTypePreprocessorDirective = 25,
    TokenTypeMacroDefinition = 26,
    TokenTypeMacroExpansion = 27,
};

// One semantic token: a stretch of text (UTF-16 positions of the whole text) with its kind. Tokens of one
// symbol (its declaration and all uses) share an identifier, whose form is each tokenizer's own.
struct Token {
    TokenType type = TokenTypeNone;
    std::optional<QString> scopeName; // absent: the type's default scope
    std::optional<QString> identifier;
    Range range;

    friend bool operator==(const Token&, const Token&) = default;
    QString description() const;
};

size_t qHash(const Token& token, size_t seed = 0);

// The scope a token of the type gets when it names none; empty for 0 and values outside 1 to 27.
QString defaultScopeNameForTokenType(TokenType type);

// The manual scopes of the "token" scopes key for the tokens: the token's scope name (or its type's),
// with ".id-N" appended for tokens with an identifier, N counting distinct identifiers from 0 in order of
// first appearance; marked as a word where the range is a whole word of the text. Tokens without a scope
// name give none.
QList<ScopePtr> scopesForTokens(const QList<Token>& tokens, const TextString& string);

} // namespace qv
