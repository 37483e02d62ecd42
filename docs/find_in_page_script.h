#pragma once

#include <QString>

#include <optional>

namespace qv {

// The script a find in page runs (KQWebView::searchFor). The query reaches the script as a JSON string
// literal, never as script text, so any query is searched for literally. `previousQuery` is nullopt
// before the first find and empty after a load; `markLibrary` defines the highlighter `Mark`.
QString findInPageScript(const QString& markLibrary, const std::optional<QString>& previousQuery,
    const QString& query, bool forward, bool caseSensitive, bool wrap);

// The text as a JavaScript string literal.
QString javaScriptStringLiteral(const QString& text);

} // namespace qv
