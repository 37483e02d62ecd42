#pragma once

#include <QString>
#include <QVariantMap>

namespace qv {

// Fills a documentation source's URL (or POST body) template from a lookup context: every "{key}" of the
// context becomes its value, strings percent-encoded for a URL query ("+", "&" and "=" included, so that
// a looked-up text never adds parameters), other values as their text (a bool as "0" or "1");
// dictionaries are not substituted. Placeholders left over are removed.
QString fillLookupTemplate(const QString& urlTemplate, const QVariantMap& context);

// A completion item's public dictionary as a lookup context carries it: only string values, none whose
// key begins with "_", without "rank", "stringRangesInDisplay" and "extraCompletionRangeLength".
QVariantMap cleanedCompletionObject(const QVariantMap& completion);

// The language a scope names, as documentation URLs spell it ("source.objc++" -> "objective-c++",
// "source.php.embedded.html" -> "php", "source.python" -> "python"): from the source's effective scope,
// else from the last "source…" or "text…" scope of the scope string; empty for plain text or nothing.
QString scopeBasedLanguageName(const QString& entryScope, const QString& scopeString);

} // namespace qv
