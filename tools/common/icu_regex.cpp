/*
 * Wraps ICU's C regular expression interface in an object that owns one compiled pattern. The
 * compile functions all end in the UTF-16 overload, which maps the flags, opens the pattern and
 * sets the time limit. Each find then lends the caller's text to that same ICU object, so
 * searching changes shared state even though find is const. Matches carry positions only, and the
 * caller needs the searched text again to read a group.
 */
#include "tools/common/icu_regex.h"

#include "tools/common/text_encoding.h"

#include <stdexcept>
#include <unicode/uregex.h>

namespace qv::tools {

namespace {
constexpr int32_t SearchTimeLimit = 2000;
}

void IcuRegex::Deleter::operator()(URegularExpression* regex) const
{
    uregex_close(regex);
}

IcuRegex::IcuRegex(URegularExpression* regex)
    : m_regex(regex)
{
}
IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;
IcuRegex::~IcuRegex() = default;

std::optional<IcuRegex> IcuRegex::compile(std::u16string_view pattern, std::uint32_t flags)
{
    uint32_t icuFlags = 0;
    if (flags & MultiLine)
        icuFlags |= UREGEX_MULTILINE;
    if (flags & DotAll)
        icuFlags |= UREGEX_DOTALL;
    if (flags & CaseInsensitive)
        icuFlags |= UREGEX_CASE_INSENSITIVE;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex
        = uregex_open(pattern.data(), static_cast<int32_t>(pattern.size()), icuFlags, nullptr, &status);
    if (U_FAILURE(status)) {
        if (regex)
            uregex_close(regex);
        return std::nullopt;
    }
    // The budget is in steps of the match engine, roughly milliseconds: generous for any real line.
    uregex_setTimeLimit(regex, SearchTimeLimit, &status);
    return IcuRegex(regex);
}

std::optional<IcuRegex> IcuRegex::compile(std::string_view utf8Pattern, std::uint32_t flags)
{
    // The UTF-16 temporary lives until this statement ends, which is enough because ICU keeps its
    // own copy of the pattern.
    return compile(std::u16string_view(toUtf16(utf8Pattern)), flags);
}

IcuRegex IcuRegex::compileBuiltIn(std::u16string_view pattern, std::uint32_t flags)
{
    std::optional<IcuRegex> regex = compile(pattern, flags);
    if (!regex)
        throw std::logic_error("built-in pattern does not compile: " + toUtf8(pattern));
    return std::move(*regex);
}

IcuRegex IcuRegex::compileBuiltIn(std::string_view utf8Pattern, std::uint32_t flags)
{
    return compileBuiltIn(std::u16string_view(toUtf16(utf8Pattern)), flags);
}

std::optional<IcuRegex::Match> IcuRegex::find(std::u16string_view text, std::size_t from, std::size_t to) const
{
    if (to > text.size())
        to = text.size();
    // A range with from equal to to is still searched, since a pattern may match the empty string.
    if (from > to)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression* regex = m_regex.get();
    // An empty view may have a null data pointer, which ICU refuses.
    static const UChar Empty[] = { 0 };
    const UChar* data = text.empty() ? Empty : text.data();
    uregex_setText(regex, data, static_cast<int32_t>(text.size()), &status);
    // This must follow uregex_setText, which resets the region to the whole text.
    uregex_setRegion64(regex, static_cast<int64_t>(from), static_cast<int64_t>(to), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    const bool found = uregex_findNext(regex, &status);
    if (U_FAILURE(status) || !found)
        return std::nullopt;
    const int32_t groupCount = uregex_groupCount(regex, &status);
    Match match;
    // ICU's count leaves out group 0, the whole match, hence the extra entry.
    match.groups.resize(static_cast<std::size_t>(groupCount) + 1);
    for (int32_t g = 0; g <= groupCount; ++g) {
        match.groups[static_cast<std::size_t>(g)].start = uregex_start64(regex, g, &status);
        match.groups[static_cast<std::size_t>(g)].end = uregex_end64(regex, g, &status);
    }
    // Leave no pointer into the caller's text behind.
    UErrorCode resetStatus = U_ZERO_ERROR;
    // The reset has its own status because ICU calls do nothing when handed one that already holds
    // a failure.
    uregex_setText(regex, Empty, 0, &resetStatus);
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

std::u16string_view IcuRegex::Match::text(std::u16string_view searched, int group) const
{
    const auto& span = groups[static_cast<std::size_t>(group)];
    if (!span.matched())
        return {};
    // Positions count from the start of the whole text given to find, not from its from argument,
    // so searched must be that same text. A span of 5 to 8 gives the units at 5, 6 and 7.
    return searched.substr(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start));
}

} // namespace qv::tools
