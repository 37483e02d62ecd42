#pragma once

#include "platform/range.h"
#include "syntax/grammar_pattern.h"
#include "syntax/scope.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qv {

namespace detail {
class InternedScopePath;
}

// What the parse of one parse line did, remembered by the line's text and the grammar state the line
// began in. A key that opens or closes a block ("{", a comment's start) changes the state of every line
// after it, so none of the lines in view reconnects with the old parse; typing it and deleting it again
// parses the same lines from the same two states over and over, and the cache serves them the second
// time. The state compares in full: every open region's rule, rule list, captured texts (what its
// back-references read) and "\G" anchor, the rule list in force, the parse's include variables.
struct LineParseLevel {
    // The interned ancestry the region's scopes are named under.
    const detail::InternedScopePath* path = nullptr;
    std::shared_ptr<GrammarPattern> pattern;
    std::shared_ptr<GrammarPatternArray> subpatterns;
    // The begin match's texts the region's rules resolve back-references with.
    std::shared_ptr<const StringCaptures> matchCaptures;
    // Where the region's "\G" falls from the line's start (when it encloses the parse again); -1 when it
    // falls before the line or nowhere.
    Index anchor = -1;

    bool operator==(const LineParseLevel& other) const;
};

struct LineParseState {
    QString text;
    std::shared_ptr<GrammarPatternArray> rootList;
    std::shared_ptr<GrammarPatternArray> current;
    IncludeVariables includeVariables;
    std::vector<LineParseLevel> levels;
    Index anchor = -1; // the parse's "\G" from the line's start; -1 before it or nowhere
    bool testsWhile = false; // the open "while" regions test the line first
    bool endsRange = false; // the line ends the parsed range

    bool operator==(const LineParseState& other) const;
};

struct LineParseStateHash {
    std::size_t operator()(const LineParseState& state) const;
};

// What a line's parse leaves: the open regions it ended, the scopes it made (positions from the line's
// start), the regions it left open, and where the parse stands at the line's end.
struct LineParseEffect {
    struct Closed {
        Index end = 0;
        bool endMatchIsStartOfLine = false;
    };
    struct Made {
        ScopePtr model; // a detached copy: rule state and flags
        const detail::InternedScopePath* path = nullptr;
        Index location = 0;
        Index length = -1; // -1: still open at the line's end, reaching to the end of the parse
    };
    struct Opened {
        std::size_t made = 0; // the index of the region's scope among `made`
        const detail::InternedScopePath* path = nullptr;
        std::shared_ptr<const StringCaptures> matchCaptures;
    };
    qsizetype keptLevels = 0; // the open regions before the line that stay open
    std::vector<Closed> closed; // the others, outermost first
    std::vector<Made> made;
    std::vector<Opened> opened; // outermost first
    std::shared_ptr<GrammarPatternArray> current;
    Index anchor = -1;
    Index position = -1; // where the next search may start, from the line's start; -1: unchanged
};

// A bounded cache of line parses with one registry's grammars, for the main thread, whose short parses
// (a key, a paint) are the ones that parse the same lines again. When full it starts over.
class LineParseCache {
public:
    static constexpr std::size_t Capacity = 1024;

    const LineParseEffect* find(const LineParseState& state);
    void insert(LineParseState state, LineParseEffect effect);
    void clear();

    // Lines served and lines remembered since the cache was made (for tests).
    std::uint64_t hits() const { return m_hits; }
    std::uint64_t insertions() const { return m_insertions; }

private:
    std::unordered_map<LineParseState, LineParseEffect, LineParseStateHash> m_lines;
    std::uint64_t m_hits = 0;
    std::uint64_t m_insertions = 0;
};

} // namespace qv
