/*
 * Decides whether a scope path matches a simple selector, and how strongly, trying cheap byte
 * searches before a regular expression. Words missing from the path reject it first; a selector
 * that is one plain name is then settled by string search alone. Other selectors are translated to
 * a pattern, compiled through a shared cache guarded by a mutex, and run from the first plausible
 * name. Negations are checked afterwards by matching the negated text against the names that
 * follow. The captured groups, shifted to whole-path offsets, finally feed the rank.
 */
#include "syntax/simple_selector_matcher.h"

#include "syntax/detail/onig_pattern.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace qv {

namespace {

using detail::OnigPattern;

bool isAsciiAlnum(char c)
{
    // Explicit ranges keep the test independent of the locale and well defined for negative char
    // values, which std::isalnum does not accept.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Characters of scope names, for the byte searches.
bool isWordByte(char c) { return isAsciiAlnum(c) || c == '_' || c == '+' || c == '-' || c == '.'; }
// Characters that can start an element of the translated path.
bool isHeadByte(char c) { return isAsciiAlnum(c) || c == '_' || c == '*' || c == '!'; }
// An element may contain "-", "." and "+" but not begin with them; in front of an element they end
// the translation.
bool isTailByte(char c) { return isHeadByte(c) || c == '-' || c == '.' || c == '+'; }
bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the path proper begins: after the first ":" (a rank or query prefix such as "L:"), if any.
std::size_t bodyStart(std::string_view selector)
{
    const std::size_t colon = selector.find(':');
    return colon == std::string_view::npos ? 0 : colon + 1;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // The search resumes behind the inserted text, so a replacement is not itself rescanned.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string escapedElement(std::string_view element)
{
    std::string out;
    for (char c : element) {
        // Bytes from 0x80 up stay bare, because a backslash inside a UTF-8 sequence would split
        // the character.
        if (!isAsciiAlnum(c) && c != '_' && static_cast<unsigned char>(c) < 0x80)
            out += '\\';
        out += c;
    }
    // The longest mark goes first: were the single star replaced earlier, it would consume both
    // halves of "**". The group is optional, so "a.**.b" accepts "a.b" as well as "a.x.y.b".
    replaceAll(out, R"(\.\*\*\.)", R"(\.([A-Za-z0-9_\-+.]*\.)?)");
    replaceAll(out, R"(\*\*)", R"([A-Za-z0-9_\-+.]*)");
    replaceAll(out, R"(\*)", R"([A-Za-z0-9_\-+]*)");
    return out;
}

std::shared_ptr<const OnigPattern> cachedPattern(std::string_view selector)
{
    // Compiled once per selector text for the life of the process; a text that does not compile is
    // remembered as nullptr so that it is not tried again.
    struct Hash {
        using is_transparent = void;
        // Stored strings convert to views here, so both key types hash alike and a lookup that
        // hits builds no std::string.
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    using Cache = std::unordered_map<std::string, std::shared_ptr<const OnigPattern>, Hash, std::equal_to<>>;
    static std::mutex mutex;
    // Never deleted, so threads still matching during process exit do not meet a destroyed map.
    static auto* cache = new Cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache->find(selector); it != cache->end())
            return it->second;
    }
    // Compiling happens outside the lock so that other selectors are not held up. Two threads may
    // compile the same text at once; emplace keeps the first entry and both return that one.
    auto compiled = OnigPattern::compile(simpleSelectorPattern(selector));
    std::lock_guard lock(mutex);
    return cache->emplace(std::string(selector), std::move(compiled)).first->second;
}

bool nameStartsAt(std::string_view path, std::size_t at) { return at == 0 || path[at - 1] == ' '; }

// Walks the groups from the last to the first, skipping unset and empty ones, such as the
// zero-width negation markers. For "source string" on "source.python string.quoted", "string" is
// name 2 with 1 component: (1 + 6*2) * 512 = 6656. "source" adds 1 + 6*1 = 7, and with the initial
// 1 the rank is 6664.
std::uint16_t rankOf(std::string_view path, const std::vector<OnigPattern::Group>& groups, std::size_t firstGroup)
{
    constexpr std::uint64_t Cap = 65534;
    std::uint64_t rank = 1;
    bool innermost = true;
    for (std::size_t g = groups.size(); g-- > firstGroup;) {
        const auto [begin, end] = groups[g];
        if (begin < 0 || end <= begin)
            continue;
        const std::uint64_t e = 1 + std::count(path.begin(), path.begin() + begin, ' ');
        const std::uint64_t c = 1 + std::count(path.begin() + begin, path.begin() + end, '.');
        if (innermost) {
            // The factor 512 lets the innermost match dominate; the limit of 125 keeps its share
            // at 64000, leaving room below the cap for the outer elements.
            rank += std::min<std::uint64_t>(c + 6 * e, 125) * 512;
            innermost = false;
        } else {
            rank += c + 6 * std::min<std::uint64_t>(e * e * e, Cap);
        }
        rank = std::min(rank, Cap);
    }
    return static_cast<std::uint16_t>(rank);
}

} // namespace

std::string simpleSelectorPattern(std::string_view s)
{
    const std::size_t n = s.size();
    std::size_t i = bodyStart(s);
    auto skipSpace = [&](std::size_t& at) {
        while (at < n && isSpaceByte(s[at]))
            ++at;
    };

    std::string out;
    skipSpace(i);
    if (i < n && s[i] == '^') {
        out += '^';
        ++i;
    } else {
        // The greedy prefix tries the innermost name start first and falls back to outer ones.
        out += "(?:.* |^)";
    }

    // Held back until another element is known to follow, so a selector's last element gets the
    // closing boundary instead. "source string" becomes "(?:.* |^)(source)[ .].*(?<= )(string)(?:
    // |$|\.)".
    std::string separator;
    bool atomicOpen = false;
    bool suppressBoundary = false;
    int negated = 0;
    for (;;) {
        skipSpace(i);
        if (i >= n)
            break;
        std::size_t j = i;
        while (j < n && isHeadByte(s[j]))
            ++j;
        if (j == i) {
            suppressBoundary = true;
            break;
        }
        while (j < n && isTailByte(s[j]))
            ++j;
        const std::string_view element = s.substr(i, j - i);
        i = j;

        if (element.front() == '!') {
            // The empty named group consumes nothing; it records where the preceding element
            // ended, which matchSimpleSelector later looks up by name.
            out += "(?<a" + std::to_string(negated++) + ">)";
            if (!separator.empty()) {
                std::size_t rest = i;
                skipSpace(rest);
                if (rest >= n) {
                    out += "[ .]";
                } else {
                    // The pending separator is written now, and its atomic group closed, since the
                    // next element will find it empty.
                    out += separator;
                    if (atomicOpen)
                        out += ')';
                }
                atomicOpen = false;
                separator.clear();
            }
            suppressBoundary = true;
            continue;
        }

        out += separator;
        separator.clear();
        out += '(' + escapedElement(element) + ')';
        if (atomicOpen) {
            out += ')';
            atomicOpen = false;
        }
        suppressBoundary = false;

        std::size_t next = i;
        skipSpace(next);
        if (next < n && s[next] == '$') {
            out += R"((?:\.[^ ]*)?$)";
            i = ++next;
            skipSpace(next);
        }
        // Must be tested before the single ">", which is its prefix. The lazy atomic group stops
        // at the nearest later name where the element fits and gives no second choice on
        // backtracking.
        if (next + 1 < n && s[next] == '>' && s[next + 1] == '>') {
            separator = "[ .](?>.*?(?<= )";
            atomicOpen = true;
            i = next + 2;
        } else if (next < n && s[next] == '>') {
            // Consumes the rest of the current name and exactly one space, so the next element has
            // to start the very next name. The boundary is thereby already taken.
            out += R"((?:\.[.A-Za-z0-9_\-+]+)? )";
            suppressBoundary = true;
            i = next + 1;
        } else {
            separator = "[ .].*(?<= )";
        }
    }
    if (!suppressBoundary)
        out += R"((?: |$|\.))";
    return out;
}

bool matchSimpleSelector(std::string_view path, std::string_view s, std::uint16_t* rank)
{
    if (rank)
        *rank = 0;
    const std::size_t start = bodyStart(s);

    // 1. Quick rejection: every word of the selector that is not negated must occur in the path, in order.
    bool negating = false;
    {
        std::size_t from = 0;
        for (std::size_t i = start; i < s.size();) {
            if (!isWordByte(s[i])) {
                negating = negating || s[i] == '!';
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < s.size() && isWordByte(s[j]))
                ++j;
            if (i == 0 || s[i - 1] != '!') {
                const std::size_t found = path.find(s.substr(i, j - i), from);
                if (found == std::string_view::npos)
                    return false;
                // Continues from the start of the word found, not its end, because neighbouring
                // words may share characters: for "a.**.b" on "a.b", the words "a." and ".b" share
                // the dot. This makes the test necessary but not sufficient.
                from = found;
            }
            i = j;
        }
    }

    // 2. Direct search for the leading word, which settles a selector of one name without the pattern engine.
    const std::string_view body = s.substr(start);
    std::size_t leading = 0;
    while (leading < body.size() && isWordByte(body[leading]))
        ++leading;
    std::string_view word = body.substr(0, leading);
    const bool onlyWord = leading == body.size();
    bool droppedDots = false;
    if (onlyWord) {
        while (!word.empty() && word.back() == '.') {
            word.remove_suffix(1);
            droppedDots = true;
        }
    }

    std::vector<OnigPattern::Group> groups;
    std::shared_ptr<const OnigPattern> pattern;
    std::size_t firstGroup = 1;
    if (word.size() >= 2 && onlyWord && !droppedDots) {
        // Searching from the end finds the innermost fitting name, the one with the highest rank.
        std::size_t at = path.rfind(word);
        for (;;) {
            if (at == std::string_view::npos)
                return false;
            const std::size_t end = at + word.size();
            if (nameStartsAt(path, at) && (end == path.size() || path[end] == '.' || path[end] == ' '))
                break;
            // Stepping back from 0 would wrap to npos and restart the search at the end of the
            // path, forever.
            if (at == 0)
                return false;
            at = path.rfind(word, at - 1);
        }
        groups.push_back({std::ptrdiff_t(at), std::ptrdiff_t(at + word.size())});
        // The single group stored here is the element itself, whereas in pattern results group 0
        // is the whole match and has to be skipped.
        firstGroup = 0;
    } else {
        // A selector starting with "^" has no leading word, so its search stays at 0 and the
        // anchor still means the outermost name.
        std::size_t searchStart = 0;
        if (word.size() >= 2) {
            // With a star directly after the word, as in "str*", the name may go on with other
            // characters, so no component end is required.
            const bool anythingAfter = leading < body.size() && body[leading] == '*';
            std::size_t at = path.find(word);
            for (;;) {
                if (at == std::string_view::npos)
                    return false;
                const std::size_t end = at + word.size();
                // An occurrence that ends the path is left to the pattern search, so ranked and unranked
                // requests answer alike.
                if (nameStartsAt(path, at)
                    && (anythingAfter || end == path.size() || path[end] == ' ' || path[end] == '.'))
                    break;
                at = path.find(word, at + 1);
            }
            searchStart = at;
        }

        // 3. Pattern search from there; "^" matches at the search start.
        pattern = cachedPattern(s);
        if (!pattern || !pattern->search(path.substr(searchStart), groups))
            return false;
        // Offsets must refer to the whole path again, since the rank counts the spaces before each
        // group.
        for (auto& g : groups) {
            if (g.begin >= 0) {
                g.begin += std::ptrdiff_t(searchStart);
                g.end += std::ptrdiff_t(searchStart);
            }
        }

        // 4. Negations: no name after the preceding element may match the negated text.
        if (negating) {
            int k = 0;
            for (std::size_t i = start; i < s.size(); ++i) {
                if (s[i] != '!')
                    continue;
                std::size_t j = i + 1;
                while (j < s.size() && (s[j] == '*' || isWordByte(s[j])))
                    ++j;
                const std::string_view negatedText = s.substr(i + 1, j - i - 1);
                if (negatedText.empty())
                    continue;
                const int group = pattern->groupNumber("a" + std::to_string(k++));
                if (group < 0 || std::size_t(group) >= groups.size() || groups[std::size_t(group)].begin < 0)
                    return false;
                // Skips the remainder of the name holding the preceding element. For "source
                // !comment" on "source.c string.quoted", the marker ends at 6, the space is at 8,
                // and "string.quoted" is tested against "comment".
                const std::size_t space = path.find(' ', std::size_t(groups[std::size_t(group)].end));
                if (space == std::string_view::npos)
                    break;
                // The negated text contains neither "!" nor ":", so this recursion goes one level
                // deep.
                if (matchSimpleSelector(path.substr(space + 1), negatedText, nullptr))
                    return false;
            }
        }
    }

    // 5. Rank.
    if (rank) {
        // The text before the colon is searched for the letter anywhere in it, and "L" wins over
        // "R" when both occur.
        const std::string_view prefix = start > 0 ? s.substr(0, start - 1) : std::string_view();
        if (prefix.find('L') != std::string_view::npos)
            *rank = 65535;
        else if (prefix.find('R') != std::string_view::npos)
            *rank = 1;
        else
            *rank = rankOf(path, groups, firstGroup);
    }
    return true;
}

} // namespace qv
