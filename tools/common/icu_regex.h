#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace qv::tools {

// A compiled ICU regular expression, searched over UTF-16 text. Positions are UTF-16 code units.
// Not thread-safe (one matcher per object); the tools are single-threaded.
class IcuRegex {
public:
    enum Flag : std::uint32_t {
        None = 0,
        MultiLine = 1u << 0, // "^" and "$" match at every line start and end
        DotAll = 1u << 1, // "." also matches line breaks
        CaseInsensitive = 1u << 2,
    };

    // A successful search: the start and end of each group, group 0 being the whole match. A group that did not
    // take part in the match has start and end -1.
    struct Match {
        struct Span {
            std::int64_t start = -1;
            std::int64_t end = -1;
            bool matched() const { return start >= 0; }
        };
        std::vector<Span> groups;

        std::int64_t start(int group = 0) const { return groups[static_cast<std::size_t>(group)].start; }
        std::int64_t end(int group = 0) const { return groups[static_cast<std::size_t>(group)].end; }
        // The text of a group within the searched text; "" for a group that did not take part.
        std::u16string_view text(std::u16string_view searched, int group) const;
    };

    // Compiles an ICU pattern; nullopt when it does not compile.
    static std::optional<IcuRegex> compile(std::u16string_view pattern, std::uint32_t flags = None);
    static std::optional<IcuRegex> compile(std::string_view utf8Pattern, std::uint32_t flags = None);
    // Compiles one of a tool's own patterns. Those always compile, so a failure is a programming error and
    // throws std::logic_error naming the pattern.
    static IcuRegex compileBuiltIn(std::u16string_view pattern, std::uint32_t flags = None);
    static IcuRegex compileBuiltIn(std::string_view utf8Pattern, std::uint32_t flags = None);

    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;
    ~IcuRegex();

    // Finds the first match inside text[from, to) (to = npos means the end). The range works as the whole text
    // for anchors: "^" matches at from and "$" at to, and look-around does not see outside it.
    // A search that backtracks beyond a fixed budget (patterns with nested lazy quantifiers on very long lines)
    // gives up and counts as no match, so no input can hang a tool.
    std::optional<Match> find(
        std::u16string_view text, std::size_t from = 0, std::size_t to = std::u16string_view::npos) const;

private:
    struct Deleter {
        void operator()(URegularExpression* regex) const;
    };
    explicit IcuRegex(URegularExpression* regex);
    std::unique_ptr<URegularExpression, Deleter> m_regex;
};

} // namespace qv::tools
