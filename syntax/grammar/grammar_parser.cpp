// The parser: turns a range of a text into scopes by following a compiled grammar, one parse line at a
// time. At each position it tries the rules in force, takes the match that starts earliest (between
// matches at one place, the rule of higher priority), makes a scope for it and opens or closes regions
// for begin and end rules. Reentrant: all state lives in one call; the scope stack goes in and out.

#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "platform/main_thread.h"
#include "syntax/detail/region_anchor.h"
#include "syntax/grammar/capture_texts_pool.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar/line_parse_cache.h"
#include "syntax/grammar/parse_lines.h"
#include "syntax/grammar/pattern_match.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <algorithm>
#include <unordered_map>

namespace qv {

namespace {

// Where each rule may match next, by identifier.
class MinimumLocations {
public:
    std::optional<Index> find(const GrammarPattern& rule) const
    {
        if (!rule.identifier())
            return std::nullopt;
        for (const auto& [identifier, location] : m_entries)
            if (identifier == *rule.identifier())
                return location;
        return std::nullopt;
    }
    void set(const GrammarPattern& rule, Index location)
    {
        if (!rule.identifier())
            return;
        for (auto& [identifier, value] : m_entries)
            if (identifier == *rule.identifier()) {
                value = location;
                return;
            }
        m_entries.emplace_back(*rule.identifier(), location);
    }
    void removeAtOrBefore(Index location)
    {
        std::erase_if(m_entries, [&](const auto& entry) { return entry.second <= location; });
    }
    void clear() { m_entries.clear(); }
    bool isEmpty() const { return m_entries.empty(); }
    bool anyAfter(Index location) const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry.second > location; });
    }

private:
    std::vector<std::pair<QString, Index>> m_entries;
};

// The containers a parser fills as it goes. Captured texts with rules of their own are parsed by a
// parser each, thousands in a large file: a parser takes containers an earlier one on its thread gave
// back, cleared but with their room.
struct ParserStacks {
    ScopeNameList names;
    std::vector<const detail::InternedScopePath*> paths;
    CaptureStack captures;
    std::vector<PatternMatch> pending;
    std::vector<Index> pendingCounts;
    MinimumLocations minimumLocations;
    // The scope stack of the parses of captured texts this parser starts.
    QList<ScopePtr> captureScopes;
    // makeCaptureScopes's scratch.
    std::vector<std::pair<const Capture*, int>> captureOrder;
    std::vector<const Capture*> sortedCaptures;
    std::vector<const detail::InternedScopePath*> captureAncestors;
    std::vector<Scope*> joinableScopes;
    // replayLine's scratch.
    std::vector<ScopePtr> replayed;

    static std::unique_ptr<ParserStacks> take()
    {
        auto& spare = spares();
        if (spare.empty())
            return std::make_unique<ParserStacks>();
        auto stacks = std::move(spare.back());
        spare.pop_back();
        return stacks;
    }
    static void giveBack(std::unique_ptr<ParserStacks> stacks)
    {
        stacks->names.clear();
        stacks->paths.clear();
        stacks->captures.clear();
        // A long run of candidates is rare: its room is not kept.
        if (stacks->pending.capacity() > 16)
            std::vector<PatternMatch>().swap(stacks->pending);
        stacks->pending.clear();
        stacks->pendingCounts.clear();
        stacks->minimumLocations.clear();
        stacks->captureScopes.clear();
        spares().push_back(std::move(stacks));
    }

private:
    static std::vector<std::unique_ptr<ParserStacks>>& spares()
    {
        thread_local std::vector<std::unique_ptr<ParserStacks>> spare;
        return spare;
    }
};

// The regions one parse keeps open at most.
constexpr qsizetype MaxOpenRegions = 256;

struct RuleStateKey {
    const void* rule;
    const void* rules;
    const void* captures;
    std::uint16_t gAnchorLocation;
    bool operator==(const RuleStateKey&) const = default;
};
struct RuleStateHash {
    std::size_t operator()(const RuleStateKey& key) const
    {
        return qHashMulti(0, key.rule, key.rules, key.captures, key.gAnchorLocation);
    }
};
using RuleStates = std::unordered_map<RuleStateKey, ScopePtr, RuleStateHash>;

// The order a step tries a list's rules in. A parse takes the list's shared search order, in which rules
// that often win move up, and holds the list's lock from reading it until it has scored the winner. A
// short parse on the main thread (what a key or a paint needs at once, mostly a few lines) reads the
// priority order instead, which no parse changes, and scores nothing: a key never waits for a background
// parse to release the list, and the order pays off only over long parses. Which rule wins never depends
// on the order.
// The longest parse on the main thread that reads rules in priority order.
constexpr Index MainThreadShortParse = 16 * 1024;

class SearchOrder {
public:
    SearchOrder(GrammarPatternArray& list, bool byPriority)
        : m_list(list)
        , m_byPriority(byPriority)
    {
    }
    void lock() const
    {
        if (!m_byPriority)
            m_list.lock();
    }
    void unlock() const
    {
        if (!m_byPriority)
            m_list.unlock();
    }
    const GrammarPatternArray::Patterns& patterns() const
    {
        return m_byPriority ? m_list.patternsByPriority() : m_list.patterns();
    }
    int comparePriorities(std::size_t a, std::size_t b) const
    {
        if (m_byPriority)
            return a < b ? -1 : 1;
        return m_list.comparePrioritiesOfPatternAtIndex(a, b);
    }
    const GrammarPatternArray::Patterns& patternsWithPriorityBelow(
        std::size_t index, std::size_t* limit, std::vector<bool>* excluded) const
    {
        if (!m_byPriority)
            return m_list.patternsWithPriorityBelowPatternAtIndex(index, limit, excluded);
        // In priority order the rules tried before this one are exactly those of higher priority.
        *limit = index;
        if (excluded && index != 0)
            excluded->assign(m_list.patternsByPriority().size(), true);
        return m_list.patternsByPriority();
    }
    void registerHit(std::size_t index, std::uint64_t score) const
    {
        if (!m_byPriority)
            m_list.registerHitForPatternAtIndex(index, score);
    }

private:
    GrammarPatternArray& m_list;
    bool m_byPriority;
};

class Parser {
public:
    Parser(GrammarController& controller, const UTF8String& string, Scopes& output,
        const std::shared_ptr<GrammarPatternArray>& rootList, QList<ScopePtr>& scopeStack, Range range, Range lineRange,
        const IncludeVariables& includeVariables, const GrammarAssertionHandler& handler,
        const detail::InternedScopePath* basePath = nullptr)
        : m_controller(controller)
        , m_string(string)
        , m_output(output)
        , m_rootList(rootList)
        , m_scopeStack(scopeStack)
        , m_rangeEnd(range.end())
        , m_position(range.location)
        , m_lineStart(lineRange.location)
        , m_lineEnd(std::min(lineRange.end(), range.end()))
        , m_includeVariables(includeVariables)
        , m_handler(handler)
        , m_basePath(basePath)
        , m_searchesByPriority(isMainThread() && range.length <= MainThreadShortParse)
        , m_ruleStates(s_ruleStatesInUse ? *s_ruleStatesInUse : m_ownRuleStates)
    {
        if (!s_ruleStatesInUse) {
            s_ruleStatesInUse = &m_ownRuleStates;
            // The parses of captured texts are part of their line's; long parses on the main thread (rare)
            // are not the ones that meet their lines again.
            if (!m_basePath && m_searchesByPriority)
                m_lineCache = m_controller.lineParseCacheForCurrentThread();
        }
        for (const auto& scope : m_scopeStack) {
            m_pathStack.push_back(detail::InternedScopePath::childWithName(ancestry(), scope->name()));
            m_nameStack.append(scope->name());
            m_captureStack.push_back(scope->captures() ? scope->captures() : noCapturedTexts());
        }
        m_current = m_scopeStack.isEmpty() || !m_scopeStack.back()->subpatterns() ? m_rootList
                                                                                  : m_scopeStack.back()->subpatterns();
        if (m_scopeStack.isEmpty())
            m_anchor = range.location;
        else
            m_anchor = anchorOf(*m_scopeStack.back());
        m_whileCheckPending = !m_scopeStack.isEmpty() && m_position == m_lineStart && isTrueLineStart(m_position);
    }

    ~Parser()
    {
        if (s_ruleStatesInUse == &m_ownRuleStates)
            s_ruleStatesInUse = nullptr;
        ParserStacks::giveBack(std::move(m_stacks));
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void run()
    {
        for (;;) {
            if (isCurrentThreadCancelled())
                return;
            if (m_lineCache && m_lineStart != m_lineLookedUp) {
                m_lineLookedUp = m_lineStart;
                switch (replayOrRecordLine()) {
                case LineReplay::None:
                    break;
                case LineReplay::NextLine:
                    continue;
                case LineReplay::RangeEnd:
                    return finish();
                }
            }
            if (m_whileCheckPending) {
                m_whileCheckPending = false;
                continueWhileRegions();
            }
            if (!m_current || m_current->size() == 0)
                return finish();
            if (!step())
                return finish();
        }
    }

private:
    // The interned ancestry of the scopes the parse makes next: the open regions' names under the base.
    const detail::InternedScopePath* ancestry() const
    {
        return m_pathStack.empty() ? m_basePath : m_pathStack.back();
    }

    // The test collection if made; injection lookups need one only when their cache misses, rarely.
    Scopes* existingTestScopes() { return m_testScopes ? &*m_testScopes : nullptr; }

    Scopes& testScopes()
    {
        if (!m_testScopes) {
            m_testScopes.emplace();
            m_testScopes->beginEditing();
        }
        return *m_testScopes;
    }

    static std::optional<Index> anchorOf(const Scope& scope)
    {
        const std::optional<Index> offset = detail::anchorOffset(scope);
        if (!offset)
            return std::nullopt;
        return scope.range().location + *offset;
    }

    // One parse step; false when the parse is done.
    bool step()
    {
        std::optional<PatternMatch> best;
        bool bestIsPending = false;
        const Index searchStart = std::max(m_position, m_lineStart);
        const Index searchEnd = std::min(m_lineEnd, m_rangeEnd);
        if (!m_line || m_line->range() != Range(m_lineStart, m_lineEnd - m_lineStart))
            m_line.emplace(m_string, Range(m_lineStart, m_lineEnd - m_lineStart));
        const ParseLineText& line = *m_line;
        GrammarPatternArray& list = *m_current;
        const SearchOrder order(list, m_searchesByPriority);
        order.lock();
        const auto& searchOrder = order.patterns();
        std::size_t bestIndex = 0;

        // All rules at once: the earliest match, of the highest priority at its place. A rule barred
        // at that place leaves the step to the rule-by-rule search below.
        bool searched = false;
        best = searchGrammarPatternList(list, line, searchStart, m_anchor, &searched);
        if (best) {
            const auto minimum = m_minimumLocations.find(*best->pattern);
            if (minimum && best->start() < *minimum) {
                best.reset();
                searched = false;
            } else {
                bestIndex = std::size_t(
                    std::find(searchOrder.begin(), searchOrder.end(), best->pattern) - searchOrder.begin());
            }
        }
        if (!searched)
            searchRuleByRule(best, bestIsPending, bestIndex, line, searchStart, searchEnd);
        return finishStep(best, bestIndex, line, searchEnd);
    }

    // The search of one step rule by rule, with the candidates earlier steps left and the search cache.
    void searchRuleByRule(std::optional<PatternMatch>& best, bool& bestIsPending, std::size_t& bestIndex,
        const ParseLineText& line, Index searchStart, Index searchEnd)
    {
        if (m_pendingCount > 0 && m_pending.back().start() >= m_position) {
            const PatternMatch& top = m_pending.back();
            const auto minimum = m_minimumLocations.find(*top.pattern);
            if (!minimum || top.start() >= *minimum) {
                best = top;
                bestIsPending = true;
            }
        }
        const auto startLength = [&](const PatternMatch& match) {
            if (match.start() == searchStart)
                return Index(0);
            return match.start() - searchStart + (match.start() < searchEnd ? 1 : 0);
        };

        const SearchOrder order(*m_current, m_searchesByPriority);
        const auto& searchOrder = order.patterns();
        Index length = searchEnd - searchStart;
        bool priorityMode = false;
        std::size_t limit = 0;
        std::vector<bool> excluded;
        const GrammarPatternArray::Patterns* iterated = &searchOrder;
        if (best) {
            length = startLength(*best);
            bestIndex
                = std::size_t(std::find(searchOrder.begin(), searchOrder.end(), best->pattern) - searchOrder.begin());
            if (bestIndex >= searchOrder.size()) {
                best.reset(); // its rule is no longer in force here
                length = searchEnd - searchStart;
            } else if (best->start() == searchStart) {
                priorityMode = true;
                iterated = &order.patternsWithPriorityBelow(bestIndex, &limit, nullptr);
            }
        }

        for (std::size_t i = 0; i < iterated->size(); ++i) {
            if (priorityMode) {
                if (i >= limit)
                    break;
                if (i < excluded.size() && excluded[i])
                    continue;
            } else if (best && i == bestIndex) {
                continue;
            }
            const auto& rule = (*iterated)[i];
            std::optional<PatternMatch> match
                = searchGrammarPattern(rule, line, searchStart, length, m_anchor, &m_searchCache);
            if (!match)
                continue;
            if (const auto minimum = m_minimumLocations.find(*rule); minimum && match->start() < *minimum) {
                if (*minimum >= searchStart + length)
                    continue;
                match = searchGrammarPattern(
                    rule, line, *minimum, searchStart + length - *minimum, m_anchor, &m_searchCache);
                if (!match)
                    continue;
            }
            if (best) {
                if (match->start() > best->start())
                    continue;
                if (match->start() == best->start() && !priorityMode
                    && order.comparePriorities(bestIndex, i) < 0)
                    continue;
                if (!bestIsPending) {
                    m_pending.push_back(std::move(*best));
                    ++m_pendingCount;
                }
            }
            best = std::move(match);
            bestIsPending = false;
            length = startLength(*best);
            if (priorityMode) {
                const auto it = std::find(searchOrder.begin(), searchOrder.end(), best->pattern);
                bestIndex = std::size_t(it - searchOrder.begin());
                break;
            }
            bestIndex = i;
            if (best->start() == searchStart) {
                iterated = &order.patternsWithPriorityBelow(i, &limit, &excluded);
                if (limit == 0)
                    break;
                priorityMode = true;
                i = std::size_t(-1); // restart over the priority order
            }
        }
    }

    // Scores the winner, releases the list and takes the match (or moves to the next line).
    bool finishStep(
        std::optional<PatternMatch>& best, std::size_t bestIndex, const ParseLineText& line, Index searchEnd)
    {
        const SearchOrder order(*m_current, m_searchesByPriority);
        const auto& searchOrder = order.patterns();
        if (best) {
            if (bestIndex < searchOrder.size())
                order.registerHit(bestIndex, std::uint64_t(searchEnd - best->start() + 1));
            // An empty match that opens a region stays: its rules were written for what the line's end
            // shows them (a fenced block's language region opens after the fence's line).
            const bool opensRegionHere = best->range.length == 0 && best->pattern->patterns()
                && best->pattern->endParentPattern() == 0;
            const bool atLineEnd = best->start() == m_lineEnd && m_lineEnd != m_rangeEnd;
            if (atLineEnd && !best->pattern->isEndMatch() && !opensRegionHere)
                best.reset();
            m_opensAtLineEnd = atLineEnd && opensRegionHere;
        }
        order.unlock();

        if (!best) {
            if (m_recording)
                rememberLine();
            if (searchEnd >= m_rangeEnd)
                return false;
            moveToNextLine();
            return true;
        }
        if (!best->pattern->assertions().empty() && !assertionsHold(*best, line))
            return true;
        apply(*best, line);
        return true;
    }

    void moveToNextLine()
    {
        Index nextEnd = 0;
        ParseLineBounds(m_string, nullptr, &nextEnd, Range(m_lineEnd, 0), true, false);
        m_lineStart = m_lineEnd;
        m_lineEnd = std::min(std::max(nextEnd, m_lineStart), m_rangeEnd);
        m_minimumLocations.removeAtOrBefore(m_lineStart);
        m_whileCheckPending = !m_scopeStack.isEmpty() && isTrueLineStart(m_lineStart);
    }

    // ---- Remembered lines ----

    Index fromLineStart(std::optional<Index> location) const
    {
        return location && *location >= m_lineStart ? *location - m_lineStart : -1;
    }

    enum class LineReplay { None, NextLine, RangeEnd };

    // At the start of a line: takes what the line's parse did from the cache when the line began in the
    // same state before (the parse goes on at the next line, or ends with the range), or starts noting
    // what it does. A line whose parse could depend on more than its text and the state is neither served
    // nor remembered: a line the range begins inside, a line with candidates or bars left from the line
    // before, a line whose rules ask another key. The range's last line is a state of its own: a match
    // at its end is taken there, where a line inside the range leaves it to the next line.
    LineReplay replayOrRecordLine()
    {
        m_recording.reset();
        if (m_position > m_lineStart || !m_minimumLocations.isEmpty()
            || m_captureStack.size() != std::size_t(m_scopeStack.size()))
            return LineReplay::None;
        // Candidates that begin before the parse's position are never taken again, only dropped with
        // their region: with none other left the line's parse is its own.
        if (std::any_of(m_pending.begin(), m_pending.end(), [&](const PatternMatch& m) { return m.start() >= m_position; }))
            return LineReplay::None;
        m_pending.clear();
        m_pendingCount = 0;
        std::fill(m_pendingCounts.begin(), m_pendingCounts.end(), 0);

        LineParseState state;
        state.text = m_string.toQString(Range(m_lineStart, m_lineEnd - m_lineStart));
        state.rootList = m_rootList;
        state.current = m_current;
        state.includeVariables = m_includeVariables;
        state.anchor = fromLineStart(m_anchor);
        state.testsWhile = m_whileCheckPending;
        state.endsRange = m_lineEnd >= m_rangeEnd;
        state.levels.reserve(std::size_t(m_scopeStack.size()));
        for (qsizetype i = 0; i < m_scopeStack.size(); ++i) {
            const Scope& region = *m_scopeStack[i];
            state.levels.push_back({ m_pathStack[std::size_t(i)], region.pattern(), region.subpatterns(),
                m_captureStack[std::size_t(i)], fromLineStart(anchorOf(region)) });
        }
        if (const LineParseEffect* effect = m_lineCache->find(state)) {
            replayLine(*effect);
            if (state.endsRange)
                return LineReplay::RangeEnd;
            moveToNextLine();
            return LineReplay::NextLine;
        }
        m_recording.emplace(Recording { m_lineStart, m_output.count(), m_scopeStack, s_outsideQuestions, std::move(state) });
        return LineReplay::None;
    }

    void replayLine(const LineParseEffect& effect)
    {
        for (qsizetype level = m_scopeStack.size(); level-- > effect.keptLevels;) {
            const ScopePtr closed = m_scopeStack.takeLast();
            m_nameStack.removeLast();
            m_pathStack.pop_back();
            m_captureStack.pop_back();
            const LineParseEffect::Closed& how = effect.closed[std::size_t(level - effect.keptLevels)];
            const Index start = closed->range().location;
            closed->setRange(Range(start, std::max<Index>(0, m_lineStart + how.end - start)));
            closed->setEndMatchIsStartOfLine(how.endMatchIsStartOfLine);
            closed->setUnclosed(false);
            if (!m_pendingCounts.empty())
                m_pendingCounts.pop_back();
        }
        std::vector<ScopePtr>& made = m_stacks->replayed;
        made.clear();
        for (const LineParseEffect::Made& model : effect.made) {
            const Index location = m_lineStart + model.location;
            const Range range = model.length < 0 ? Range(location, m_rangeEnd - location) : Range(location, model.length);
            ScopePtr scope = m_output.addScopeWithPath(model.path, range);
            scope->shareRuleStateOf(*model.model);
            scope->setUnclosed(model.model->isUnclosed());
            scope->setEndMatchIsStartOfLine(model.model->endMatchIsStartOfLine());
            made.push_back(std::move(scope));
        }
        for (const LineParseEffect::Opened& region : effect.opened) {
            const ScopePtr& scope = made[region.made];
            ScopePtr& first = m_ruleStates[{ scope->pattern().get(), scope->subpatterns().get(), scope->captures().get(),
                scope->gAnchorLocation() }];
            if (!first)
                first = scope;
            m_scopeStack.append(scope);
            m_nameStack.append(region.path->name());
            m_pathStack.push_back(region.path);
            m_captureStack.push_back(region.matchCaptures);
            m_pendingCounts.push_back(0);
        }
        made.clear();
        m_current = effect.current;
        m_anchor = effect.anchor < 0 ? std::nullopt : std::optional<Index>(m_lineStart + effect.anchor);
        if (effect.position >= 0)
            m_position = m_lineStart + effect.position;
        m_whileCheckPending = false;
    }

    // At the end of a line whose parse is being noted: remembers what it did, unless something of the
    // next line's parse was left behind by it (candidates, bars) or its rules asked another key.
    void rememberLine()
    {
        Recording recording = std::move(*m_recording);
        m_recording.reset();
        if (recording.lineStart != m_lineStart || recording.state.endsRange != (m_lineEnd >= m_rangeEnd)
            || recording.outsideQuestions != s_outsideQuestions || m_minimumLocations.anyAfter(m_lineEnd)
            || m_captureStack.size() != std::size_t(m_scopeStack.size())
            || std::any_of(m_pending.begin(), m_pending.end(), [&](const PatternMatch& m) { return m.start() >= m_position; }))
            return;
        LineParseEffect effect;
        const QList<ScopePtr>& before = recording.stack;
        qsizetype kept = 0;
        while (kept < before.size() && kept < m_scopeStack.size() && before[kept] == m_scopeStack[kept])
            ++kept;
        effect.keptLevels = kept;
        for (qsizetype i = kept; i < before.size(); ++i) {
            const Scope& closed = *before[i];
            effect.closed.push_back({ closed.range().end() - m_lineStart, closed.endMatchIsStartOfLine() });
        }
        for (Index i = recording.outputCount; i < m_output.count(); ++i) {
            const ScopePtr scope = m_output.scopeAt(i);
            const Range range = scope->range();
            if (range.location < m_lineStart)
                return;
            const bool open = m_scopeStack.indexOf(scope, kept) >= 0;
            effect.made.push_back({ scope->copy(), detail::InternedScopePath::pathWithName(scope->name(), scope->ancestors()),
                range.location - m_lineStart, open ? Index(-1) : range.length });
        }
        for (qsizetype i = kept; i < m_scopeStack.size(); ++i) {
            const Index first = recording.outputCount;
            Index index = first;
            while (index < m_output.count() && m_output.scopeAt(index) != m_scopeStack[i])
                ++index;
            if (index == m_output.count())
                return;
            effect.opened.push_back({ std::size_t(index - first), m_pathStack[std::size_t(i)], m_captureStack[std::size_t(i)] });
        }
        effect.current = m_current;
        effect.anchor = fromLineStart(m_anchor);
        effect.position = fromLineStart(m_position);
        m_lineCache->insert(std::move(recording.state), std::move(effect));
    }

    // ---- Assertions ----

    void barRule(const GrammarPattern& rule, Index location)
    {
        m_minimumLocations.set(rule, location);
        const QString& identifier = *rule.identifier();
        const std::size_t levelStart = m_pending.size() - std::size_t(m_pendingCount);
        for (std::size_t i = m_pending.size(); i-- > levelStart;) {
            if (m_pending[i].pattern->identifier() == identifier) {
                m_pending.erase(m_pending.begin() + std::ptrdiff_t(i));
                --m_pendingCount;
            }
        }
    }

    std::size_t countAtOwnNames(const ScopeSelector& selector)
    {
        if (m_nameStack.isEmpty())
            return 0;
        ScopeNameList ancestors = m_nameStack;
        const ScopeName* last = ancestors.takeLast();
        Scopes& test = testScopes();
        test.addScope(Scope::scopeWithName(last, Range(0, 1), ancestors));
        const auto result = test.applyScopeSelector(selector, Range(0, 1));
        test.removeScopesFromIndex(0);
        return result ? std::size_t(result->objectsAtIndex(0).size()) : 0;
    }

    bool assertionsHold(PatternMatch& match, const ParseLineText& line)
    {
        const GrammarPattern& rule = *match.pattern;
        if (!m_handler) {
            barRule(rule, m_rangeEnd + 1);
            return false;
        }
        Index retry = 0;
        for (const auto& assertion : rule.assertions()) {
            Range reference = match.range;
            if (!assertion.group.isNull()) {
                match.complete(line, m_captureStack);
                const auto capture = match.captures.value(assertion.group);
                reference = capture ? capture->range : Range(0, 0);
            }
            if (reference.location == 0 && reference.length == 0)
                continue;
            const Index position
                = reference.location + assertion.offset + (assertion.offsetFromEnd ? reference.length : 0);
            if (position < 0 || position < m_lineStart || position >= m_lineEnd) {
                if (assertion.negated)
                    continue;
                retry = match.start() + 1;
                break;
            }
            QString text = assertion.selector;
            if (!assertion.nameVariables.empty()) {
                match.complete(line, m_captureStack);
                m_captureStack.push_back(match.stringCaptures ? match.stringCaptures : noCapturedTexts());
                text = GrammarPattern::resolvedNameVariablesInString(text, assertion.nameVariables, m_captureStack);
                m_captureStack.pop_back();
            }
            if (!assertion.key.isNull()) {
                const auto selector = ScopeSelector::compile(text, assertion.key);
                Range answered(position, 1);
                ++s_outsideQuestions;
                if (const auto result = m_handler(*selector, position, 1, &answered)) {
                    const bool present = !result->objectsAtIndex(position).isEmpty();
                    if (present != assertion.negated)
                        continue;
                    std::optional<Index> runStart;
                    result->enumerateObjectsInRange(
                        answered, [&](const auto& objects, const auto&, Range run, Range, bool& stop) {
                            if (objects.isEmpty() == assertion.negated) {
                                runStart = run.location;
                                stop = true;
                            }
                        });
                    if (runStart) {
                        retry = std::min(*runStart - assertion.offset, answered.end());
                        if (assertion.offsetFromEnd)
                            ParseLineBounds(m_string, &retry, nullptr,
                                Range(std::clamp(retry, Index(0), m_string.length()), 0), false, false);
                        retry = std::max(retry, match.start() + 1);
                    } else {
                        retry = answered.end();
                    }
                    break;
                }
            }
            const auto selector = ScopeSelector::compile(text, QString());
            if ((countAtOwnNames(*selector) > 0) != assertion.negated)
                continue;
            retry = match.start() + 1;
        }
        if (retry == 0)
            return true;
        barRule(rule, retry);
        return false;
    }

    // ---- Applying a match ----

    void apply(PatternMatch& match, const ParseLineText& line)
    {
        const std::shared_ptr<GrammarPattern>& rule = match.pattern;
        const bool isEnd = rule->isEndMatch();
        if (!isEnd && match.range.length == 0)
            m_minimumLocations.set(*rule, match.start() + 1);
        match.complete(line, m_captureStack);
        const ScopeName* name = match.name ? match.name : ScopeName::unnamedMatchName();

        ScopePtr scope;
        const detail::InternedScopePath* path = ancestry();
        if (!isEnd) {
            path = detail::InternedScopePath::childWithName(path, name);
            scope = m_output.addScopeWithPath(path, Range(match.start(), m_rangeEnd - match.start()));
        }
        if (!match.captures.isEmpty())
            makeCaptureScopes(match, path);
        m_position = match.end();
        std::uint64_t toClose = rule->endParentPattern() + (isEnd ? 1 : 0);

        if (toClose == 0) {
            std::shared_ptr<GrammarPatternArray> resolved;
            bool resolvedWithTexts = false;
            // Past the deepest nesting real text has, a begin rule is a plain match: a grammar whose rules
            // are injected into their own regions could otherwise nest a level at every bracket of a file.
            if (rule->patterns() && m_scopeStack.size() < MaxOpenRegions) {
                m_captureStack.push_back(match.stringCaptures ? match.stringCaptures : noCapturedTexts());
                resolved = rule->resolvedPatternsWithCaptures(m_captureStack);
                resolvedWithTexts = resolved && resolved != rule->patterns();
                if (!resolved)
                    m_captureStack.pop_back();
            }
            if (resolved) {
                resolved = resolved->resolvingIncludeVariables(m_includeVariables);
                if (!resolved)
                    resolved = std::make_shared<GrammarPatternArray>();
                m_nameStack.append(name);
                m_pathStack.push_back(path);
                std::shared_ptr<GrammarPatternArray> inForce;
                if (rule->aggregativeSubpatterns()) {
                    inForce = m_current->copy();
                    inForce->replacePatternsInPatternsByPriorityRangeWithPatternArray(Range(0, 0), *resolved);
                } else {
                    inForce = m_controller.patternsWithInjections(
                        resolved, m_nameStack, &m_includeVariables, existingTestScopes());
                }
                // Only a scope that stays open keeps the rule state a later parse resumes with: nothing
                // resumes inside a plain match, and large files have hundreds of thousands of them.
                setRuleState(scope, rule, inForce, m_captureTexts.keptForRegion(match.stringCaptures, resolvedWithTexts),
                    m_opensAtLineEnd ? detail::AnchorAtStartOpenedAtLineEnd
                                     : std::uint16_t(std::min<Index>(match.range.length, detail::MaxAnchorOffset)));
                m_scopeStack.append(scope);
                m_pendingCounts.push_back(m_pendingCount);
                m_anchor = match.end();
                m_current = inForce;
                m_pendingCount = 0;
                if (rule->end() && rule->end()->isWhileEnd())
                    tryWhileFromNextLine(*rule, m_lineEnd);
                return;
            }
            scope->setRange(match.range);
            if (rule->continuesWhile())
                m_anchor = match.end();
            return;
        }

        if (scope)
            scope->setRange(match.range);
        for (; toClose > 0; --toClose) {
            if (isEnd && rule->emptyMatchesOnlyOnce() && match.range.length == 0)
                m_minimumLocations.set(*rule, match.start() + 1);
            bool last = false;
            std::shared_ptr<GrammarPatternArray> after;
            if (m_scopeStack.size() < 2) {
                after = m_rootList;
                last = true;
            } else {
                after = m_scopeStack[m_scopeStack.size() - 2]->subpatterns();
                if (!after) {
                    after = m_rootList;
                    last = true;
                }
            }
            if (m_scopeStack.isEmpty())
                break;
            const ScopePtr closed = m_scopeStack.takeLast();
            m_nameStack.removeLast();
            m_pathStack.pop_back();
            if (!m_captureStack.empty())
                m_captureStack.pop_back();
            m_anchor = m_scopeStack.isEmpty() ? std::optional<Index>(0) : anchorOf(*m_scopeStack.back());
            const Index start = closed->range().location;
            closed->setRange(Range(start, match.end() - start));
            closed->setEndMatchIsStartOfLine(match.isStartOfLine);
            closed->setUnclosed(false);
            const std::size_t drop = std::min<std::size_t>(std::size_t(m_pendingCount), m_pending.size());
            m_pending.resize(m_pending.size() - drop);
            m_pendingCount = 0;
            if (!m_pendingCounts.empty()) {
                m_pendingCount = m_pendingCounts.back();
                m_pendingCounts.pop_back();
            }
            m_current = after;
            if (last)
                break;
        }
    }

    // The end and continuation rules of a region written with "while" (also those of its content
    // region) take part from the line after the begin match on.
    void tryWhileFromNextLine(const GrammarPattern& rule, Index from)
    {
        for (const GrammarPattern* level : { &rule, static_cast<const GrammarPattern*>(rule.contentName().get()) }) {
            if (!level)
                continue;
            if (level->end())
                m_minimumLocations.set(*level->end(), from);
            if (level->patterns())
                for (const auto& sub : level->patterns()->patternsByPriority())
                    if (sub->continuesWhile())
                        m_minimumLocations.set(*sub, from);
        }
    }

    // ---- Regions written with "while" ----

    bool isTrueLineStart(Index location) const
    {
        return location == 0 || (location <= m_string.length() && m_string.characterAt(location - 1) == u'\n');
    }

    // The rule in the region's list that continues it on a new line (its "while"), if it is such a region.
    static std::shared_ptr<GrammarPattern> continuationOf(const Scope& region)
    {
        if (const auto list = region.subpatterns())
            for (const auto& rule : list->patternsByPriority())
                if (rule->continuesWhile())
                    return rule;
        return nullptr;
    }

    // Whether the region's list ends it where its content region's "while" fails (a rule with a content name).
    static bool endsWithItsContent(const Scope& region)
    {
        if (const auto list = region.subpatterns())
            for (const auto& rule : list->patternsByPriority())
                if (rule->isEndMatch() && rule->isWhileEnd())
                    return !continuationOf(region);
        return false;
    }

    // At the start of a line, each open region written with "while", outermost first, tests its "while"
    // where the one around it left off (there "\G" matches): a region whose test fails ends there with
    // every region inside it, and the rest of the line is parsed after the last test. So the items of a
    // nested list are tested against their own indentation, after their enclosing list took its own.
    void continueWhileRegions()
    {
        Index at = m_lineStart;
        bool any = false;
        for (qsizetype i = 0; i < m_scopeStack.size(); ++i) {
            const std::shared_ptr<GrammarPattern> continuation = continuationOf(*m_scopeStack[i]);
            if (!continuation)
                continue;
            any = true;
            const ParseLineText rest(m_string, Range(at, m_lineEnd - at));
            std::optional<PatternMatch> match = searchGrammarPattern(continuation, rest, at, 0, at, nullptr);
            if (match && match->start() == at) {
                at = match->end();
                continue;
            }
            qsizetype from = i;
            while (from > 0 && endsWithItsContent(*m_scopeStack[from - 1]))
                --from;
            closeRegionsFrom(from, at);
            break;
        }
        if (!any)
            return;
        // The while rules' own end and continuation rules have had their say on this line.
        for (const ScopePtr& region : std::as_const(m_scopeStack))
            if (const auto list = region->subpatterns())
                for (const auto& rule : list->patternsByPriority())
                    if (rule->continuesWhile() || (rule->isEndMatch() && rule->isWhileEnd()))
                        m_minimumLocations.set(*rule, m_lineEnd);
        m_position = std::max(m_position, at);
        if (!m_scopeStack.isEmpty())
            m_anchor = at;
    }

    // Ends the open regions from the stack's index `from` inwards; the parse goes on at `location`.
    void closeRegionsFrom(qsizetype from, Index location)
    {
        while (m_scopeStack.size() > from) {
            const ScopePtr closed = m_scopeStack.takeLast();
            m_nameStack.removeLast();
            m_pathStack.pop_back();
            if (!m_captureStack.empty())
                m_captureStack.pop_back();
            // The region ends with the line before: what the enclosing regions' tests took is theirs.
            const Index start = closed->range().location;
            closed->setRange(Range(start, std::max<Index>(0, m_lineStart - start)));
            closed->setEndMatchIsStartOfLine(true);
            closed->setUnclosed(false);
            const std::size_t drop = std::min<std::size_t>(std::size_t(m_pendingCount), m_pending.size());
            m_pending.resize(m_pending.size() - drop);
            m_pendingCount = 0;
            if (!m_pendingCounts.empty()) {
                m_pendingCount = m_pendingCounts.back();
                m_pendingCounts.pop_back();
            }
        }
        m_current = m_scopeStack.isEmpty() || !m_scopeStack.back()->subpatterns() ? m_rootList
                                                                                  : m_scopeStack.back()->subpatterns();
        m_anchor = location;
    }

    // ---- Capture scopes ----

    // The number a capture key stands for: its digits, as QString::toInt reads them.
    static int captureKeyNumber(const QString& key)
    {
        if (key.size() > 9)
            return key.toInt();
        int number = 0;
        for (const QChar c : key) {
            if (c < u'0' || c > u'9')
                return key.toInt();
            number = number * 10 + (c.unicode() - u'0');
        }
        return number;
    }

    void makeCaptureScopes(const PatternMatch& match, const detail::InternedScopePath* parent)
    {
        // Each entry with its capture's group number (from the capture's first numbered key; -1 for a name
        // only). A match has a few captures: the scratch vectors are the parser's (a captured text is parsed
        // by a parser of its own, so they are never in use twice), the searches linear.
        auto& order = m_captureOrder;
        order.clear();
        for (const MatchCaptures::Entry& keyed : match.captures.entries()) {
            const Capture* capture = &match.captures.at(keyed.capture);
            const bool isNumber = !keyed.key.isEmpty() && keyed.key.front().isDigit();
            const auto known
                = std::find_if(order.begin(), order.end(), [&](const auto& entry) { return entry.first == capture; });
            if (known == order.end()) {
                order.emplace_back(capture, isNumber ? captureKeyNumber(keyed.key) : -1);
                continue;
            }
            if (known->second < 0 && isNumber) {
                const int number = captureKeyNumber(keyed.key);
                for (auto entry = known; entry != order.end(); ++entry)
                    if (entry->first == known->first)
                        entry->second = number;
            }
            const auto entry = *known; // appending may move what `known` points at
            order.push_back(entry);
        }
        // Stable: by place, the longer first, numbered before named, then by number.
        const auto before = [](const std::pair<const Capture*, int>& x, const std::pair<const Capture*, int>& y) {
            const Capture* a = x.first;
            const Capture* b = y.first;
            if (a->range.location != b->range.location)
                return a->range.location < b->range.location;
            if (a->range.length != b->range.length)
                return a->range.length > b->range.length;
            if ((x.second < 0) != (y.second < 0))
                return x.second >= 0;
            return x.second < y.second;
        };
        for (std::size_t i = 1; i < order.size(); ++i) {
            const auto entry = order[i];
            std::size_t j = i;
            for (; j > 0 && before(entry, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = entry;
        }
        auto& sorted = m_sortedCaptures;
        sorted.clear();
        for (const auto& entry : order)
            if (sorted.empty() || sorted.back() != entry.first)
                sorted.push_back(entry.first);

        // The ancestry of the next capture scope: the parent, then the names of enclosing captures.
        auto& ancestors = m_captureAncestors;
        ancestors.assign(1, parent);
        const auto enter = [&](const ScopeName* enclosing) {
            ancestors.push_back(detail::InternedScopePath::childWithName(ancestors.back(), enclosing));
        };
        ScopePtr lastCaptureScope;
        // The scope each named capture lies in: its own, or the one it was joined to.
        auto& scopeOfCapture = m_stacks->joinableScopes;
        scopeOfCapture.assign(sorted.size(), nullptr);
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const Capture& capture = *sorted[k];
            const Range c = capture.range;
            const ScopeName* name = capture.scopeName;
            std::shared_ptr<GrammarPatternArray> patterns;
            if (capture.pattern && capture.pattern->patterns())
                patterns = capture.pattern->patterns()->resolvingIncludeVariables(m_includeVariables);
            Index pushed = 0;
            bool joined = false;
            if (k > 0 && (name || patterns)) {
                for (std::size_t j = 0; j < k && !joined; ++j) {
                    const Capture& earlier = *sorted[j];
                    const Range e = earlier.range;
                    if (lastCaptureScope && !patterns && !(earlier.pattern && earlier.pattern->patterns())
                        && unionRange(e, c).length <= e.length + c.length && earlier.scopeName == name
                        && scopeOfCapture[j]) {
                        // The joined scope grows by the capture: a third touching capture of the name keeps
                        // the first two's text too.
                        Scope* joinedTo = scopeOfCapture[j];
                        joinedTo->setRange(unionRange(joinedTo->range(), c));
                        scopeOfCapture[k] = joinedTo;
                        ancestors.resize(ancestors.size() - std::size_t(pushed));
                        pushed = 0;
                        joined = true;
                        break;
                    }
                    const bool encloses = c.length == 0 ? (e.location < c.location && e.end() > c.location)
                                                        : (e.location <= c.location && e.end() >= c.end());
                    if (encloses && earlier.scopeName) {
                        enter(earlier.scopeName);
                        ++pushed;
                    }
                }
            }
            if (joined)
                continue;
            if (name) {
                lastCaptureScope
                    = m_output.addScopeWithPath(detail::InternedScopePath::childWithName(ancestors.back(), name), c);
                scopeOfCapture[k] = lastCaptureScope.get();
            } else {
                lastCaptureScope.reset();
            }
            // A text an enclosing capture's rules have parsed already is not parsed again by the rules of a
            // capture inside it: the two parses' scopes would lie at one depth, and which of them shows
            // would depend on the order the names were first made in.
            const bool parsedAlready = patterns && std::any_of(sorted.begin(), sorted.begin() + std::ptrdiff_t(k), [&](const Capture* earlier) {
                return earlier->pattern && earlier->pattern->patterns() && earlier->range.location <= c.location
                    && earlier->range.end() >= c.end() && earlier->range != c;
            });
            if (patterns && !parsedAlready) {
                if (name) {
                    enter(name);
                    ++pushed;
                }
                parseCapture(c, patterns, ancestors.back());
            }
            ancestors.resize(ancestors.size() - std::size_t(pushed));
        }
    }

    // Parses a captured text with the capture's rules. Its scopes go straight to the output, named under
    // the capture's ancestry, and none stays open past the capture.
    void parseCapture(Range range, const std::shared_ptr<GrammarPatternArray>& patterns,
        const detail::InternedScopePath* ancestry)
    {
        const auto list
            = m_controller.patternsWithInjections(patterns, m_nameStack, &m_includeVariables, existingTestScopes());
        const Index first = m_output.count();
        QList<ScopePtr>& stack = m_stacks->captureScopes;
        stack.clear();
        Parser(m_controller, m_string, m_output, list, stack, range, Range(m_lineStart, range.end() - m_lineStart),
            m_includeVariables, m_handler, ancestry)
            .run();
        for (Index i = first; i < m_output.count(); ++i) {
            const ScopePtr scope = m_output.scopeAt(i);
            scope->setUnclosed(false);
            scope->setEndMatchIsStartOfLine(false);
        }
        stack.clear();
    }

    // Regions of one rule, rule list, captured texts and \G anchor share one record of them: a large file
    // has hundreds of thousands of regions, with a few hundred distinct states.
    void setRuleState(const ScopePtr& scope, const std::shared_ptr<GrammarPattern>& rule,
        const std::shared_ptr<GrammarPatternArray>& inForce, const std::shared_ptr<const StringCaptures>& captures,
        std::uint16_t gAnchorLocation)
    {
        ScopePtr& first = m_ruleStates[{rule.get(), inForce.get(), captures.get(), gAnchorLocation}];
        if (first && first->pattern() == rule && first->subpatterns() == inForce && first->captures() == captures
            && first->gAnchorLocation() == gAnchorLocation && first->rootScopeRank() == 0) {
            scope->shareRuleStateOf(*first);
            return;
        }
        scope->setPattern(rule);
        scope->setCaptures(captures);
        scope->setSubpatterns(inForce);
        scope->setGAnchorLocation(gAnchorLocation);
        first = scope;
    }

    void finish()
    {
        for (const ScopePtr& scope : std::as_const(m_scopeStack)) {
            scope->setUnclosed(true);
            scope->setEndMatchIsStartOfLine(false);
            const Index start = scope->range().location;
            scope->setRange(Range(start, std::max<Index>(0, m_rangeEnd - start)));
        }
    }

    GrammarController& m_controller;
    const UTF8String& m_string;
    Scopes& m_output;
    std::shared_ptr<GrammarPatternArray> m_rootList;
    QList<ScopePtr>& m_scopeStack;
    Index m_rangeEnd;
    Index m_position;
    Index m_lineStart;
    Index m_lineEnd;
    const IncludeVariables& m_includeVariables;
    const GrammarAssertionHandler& m_handler;
    const detail::InternedScopePath* m_basePath;

    std::unique_ptr<ParserStacks> m_stacks = ParserStacks::take();
    ScopeNameList& m_nameStack = m_stacks->names;
    // The interned ancestry after each open region: its name under the one before (m_basePath first).
    std::vector<const detail::InternedScopePath*>& m_pathStack = m_stacks->paths;
    std::vector<std::pair<const Capture*, int>>& m_captureOrder = m_stacks->captureOrder;
    std::vector<const Capture*>& m_sortedCaptures = m_stacks->sortedCaptures;
    std::vector<const detail::InternedScopePath*>& m_captureAncestors = m_stacks->captureAncestors;
    CaptureStack& m_captureStack = m_stacks->captures;
    std::shared_ptr<GrammarPatternArray> m_current;
    const bool m_searchesByPriority;
    std::optional<Index> m_anchor;
    // The regions written with "while" are to be tested before the next step (at a line's start).
    bool m_whileCheckPending = false;
    // The match being applied is an empty one at the end of its line that opens a region there.
    bool m_opensAtLineEnd = false;
    std::vector<PatternMatch>& m_pending = m_stacks->pending;
    Index m_pendingCount = 0;
    std::vector<Index>& m_pendingCounts = m_stacks->pendingCounts;
    MinimumLocations& m_minimumLocations = m_stacks->minimumLocations;
    SearchCache m_searchCache;
    std::optional<Scopes> m_testScopes; // made on first need
    std::optional<ParseLineText> m_line;
    CaptureTextsPool m_captureTexts;
    // The first region of each state; holding it keeps the key's objects alive. One map serves a parse
    // and the parses of captured texts it starts, which make regions of their own.
    RuleStates m_ownRuleStates;
    RuleStates& m_ruleStates;
    static inline thread_local RuleStates* s_ruleStatesInUse = nullptr;

    // The main thread's remembered lines, for a parse of its own (not of a captured text); null when none.
    LineParseCache* m_lineCache = nullptr;
    Index m_lineLookedUp = -1;
    struct Recording {
        Index lineStart;
        Index outputCount;
        QList<ScopePtr> stack;
        std::uint64_t outsideQuestions;
        LineParseState state;
    };
    std::optional<Recording> m_recording;
    // Questions asked of other keys on this thread, by any parse: a line that asked one is not remembered.
    static inline thread_local std::uint64_t s_outsideQuestions = 0;
};

} // namespace

void GrammarController::parsePrimitive(const UTF8String& string, Scopes& scopes,
    const std::shared_ptr<GrammarPatternArray>& rootPatternArray, QList<ScopePtr>& scopeStack,
    Range range, Range lineRange, const IncludeVariables& includeVariables,
    const GrammarAssertionHandler& assertionHandler)
{
    Parser(*this, string, scopes, rootPatternArray, scopeStack, range, lineRange, includeVariables, assertionHandler)
        .run();
}

std::unique_ptr<Scopes> GrammarController::parseString(const UTF8String& string, const GrammarPtr& grammar)
{
    return parseString(string, grammar, Range(0, string.length()), {}, nullptr, {}, GrammarAssertionHandler());
}

std::unique_ptr<Scopes> GrammarController::parseString(const UTF8String& string, const GrammarPtr& grammar, Range range,
    const QList<ScopePtr>& precedingScopes, QList<ScopePtr>* succeedingScopes,
    IncludeVariables includeVariables, const GrammarAssertionHandler& assertionHandler)
{
    auto scopes = std::make_unique<Scopes>();
    if (!includeVariables.contains(QStringLiteral("base")) && grammar)
        includeVariables.insert(QStringLiteral("base"), grammar->scopeName());
    scopes->beginEditing();
    if (!grammar || !grammar->rootPatternArray) {
        scopes->endEditing();
        return scopes;
    }
    Index lineStart = 0;
    Index lineEnd = 0;
    ParseLineBounds(string, &lineStart, &lineEnd, Range(range.location, 0), false, false);
    QList<ScopePtr> ownStack;
    QList<ScopePtr>& stack = succeedingScopes ? *succeedingScopes : ownStack;
    std::vector<std::pair<ScopePtr, ScopePtr>> copies;
    for (const ScopePtr& preceding : precedingScopes) {
        if (!preceding->pattern() || (preceding->isUnclosed() && preceding->range().length == 0))
            continue;
        ScopePtr copy = preceding->copy();
        scopes->addScope(copy);
        scopes->setScopeHasScopeToPatch(copy, preceding);
        stack.append(copy);
        copies.emplace_back(copy, preceding);
    }
    parsePrimitive(string, *scopes, grammar->rootPatternArray, stack, range, Range(lineStart, lineEnd - lineStart),
        includeVariables, assertionHandler);
    if (!stack.isEmpty() && stack.front()->rootScopeRank() == 0)
        stack.front()->setRootScopeRank(0xFFFF);
    for (ScopePtr& entry : stack)
        for (const auto& [copy, original] : copies)
            if (entry == copy)
                entry = original;
    scopes->endEditing();
    return scopes;
}

// ---- Injections ----

std::shared_ptr<GrammarPatternArray> GrammarController::patternsWithInjections(
    const std::shared_ptr<GrammarPatternArray>& list, const ScopeNameList& nameStack,
    const IncludeVariables* includeVariables, Scopes* testScopes)
{
    if (nameStack.isEmpty())
        return list;
    const auto shared = read(m_injections);
    if (!shared || shared->empty())
        return list;
    const std::vector<GrammarInjection>& allInjections = *shared;
    std::size_t key = 3739;
    for (const ScopeName* name : nameStack)
        key += std::size_t(quintptr(name) % key) + 1;
    key ^= std::size_t(quintptr(list.get()));
    {
        std::lock_guard guard(m_injectionSelectorCacheLock);
        if (const auto it = m_injectionSelectorCache.constFind(key);
            it != m_injectionSelectorCache.constEnd() && it->names == nameStack && it->list == list.get()
            && !it->owner.owner_before(list) && !list.owner_before(it->owner))
            return it->result ? it->result : list;
    }

    Scopes scratch;
    Scopes& test = testScopes ? *testScopes : scratch;
    if (!testScopes)
        scratch.beginEditing();
    ScopeNameList ancestors = nameStack;
    const ScopeName* last = ancestors.takeLast();
    struct Candidate {
        std::uint64_t rank;
        std::size_t order;
        std::shared_ptr<GrammarPatternArray> patterns;
    };
    std::vector<Candidate> candidates;
    const Index mark = test.count();
    test.addScope(Scope::scopeWithName(last, Range(0, 1), ancestors));
    const QString root = nameStack.front()->text();
    for (std::size_t i = 0; i < allInjections.size(); ++i) {
        const auto& injection = allInjections[i];
        if (!injection.patterns || !injection.patterns->isReady() || !injection.injectionSelector)
            continue;
        if (!injection.roots.isEmpty() && !injection.roots.contains(root))
            continue;
        const auto result = test.applyScopeSelector(*injection.injectionSelector, Range(0, 1));
        if (!result)
            continue;
        const auto ranks = result->ranksAtIndex(0);
        if (!ranks.isEmpty() && ranks.first() != 0)
            candidates.push_back({ ranks.first(), i, injection.patterns });
    }
    test.removeScopesFromIndex(mark);

    std::shared_ptr<GrammarPatternArray> result;
    if (!candidates.empty()) {
        std::stable_sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.rank > b.rank; });
        IncludeVariables variables = includeVariables
            ? *includeVariables
            : IncludeVariables { { QStringLiteral("base"), nameStack.front()->text() } };
        std::vector<std::shared_ptr<GrammarPatternArray>> left;
        std::vector<std::shared_ptr<GrammarPatternArray>> right;
        for (const Candidate& candidate : candidates) {
            auto resolved = candidate.patterns->resolvingIncludeVariables(variables);
            if (!resolved)
                continue;
            if (candidate.rank == 0xFFFF)
                left.insert(left.begin(), resolved);
            else
                right.push_back(resolved);
        }
        std::vector<const void*> merged { list.get(), nullptr };
        for (const auto& side : { &left, &right }) {
            for (const auto& injected : *side)
                merged.push_back(injected.get());
            merged.push_back(nullptr);
        }
        {
            std::lock_guard guard(m_injectionSelectorCacheLock);
            if (const auto it = m_mergedInjectionLists.find(merged);
                it != m_mergedInjectionLists.end() && !it->second.list.owner_before(list)
                && !list.owner_before(it->second.list))
                result = it->second.result;
        }
        if (!result) {
            result = list->withInjections(left, right);
            std::vector<std::shared_ptr<GrammarPatternArray>> injected = left;
            injected.insert(injected.end(), right.begin(), right.end());
            std::lock_guard guard(m_injectionSelectorCacheLock);
            if (m_mergedInjectionLists.size() >= MaxCachedInjectionLists)
                m_mergedInjectionLists.clear();
            m_mergedInjectionLists[merged] = { list, std::move(injected), result };
        }
    }
    std::lock_guard guard(m_injectionSelectorCacheLock);
    // Each entry holds its name stack; deep nesting makes many of them.
    if (std::size_t(m_injectionSelectorCache.size()) >= MaxCachedInjectionLists)
        m_injectionSelectorCache.clear();
    m_injectionSelectorCache.insert(key, { nameStack, list.get(), list, result });
    return result ? result : list;
}

} // namespace qv
