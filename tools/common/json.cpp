/*
 * Holds the larger operations of the JSON value, a writer and a parser. Writing walks the tree
 * with an explicit stack and appends to one string, while parsing is recursive descent over a view
 * of the text, with a depth limit to bound the recursion. Destruction also works from a list
 * instead of recursing, so values built in code may nest deeper than the parser accepts. Parse
 * failures travel up as nullopt and drop the partly built value. Both directions keep integers and
 * doubles apart, so a finite number keeps its type when written and read back.
 */
#include "tools/common/json.h"

#include "tools/common/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace qv::tools {

double Json::toDouble() const
{
    // Integers beyond 2^53 in magnitude may be rounded by this conversion.
    if (isInteger())
        return static_cast<double>(toInteger());
    return std::get<double>(m_value);
}

const Json* Json::find(std::string_view key) const
{
    if (!isObject())
        return nullptr;
    for (const auto& [name, value] : toObject()) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

void Json::set(std::string_view key, Json value)
{
    // Throws std::bad_variant_access unless this is already an object; a null value does not turn
    // into one.
    auto& members = toObject();
    for (auto& [name, existing] : members) {
        if (name == key) {
            existing = std::move(value);
            return;
        }
    }
    // Appending may reallocate the member list, so pointers from an earlier find must not be used
    // afterwards.
    members.emplace_back(std::string(key), std::move(value));
}

void Json::remove(std::string_view key)
{
    // Drops every member of that name, as an object filled through toObject() can hold a key
    // twice.
    std::erase_if(toObject(), [&](const Member& m) { return m.first == key; });
}

void Json::takeNestedValues(std::vector<Json>& pending)
{
    const auto take = [&](Json& child) {
        // Scalars and empty containers stay where they are, as destroying them needs no recursion.
        // A child that is moved leaves an empty container in its slot, which is just as cheap to
        // destroy.
        if (child.hasNestedValues())
            pending.push_back(std::move(child));
    };
    if (auto* elements = std::get_if<Array>(&m_value)) {
        for (auto& element : *elements)
            take(element);
    } else if (auto* members = std::get_if<Object>(&m_value)) {
        for (auto& member : *members)
            take(member.second);
    }
}

void Json::destroyNestedValues()
{
    // Each value taken off pending has given up its nested values before it is destroyed, so its destructor
    // never goes deeper than one level.
    std::vector<Json> pending;
    takeNestedValues(pending);
    while (!pending.empty()) {
        // The value is moved out and popped before its children are added; popping later would
        // remove a child instead. For [[[1]]], pending starts with [[1]], the first pass replaces
        // it with [1], and the second finds only a scalar and ends the loop.
        Json last = std::move(pending.back());
        pending.pop_back();
        last.takeNestedValues(pending);
    }
}

bool Json::isArrayOfObjects() const
{
    if (!isArray())
        return false;
    for (const auto& element : toArray()) {
        if (!element.isObject())
            return false;
    }
    return true;
}

// ---- Writing ----

namespace {

void writeString(std::string& out, std::string_view text, const JsonWriteOptions& options)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const std::string clean = sanitizeUtf8(text);
    out += '"';
    for (const char ch : clean) {
        // Where char is signed, the bytes of non-ASCII characters are negative and would pass the
        // test for control characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '/':
            out += options.escapeSlash ? "\\/" : "/";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += Hex[c >> 4];
                out += Hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void writeNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double.
    // That is far shorter than the buffer, so the call cannot run out of room.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    out += text;
    // The shortest form of a whole number has neither a point nor an exponent, and would read back as an integer.
    if (text.find_first_of(".eE") == text.npos)
        out += ".0";
}

void newline(std::string& out, int depth)
{
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// An array or object being written, and how many of its elements or members are written.
struct OpenContainer {
    // Points into the tree being written, which must stay unchanged until writeValue returns.
    const Json* value;
    std::size_t written;
};

// Writes a scalar, or opens an array or object and leaves its contents to writeValue's loop.
void writeOrOpen(std::string& out, const Json& value, const JsonWriteOptions& options, std::vector<OpenContainer>& open)
{
    switch (value.type()) {
    case Json::Type::Null:
        out += "null";
        break;
    case Json::Type::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case Json::Type::Integer:
        out += std::to_string(value.toInteger());
        break;
    case Json::Type::Double:
        writeNumber(out, value.toDouble());
        break;
    case Json::Type::String:
        writeString(out, value.toString(), options);
        break;
    case Json::Type::Array:
        out += '[';
        open.push_back({ &value, 0 });
        break;
    case Json::Type::Object:
        out += '{';
        open.push_back({ &value, 0 });
        break;
    }
}

// Walks the value with a stack of the arrays and objects still open, so that no depth of nesting exhausts the
// call stack. An open container's depth is its place on the stack.
void writeValue(std::string& out, const Json& value, const JsonWriteOptions& options)
{
    std::vector<OpenContainer> open;
    writeOrOpen(out, value, options, open);
    while (!open.empty()) {
        const Json& container = *open.back().value;
        // The outermost container has depth 0: its contents are indented by two spaces and its
        // closing bracket by none.
        const int depth = static_cast<int>(open.size()) - 1;
        const bool isArray = container.isArray();
        const std::size_t size = isArray ? container.toArray().size() : container.toObject().size();
        // The count goes up before the element is written, because writeOrOpen may push onto open
        // and so invalidate references into it. When a nested container closes, its parent resumes
        // at the next index.
        const std::size_t i = open.back().written++;
        // An empty container arrives here on its first pass and closes at once, so it is written
        // as [] or {} even in pretty form.
        if (i == size) {
            if (options.pretty && size != 0)
                newline(out, depth);
            out += isArray ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (i)
            out += ',';
        if (options.pretty)
            newline(out, depth + 1);
        if (isArray) {
            writeOrOpen(out, container.toArray()[i], options, open);
        } else {
            const auto& member = container.toObject()[i];
            writeString(out, member.first, options);
            out += options.pretty ? " : " : ":";
            writeOrOpen(out, member.second, options, open);
        }
    }
}

} // namespace

std::string writeJson(const Json& value, JsonWriteOptions options)
{
    std::string out;
    writeValue(out, value, options);
    return out;
}

// ---- Parsing ----

namespace {

// parseValue, parseArray and parseObject call each other for nested values, so this bounds their
// use of the call stack. The top-level value has depth 0.
constexpr int MaxDepth = 512;

// A repeated key keeps its first place and its last value. The keys are sorted once rather than each one
// searched for among the members before it, so that large objects take no quadratic time.
void mergeRepeatedKeys(Json::Object& members)
{
    if (members.size() < 2)
        return;
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Sorts indices, not members, so the original order survives. Stability matters: within a run
    // of equal keys the indices keep rising, so the run's first entry is the first occurrence and
    // its last entry the last.
    std::stable_sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> repeated(members.size(), false);
    bool any = false;
    for (std::size_t run = 0; run < order.size();) {
        std::size_t end = run + 1;
        while (end < order.size() && members[order[end]].first == members[order[run]].first)
            ++end;
        if (end - run > 1) {
            // Only the value moves; the keys stay intact for the comparisons of later runs. With
            // {"a":1,"b":2,"a":3} the order is 0, 2, 1, so member 0 takes the value 3, member 2 is
            // marked, and the result is {"a":3,"b":2}.
            members[order[run]].second = std::move(members[order[end - 1]].second);
            for (std::size_t k = run + 1; k < end; ++k)
                repeated[order[k]] = true;
            any = true;
        }
        run = end;
    }
    if (!any)
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (repeated[i])
            continue;
        // Closes the gaps in one pass; the test avoids moving a member onto itself.
        if (kept != i)
            members[kept] = std::move(members[i]);
        ++kept;
    }
    members.resize(kept);
}

// Parses a single text from front to back. Each parse method for a value starts with m_pos on the
// value's first character and leaves it just past the last. After a failure m_pos may be anywhere,
// which is harmless as the whole parse is given up.
class Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {
    }

    std::optional<Json> parseDocument()
    {
        skipSpace();
        auto value = parseValue(0);
        skipSpace();
        // Anything left after the value makes the document invalid, so "1 2" is refused.
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The '\0' at the end equals none of the characters the callers look for, so they can test
    // peek() without asking atEnd() first.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipSpace()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
    }

    bool consumeWord(std::string_view word)
    {
        // Near the end substr returns a shorter piece, which simply fails to compare equal.
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    std::optional<Json> parseValue(int depth)
    {
        if (depth > MaxDepth)
            return std::nullopt;
        switch (peek()) {
        case '{':
            return parseObject(depth);
        case '[':
            return parseArray(depth);
        case '"': {
            auto s = parseString();
            if (!s)
                return std::nullopt;
            return Json(std::move(*s));
        }
        case 't':
            return consumeWord("true") ? std::optional<Json>(Json(true)) : std::nullopt;
        case 'f':
            return consumeWord("false") ? std::optional<Json>(Json(false)) : std::nullopt;
        case 'n':
            return consumeWord("null") ? std::optional<Json>(Json(nullptr)) : std::nullopt;
        default:
            // Everything else lands here, empty text included, and parseNumber refuses what does
            // not start like a number.
            return parseNumber();
        }
    }

    std::optional<Json> parseArray(int depth)
    {
        ++m_pos; // [
        Json::Array elements;
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return Json(std::move(elements));
        }
        while (true) {
            skipSpace();
            auto element = parseValue(depth + 1);
            if (!element)
                return std::nullopt;
            elements.push_back(std::move(*element));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                // The next pass requires a value, so a trailing comma as in [1,] fails.
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return Json(std::move(elements));
            }
            return std::nullopt;
        }
    }

    std::optional<Json> parseObject(int depth)
    {
        ++m_pos; // {
        Json object = Json::object();
        Json::Object& members = object.toObject();
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return object;
        }
        while (true) {
            skipSpace();
            if (peek() != '"')
                return std::nullopt;
            auto key = parseString();
            if (!key)
                return std::nullopt;
            skipSpace();
            if (peek() != ':')
                return std::nullopt;
            ++m_pos;
            skipSpace();
            auto value = parseValue(depth + 1);
            if (!value)
                return std::nullopt;
            // Repeated keys are let in here and merged once, when the closing brace is reached.
            members.emplace_back(std::move(*key), std::move(*value));
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                mergeRepeatedKeys(members);
                return object;
            }
            return std::nullopt;
        }
    }

    std::optional<unsigned> parseHex4()
    {
        // The subtraction cannot wrap, because m_pos never exceeds the size.
        if (m_text.size() - m_pos < 4)
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            // Each digit shifts the earlier ones up by four bits: "00e9" passes through 0, 0 and
            // 0xe to 0xe9.
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> parseString()
    {
        ++m_pos; // opening quote
        std::string out;
        // Text between escapes is copied as a whole run, not byte by byte.
        std::size_t runStart = m_pos;
        while (true) {
            if (atEnd())
                return std::nullopt;
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            // Looking at single bytes is enough: inside a multi-byte UTF-8 character every byte is
            // 0x80 or above, so none can pass for a quote or backslash. For the same reason a run
            // never ends in the middle of a valid character.
            if (c == '"' || c == '\\') {
                const auto run = m_text.substr(runStart, m_pos - runStart);
                if (!isValidUtf8(run))
                    return std::nullopt;
                out.append(run);
                ++m_pos;
                if (c == '"')
                    return out;
                if (!parseEscape(out))
                    return std::nullopt;
                runStart = m_pos;
                continue;
            }
            // Raw control characters, line breaks among them, are not allowed inside a string and
            // must be escaped.
            if (c < 0x20)
                return std::nullopt;
            ++m_pos;
        }
    }

    bool parseEscape(std::string& out)
    {
        if (atEnd())
            return false;
        const char e = m_text[m_pos++];
        switch (e) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        auto unit = parseHex4();
        if (!unit)
            return false;
        char32_t cp = *unit;
        if (cp >= 0xD800 && cp <= 0xDBFF && m_text.substr(m_pos, 2) == "\\u") {
            const std::size_t save = m_pos;
            m_pos += 2;
            auto low = parseHex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF)
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            else
                m_pos = save; // a lone high surrogate; the next escape stands on its own
        }
        appendUtf8(out, cp); // lone surrogates become U+FFFD
        return true;
    }

    std::optional<Json> parseNumber()
    {
        const std::size_t start = m_pos;
        const auto digits = [&] {
            const std::size_t from = m_pos;
            while (!atEnd() && peek() >= '0' && peek() <= '9')
                ++m_pos;
            return m_pos - from;
        };
        if (peek() == '-')
            ++m_pos;
        // A leading zero must stand alone: in "01" the number ends after the 0, and the caller
        // then refuses the 1.
        if (peek() == '0')
            ++m_pos;
        else if (digits() == 0)
            return std::nullopt;
        bool integral = true;
        if (peek() == '.') {
            ++m_pos;
            integral = false;
            if (digits() == 0)
                return std::nullopt;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            integral = false;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (digits() == 0)
                return std::nullopt;
        }
        const char* first = m_text.data() + start;
        const char* last = m_text.data() + m_pos;
        // A whole number that does not fit 64 bits falls through and becomes a double, as
        // 9223372036854775808 does.
        if (integral) {
            std::int64_t value = 0;
            const auto result = std::from_chars(first, last, value);
            if (result.ec == std::errc() && result.ptr == last)
                return Json(value);
        }
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        // from_chars leaves value untouched when out of range, so strtod supplies the result; it
        // needs a terminated copy. "1e400" becomes infinity, which writeJson would write as null.
        if (result.ec == std::errc::result_out_of_range)
            return Json(std::strtod(std::string(first, last).c_str(), nullptr)); // +-inf or a tiny value
        if (result.ec != std::errc() || result.ptr != last)
            return std::nullopt;
        return Json(value);
    }

    std::string_view m_text;
    // Stays at or below m_text.size(), as each step forward follows a check that the characters
    // are there; the substr calls depend on it.
    std::size_t m_pos = 0;
};

} // namespace

std::optional<Json> parseJson(std::string_view text)
{
    // The parser only views text during this call; the returned value owns copies of its strings.
    return Parser(text).parseDocument();
}

} // namespace qv::tools
