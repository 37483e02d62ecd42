#include "tools/framlex/variables_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/text_encoding.h"

#include <optional>
#include <vector>

namespace qv::tools::framlex {

namespace {

bool isBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// position itself when it starts a line, else the start of the next line (or the end of the text).
std::size_t lineStartAtOrAfter(std::u16string_view text, std::size_t position)
{
    if (position == 0 || position >= text.size() || isBreak(text[position - 1]))
        return std::min(position, text.size());
    const std::size_t lineBreak = text.find_first_of(u"\n\r", position);
    return lineBreak == text.npos ? text.size() : lineBreak + 1;
}

// The item pattern: scope, "(type)", name, "=", address, value and an opening brace part. It is tried at one
// line start at a time: the search range starts there, and "^" (not multi-line) holds only at its start, which
// is also what the look-behind sees.
const IcuRegex& itemPattern(bool topLevel)
{
    static const auto compile = [](std::u16string_view scope) {
        std::u16string pattern = u"^(?<=^|[\\n\\r])";
        pattern += scope;
        pattern += u"[ \\t]*(?:\\((.*?)\\))?[ \\t]*([^\\(\\)\\n\\r]+?)[ \\t]*=[ \\t]*(0x[a-f0-9]+)?[ \\t]*(.*?)"
                   u"[ \\t]*(\\{([\\.\\s]*)\\}?)?($|[\\n\\r])";
        return IcuRegex::compileBuiltIn(std::u16string_view(pattern));
    };
    static const IcuRegex topLevelPattern = compile(u"(?:(GLOBAL|LOCAL|ARG|STATIC|(?:(?i)return value)):)");
    static const IcuRegex childPattern = compile(u"()");
    return topLevel ? topLevelPattern : childPattern;
}

std::string kindOf(std::u16string_view scope)
{
    if (scope == u"ARG")
        return "parameter";
    if (scope == u"LOCAL")
        return "variable";
    if (scope == u"STATIC")
        return "static";
    std::string kind;
    for (char16_t c : scope)
        kind += c >= u'A' && c <= u'Z' ? char(c - u'A' + u'a') : char(c); // the scope words are ASCII
    return kind == "return value" ? "return_value" : kind;
}

// The brace part "{" alone: the children follow on the next lines. The brace part may take the line break of
// a CRLF line with it ("{\r"), which must not turn the children into elided ones.
bool opensChildList(std::u16string_view bracePart)
{
    while (!bracePart.empty() && isBreak(bracePart.back()))
        bracePart.remove_suffix(1);
    return bracePart == u"{";
}

// A brace part such as "{...}" or "{\n...\n}" stands for children lldb left out.
bool isElidedChildren(std::u16string_view bracePart)
{
    if (bracePart.empty() || bracePart == u"{}")
        return false;
    return bracePart.find_first_not_of(u".{}\n\r \t") == bracePart.npos;
}

// Children nest at most this deep; the lines of a deeper child list are read as members of the deepest list.
// Each level is two levels of JSON nesting (an array of objects), and JSON readers, ours included, refuse
// deeper nesting than 512.
constexpr std::size_t MaxChildDepth = 250;

class Parser {
public:
    explicit Parser(std::u16string_view text)
        : m_text(text)
    {
    }

    Json::Array parse();

private:
    // A child list being read, and the record whose value it becomes.
    struct Level {
        Json::Array records;
        Json owner;
    };

    std::optional<std::size_t> ellipsisEnd(std::size_t position) const;
    std::size_t limitAt(std::size_t position);
    std::optional<IcuRegex::Match> findItem(bool topLevel, std::size_t limit) const;
    Json recordOf(const IcuRegex::Match& match, std::size_t index) const;
    static void finish(Level& parent, Level&& child);

    std::u16string_view m_text;
    std::size_t m_position = 0;
    // The first closing line at or after m_closingFrom ends at m_closingEnd; positions only grow, so it is
    // found once and reused until the parse passes its line.
    std::size_t m_closingFrom = 0;
    std::size_t m_closingLineStart = 0;
    std::size_t m_closingEnd = 0;
    bool m_closingKnown = false;
};

// A line of optional blanks, "...", optional blanks: the end of that line after its line break.
std::optional<std::size_t> Parser::ellipsisEnd(std::size_t position) const
{
    std::size_t k = position;
    while (k < m_text.size() && isBlank(m_text[k]))
        ++k;
    if (m_text.substr(k, 3) != u"...")
        return std::nullopt;
    k += 3;
    while (k < m_text.size() && isBlank(m_text[k]))
        ++k;
    if (k == m_text.size())
        return k;
    if (!isBreak(m_text[k]))
        return std::nullopt;
    return k + 1;
}

// The end of the first line at or after position (a line start counts) that holds only "}" and blanks, or
// the end of the text.
std::size_t Parser::limitAt(std::size_t position)
{
    if (m_closingKnown && position >= m_closingFrom && position <= m_closingLineStart)
        return m_closingEnd;
    std::size_t lineStart = lineStartAtOrAfter(m_text, position);
    m_closingFrom = position;
    m_closingKnown = true;
    while (lineStart < m_text.size()) {
        std::size_t lineEnd = m_text.find_first_of(u"\n\r", lineStart);
        if (lineEnd == m_text.npos)
            lineEnd = m_text.size();
        const std::u16string_view line = m_text.substr(lineStart, lineEnd - lineStart);
        const std::size_t brace = line.find_first_not_of(u" \t");
        if (brace != line.npos && line[brace] == u'}' && line.find_first_not_of(u" \t", brace + 1) == line.npos) {
            m_closingLineStart = lineStart;
            return m_closingEnd = lineEnd;
        }
        lineStart = lineEnd + 1;
    }
    m_closingLineStart = m_text.size();
    return m_closingEnd = m_text.size();
}

// The first item that starts at a line start at or after the position. Line starts past the limit are not
// tried: an item there would end past the limit too. So each line is tried once per level, however long the
// text after the limit is.
std::optional<IcuRegex::Match> Parser::findItem(bool topLevel, std::size_t limit) const
{
    const IcuRegex& pattern = itemPattern(topLevel);
    for (std::size_t start = lineStartAtOrAfter(m_text, m_position); start <= limit && start < m_text.size();) {
        if (auto match = pattern.find(m_text, start))
            return match;
        const std::size_t lineBreak = m_text.find_first_of(u"\n\r", start);
        if (lineBreak == m_text.npos)
            break;
        start = lineBreak + 1;
    }
    return std::nullopt;
}

Json Parser::recordOf(const IcuRegex::Match& match, std::size_t index) const
{
    const auto group = [&](int g) { return match.text(m_text, g); };
    const std::string kind = kindOf(group(1));
    std::string name = toUtf8(group(3));
    if (name == "[" + std::to_string(index) + "]")
        name = std::to_string(index);

    Json record = Json::object();
    if (!group(4).empty())
        record.set("raw_value", toUtf8(group(4)));
    record.set("name", name);
    if (kind == "return_value")
        record.set("display_name", "Return Value");
    if (!group(5).empty())
        record.set("value", toUtf8(group(5)));
    else if (!group(4).empty())
        record.set("value", toUtf8(group(4)));
    if (!group(2).empty())
        record.set("type", toUtf8(group(2)));
    if (!kind.empty())
        record.set("kind", kind);
    if (!opensChildList(group(6)) && isElidedChildren(group(6)) && group(5) != u"nil") {
        if (const Json* value = record.find("value"))
            record.set("description", *value);
        record.set("value", Json::Array { Json::Object { { "name", "..." } } });
    }
    return record;
}

void Parser::finish(Level& parent, Level&& child)
{
    if (!child.records.empty()) {
        if (const Json* value = child.owner.find("value"))
            child.owner.set("description", *value);
        child.owner.set("value", std::move(child.records));
    }
    parent.records.push_back(std::move(child.owner));
}

// Each level reads records until an item lies beyond its closing line; then the position moves to that
// line's end and the level's list goes to its owner. The levels are kept on a stack of our own, so deep
// nesting in the input cannot exhaust the call stack.
Json::Array Parser::parse()
{
    std::vector<Level> levels(1);
    for (;;) {
        Level& level = levels.back();
        if (const auto end = ellipsisEnd(m_position)) {
            level.records.push_back(Json::Object { { "name", "..." } });
            m_position = *end;
            continue;
        }
        const std::size_t limit = limitAt(m_position);
        const auto match = findItem(levels.size() == 1, limit);
        if (!match || std::size_t(match->end()) > limit) {
            m_position = limit;
            if (levels.size() == 1)
                return std::move(level.records);
            Level child = std::move(levels.back());
            levels.pop_back();
            finish(levels.back(), std::move(child));
            continue;
        }
        m_position = std::size_t(match->end());
        Json record = recordOf(*match, level.records.size());
        if (opensChildList(match->text(m_text, 6)) && levels.size() <= MaxChildDepth)
            levels.push_back(Level { {}, std::move(record) });
        else
            level.records.push_back(std::move(record));
    }
}

} // namespace

Json parseVariables(std::u16string_view text)
{
    return Parser(text).parse();
}

} // namespace qv::tools::framlex
