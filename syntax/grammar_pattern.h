#pragma once

#include "platform/range.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace qv {

class GrammarPattern;
class GrammarPatternArray;
class OnigRegexp;
class ScopeName;

// The capture rules of a match, by capture key: a group number in decimal ("1") or a group name.
using GrammarCaptures = QMap<QString, std::shared_ptr<GrammarPattern>>;
// The texts a match captured, by capture key; only the keys its rule's captures list are recorded.
using StringCaptures = QMap<QString, QString>;
// Per open region the captures of the match that opened it, outermost first; last the match at hand.
using CaptureStack = std::vector<std::shared_ptr<const StringCaptures>>;

// One variable in a scope name or selector: "$1", "${name}", "${1:+text}".
struct NameVariable {
    // The group number or name; null in the marker that says the whole string is a format string.
    QString name;
    // Where the whole variable text stands, in UTF-16 units.
    Range range;
    bool isMarker() const { return name.isNull(); }
    friend bool operator==(const NameVariable&, const NameVariable&) = default;
};
using NameVariables = std::vector<NameVariable>;

// One back-reference in a match text that a rule takes from an earlier match: "\N" in an end rule (the
// begin match's group N), "(?$name)" (the nearest match that captured "name"), or "(?${name" followed by
// format-string text.
struct GrammarBackreference {
    Range range; // the whole reference text, UTF-16
    QString number; // the digits of "\N"; empty for the named forms
    QString name; // the name of the named forms
    bool hasBrace = false;
    bool hasClosingParenthesis = false;
    bool isNamed() const { return number.isEmpty(); }
};
using GrammarBackreferences = std::vector<GrammarBackreference>;

// A condition on the scopes around a match (see GrammarPatternAssertion::parse for its text form).
struct GrammarPatternAssertion {
    bool offsetFromEnd = false;
    bool negated = false;
    QString key; // null: the scopes the running parse has open
    QString selector; // may hold name variables
    QString group; // null: the whole match
    std::int64_t offset = 0;
    NameVariables nameVariables;

    // Reads "[!][group](^|$)[offset][<key>] selector", blanks allowed between the parts. Without a key
    // only "^" with no group and no offset is accepted. Anything else gives nullopt.
    static std::optional<GrammarPatternAssertion> parse(QStringView text);
};

// One compiled grammar rule: a single-match rule, a begin rule with its end rule, or a container of
// sub-rules. The compiler builds rules through the setters, which derive what the parse loop reads (the
// match variant for searches away from the \G anchor, back-references, name variables and the capture
// keys they need). Once a grammar is published its rules are shared by every parse and never change,
// except for the compiled expressions filled in on first search; what depends on matched text lives in
// resolved copies.
class GrammarPattern {
public:
    enum class Kind : std::uint8_t {
        Rule,
        // Stands for an include variable such as "$base", replaced per parse (placeholderName()).
        Placeholder,
        // An include not resolved yet; never matches, and lists drop it when they are made ready.
        Include,
    };

    GrammarPattern() = default;
    virtual ~GrammarPattern();
    GrammarPattern& operator=(const GrammarPattern&) = delete;

    // A shallow copy: the same sub-rules, end rule, captures, assertions and compiled expressions.
    std::shared_ptr<GrammarPattern> copy() const;

    Kind kind() const { return m_kind; }
    bool isPlaceholder() const { return m_kind == Kind::Placeholder; }
    bool isInclude() const { return m_kind == Kind::Include; }

    // -- Match --
    const std::optional<QString>& match() const { return m_match; }
    // Stores the text and derives the \G variant, the back-references and the capture keys of named
    // groups; forgets the compiled expressions.
    void setMatch(std::optional<QString> match);
    // The match with "\G" made unmatchable, for searches that do not start at the anchor; nullopt when
    // it would equal the match.
    const std::optional<QString>& replacedGAnchorMatch() const { return m_replacedGAnchorMatch; }
    static std::optional<QString> replacedGAnchorMatchForMatch(const QString& match);
    bool isEndMatch() const { return m_isEndMatch; }
    void setIsEndMatch(bool isEndMatch);
    const GrammarBackreferences& backreferences() const { return m_backreferences; }
    void updateBackreferences();

    // Compiled expressions, filled on first search and owned by the process-wide pattern cache.
    const OnigRegexp* regex() const { return m_regex.load(std::memory_order_acquire); }
    void setRegex(const OnigRegexp* regex) { m_regex.store(regex, std::memory_order_release); }
    const OnigRegexp* replacedGAnchorRegex() const { return m_replacedGAnchorRegex.load(std::memory_order_acquire); }
    void setReplacedGAnchorRegex(const OnigRegexp* regex)
    {
        m_replacedGAnchorRegex.store(regex, std::memory_order_release);
    }

    // -- Name --
    const std::optional<QString>& name() const { return m_name; }
    // The interned name when it holds no variables; null otherwise.
    const ScopeName* scopeName() const { return m_scopeName; }
    void setName(const QString& name);
    // Stores a name made from captured text as it stands: no variable search, no capture keys.
    void setResolvedName(const QString& name);
    const NameVariables& nameVariables() const { return m_nameVariables; }
    // The variables of `string` from its end towards its start, behind the format-string marker when one
    // variable has "{" but no "}" right after its name.
    static NameVariables nameVariablesInString(QStringView string);

    // -- Identifier --
    const std::optional<QString>& identifier() const { return m_identifier; }
    void setIdentifier(std::optional<QString> identifier) { m_identifier = std::move(identifier); }

    // -- Sub-rules --
    const std::shared_ptr<GrammarPatternArray>& patterns() const { return m_patterns; }
    void setPatterns(std::shared_ptr<GrammarPatternArray> patterns) { m_patterns = std::move(patterns); }
    const std::shared_ptr<GrammarPatternArray>& containedPatterns() const { return m_containedPatterns; }
    void setContainedPatterns(std::shared_ptr<GrammarPatternArray> patterns)
    {
        m_containedPatterns = std::move(patterns);
    }
    const std::shared_ptr<GrammarPattern>& end() const { return m_end; }
    void setEnd(std::shared_ptr<GrammarPattern> end);
    const std::shared_ptr<GrammarPattern>& contentName() const { return m_contentName; }
    void setContentName(std::shared_ptr<GrammarPattern> contentRule);

    // -- Captures --
    const std::shared_ptr<const GrammarCaptures>& captures() const { return m_captures; }
    void setCaptures(std::shared_ptr<const GrammarCaptures> captures)
    {
        forgetCaptureKeys();
        m_captures = std::move(captures);
        forgetTextsRead();
    }
    // Entries of `captures` replace those of the same key; an empty map changes nothing.
    void addCaptures(const GrammarCaptures& captures);
    // Adds the keys that name variables, end back-references, named groups and assertions need, each with
    // the empty capture rule; existing entries stay.
    void ensureCapturesForNameVariables();
    void ensureCapturesForEndBackreferences();
    void ensureCapturesForNamedCaptureGroups();
    void ensureCapturesForAssertions();
    // The rule without name or sub-rules that marks a group whose text is only recorded.
    static const std::shared_ptr<GrammarPattern>& emptyCapturePattern();

    // The capture keys in their QString order, each with its group number (-1 for a key that is not a
    // number), for the completion of a match, which reads every key: made on first use.
    struct CaptureKey {
        const QString* key;
        const std::shared_ptr<GrammarPattern>* rule;
        int number;
    };
    const std::vector<CaptureKey>& captureKeys() const;

    // -- Captured texts read --
    // A set of group numbers, one bit each; the last bit stands for every number from its own on.
    static constexpr int ReadNumberBits = 63;
    static bool numberIsRead(std::uint64_t numbers, int number)
    {
        return number >= 0 && (numbers >> std::min(number, ReadNumberBits - 1) & 1);
    }
    // The numbered texts of this rule's match that the rule itself reads: through its name, its
    // captures' names, its assertions, its content name and its end rule's back-references (the end
    // captures' names read the end match's own texts). Named texts can be read from anywhere and are not
    // in it. Worked out on first use.
    std::uint64_t numberedTextsRead() const;
    // The numbered texts of a region's begin match that format-string back-references ("(?${…") of the
    // rules inside it read, over every rule made so far.
    static std::uint64_t numberedTextsReadInsideRegions();

    // -- Flags --
    bool applyEndPatternLast() const { return m_applyEndPatternLast; }
    void setApplyEndPatternLast(bool on) { m_applyEndPatternLast = on; }
    bool emptyMatchesOnlyOnce() const { return m_emptyMatchesOnlyOnce; }
    void setEmptyMatchesOnlyOnce(bool on) { m_emptyMatchesOnlyOnce = on; }
    bool aggregativeSubpatterns() const { return m_aggregativeSubpatterns; }
    void setAggregativeSubpatterns(bool on) { m_aggregativeSubpatterns = on; }
    // A rule written with "while" becomes a region whose end rule matches at the first line start where
    // the while expression does not, and whose first sub-rule consumes what it matches on the lines
    // that go on. The end is tried only from the line after the begin match; "\G" matches where the
    // continuation's match ends.
    bool continuesWhile() const { return m_continuesWhile; }
    void setContinuesWhile(bool on) { m_continuesWhile = on; }
    bool isWhileEnd() const { return m_isWhileEnd; }
    void setIsWhileEnd(bool on) { m_isWhileEnd = on; }
    // How many enclosing regions a match closes beyond its own.
    std::uint64_t endParentPattern() const { return m_endParentPattern; }
    void setEndParentPattern(std::uint64_t count) { m_endParentPattern = count; }

    // -- Assertions --
    const std::vector<GrammarPatternAssertion>& assertions() const { return m_assertions; }
    void setAssertions(std::vector<GrammarPatternAssertion> assertions);

    // -- Resolution against captured text (copies; the rule itself never changes) --
    // Stores a match made from captured text: a fresh \G variant, no compiled expressions, no
    // back-references.
    void setResolvedMatch(const QString& match);
    // The same, recording again the named back-references still present.
    void setResolvedEndMatch(const QString& match);
    // The string with its variables filled from the stack: numbered ones from the last entry (empty when
    // absent), named ones from the innermost entry that has them (left as written when none has); spaces
    // become "-" and U+001A goes. The string itself when nothing was replaced.
    static QString resolvedNameVariablesInString(
        const QString& string, const NameVariables& variables, const CaptureStack& captures);
    QString resolvedNameWithCaptures(const CaptureStack& captures) const;
    // On a begin rule: its end rule's match with "\N" replaced by the begin match's text, literally.
    QString resolvedEndMatchWithCaptures(const StringCaptures& captures) const;
    // A copy whose named back-references ("(?$name)", "(?${name…") are filled from the stack.
    std::shared_ptr<GrammarPattern> patternByResolvingBackreferencesWithCaptures(const CaptureStack& captures) const;
    // The sub-rules of the region this rule opens, with everything that depends on the begin match
    // resolved; the rule's own list when nothing does.
    std::shared_ptr<GrammarPatternArray> resolvedPatternsWithCaptures(const CaptureStack& captures) const;

    QString description() const;

protected:
    explicit GrammarPattern(Kind kind)
        : m_kind(kind)
    {
    }
    GrammarPattern(const GrammarPattern& other);

private:
    void addMissingCaptureKeys(const QStringList& keys);
    void forgetTextsRead() { m_numberedTextsRead.store(0, std::memory_order_relaxed); }
    // Before the captures change (never once the rule is published).
    void forgetCaptureKeys() { delete m_captureKeys.exchange(nullptr, std::memory_order_acq_rel); }

    Kind m_kind = Kind::Rule;
    bool m_isEndMatch = false;
    bool m_applyEndPatternLast = false;
    bool m_emptyMatchesOnlyOnce = false;
    bool m_aggregativeSubpatterns = false;
    bool m_continuesWhile = false;
    bool m_isWhileEnd = false;
    std::uint64_t m_endParentPattern = 0;
    std::optional<QString> m_match;
    std::optional<QString> m_replacedGAnchorMatch;
    std::optional<QString> m_name;
    const ScopeName* m_scopeName = nullptr;
    std::optional<QString> m_identifier;
    std::shared_ptr<GrammarPatternArray> m_patterns;
    std::shared_ptr<GrammarPatternArray> m_containedPatterns;
    std::shared_ptr<GrammarPattern> m_end;
    std::shared_ptr<GrammarPattern> m_contentName;
    std::shared_ptr<const GrammarCaptures> m_captures;
    GrammarBackreferences m_backreferences;
    NameVariables m_nameVariables;
    std::vector<GrammarPatternAssertion> m_assertions;
    std::atomic<const OnigRegexp*> m_regex { nullptr };
    std::atomic<const OnigRegexp*> m_replacedGAnchorRegex { nullptr };
    // numberedTextsRead() with the top bit set once worked out; 0 until then.
    mutable std::atomic<std::uint64_t> m_numberedTextsRead { 0 };
    // captureKeys() once made; it points into m_captures.
    mutable std::atomic<std::vector<CaptureKey>*> m_captureKeys { nullptr };
};

// A rule-list entry for an include variable ("$base"): the list resolves it against the include
// variables of a parse.
class PlaceholderGrammarPattern : public GrammarPattern {
public:
    explicit PlaceholderGrammarPattern(QString placeholderName)
        : GrammarPattern(Kind::Placeholder)
        , m_placeholderName(std::move(placeholderName))
    {
    }
    const QString& placeholderName() const { return m_placeholderName; }

private:
    QString m_placeholderName;
};

// A value of the include variables of a parse: a rule list, or the scope name of a grammar whose
// top-level rules stand in.
using IncludeVariable = std::variant<std::shared_ptr<GrammarPatternArray>, QString>;
using IncludeVariables = QMap<QString, IncludeVariable>;

// An ordered list of rules, in two orders: the priority order of the grammar, which decides between
// matches at one place, and a self-organising search order in which rules that often win move up. Lists
// are shared by every parse; the search order and the scores are guarded by the list's own lock, which
// the parser holds from reading the search order until it has scored the winner.
class GrammarPatternArray : public std::enable_shared_from_this<GrammarPatternArray> {
public:
    using Patterns = std::vector<std::shared_ptr<GrammarPattern>>;

    GrammarPatternArray() = default;
    explicit GrammarPatternArray(Patterns patterns)
        : m_patterns(std::move(patterns))
    {
    }
    GrammarPatternArray(const GrammarPatternArray&) = delete;
    GrammarPatternArray& operator=(const GrammarPatternArray&) = delete;

    // A copy that scores on its own: both orders, priorities and scores; no resolution cache.
    std::shared_ptr<GrammarPatternArray> copy() const;

    // The search order; before the list is ready simply the rules.
    const Patterns& patterns() const { return m_patterns; }
    void setPatterns(Patterns patterns);
    std::size_t size() const { return m_patterns.size(); }
    const std::shared_ptr<GrammarPattern>& at(std::size_t searchIndex) const { return m_patterns[searchIndex]; }
    // The priority order (the search order while the list is not ready).
    const Patterns& patternsByPriority() const { return m_ready ? m_patternsByPriority : m_patterns; }
    std::size_t priorityOfPatternAtIndex(std::size_t searchIndex) const;
    // -1 when the first has the higher priority, else 1 (never 0).
    int comparePrioritiesOfPatternAtIndex(std::size_t a, std::size_t b) const;
    // Priorities of rules that have back-references, ascending.
    const std::vector<std::size_t>& patternsWithBackreferences() const { return m_patternsWithBackreferences; }

    bool isReady() const { return m_ready; }
    // Changes whenever the priority order or the ready state does (the search order's moves aside).
    std::uint64_t revision() const { return m_revision; }
    // Drops entries that are not rules (unresolved includes), numbers the priorities and clears scores.
    void makeReadyForUse();
    bool hasPlaceholderPatterns() const { return m_placeholder; }
    void setHasPlaceholderPatterns(bool on) { m_placeholder = on; }
    bool hitsEnabled() const { return m_hitsEnabled; }
    void setHitsEnabled(bool on) { m_hitsEnabled = on; }

    void lock() const
    {
        if (m_hitsEnabled)
            m_lock.lock();
    }
    void unlock() const
    {
        if (m_hitsEnabled)
            m_lock.unlock();
    }

    // Adds `score` to the rule at the search index and moves it up past every rule that has scored less
    // (ties keep their order). Under the list's lock.
    void registerHitForPatternAtIndex(std::size_t searchIndex, std::uint64_t score);
    std::uint64_t hitsForPriority(std::size_t priority) const
    {
        return priority < m_hits.size() ? m_hits[priority] : 0;
    }
    // The rules that can beat the one at the search index at its own start: the first `*limit` entries
    // of the priority order, skipping the priorities in `*excluded` (the rules tried before it, filled in
    // only when asked for, the rule's priority and search index are not 0).
    const Patterns& patternsWithPriorityBelowPatternAtIndex(
        std::size_t searchIndex, std::size_t* limit, std::vector<bool>* excluded) const;

    // The list with its placeholders replaced by the rules of the include variables; the list itself
    // when it has none. Resolutions are cached per set of variables. A placeholder that leads back to a
    // list being resolved resolves to nothing.
    std::shared_ptr<GrammarPatternArray> resolvingIncludeVariables(const IncludeVariables& variables);
    // A copy with each left list put in at the top (the last ending highest) and each right list
    // appended after the current last priority.
    std::shared_ptr<GrammarPatternArray> withInjections(const std::vector<std::shared_ptr<GrammarPatternArray>>& left,
        const std::vector<std::shared_ptr<GrammarPatternArray>>& right) const;

    // Replaces the rules of priorities [range) by `patterns` (none: removal). A new rule that already
    // stands above the range keeps its place; one just after or below the range moves into it.
    void replacePatternsInPatternsByPriorityRange(Range range, const Patterns& patterns);
    void replacePatternsInPatternsByPriorityRangeWithPatternArray(Range range, const GrammarPatternArray& list);

    // True when both lists have the same ready state, placeholder flag and size, and hold, priority by
    // priority, the same rule or rules with equal identifiers, match texts and nested lists. Rules that
    // include each other are compared once per pair, so cyclic grammars terminate.
    bool isEqualToGrammarPatternArray(const GrammarPatternArray& other) const;

    // Drops every rule and cached resolution, leaving an empty list: how a grammar that is let go breaks
    // the cycles its includes made.
    void removeAllRules();

    QString description() const;

    // Kept for readers of the earlier interface.
    void setReady(bool ready)
    {
        if (ready) {
            makeReadyForUse();
        } else {
            m_ready = false;
            ++m_revision;
        }
    }
    bool isPlaceholder() const { return m_placeholder; }
    void setPlaceholder(bool on) { m_placeholder = on; }

private:
    void removePriorityRange(std::size_t location, std::size_t length);

    Patterns m_patterns;
    Patterns m_patternsByPriority;
    std::vector<std::size_t> m_priorities; // per search index
    std::vector<std::uint64_t> m_hits; // per priority
    std::vector<std::size_t> m_patternsWithBackreferences;
    bool m_ready = false;
    std::uint64_t m_revision = 0;
    bool m_placeholder = false;
    bool m_hitsEnabled = true;
    mutable std::mutex m_lock;
    std::mutex m_cacheLock;
    QHash<QString, std::shared_ptr<GrammarPatternArray>> m_resolvedCache;
};

} // namespace qv
