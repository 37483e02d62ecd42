#include "syntax/grammar/pattern_match.h"

#include "foundation/onig_regexp.h"
#include "foundation/utf8_string.h"
#include "syntax/grammar/pattern_start.h"
#include "syntax/scope_name.h"

#include <QHash>

#include <array>
#include <mutex>
#include <oniguruma.h>
#include <shared_mutex>
#include <unordered_map>

namespace qv {

namespace {

// Grammar searches give up sooner than other searches: a parse line is at most a few thousand
// characters, and a crafted document must not stall the editor.
constexpr unsigned long RetryLimitInMatch = 1'000'000;
constexpr unsigned long RetryLimitInSearch = 10'000'000;

struct SearchScratch {
    OnigRegion* region = onig_region_new();
    OnigMatchParam* param = onig_new_match_param();
    SearchScratch()
    {
        onig_initialize_match_param(param);
        onig_set_retry_limit_in_match_of_match_param(param, RetryLimitInMatch);
        onig_set_retry_limit_in_search_of_match_param(param, RetryLimitInSearch);
    }
    ~SearchScratch()
    {
        onig_region_free(region, 1);
        onig_free_match_param(param);
    }
};

SearchScratch& scratch()
{
    thread_local SearchScratch s;
    return s;
}

} // namespace

// ---- Parse line ----

ParseLineText::ParseLineText(const UTF8String& string, Range range)
    : m_string(&string)
    , m_range(range)
{
    const Range utf8 = string.UTF8RangeFromNSRange(range);
    m_utf8Start = utf8.location;
    m_utf8End = utf8.end();
    m_ascii = utf8.length == range.length;
}

void ParseLineText::makeTables() const
{
    if (!m_utf16ForByte.empty())
        return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(
                            m_string->bytesForUTF8Range({ m_utf8Start, m_utf8End - m_utf8Start }))
        + m_utf8Start;
    const Index length = m_utf8End - m_utf8Start;
    m_utf16ForByte.assign(std::size_t(length + 1), 0);
    m_byteForUtf16.assign(std::size_t(m_range.length + 1), std::uint16_t(length));
    Index units = 0;
    for (Index b = 0; b < length; ++b) {
        m_utf16ForByte[std::size_t(b)] = std::uint16_t(units);
        const unsigned char c = bytes[b];
        if ((c & 0xC0) == 0x80)
            continue;
        if (units < m_range.length)
            m_byteForUtf16[std::size_t(units)] = std::uint16_t(b);
        units += c >= 0xF0 ? 2 : 1;
        if (c >= 0xF0 && units - 1 < m_range.length)
            m_byteForUtf16[std::size_t(units - 1)] = std::uint16_t(b); // the low half starts with its pair
    }
    m_utf16ForByte[std::size_t(length)] = std::uint16_t(units);
}

Index ParseLineText::utf16Offset(Index utf8Offset) const
{
    if (m_ascii)
        return m_range.location + (utf8Offset - m_utf8Start);
    makeTables();
    return m_range.location
        + m_utf16ForByte[std::size_t(std::clamp(utf8Offset - m_utf8Start, Index(0), m_utf8End - m_utf8Start))];
}

Index ParseLineText::utf8Offset(Index utf16Offset) const
{
    if (m_ascii)
        return m_utf8Start + (utf16Offset - m_range.location);
    makeTables();
    return m_utf8Start
        + m_byteForUtf16[std::size_t(std::clamp(utf16Offset - m_range.location, Index(0), m_range.length))];
}

// ---- Compiled expressions ----

const OnigRegexp* compiledGrammarRegex(const QString& pattern)
{
    static std::mutex lock;
    static QHash<QString, OnigRegexpPtr> table;
    std::lock_guard guard(lock);
    if (const auto it = table.constFind(pattern); it != table.constEnd())
        return it->get();
    OnigRegexpPtr compiled = OnigRegexp::compile(pattern, OnigOption::CaptureGroup);
    if (!compiled)
        compiled = OnigRegexp::compile(QStringLiteral("\\0^"), OnigOption::CaptureGroup);
    table.insert(pattern, compiled);
    return compiled.get();
}

// ---- Search ----

namespace {

// The longest parse line (UTF-16 units) searched with all of a list's rules at once.
constexpr Index MaxListSearchLength = 400;
// How many places a list search tries expression by expression before it hands the rest of the line to
// the set, and how many of the set's expressions a place may call for to be tried that way (two, or
// half the set). A set search pays for every expression of the set (regions, literal scans) even
// when it matches at its first place; a single match pays for its expression alone, but more per try.
constexpr int ProbedPlaces = 2;
constexpr std::size_t ProbedExpressions = 2;
constexpr std::size_t ProbedShareDivisor = 2;
// Pattern texts at least this long are left out of a list's set search where the rest of the line
// lacks what they need; shorter ones cost the set too little to pay for the check.
constexpr qsizetype LeftOutPatternLength = 70;


// The expression a rule searches with: at the anchor its own, elsewhere the one where "\G" never matches.
const OnigRegexp* ruleRegex(GrammarPattern& rule, bool atAnchor)
{
    const OnigRegexp* regex;
    if (!atAnchor && rule.replacedGAnchorMatch()) {
        regex = rule.replacedGAnchorRegex();
        if (!regex) {
            regex = compiledGrammarRegex(*rule.replacedGAnchorMatch());
            rule.setReplacedGAnchorRegex(regex);
        }
    } else {
        regex = rule.regex();
        if (!regex) {
            regex = compiledGrammarRegex(*rule.match());
            rule.setRegex(regex);
        }
    }
    return regex;
}

// One list's expressions as an Oniguruma set, in priority order. A set keeps a match region per
// expression, so each thread has its own sets; the expressions stay owned by the shared table.
struct ListSearch {
    std::weak_ptr<const GrammarPatternArray> list;
    std::uint64_t revision = 0; // the list's when the set was made
    quintptr key = 0; // the list's address, with the low bit set for the anchor's expressions
    std::vector<std::size_t> priorities; // the priority of each expression of the set
    std::vector<OnigRegex> expressions; // the set's expressions, in its order
    std::vector<PatternStart> starts; // where each expression can begin
    std::array<std::uint16_t, 256> admitted {}; // how many expressions can begin with each byte
    std::uint16_t admittedAtEnd = 0;
    // How many expressions can begin at a space (first half) or a tab in a run of blanks that the byte
    // (index + 1; 0: the end of the text) ends; counted on first need.
    std::array<std::uint16_t, 2 * 257> admittedInBlanks;
    std::uint16_t inBlanks(unsigned char blank, int afterBlanks)
    {
        std::uint16_t& count = admittedInBlanks[std::size_t((blank == '\t' ? 257 : 0) + afterBlanks + 1)];
        if (count == NotCounted) {
            count = 0;
            for (const PatternStart& where : starts)
                count += where.admits(blank) && where.admitsInBlanks(afterBlanks);
        }
        return count;
    }
    static constexpr std::uint16_t NotCounted = 0xFFFF;
    OnigRegSet* set = nullptr;

    // Long expressions cost a set search much at every place it tries them, even where they cannot
    // match. Those that need bytes the rest of a line may lack are left out of the set there. Their
    // needs, each once (many expressions share theirs), give the bits of a left-out mask; `narrowed`
    // holds the sets without them, one per mask met, up to a bound past which a search makes do with
    // the narrowed set it finds that leaves out most of what it may.
    std::vector<PatternNeeds> needs;
    std::vector<std::int8_t> needsBit; // each expression's bit in a left-out mask, or -1
    // Expressions that match only where a line begins are left out of searches past the line start;
    // the mask's top bit stands for them.
    std::vector<bool> lineStartOnly;
    bool anyLineStartOnly = false;
    // Long expressions whose needs around a match (see PatternStart::mayMatchFrom) are checked before
    // they are tried at a place.
    std::vector<bool> placeChecked;
    static constexpr std::size_t MaxNeeds = 63;
    static constexpr std::uint64_t PastLineStart = std::uint64_t(1) << 63;
    // Expressions that fail through a run of blanks once they fail at a place in it are left out of a
    // search of the rest of the run. Which they are depends on the byte that ends the run: each set of
    // them is kept once, and numbered from 1 by the byte (index + 1; 0: the end of the text); 0 is none.
    std::vector<std::vector<bool>> throughBlanks;
    std::array<std::uint16_t, 257> throughBlanksAfter;
    std::uint16_t failingThroughBlanks(int afterBlanks)
    {
        std::uint16_t& number = throughBlanksAfter[std::size_t(afterBlanks + 1)];
        if (number == NotCounted) {
            std::vector<bool> failing(starts.size());
            for (std::size_t k = 0; k < starts.size(); ++k)
                failing[k] = starts[k].failsThroughBlanks(afterBlanks);
            auto known = std::find(throughBlanks.begin(), throughBlanks.end(), failing);
            if (std::find(failing.begin(), failing.end(), true) == failing.end())
                number = 0;
            else if (known != throughBlanks.end())
                number = std::uint16_t(known - throughBlanks.begin() + 1);
            else {
                throughBlanks.push_back(std::move(failing));
                number = std::uint16_t(throughBlanks.size());
            }
        }
        return number;
    }
    // What a narrowed set leaves out: the needs a line does not meet (and line-start expressions), and
    // the expressions failing through a run of blanks.
    struct LeftOut {
        std::uint64_t mask = 0;
        std::uint16_t throughBlanks = 0;
        bool operator==(const LeftOut&) const = default;
    };
    struct LeftOutHash {
        std::size_t operator()(const LeftOut& key) const
        {
            return std::size_t((key.mask ^ key.throughBlanks) * 0x9E3779B97F4A7C15ull);
        }
    };
    struct Narrowed {
        OnigRegSet* set = nullptr;
        std::vector<std::size_t> indexes; // the full set's index of each of its expressions
    };
    std::unordered_map<LeftOut, Narrowed, LeftOutHash> narrowed;
    // Blank runs multiply the sets a list needs (by the byte ending the run); a C++ list meets about 500.
    static constexpr std::size_t MaxNarrowedSets = 512;
    // The needs that a text with these bytes does not meet, as a mask; `pastLineStart` when no line
    // begins in it.
    std::uint64_t leftOut(const PatternNeeds::ByteSet& present, std::string_view text, bool pastLineStart) const
    {
        std::uint64_t mask = pastLineStart && anyLineStartOnly ? PastLineStart : 0;
        for (std::size_t i = 0; i < needs.size(); ++i)
            if (!needs[i].isMetBy(present) || (needs[i].hasTextNeeds() && !needs[i].isMetByText(text)))
                mask |= std::uint64_t(1) << i;
        return mask;
    }
    bool isLeftOut(std::size_t k, std::uint64_t mask) const
    {
        return (needsBit[k] >= 0 && (mask >> needsBit[k] & 1)) || ((mask & PastLineStart) && lineStartOnly[k]);
    }
    bool isLeftOut(std::size_t k, const LeftOut& key) const
    {
        return isLeftOut(k, key.mask) || (key.throughBlanks && throughBlanks[key.throughBlanks - 1][k]);
    }
    // A set without the expressions the key leaves out (its set null when none is left), or null for the
    // full set.
    const Narrowed* narrowedSet(const LeftOut& key)
    {
        if (const auto it = narrowed.find(key); it != narrowed.end())
            return &it->second;
        if (narrowed.size() >= MaxNarrowedSets) {
            const Narrowed* best = nullptr;
            for (const auto& [made, set] : narrowed)
                if ((made.mask & ~key.mask) == 0 && (!made.throughBlanks || made.throughBlanks == key.throughBlanks)
                    && (!best || set.indexes.size() < best->indexes.size()))
                    best = &set;
            return best;
        }
        Narrowed& made = narrowed[key];
        std::vector<OnigRegex> kept;
        for (std::size_t k = 0; k < expressions.size(); ++k) {
            if (isLeftOut(k, key))
                continue;
            kept.push_back(expressions[k]);
            made.indexes.push_back(k);
        }
        if (!kept.empty() && onig_regset_new(&made.set, int(kept.size()), kept.data()) != ONIG_NORMAL) {
            narrowed.erase(key);
            return nullptr;
        }
        return &made;
    }

    ListSearch()
    {
        admittedInBlanks.fill(NotCounted);
        throughBlanksAfter.fill(NotCounted);
    }
    ListSearch(const ListSearch&) = delete;
    ListSearch& operator=(const ListSearch&) = delete;
    ~ListSearch()
    {
        freeSet(set);
        for (auto& item : narrowed)
            freeSet(item.second.set);
    }
    static void freeSet(OnigRegSet* set)
    {
        if (!set)
            return;
        for (int n = onig_regset_number_of_regex(set); n > 0; --n)
            onig_regset_replace(set, n - 1, nullptr); // takes the expression out without freeing it
        onig_regset_free(set);
    }
    // Whether the set was made for this list as it stands. A live list at the address the set was
    // made for is that list; a new one there leaves the old one's pointer expired.
    bool isFor(const GrammarPatternArray& current) const
    {
        return !list.expired() && revision == current.revision();
    }
};

using ListSearches = std::unordered_map<quintptr, std::unique_ptr<ListSearch>>;

// What is worked out about an expression of the shared table, once for the whole program: the same
// expressions make up many lists, and every parse thread (each background parse has its own) reads the
// answers of the others. (The table never frees an expression, so its address names it; the answers stay
// where they were put, whatever is added after them.)
template <typename Analysis, typename Analyse>
const Analysis& analysisOf(OnigRegex expression, const QString& pattern, Analyse analyse)
{
    static std::shared_mutex lock;
    static std::unordered_map<OnigRegex, Analysis> known;
    {
        std::shared_lock reading(lock);
        if (const auto it = known.find(expression); it != known.end())
            return it->second;
    }
    Analysis analysis = analyse(pattern);
    std::unique_lock writing(lock);
    return known.try_emplace(expression, std::move(analysis)).first->second;
}

// Where an expression can begin.
const PatternStart& patternStartOf(OnigRegex expression, const QString& pattern)
{
    return analysisOf<PatternStart>(expression, pattern, [](const QString& p) { return PatternStart::ofPattern(p); });
}

// What an expression needs in the rest of a line, for the long expressions worth leaving out of a set.
const PatternNeeds& patternNeedsOf(OnigRegex expression, const QString& pattern)
{
    return analysisOf<PatternNeeds>(expression, pattern, [](const QString& p) {
        return p.size() >= LeftOutPatternLength ? PatternNeeds::ofPattern(p) : PatternNeeds();
    });
}

ListSearch* listSearchFor(const GrammarPatternArray& list, bool atAnchor)
{
    thread_local ListSearches searches;
    // Steps go back and forth between a few lists (a region's and its parents'): the sets found last
    // are kept at hand, one per slot of a small table.
    thread_local std::array<ListSearch*, 16> recent {};
    const quintptr key = quintptr(&list) | (atAnchor ? 1 : 0);
    ListSearch*& last = recent[std::size_t((std::uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 60)];
    if (last && last->key == key && last->isFor(list))
        return last->set ? last : nullptr;
    auto& entry = searches[key];
    if (entry && entry->isFor(list)) {
        last = entry.get();
        return entry->set ? entry.get() : nullptr;
    }
    recent.fill(nullptr); // the entries may go below
    auto made = std::make_unique<ListSearch>();
    made->list = list.weak_from_this();
    if (made->list.expired()) // a list without shared owners could be replaced unnoticed
        return nullptr;
    made->key = key;
    made->revision = list.revision();
    // Lists made for one region come and go; the bound grows with the lists that stay, so pruning
    // never runs at every new list.
    thread_local std::size_t pruneAt = 1024;
    if (searches.size() > pruneAt) {
        std::erase_if(searches, [&](const auto& item) {
            return item.first != key && (!item.second || item.second->list.expired());
        });
        pruneAt = std::max<std::size_t>(1024, 2 * searches.size());
    }
    std::vector<OnigRegex>& expressions = made->expressions;
    const auto& byPriority = list.patternsByPriority();
    for (std::size_t priority = 0; priority < byPriority.size(); ++priority) {
        GrammarPattern& rule = *byPriority[priority];
        if (!rule.match())
            continue;
        const OnigRegexp* regex = ruleRegex(rule, atAnchor);
        if (!regex || !regex->entity())
            continue;
        expressions.push_back(regex->entity());
        made->priorities.push_back(priority);
        const QString& pattern = atAnchor || !rule.replacedGAnchorMatch() ? *rule.match() : *rule.replacedGAnchorMatch();
        made->starts.push_back(patternStartOf(regex->entity(), pattern));
        made->lineStartOnly.push_back(made->starts.back().admitsLineStartsOnly());
        made->anyLineStartOnly = made->anyLineStartOnly || made->lineStartOnly.back();
        made->placeChecked.push_back(made->starts.back().hasPlaceNeeds() && pattern.size() >= LeftOutPatternLength);
        const PatternNeeds& needs = patternNeedsOf(regex->entity(), pattern);
        made->needsBit.push_back(-1);
        if (!needs.isEmpty()) {
            const auto known = std::find(made->needs.begin(), made->needs.end(), needs);
            if (known != made->needs.end())
                made->needsBit.back() = std::int8_t(known - made->needs.begin());
            else if (made->needs.size() < ListSearch::MaxNeeds) {
                made->needsBit.back() = std::int8_t(made->needs.size());
                made->needs.push_back(needs);
            }
        }
        for (unsigned b = 0; b < 256; ++b)
            made->admitted[b] += made->starts.back().admits(static_cast<unsigned char>(b));
        made->admittedAtEnd += made->starts.back().admitsEnd();
    }
    if (!expressions.empty() && onig_regset_new(&made->set, int(expressions.size()), expressions.data()) != ONIG_NORMAL)
        made->set = nullptr;
    ListSearch* result = made->set ? made.get() : nullptr;
    last = made.get();
    searches[key] = std::move(made);
    return result;
}

// The earliest match of the set's expressions from `from`; the expression's index in the set, or a
// negative value.
int regsetSearch(OnigRegSet* set, const OnigUChar* lineStart, const OnigUChar* lineEnd, const OnigUChar* from,
    SearchScratch& s)
{
    thread_local std::vector<OnigMatchParam*> params;
    params.assign(std::size_t(onig_regset_number_of_regex(set)), s.param);
    int matchPosition = 0;
    return onig_regset_search_with_param(set, lineStart, lineEnd, from, lineEnd, ONIG_REGSET_POSITION_LEAD,
        ONIG_OPTION_NONE, params.data(), &matchPosition);
}

} // namespace

SearchCache::Slot& SearchCache::slotFor(const OnigRegexp* regex)
{
    if (m_slots.empty())
        m_slots.resize(32);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = std::size_t((quintptr(regex) >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
    for (;; i = (i + 1) & mask) {
        Slot& slot = m_slots[i];
        if (slot.line != m_line || slot.regex == regex)
            return slot;
    }
}

SearchCache::Entry* SearchCache::find(const OnigRegexp* regex, Index lineStart, Index lineEnd)
{
    if (lineStart != m_lineStart || lineEnd != m_lineEnd) {
        m_lineStart = lineStart;
        m_lineEnd = lineEnd;
        ++m_line;
        m_used = 0;
        return nullptr;
    }
    Slot& slot = slotFor(regex);
    return slot.line == m_line ? &slot.entry : nullptr;
}

SearchCache::Entry& SearchCache::store(const OnigRegexp* regex)
{
    if ((m_used + 1) * 2 > m_slots.size()) {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (Slot& slot : old)
            if (slot.line == m_line)
                slotFor(slot.regex) = std::move(slot);
    }
    Slot& slot = slotFor(regex);
    if (slot.line != m_line) {
        slot.regex = regex;
        slot.line = m_line;
        ++m_used;
    }
    return slot.entry;
}

std::optional<PatternMatch> searchGrammarPattern(const std::shared_ptr<GrammarPattern>& rule, const ParseLineText& line,
    Index searchStart, Index length, std::optional<Index> anchor, SearchCache* cache)
{
    if (!rule->match())
        return std::nullopt;
    if (line.range().length > 10000 && length > 10000)
        return std::nullopt;
    const bool atAnchor = anchor && *anchor == searchStart;
    const OnigRegexp* regex = ruleRegex(*rule, atAnchor);
    if (!regex || !regex->entity())
        return std::nullopt;

    const Index lineStart = line.utf8Start();
    const Index lineEnd = line.utf8End();
    // The line's own bytes: an edited text's other lines stay where they are.
    const auto* base
        = reinterpret_cast<const OnigUChar*>(line.string().bytesForUTF8Range({ lineStart, lineEnd - lineStart }));
    const Index start = line.utf8Offset(searchStart);
    const Index lastStart = line.utf8Offset(std::min(searchStart + length, line.range().end()));
    // A "\G" expression searched at the anchor answers for that start only; it is not cached.
    const bool cacheable = cache && !(atAnchor && rule->replacedGAnchorMatch());
    SearchCache::Entry scratchEntry;
    SearchCache::Entry* cached = cacheable ? cache->find(regex, lineStart, lineEnd) : nullptr;
    if (cached && cached->from <= start && (cached->start < 0 || lineStart + cached->start >= start)) {
        if (cached->start < 0 || lineStart + cached->start > lastStart)
            return std::nullopt;
    } else {
        SearchScratch& s = scratch();
        // Oniguruma's own search range does not reliably bound where a match may begin (its literal
        // optimisation can miss matches inside it), so the search runs to the line's end and a match that
        // begins too late is refused; a single start position is an anchored match.
        int status;
        if (lastStart <= start && !cacheable) {
            status = onig_match_with_param(
                regex->entity(), base + lineStart, base + lineEnd, base + start, s.region, ONIG_OPTION_NONE, s.param);
        } else {
            status = onig_search_with_param(regex->entity(), base + lineStart, base + lineEnd, base + start,
                base + lineEnd, s.region, ONIG_OPTION_NONE, s.param);
        }
        SearchCache::Entry& entry = cacheable ? cache->store(regex) : scratchEntry;
        entry.from = start;
        entry.start = status >= 0 ? int(s.region->beg[0]) : -1;
        entry.groups.resize(std::size_t(status >= 0 ? s.region->num_regs * 2 : 0));
        for (int g = 0; status >= 0 && g < s.region->num_regs; ++g) {
            entry.groups[std::size_t(2 * g)] = s.region->beg[g] < 0 ? -1 : int(s.region->beg[g]);
            entry.groups[std::size_t(2 * g + 1)] = s.region->end[g] < 0 ? -1 : int(s.region->end[g]);
        }
        if (status < 0 || lineStart + entry.start > lastStart)
            return std::nullopt;
        cached = &entry;
    }

    PatternMatch match;
    match.pattern = rule;
    match.regex = regex;
    match.lineRange = line.range();
    match.lineUtf8Start = lineStart;
    match.groups.resize(qsizetype(cached->groups.size()));
    std::copy(cached->groups.begin(), cached->groups.end(), match.groups.begin());
    const Index matchStart = line.utf16Offset(lineStart + match.groups[0]);
    const Index matchEnd = line.utf16Offset(lineStart + match.groups[1]);
    if (matchStart < searchStart)
        return std::nullopt;
    match.range = Range(matchStart, matchEnd - matchStart);
    return match;
}

std::optional<PatternMatch> searchGrammarPatternList(const GrammarPatternArray& list, const ParseLineText& line,
    Index searchStart, std::optional<Index> anchor, bool* searched)
{
    *searched = false;
    // Each set search starts afresh, so on a long line the searches rule by rule, whose results last
    // for the rest of the line, do less work.
    if (!list.isReady() || line.range().length > MaxListSearchLength)
        return std::nullopt;
    const bool atAnchor = anchor && *anchor == searchStart;
    ListSearch* search = listSearchFor(list, atAnchor);
    if (!search)
        return std::nullopt;
    *searched = true;
    const Index lineStart = line.utf8Start();
    const Index lineEnd = line.utf8End();
    // The line's own bytes: an edited text's other lines stay where they are.
    const auto* base
        = reinterpret_cast<const OnigUChar*>(line.string().bytesForUTF8Range({ lineStart, lineEnd - lineStart }));
    const Index start = line.utf8Offset(searchStart);
    SearchScratch& s = scratch();

    // Most steps match at their start or a few characters on, so the first places are tried one by
    // one, each with only the expressions that can begin there; the set searches the rest of the line.
    // Past the start "\G" cannot match: the expressions without it search there.
    int found = -1;
    const OnigRegion* region = nullptr;
    ListSearch* later = atAnchor ? nullptr : search;
    // The bytes of the rest of the line, for the expressions that need some (worked out on first need);
    // each place tried lies in it.
    std::optional<PatternNeeds::ByteSet> present;
    // A line begins at the search's start, or after a line feed before the line's end.
    const bool pastLineStart = start > lineStart
        && std::none_of(base + start - 1, base + lineEnd - 1, [](OnigUChar c) { return c == '\n' || c == '\r'; });
    // Each set's mask, once: the places tried all lie in the same rest of the line.
    std::array<std::pair<const ListSearch*, std::uint64_t>, 2> masks {};
    const auto leftOutOf = [&](const ListSearch& current) -> std::uint64_t {
        if (current.needs.empty())
            return pastLineStart && current.anyLineStartOnly ? ListSearch::PastLineStart : 0;
        for (const auto& [known, mask] : masks)
            if (known == &current)
                return mask;
        if (!present)
            present = PatternNeeds::bytesIn(base + start, base + lineEnd);
        const std::uint64_t mask = current.leftOut(*present,
            std::string_view(reinterpret_cast<const char*>(base + start), std::size_t(lineEnd - start)), pastLineStart);
        masks[masks[0].first ? 1 : 0] = { &current, mask };
        return mask;
    };
    constexpr int NotInBlanks = -2;
    // Tries each expression that can begin at the place, in priority order, on its own; the first to
    // match is the answer. Returns false when a search gives up (at its retry limit).
    const auto tryAt = [&](ListSearch& current, Index place, int afterBlanks, std::uint64_t left) {
        const bool atEnd = place >= lineEnd;
        const unsigned char byte = atEnd ? 0 : base[place];
        for (std::size_t k = 0; k < current.expressions.size(); ++k) {
            const PatternStart& where = current.starts[k];
            if (atEnd ? !where.admitsEnd() : !where.admits(byte))
                continue;
            if (afterBlanks != NotInBlanks && !where.admitsInBlanks(afterBlanks))
                continue;
            if (left && current.isLeftOut(k, left))
                continue;
            if (current.placeChecked[k] && !where.mayMatchFrom(base + place, base + lineEnd))
                continue;
            const int status = onig_match_with_param(current.expressions[k], base + lineStart, base + lineEnd,
                base + place, s.region, ONIG_OPTION_NONE, s.param);
            if (status >= 0) {
                found = int(k);
                region = s.region;
                search = &current;
                return true;
            }
            if (status != ONIG_MISMATCH)
                return false;
        }
        return true;
    };
    // The earliest match of the set (narrowed by `left`) from a place on. Returns false when the search
    // gives up.
    const auto searchFrom = [&](ListSearch& current, Index place, const ListSearch::LeftOut& left) {
        const ListSearch::Narrowed* narrowed
            = left.mask || left.throughBlanks ? current.narrowedSet(left) : nullptr;
        if (narrowed && !narrowed->set)
            return true;
        OnigRegSet* set = narrowed ? narrowed->set : current.set;
        const int k = regsetSearch(set, base + lineStart, base + lineEnd, base + place, s);
        if (k < 0)
            return k == ONIG_MISMATCH;
        region = onig_regset_get_region(set, k);
        found = narrowed ? int(narrowed->indexes[std::size_t(k)]) : k;
        search = &current;
        return true;
    };
    const auto nextPlace = [&](Index place) {
        const unsigned char lead = base[place];
        return std::min(lineEnd, place + (lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4));
    };
    Index at = start;
    Index blanksEnd = start;
    for (int probes = 0;;) {
        if (at > start && !later && !(later = listSearchFor(list, false)))
            return std::nullopt;
        ListSearch& current = at == start ? *search : *later;
        const bool atEnd = at >= lineEnd;
        const unsigned char byte = atEnd ? 0 : base[at];
        std::size_t admitted = atEnd ? current.admittedAtEnd : current.admitted[byte];
        // In a run of blanks, most expressions that take blanks need a particular byte after them.
        int afterBlanks = NotInBlanks;
        if (admitted > 0 && !atEnd && (byte == ' ' || byte == '\t')) {
            if (blanksEnd <= at)
                for (blanksEnd = at; blanksEnd < lineEnd && (base[blanksEnd] == ' ' || base[blanksEnd] == '\t');)
                    ++blanksEnd;
            afterBlanks = blanksEnd < lineEnd ? base[blanksEnd] : -1;
            admitted = current.inBlanks(byte, afterBlanks);
        }
        if (admitted > 0) {
            if ((admitted > ProbedExpressions && admitted * ProbedShareDivisor > current.expressions.size())
                || probes == ProbedPlaces) {
                // The set searches from here. In a run of blanks, many expressions fail through the run
                // once they fail at its first place: they are tried there on their own, and the rest of
                // the run is searched without them.
                const std::uint16_t throughBlanks
                    = afterBlanks != NotInBlanks && &current == later ? current.failingThroughBlanks(afterBlanks) : 0;
                if (!throughBlanks)
                    break;
                const std::uint64_t left = leftOutOf(current);
                if (!tryAt(current, at, afterBlanks, left))
                    return std::nullopt;
                if (region)
                    break;
                if (!searchFrom(current, at + 1, { left, throughBlanks }))
                    return std::nullopt;
                if (region && lineStart + region->beg[0] <= blanksEnd)
                    break;
                region = nullptr;
                if (blanksEnd >= lineEnd)
                    return std::nullopt;
                at = nextPlace(blanksEnd);
                break;
            }
            ++probes;
            if (!tryAt(current, at, afterBlanks, leftOutOf(current)))
                return std::nullopt;
            if (region)
                break;
        }
        if (atEnd)
            return std::nullopt;
        at = nextPlace(at);
    }
    if (!region) {
        if (at > start && !later && !(later = listSearchFor(list, false)))
            return std::nullopt;
        searchFrom(at > start ? *later : *search, at, { leftOutOf(at > start ? *later : *search) });
        if (!region)
            return std::nullopt;
    }
    const bool anchorVariant = atAnchor && search != later;
    const auto& rule = list.patternsByPriority()[search->priorities[std::size_t(found)]];
    PatternMatch match;
    match.pattern = rule;
    match.regex = ruleRegex(*rule, anchorVariant);
    match.lineRange = line.range();
    match.lineUtf8Start = lineStart;
    match.groups.resize(std::size_t(region->num_regs * 2));
    for (int g = 0; g < region->num_regs; ++g) {
        match.groups[std::size_t(2 * g)] = region->beg[g] < 0 ? -1 : int(region->beg[g]);
        match.groups[std::size_t(2 * g + 1)] = region->end[g] < 0 ? -1 : int(region->end[g]);
    }
    const Index matchStart = line.utf16Offset(lineStart + match.groups[0]);
    const Index matchEnd = line.utf16Offset(lineStart + match.groups[1]);
    match.range = Range(matchStart, matchEnd - matchStart);
    return match;
}

// ---- Captures ----

std::int64_t MatchCaptures::find(const QString& key) const
{
    const auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), key, [](const Entry& entry, const QString& k) { return entry.key < k; });
    return it != m_entries.end() && it->key == key ? std::int64_t(it->capture) : -1;
}

std::uint32_t MatchCaptures::add(Capture capture)
{
    m_captures.push_back(std::move(capture));
    return std::uint32_t(m_captures.size() - 1);
}

void MatchCaptures::insert(const QString& key, std::uint32_t capture)
{
    const auto it = std::lower_bound(
        m_entries.begin(), m_entries.end(), key, [](const Entry& entry, const QString& k) { return entry.key < k; });
    if (it != m_entries.end() && it->key == key)
        it->capture = capture;
    else
        m_entries.insert(it, Entry{key, capture});
}

void MatchCaptures::reserve(std::size_t count)
{
    m_entries.reserve(count);
    m_captures.reserve(count);
}

// ---- Completion ----

const std::shared_ptr<const StringCaptures>& noCapturedTexts()
{
    static const auto none = std::make_shared<const StringCaptures>();
    return none;
}

namespace {

// The capture key of a group number; the common ones made once.
QString groupKey(int group)
{
    static const std::array<QString, 64> keys = [] {
        std::array<QString, 64> made;
        for (std::size_t g = 0; g < made.size(); ++g)
            made[g] = QString::number(g);
        return made;
    }();
    return group >= 0 && std::size_t(group) < keys.size() ? keys[std::size_t(group)] : QString::number(group);
}

// Whether two capture rules name their captures alike before name variables are resolved, as interning
// their name texts would tell: a text with variables ("storage.type.$1") is not interned for this.
bool sameUnresolvedName(const GrammarPattern* a, const GrammarPattern* b)
{
    if (a == b)
        return true;
    const bool aNamed = a && a->name();
    const bool bNamed = b && b->name();
    if (!aNamed || !bNamed)
        return aNamed == bNamed;
    if (a->scopeName() && b->scopeName())
        return a->scopeName() == b->scopeName();
    return *a->name() == *b->name();
}

} // namespace

void PatternMatch::complete(const ParseLineText& line, CaptureStack& captureStack)
{
    if (completed)
        return;
    completed = true;
    const GrammarPattern& rule = *pattern;
    if (!rule.end() && !rule.patterns() && range.length == 0 && range.location == lineRange.location)
        isStartOfLine = true;
    const auto ruleName = [&] {
        return rule.scopeName() ? rule.scopeName() : ScopeName::scopeNameWithString(rule.name().value_or(QString()));
    };
    if (!rule.captures() || rule.captures()->isEmpty()) {
        name = rule.nameVariables().empty() ? ruleName() : nullptr;
        if (!name) {
            captureStack.push_back(noCapturedTexts());
            name = ScopeName::scopeNameWithString(rule.resolvedNameWithCaptures(captureStack));
            captureStack.pop_back();
        }
        return;
    }

    // The captured texts are read only by a region's rules and end, by name variables ("$1") and by
    // assertions; the scopes of other matches need only the captures' places. Of the numbered texts only
    // those something reads are made: the rule's own variables and end, and inside a region the
    // format-string back-references of any rule. Named texts can be read by any rule within.
    bool keepTexts = rule.patterns() || !rule.nameVariables().empty() || !rule.assertions().empty();
    for (auto it = rule.captures()->cbegin(); !keepTexts && it != rule.captures()->cend(); ++it)
        keepTexts = it.value() && !it.value()->nameVariables().empty();
    const std::uint64_t numbersRead = !keepTexts
        ? 0
        : rule.numberedTextsRead() | (rule.patterns() ? GrammarPattern::numberedTextsReadInsideRegions() : 0);
    std::shared_ptr<StringCaptures> texts;
    const auto tookPart = [&](int g) {
        return g >= 0 && 2 * g + 1 < groups.size() && groups[2 * g] >= 0 && groups[2 * g] < groups[2 * g + 1];
    };
    const auto groupRange = [&](int g) -> std::optional<Range> {
        if (!tookPart(g))
            return std::nullopt;
        const Index from = line.utf16Offset(lineUtf8Start + groups[2 * g]);
        const Index to = line.utf16Offset(lineUtf8Start + groups[2 * g + 1]);
        return Range(from, to - from);
    };
    // `group` is the key's number, for a numbered key.
    const auto store = [&](const QString& key, std::uint32_t capture, int group) {
        captures.insert(key, capture);
        if (!keepTexts || (key.front().isDigit() && !GrammarPattern::numberIsRead(numbersRead, group)))
            return;
        if (!texts)
            texts = std::make_shared<StringCaptures>();
        texts->insert(key, line.string().toQString(captures.at(capture).range));
    };
    captures.reserve(std::size_t(rule.captures()->size()));
    for (const GrammarPattern::CaptureKey& keyed : rule.captureKeys()) {
        const bool numbered = keyed.number >= 0;
        // Most keys of a rule with many stand for groups that took no part: they cost a look at the group.
        if (numbered && !tookPart(keyed.number))
            continue;
        const QString& key = *keyed.key;
        const std::shared_ptr<GrammarPattern>& captureRule = *keyed.rule;
        int number = keyed.number;
        const int* numbers = &number;
        int count = 0;
        if (numbered) {
            count = 1;
        } else if (regex && regex->entity()) {
            const QByteArray utf8 = key.toUtf8();
            int* list = nullptr;
            const auto* nameStart = reinterpret_cast<const OnigUChar*>(utf8.constData());
            count = std::max(0, onig_name_to_group_numbers(regex->entity(), nameStart, nameStart + utf8.size(), &list));
            numbers = list;
        }
        // Null for a name with variables: it is resolved below, once the captured texts are known.
        const ScopeName* captureName = captureRule ? captureRule->scopeName() : nullptr;
        for (int i = 0; i < count; ++i) {
            const int g = numbers[i];
            const auto r = groupRange(g);
            if (!r)
                continue;
            const QString number = groupKey(g);
            const std::int64_t existing = captures.find(number);
            if (existing >= 0
                && sameUnresolvedName(captures.at(std::uint32_t(existing)).pattern.get(), captureRule.get())) {
                if (!numbered)
                    store(key, std::uint32_t(existing), g);
                continue;
            }
            const std::uint32_t capture = captures.add(Capture{captureName, captureRule, *r});
            if (!numbered && existing >= 0) {
                store(key, capture, g);
            } else {
                store(number, capture, g);
                if (!numbered)
                    store(key, capture, g);
            }
        }
    }
    stringCaptures = texts;

    bool pushed = false;
    const auto push = [&] {
        if (!pushed) {
            captureStack.push_back(stringCaptures ? stringCaptures : noCapturedTexts());
            pushed = true;
        }
    };
    if (!rule.nameVariables().empty()) {
        push();
        name = ScopeName::scopeNameWithString(rule.resolvedNameWithCaptures(captureStack));
    } else {
        name = ruleName();
    }
    // Each capture under a key once (one a later key replaced is left alone).
    const auto& entries = captures.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        Capture& capture = captures.captures()[entries[i].capture];
        if (!capture.pattern || capture.pattern->nameVariables().empty()
            || std::any_of(entries.begin(), entries.begin() + std::ptrdiff_t(i),
                [&](const MatchCaptures::Entry& earlier) { return earlier.capture == entries[i].capture; }))
            continue;
        push();
        capture.scopeName = ScopeName::scopeNameWithString(capture.pattern->resolvedNameWithCaptures(captureStack));
    }
    if (pushed)
        captureStack.pop_back();
}

} // namespace qv
