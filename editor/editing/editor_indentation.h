#pragma once

#include "editor/editing/editor_editing_host.h"
#include "editor/editing/indentation_info.h"

#include <functional>
#include <memory>
#include <unordered_map>

namespace qv {

class TextAround;

// The indentation engine: how the lines of the editor's text are indented and, from the storage's
// "indentation" scopes, how they ought to be. Results with auto-indent levels are cached per asked range
// until the scopes change (every edit); callers may change values in a cached result.
class EditorIndentation {
public:
    explicit EditorIndentation(EditorEditingHost& host)
        : m_host(host)
    {
    }

    std::shared_ptr<IndentationInfo> indentationInfo(Range range, bool withAutoIndent);
    Index autoIndentLevelForLineStartingAtIndex(Index index);
    // The run of blanks and tabs that starts at `index`.
    Range indentationRangeForLineStartingAtIndex(Index index) const;
    Index visualWidthForIndentLevel(Index level) const { return level * Index(m_host.tabMode().width); }
    // Called when the storage reports changed "indentation" scopes; a change of the text also empties it.
    void invalidate() { m_cache.clear(); }

private:
    void addAutoIndentLevels(TextAround& text, IndentationInfo& info, Range computed, Index firstLineStart) const;

    EditorEditingHost& m_host;
    Index m_cacheHistoryIndex = 0;
    std::unordered_map<Range, std::shared_ptr<IndentationInfo>> m_cache;
};

} // namespace qv
