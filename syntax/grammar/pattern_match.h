#pragma once

#include "syntax/grammar_pattern.h"

#include <QMap>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ScopeName;
class UTF8String;

// One parse line of a text: its UTF-16 and UTF-8 bounds, and the conversion between the two offsets
// within it (identity on ASCII lines, a table made on first need otherwise).
class ParseLineText {
public:
    ParseLineText(const UTF8String& string, Range range);
    const UTF8String& string() const { return *m_string; }
    Range range() const { return m_range; }
    Index utf8Start() const { return m_utf8Start; }
    Index utf8End() const { return m_utf8End; }
    Index utf16Offset(Index utf8Offset) const;
    Index utf8Offset(Index utf16Offset) const;

private:
    void makeTables() const;

    const UTF8String* m_string;
    Range m_range;
    Index m_utf8Start;
    Index m_utf8End;
    bool m_ascii;
    mutable std::vector<std::uint16_t> m_utf16ForByte;
    mutable std::vector<std::uint16_t> m_byteForUtf16;
};

// One capture of a completed match.
struct Capture {
    const ScopeName* scopeName = nullptr;
    std::shared_ptr<GrammarPattern> pattern;
    Range range;
};
// The captures of a completed match by key ("1", "name"), in the keys' QString order. One capture may
// stand under several keys (a named group and its number). A match has a few: they live in two small
// arrays inside the match.
class MatchCaptures {
public:
    struct Entry {
        QString key;
        std::uint32_t capture; // index into captures()
    };

    using Entries = QVarLengthArray<Entry, 4>;
    using Captures = QVarLengthArray<Capture, 4>;

    bool isEmpty() const { return m_entries.empty(); }
    const Entries& entries() const { return m_entries; }
    const Captures& captures() const { return m_captures; }
    Captures& captures() { return m_captures; }
    const Capture& at(std::uint32_t capture) const { return m_captures[capture]; }
    // The capture under the key, or -1.
    std::int64_t find(const QString& key) const;
    // The capture under the key; null when none.
    const Capture* value(const QString& key) const
    {
        const std::int64_t found = find(key);
        return found < 0 ? nullptr : &m_captures[std::size_t(found)];
    }
    std::uint32_t add(Capture capture);
    // Puts the capture under the key, in place of any other.
    void insert(const QString& key, std::uint32_t capture);
    void reserve(std::size_t count);

private:
    Entries m_entries;
    Captures m_captures;
};

// The entry a capture stack holds for a match that recorded no texts; shared, never changed.
const std::shared_ptr<const StringCaptures>& noCapturedTexts();

// One match of one rule in one parse line.
class PatternMatch {
public:
    Range range = Range::invalid();
    std::shared_ptr<GrammarPattern> pattern;
    bool isStartOfLine = false;
    // Group offsets in bytes from the line's UTF-8 start (begin, end per group; -1 when not taking part).
    // Most expressions have a few groups: they stay inside the match.
    QVarLengthArray<int, 32> groups;
    const OnigRegexp* regex = nullptr;
    Range lineRange;
    Index lineUtf8Start = 0;

    // Filled by complete().
    bool completed = false;
    const ScopeName* name = nullptr;
    MatchCaptures captures;
    std::shared_ptr<const StringCaptures> stringCaptures;

    Index start() const { return range.location; }
    Index end() const { return range.end(); }
    // Names the match and its captures (resolving variables against the stack, which it leaves as it
    // found it) and records the captured texts of the keys the rule lists.
    void complete(const ParseLineText& line, CaptureStack& captureStack);
};

// The results of earlier searches in one parse line, by expression: the leftmost match from a start
// stays the leftmost match from any later start up to it, and a search that found nothing answers for
// every later start, so most searches of a parse step are answered without running the expression again.
// Belongs to one parse call; a new line empties it without freeing what its entries hold.
class SearchCache {
public:
    struct Entry {
        Index from = 0; // UTF-8 start of the search
        int start = -1; // UTF-8 offset of the match from the line start; -1: no match
        std::vector<int> groups;
    };
    Entry* find(const OnigRegexp* regex, Index lineStart, Index lineEnd);
    Entry& store(const OnigRegexp* regex);

private:
    // Open addressing by expression; a slot of an earlier line counts as free.
    struct Slot {
        const OnigRegexp* regex = nullptr;
        std::uint64_t line = 0;
        Entry entry;
    };
    Slot& slotFor(const OnigRegexp* regex);

    Index m_lineStart = -1;
    Index m_lineEnd = -1;
    std::uint64_t m_line = 1;
    std::size_t m_used = 0;
    std::vector<Slot> m_slots;
};

// Searches the rule in the parse line for a match that begins in [searchStart, searchStart + length]
// (both ends included). "\G" matches only when the search starts at the anchor. A rule without a match,
// or whose expression does not compile, never matches; every search runs under the retry limits.
std::optional<PatternMatch> searchGrammarPattern(const std::shared_ptr<GrammarPattern>& rule, const ParseLineText& line,
    Index searchStart, Index length, std::optional<Index> anchor, SearchCache* cache = nullptr);

// The earliest match of any rule of a ready list in the parse line from searchStart, and between matches
// at one place the rule of highest priority. Every rule is tried at each place in turn, so the text that
// a near match consumes is never searched, where searching rule by rule scans each to its own next match.
// Sets *searched to false (and returns nothing) when the list cannot be searched this way.
std::optional<PatternMatch> searchGrammarPatternList(const GrammarPatternArray& list, const ParseLineText& line,
    Index searchStart, std::optional<Index> anchor, bool* searched);

// The compiled expression for a pattern text, shared by every rule with that text and never freed; the
// never-matching "\0^" for a text that does not compile.
const OnigRegexp* compiledGrammarRegex(const QString& pattern);

} // namespace qv
