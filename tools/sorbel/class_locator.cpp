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

namespace {

// The position of the "{" that opens the body around position, or nullopt when position is at the top level.
std::optional<std::size_t> enclosingBrace(std::u16string_view stripped, std::size_t position)
{
    int depth = 0;
    while (position-- > 0) {
        if (stripped[position] == u'}')
            ++depth;
        else if (stripped[position] == u'{' && depth-- == 0)
            return position;
    }
    return std::nullopt;
}

// The type that the header before the brace at position declares ("public static class Inner<T> extends B",
// "enum Color", "record Point(int x, int y)"), or nullopt when that body is no type's (a method, an anonymous
// class, an initializer). The header starts after the previous ";", "{" or "}".
std::optional<std::u16string> typeDeclaredBefore(std::u16string_view stripped, std::size_t brace)
{
    static const IcuRegex declaration
        = IcuRegex::compileBuiltIn(u"(?<![\\w$.@])(?:class|interface|enum|record)[\\s\\n]+([\\w$]+)");
    const std::size_t start = stripped.find_last_of(u";{}", brace == 0 ? 0 : brace - 1);
    const std::size_t headerStart = start == stripped.npos || brace == 0 ? 0 : start + 1;
    const auto match = declaration.find(stripped, headerStart, brace);
    if (!match)
        return std::nullopt;
    return std::u16string(match->text(stripped, 1));
}

} // namespace

ClassSearch findMainClass(std::u16string_view stripped)
{
    static const IcuRegex mainPattern = IcuRegex::compileBuiltIn(u"(static([\\s\\n]+\\w+)*[\\s\\n]+public[\\s\\n]+"
                                                                 u"|public([\\s\\n]+\\w+)*[\\s\\n]+static[\\s\\n]+)"
                                                                 u"void[\\s\\n]+main[\\s\\n]*\\(");
    const auto match = mainPattern.find(stripped);
    if (!match)
        return { ClassSearch::Outcome::NoMainMethod, {} };

    // The type whose body holds the method: a class, an interface, an enum or a record.
    std::optional<std::size_t> brace = enclosingBrace(stripped, std::size_t(match->start()));
    if (!brace)
        return { ClassSearch::Outcome::NoClass, {} };
    std::optional<std::u16string> name = typeDeclaredBefore(stripped, *brace);
    if (!name)
        return { ClassSearch::Outcome::NoMainMethod, {} };
    // A member type is run by its binary name: the enclosing types first, joined by "$".
    while ((brace = enclosingBrace(stripped, *brace))) {
        const std::optional<std::u16string> outer = typeDeclaredBefore(stripped, *brace);
        if (!outer)
            break;
        *name = *outer + u"$" + *name;
    }
    return { ClassSearch::Outcome::Found, std::move(*name) };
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
