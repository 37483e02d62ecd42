#pragma once

#include "platform/error.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace qv {

// Checks the patterns of grammar files before the engine meets them: a pattern that does not compile
// never matches, which the engine accepts silently, so files that come from outside (user grammars, the
// converted collection) are checked when they arrive.

// The keys of a rule whose values are patterns.
bool isGrammarPatternKey(const QString& key);
// Compiles the pattern as the engine compiles rules; end and while patterns refer to the begin match's
// groups ("\1"), for which any text stands in.
Result<void> checkGrammarPattern(const QString& key, const QString& pattern);
// The first pattern of a grammar file's dictionary that does not compile, as "<where>: <why>" (where
// being the path of keys and indexes to it); nullopt when all compile.
std::optional<QString> firstBadGrammarPattern(const QVariant& grammar, const QString& where = QString());

} // namespace qv
