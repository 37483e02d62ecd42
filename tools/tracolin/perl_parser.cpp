#include "tools/tracolin/perl_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/line_reader.h"
#include "tools/common/text_encoding.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/grapheme_text.h"
#include "tools/tracolin/records.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unordered_map>

namespace qv::tracolin::perl {

using tools::IcuRegex;
using tools::Json;

// ---- where ----

namespace {

// The sub named by the call text of a caller line, with "()" when the call shows arguments. The arguments are the
// parenthesised group that follows the name outside square brackets: an anonymous sub is named with the place it
// was compiled at, "main::__ANON__[(eval 9)[a.pl:22]:1]", whose brackets may hold parentheses.
std::string callerName(const std::string& call)
{
    int brackets = 0;
    for (std::size_t i = 0; i < call.size(); ++i) {
        const char c = call[i];
        if (c == '[')
            ++brackets;
        else if (c == ']' && brackets > 0)
            --brackets;
        else if (c == '(' && brackets == 0)
            return call.substr(0, i) + "()";
    }
    return call;
}

} // namespace

Json where(const Context& context)
{
    // An anonymous sub's position line shows its code reference before the place: "main::CODE(0x…)(a.pl:20):".
    static const IcuRegex positionPattern
        = IcuRegex::compileBuiltIn(R"(^(.*?(?:CODE\(0x[0-9a-fA-F]+\))?)\((.+?):(\d+)\):)");
    static const IcuRegex callerPattern
        = IcuRegex::compileBuiltIn(R"(.*? = (.*?) called from file [\'`](.+?)[\'`] line (\d+))");

    Json::Array frames;
    while (auto line = tools::readLine(*context.input, tools::LineEnd::Remove, tools::InvalidBytes::Latin1)) {
        const std::u16string text = tools::toUtf16(trimmed(*line, TrimSet::Newlines));
        const bool atPosition = frames.empty();
        auto match = (atPosition ? positionPattern : callerPattern).find(text);
        if (!match)
            continue;
        const auto group = [&](int g) { return tools::toUtf8(match->text(text, g)); };
        const std::string name = atPosition ? group(1) : callerName(group(1));
        long long number = 0;
        if (!parseAsciiInteger(group(3), number))
            number = 0;

        Json frame = Json::object();
        frame.set("current", frames.empty());
        if (number > 0) {
            frame.set("file", group(2));
            frame.set("line", static_cast<std::int64_t>(number));
        }
        if (!name.empty())
            frame.set("name", name);
        frames.push_back(std::move(frame));
    }

    // The debugger's own DB::DB frame sits right below the current one.
    const auto isDbFrame = [](const Json& frame) {
        const Json* name = frame.find("name");
        return name && name->isString() && name->toString() == "DB::DB";
    };
    while (frames.size() >= 2 && isDbFrame(frames[1]))
        frames.erase(frames.begin() + 1);

    // Each caller line names the sub that the frame above it is in.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        if (const Json* next = frames[i + 1].find("name"))
            frames[i].set("name", *next);
        else
            frames[i].remove("name");
    }
    if (!frames.empty())
        frames.back().remove("name");
    return Json(std::move(frames));
}

// ---- variables ----

namespace {

// A debugger on a pseudo-terminal ends its lines with "\r\n", which is one character.
bool isLineBreak(const GraphemeText& text, std::size_t i)
{
    return text.isLineEnd(i);
}
bool isBlank(const GraphemeText& text, std::size_t i)
{
    return text.is(i, u' ') || text.is(i, u'\t');
}

// A character that is one code point of the given kind.
template <typename Predicate> bool isSingleCodePoint(const GraphemeText& text, std::size_t i, Predicate predicate)
{
    const auto units = text.at(i);
    std::size_t k = 0;
    UChar32 c = 0;
    U16_NEXT(units.data(), k, units.size(), c);
    return k == units.size() && predicate(c);
}

bool isWhitespace(const GraphemeText& text, std::size_t i)
{
    return isSingleCodePoint(text, i, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

bool isDigit(const GraphemeText& text, std::size_t i)
{
    return isSingleCodePoint(text, i, [](UChar32 c) { return u_charType(c) == U_DECIMAL_DIGIT_NUMBER; });
}

// The elements of a list in the order built. An element whose key comes again is replaced by the new one, which
// goes to the end.
class ListRecords {
public:
    void put(const std::string& key, Json value)
    {
        if (auto found = m_index.find(key); found != m_index.end())
            m_records[found->second].reset();
        m_index[key] = m_records.size();
        m_records.push_back(nameValueRecord(key, std::move(value)));
    }

    Json take()
    {
        Json::Array out;
        for (auto& record : m_records) {
            if (record)
                out.push_back(std::move(*record));
        }
        return Json(std::move(out));
    }

private:
    std::vector<std::optional<Json>> m_records;
    std::unordered_map<std::string, std::size_t> m_index;
};

// Reads list elements. A parenthesised list starts on its "(" and ends after its ")". A nested block holds
// the lines indented deeper than the element that owns them (the members of a reference the dumper printed
// as a plain value); it ends before the first line indented no deeper than the owner, or before a ")".
class ListReader {
public:
    ListReader(const GraphemeText& text)
        : m_text(text)
    {
    }

    // The members of a top-level reference: the lines indented below it. Sets position to the line break
    // after them, or leaves it on the line break after the value when there are none.
    Json readMembers(Json value, std::size_t& position)
    {
        if (position == 0)
            return value;
        std::size_t cursor = position - 1;
        value = nestedBlockOr(std::move(value), 0, cursor);
        position = cursor + 1;
        return value;
    }

    Json readParenthesised(std::size_t start, std::size_t& position)
    {
        std::size_t resume = 0;
        Json list = read(start, std::nullopt, resume);
        position = resume;
        return list;
    }

private:
    // Reads from start (the "(" or the line break before a nested block). For a nested block, ownerIndent is
    // the indentation of its owner. Sets resume to the reading position after the list.
    Json read(std::size_t start, std::optional<std::size_t> ownerIndent, std::size_t& resume)
    {
        const GraphemeText& t = m_text;
        const std::size_t size = t.size();
        ListRecords records;
        std::optional<std::string> key;
        std::size_t keyIndent = 0;
        std::size_t cursor = start;
        std::size_t lineStart = start + 1 < size ? start + 1 : start;
        std::size_t blanks = 0;
        const auto finish = [&](std::size_t next) {
            resume = next;
            return records.take();
        };

        while (true) {
            ++cursor;
            if (cursor >= size)
                return finish(size);
            if (isLineBreak(t, cursor)) {
                if (key) {
                    records.put(*key, "");
                    key.reset();
                }
                lineStart = cursor + 1;
                blanks = 0;
                continue;
            }
            if (t.is(cursor, u')')) {
                if (key)
                    records.put(*key, "");
                if (ownerIndent)
                    return finish(cursor); // the owner's list reads the ")"
                return finish(cursor + 1);
            }
            if (isBlank(t, cursor)) {
                ++blanks;
                continue;
            }
            if (lineStart + blanks == cursor) {
                if (ownerIndent && blanks <= *ownerIndent)
                    return finish(lineStart - 1); // the owner's list reads this line, from its line break
                keyIndent = blanks;
                if (!readKey(cursor, key))
                    return finish(size);
                blanks = 0;
                continue;
            }
            if (!key) {
                blanks = 0;
                continue;
            }
            const bool plain = !t.is(cursor, u'\'') && !t.is(cursor, u'"') && !t.is(cursor, u'(');
            std::size_t next = cursor;
            Json value = readPerlValue(t, cursor, next);
            cursor = next - 1;
            if (plain)
                value = nestedBlockOr(std::move(value), keyIndent, cursor);
            records.put(*key, std::move(value));
            key.reset();
            blanks = 0;
        }
    }

    // Reads the key of an element whose first character is at cursor. Leaves cursor on the last character it
    // used. False when the text ends inside the key.
    bool readKey(std::size_t& cursor, std::optional<std::string>& key)
    {
        const GraphemeText& t = m_text;
        const std::size_t size = t.size();
        if (t.is(cursor, u'\'') || t.is(cursor, u'"')) {
            std::size_t next = cursor;
            key = readPerlValue(t, cursor, next).toString();
            cursor = next - 1;
            if (t.startsWithAt(cursor + 1, u" => "))
                cursor += 4;
            return true;
        }
        std::size_t first = cursor;
        while (first < size && isWhitespace(t, first))
            ++first;
        if (first >= size)
            return true;
        std::size_t end = first;
        while (end < size && isDigit(t, end))
            ++end;
        if (end >= size)
            return false;
        key = end > first ? t.slice(first, end) : std::string("0");
        cursor = end; // the character after the index is passed over
        return true;
    }

    // After a plain value that ends its line (a reference), the following lines indented deeper than its owner
    // are its members: read them as a nested list. The dumper prints "empty array" or "empty hash" for a
    // reference without members and "-> REUSED_ADDRESS" for one it has shown before; the reference then stays
    // as printed. cursor is on the value's last character and moves past the block.
    Json nestedBlockOr(Json value, std::size_t ownerIndent, std::size_t& cursor)
    {
        const GraphemeText& t = m_text;
        const std::size_t lineBreak = cursor + 1;
        if (lineBreak >= t.size() || !isLineBreak(t, lineBreak))
            return value;
        std::size_t i = lineBreak + 1;
        std::size_t indent = 0;
        while (i < t.size() && isBlank(t, i)) {
            ++i;
            ++indent;
        }
        if (i >= t.size() || indent <= ownerIndent || isLineBreak(t, i) || t.is(i, u')'))
            return value;
        std::size_t lineEnd = i;
        while (lineEnd < t.size() && !isLineBreak(t, lineEnd))
            ++lineEnd;
        const std::string line = t.slice(i, lineEnd);
        if (line == "empty array" || line == "empty hash" || line.starts_with("-> ")) {
            cursor = lineEnd - 1;
            return value;
        }
        NestingGuard guard;
        if (guard.tooDeep())
            return value;
        std::size_t resume = 0;
        Json members = read(lineBreak, ownerIndent, resume);
        // Continue on the line break before the line that ended the block (or on the ")").
        cursor = resume - 1;
        return members;
    }

    const GraphemeText& m_text;
};

} // namespace

Json readPerlValue(const GraphemeText& text, std::size_t start, std::size_t& position)
{
    const std::size_t size = text.size();
    if (start >= size)
        return Json("");
    if (text.is(start, u'\'') || text.is(start, u'"')) {
        const char16_t quote = text.at(start)[0];
        std::size_t backslashes = 0;
        std::size_t i = start + 1;
        for (; i < size; ++i) {
            if (text.is(i, u'\\')) {
                ++backslashes;
                continue;
            }
            if (text.is(i, quote) && backslashes % 2 == 0)
                break;
            backslashes = 0;
        }
        position = i < size ? i + 1 : size;
        return Json(text.slice(start, position));
    }
    if (text.is(start, u'(')) {
        NestingGuard guard;
        if (!guard.tooDeep())
            return ListReader(text).readParenthesised(start, position);
    }
    std::size_t end = start;
    while (end < size && !isLineBreak(text, end))
        ++end;
    position = end;
    return Json(text.slice(start, end));
}

namespace {

// A top-level value. A reference brings the lines indented below it as its members; any other indented lines
// after a value belong to it too and never start a variable of their own.
Json readTopLevelValue(const GraphemeText& text, std::size_t start, std::size_t& position)
{
    const bool plain = start < text.size() && !text.is(start, u'\'') && !text.is(start, u'"') && !text.is(start, u'(');
    Json value = readPerlValue(text, start, position);
    if (plain && position < text.size())
        value = ListReader(text).readMembers(std::move(value), position);
    while (position + 1 < text.size() && isLineBreak(text, position) && isBlank(text, position + 1)) {
        ++position;
        while (position < text.size() && !isLineBreak(text, position))
            ++position;
    }
    return value;
}

} // namespace

Json variables(const Context& context)
{
    static const IcuRegex namePattern = IcuRegex::compileBuiltIn("^(.*?) = ", IcuRegex::MultiLine);

    // The debugger prints some non-ASCII text as single Latin-1 bytes.
    const GraphemeText text(tools::readAll(*context.input, tools::InvalidBytes::Latin1));
    std::size_t position = 0;
    Json records = readAssignments(text, namePattern, position, &readTopLevelValue);
    sortByName(records, NameOrder::CodePoints);
    return records;
}

} // namespace qv::tracolin::perl
