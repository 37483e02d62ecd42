#pragma once

#include <QString>

namespace qv::detail {

// How lines are indented: with tabs or with `width` spaces per level.
struct TabMode {
    bool softTabs = false;
    int width = 4;
    friend bool operator==(const TabMode&, const TabMode&) = default;
};

// The mode the text's own indentation suggests; `fallback` when it shows none (no indented line).
TabMode guessTabMode(const QString& text, TabMode fallback);
// Re-indents every line from one mode to the other; what is left over of a level stays as spaces.
QString convertIndentation(const QString& text, TabMode from, TabMode to);

} // namespace qv::detail
