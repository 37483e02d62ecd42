#include "tools/sorbel/class_locator.h"

#include "tools/common/icu_regex.h"
#include "tools/sorbel/java_source_stripper.h"

#include <optional>

namespace qv::tools::sorbel {

namespace {

// When the keyword "class" starts at position and opens a class declaration, the declared name. Only a
// declaration at the keyword itself counts: "Foo.class;" or "subclass" is none, and searching on from there
// would name a class elsewhere in the file.
std::optional<std::u16string> classDeclaredAt(std::u16string_view stripped, std::size_t position)
{
    // Both patterns are tried only where the search starts ("^" outside multi-line mode); the first also takes
    // the character before the keyword, so that "\b" sees it.
    static const IcuRegex afterCharacter = IcuRegex::compileBuiltIn(u"^[\\s\\S]\\bclass[\\s\\n]+([\\w.]+)");
    static const IcuRegex atStart = IcuRegex::compileBuiltIn(u"^class[\\s\\n]+([\\w.]+)");
    if (stripped.substr(position, 5) != u"class")
        return std::nullopt;
    const auto match = position > 0 ? afterCharacter.find(stripped, position - 1) : atStart.find(stripped);
    if (!match)
        return std::nullopt;
    return std::u16string(match->text(stripped, 1));
}

// The position after the line break of the given line, the end of the text for a last line without one, or
// nullopt when the text has fewer lines.
std::optional<std::size_t> endOfLine(std::u16string_view text, std::uint64_t line)
{
    if (text.empty())
        return line == 1 ? std::optional<std::size_t>(0) : std::nullopt;
    std::size_t start = 0;
    for (std::uint64_t current = 1; start < text.size(); ++current) {
        std::size_t end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        if (end < text.size())
            end += text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
        if (current == line)
            return end;
        start = end;
    }
    return std::nullopt;
}

} // namespace

std::u16string packageOf(std::u16string_view stripped)
{
    static const IcuRegex packagePattern = IcuRegex::compileBuiltIn(u"\\bpackage[\\s\\n]+([\\w.]+)[\\s\\n]*;");
    const auto match = packagePattern.find(stripped);
    return match ? std::u16string(match->text(stripped, 1)) : std::u16string();
}

ClassSearch findMainClass(std::u16string_view stripped)
{
    static const IcuRegex mainPattern = IcuRegex::compileBuiltIn(u"(static([\\s\\n]+\\w+)*[\\s\\n]+public[\\s\\n]+"
                                                                 u"|public([\\s\\n]+\\w+)*[\\s\\n]+static[\\s\\n]+)"
                                                                 u"void[\\s\\n]+main[\\s\\n]*\\(");
    const auto match = mainPattern.find(stripped);
    if (!match)
        return { ClassSearch::Outcome::NoMainMethod, {} };

    // Depth -1 means the walk has passed the opening brace of the body around the method.
    int depth = 0;
    for (auto position = std::size_t(match->start()); position-- > 0;) {
        const char16_t c = stripped[position];
        if (c == u'}') {
            ++depth;
        } else if (c == u'{') {
            --depth;
        } else if (depth < -1) {
            return { ClassSearch::Outcome::NoMainMethod, {} };
        } else if (depth == -1) {
            if (auto name = classDeclaredAt(stripped, position))
                return { ClassSearch::Outcome::Found, std::move(*name) };
        }
    }
    return { ClassSearch::Outcome::NoClass, {} };
}

ClassSearch findClassAtLine(std::u16string_view stripped, std::uint64_t line)
{
    const std::optional<std::size_t> end = endOfLine(stripped, line);
    if (!end)
        return { ClassSearch::Outcome::InvalidLine, {} };
    for (std::size_t position = *end; position-- > 0;) {
        if (auto name = classDeclaredAt(stripped, position))
            return { ClassSearch::Outcome::Found, std::move(*name) };
    }
    return { ClassSearch::Outcome::NotFound, {} };
}

} // namespace qv::tools::sorbel
