/*
 * Turns bashdb's printed backtrace and variable listing into JSON records. The backtrace is read
 * line by line, and its names are then moved to the frames they belong to. The listing is read
 * whole, since a value may span lines, then parsed, filtered by name, reduced by an optional list
 * from the environment and sorted. The value readers share a position counted in characters of a
 * GraphemeText, and each moves it past what it consumed. A textual scan of the debugged script
 * decides which of the debugger's local names may show.
 */
#include "tools/tracolin/bashdb_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/line_reader.h"
#include "tools/common/text_encoding.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/grapheme_text.h"
#include "tools/tracolin/records.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace qv::tracolin::bashdb {

using tools::IcuRegex;
using tools::Json;

// ---- where ----

Json where(const Context& context)
{
    static const IcuRegex framePattern
        = IcuRegex::compileBuiltIn(R"(^(##|->)(\d+) (.*)(?:in| called from) file `(.*?)' at line (\d+))");

    Json::Array frames;
    while (auto line = tools::readLine(*context.input, tools::LineEnd::Remove)) {
        const std::u16string text = tools::toUtf16(*line);
        auto match = framePattern.find(text);
        if (!match)
            continue;
        const auto group = [&](int g) { return tools::toUtf8(match->text(text, g)); };
        // ICU's \d also matches digits outside ASCII, so a match alone does not prove that the
        // number can be read.
        long long number = 0;
        if (!parseAsciiInteger(group(2), number))
            continue; // a frame number that is no 64-bit decimal number: not a frame line we can place
        Json frame = Json::object();
        frame.set("current", group(1) == "->");
        frame.set("frame_number", static_cast<std::int64_t>(number));
        frame.set("file", group(4));
        frame.set("name", group(3));
        // A line number of 0, or one that does not fit, leaves the record without a "line" entry.
        long long lineNumber = 0;
        if (parseAsciiInteger(group(5), lineNumber) && lineNumber != 0)
            frame.set("line", static_cast<std::int64_t>(lineNumber));
        frames.push_back(std::move(frame));
    }

    // Two frames are dropped below, so three are needed for one to remain.
    if (frames.size() < 3) {
        Json placeholder = Json::object();
        placeholder.set("frame_number", 0);
        placeholder.set("name", "bashdb");
        return Json(Json::Array { std::move(placeholder) });
    }
    // Each frame line names the function of the frame above it; the last two lines are bashdb's own frames.
    std::vector<Json> names;
    for (const auto& frame : frames)
        names.push_back(*frame.find("name"));
    // With four lines named A, B, C, D the loop gives B, C, D, D. The steps after it drop the last
    // frame, copy D over the second name and drop the third frame, which leaves two frames named B
    // and D.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i)
        frames[i].set("name", names[i + 1]);
    frames.pop_back();
    frames[frames.size() - 2].set("name", *frames.back().find("name"));
    frames.pop_back();
    return Json(std::move(frames));
}

// ---- variables ----

namespace {

// Matches a lone "\r" or "\n". The pair "\r\n" is a single character of GraphemeText and gives
// false here, unlike in isLineEnd.
bool isLineBreak(const GraphemeText& text, std::size_t i)
{
    return text.is(i, u'\r') || text.is(i, u'\n');
}

// A "$" counts only with a single quote right after it. Looking at i + 1 needs no bounds check,
// because is() returns false past the end.
bool isQuoteStart(const GraphemeText& text, std::size_t i)
{
    return text.is(i, u'\'') || text.is(i, u'"') || (text.is(i, u'$') && text.is(i + 1, u'\''));
}

// A quoted value at start. Bash writes a quote inside single quotes as '\'' and escapes with backslashes
// only inside "…" and $'…'. An unclosed quote runs to the end of the text.
Json readQuoted(const GraphemeText& text, std::size_t start, std::size_t& position)
{
    const bool dollar = text.is(start, u'$');
    const std::size_t open = dollar ? start + 1 : start;
    // Needs a quote at start, which callers establish with isQuoteStart; at() itself checks no
    // bounds.
    const char16_t quote = text.at(open)[0];
    const bool backslashEscapes = dollar || quote == u'"';
    // Length of the backslash run just before i. An odd run escapes the quote, an even one
    // consists of escaped backslashes: "a\"b" goes on at its inner quote, "a\\" ends at its last.
    // It stays 0 where backslashes do not escape.
    std::size_t backslashes = 0;
    std::size_t i = open + 1;
    while (i < text.size()) {
        if (text.is(i, quote) && backslashes % 2 == 0) {
            // In 'it'\''s' the quote at index 3 starts the four-character sequence, so reading
            // resumes at index 7, the "s", still inside the value.
            if (quote == u'\'' && text.startsWithAt(i, u"'\\''")) {
                i += 4;
                continue;
            }
            position = i + 1;
            return Json(text.slice(start, position));
        }
        backslashes = backslashEscapes && text.is(i, u'\\') ? backslashes + 1 : 0;
        ++i;
    }
    position = text.size();
    return Json(text.slice(start, position));
}

// Steps through "[key]=value" entries from the "(" at start: wait for "[", find the end of the
// key, then read the value. ([0]="a b" [1]="c") gives the records 0 and 1, whose values keep their
// quotes. An entry that ends the text right after its key gives no record.
Json readArray(const GraphemeText& text, std::size_t start, std::size_t& position)
{
    const std::size_t size = text.size();
    Json::Array records;
    std::optional<std::string> key;
    bool waiting = true; // for "["
    std::size_t bracket = 0;
    std::size_t cursor = start + 1;
    while (cursor < size) {
        if (text.is(cursor, u' ') || text.is(cursor, u'\t') || isLineBreak(text, cursor)) {
            ++cursor;
            continue;
        }
        if (key) {
            Json value("");
            // Moves on by at least one character, so the loop ends even when no "=" follows the
            // key or the text stops after it; the value is then empty.
            std::size_t next = cursor + 1;
            if (text.is(cursor, u'=')) {
                next = cursor + 1;
                if (cursor + 1 < size)
                    value = readBashValue(text, cursor + 1, next);
            }
            records.push_back(nameValueRecord(*key, std::move(value)));
            key.reset();
            cursor = next;
            waiting = true;
            continue;
        }
        if (waiting) {
            // Normally the closing ")", but any character other than "[" ends the array here.
            if (!text.is(cursor, u'['))
                break;
            waiting = false;
            bracket = cursor;
            ++cursor;
            continue;
        }
        // A quoted key may contain "]", so readQuoted finds its end; the key keeps its quotes. A
        // "]" directly after the "[" does not close the key but becomes part of it.
        if (cursor == bracket + 1) {
            if (isQuoteStart(text, cursor)) {
                std::size_t next = cursor;
                key = readQuoted(text, cursor, next).toString();
                cursor = next + 1; // past the "]" that follows
                continue;
            }
        } else if (text.is(cursor, u']')) {
            // Cut from the text, so blanks that the loop skipped inside the key are kept.
            key = text.slice(bracket + 1, cursor);
            ++cursor;
            continue;
        }
        ++cursor;
    }
    // A break leaves the cursor on the closing character, which is consumed here; unterminated
    // text ends at size.
    position = cursor < size ? cursor + 1 : size;
    return Json(std::move(records));
}

// Hidden unless the program sets the name itself, even when all variables are asked for. The names
// also go unescaped into the patterns of namesTheProgramSets, so they must not contain regex
// metacharacters.
constexpr std::array<std::string_view, 16> AlwaysHiddenNames
    = { "args", "key", "display", "result", "alias", "aliases_found", "colwidth", "file", "fmt", "item", "new_val",
          "old_val", "text_cell", "text_row", "try", "dq_argi" };
constexpr std::array<std::string_view, 2> ShowAllNames = { "COLUMNS", "LINES" };

template <std::size_t N> bool contains(const std::array<std::string_view, N>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The source of the program being run, when it can be read; a script larger than this is not looked at.
std::optional<std::string> programSource(const Context& context)
{
    constexpr std::uintmax_t MaxSource = 4 * 1024 * 1024;
    const auto path = context.env("QV_FILE");
    std::error_code error;
    // The error_code overloads keep a bad path from throwing. When file_size fails it returns the
    // largest uintmax_t, which exceeds the limit and so ends here as well.
    if (!path || !std::filesystem::is_regular_file(*path, error)
        || std::filesystem::file_size(*path, error) > MaxSource)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return tools::readAll(in);
}

} // namespace

std::set<std::string> namesTheProgramSets(std::string_view source)
{
    // Becomes an alternation. "alias" standing before "aliases_found" does no harm, because what
    // follows the group forces the longer name to be tried.
    std::string names;
    for (const auto name : AlwaysHiddenNames)
        names += (names.empty() ? "" : "|") + std::string(name);
    // An assignment (also of an array element, or with "+="), a for loop's variable, or a name given to a
    // command that declares or reads variables.
    static const IcuRegex setPattern
        = IcuRegex::compileBuiltIn("(?<![\\w$])(" + names + ")(?:\\[[^\\]\\n]*\\])?\\+?=|\\bfor\\s+(" + names
            + ")\\b|\\b(?:local|declare|typeset|readonly|export|read|readarray|mapfile)\\b[^\\n;&|]*?\\s(" + names
            + ")\\b");
    static const IcuRegex namePattern = IcuRegex::compileBuiltIn("\\s(" + names + ")\\b");
    std::set<std::string> found;
    const std::u16string text = tools::toUtf16(source);
    std::size_t from = 0;
    while (auto match = setPattern.find(text, from)) {
        // The groups belong to alternatives, so one of them is set per match; group 3 is the
        // declaring or reading command.
        for (int group = 1; group <= 3; ++group) {
            if (match->groups[static_cast<std::size_t>(group)].matched())
                found.insert(tools::toUtf8(match->text(text, group)));
        }
        // Always at least one unit further, so the scan cannot stall.
        from = static_cast<std::size_t>(std::max(match->end(), match->start() + 1));
        if (!match->groups[3].matched())
            continue;
        // The other names that the same command declares or reads.
        const std::size_t commandEnd = std::min(text.find_first_of(u"\n;&|", from), text.size());
        // Stops at the end of the command: in "read item key; echo file" the pattern above finds
        // item, this loop finds key, and file is left out.
        while (auto more = namePattern.find(text, from, commandEnd)) {
            found.insert(tools::toUtf8(more->text(text, 1)));
            from = static_cast<std::size_t>(more->end());
        }
    }
    return found;
}

Json readBashValue(const GraphemeText& text, std::size_t start, std::size_t& position)
{
    // Leaves position as it was.
    if (start >= text.size())
        return Json("");
    if (isQuoteStart(text, start))
        return readQuoted(text, start, position);
    if (text.is(start, u'(')) {
        // Arrays nest through readArray, which calls back into this function. Past the guard's
        // limit the "(" is read as plain text to the end of the line, which bounds the recursion.
        NestingGuard guard;
        if (!guard.tooDeep())
            return readArray(text, start, position);
    }
    std::size_t end = start;
    while (end < text.size() && !isLineBreak(text, end))
        ++end;
    // Stays on the line break itself; the assignment pattern skips line breaks before the next
    // name.
    position = end;
    return Json(text.slice(start, end));
}

Json readBashVariables(const GraphemeText& text, std::size_t& position)
{
    // The name ends at the first "=", so "a=b=c" is the name a with the value "b=c".
    static const IcuRegex assignmentPattern = IcuRegex::compileBuiltIn(R"(^(?:[\n\r]*)(\S.*?)=)");
    return readAssignments(text, assignmentPattern, position, &readBashValue);
}

// The debugger's own variables (_Dbg…, and the locals of its listing functions, unless the program sets a
// variable of that name itself) never show; bash's, ours and
// the terminal size only when the user asked to see all.
Json filterBashVariables(const Json& records, bool showAll, const std::set<std::string>& programNames)
{
    Json kept = Json::array();
    for (const auto& record : records.toArray()) {
        const Json* nameValue = record.find("name");
        // A record without a string name is dropped here, whereas dropListedVariables keeps it.
        if (!nameValue || !nameValue->isString())
            continue;
        const std::string& name = nameValue->toString();
        bool keep = true;
        // The first rule that fits decides, and a name that fits none is kept. BASH_VERSION falls
        // under the "BASH_" rule, but BASH does not.
        if (name.starts_with("QV_"))
            keep = showAll;
        else if (name.starts_with("_Dbg"))
            keep = false;
        else if (name.starts_with("BASH_"))
            keep = showAll;
        else if (contains(AlwaysHiddenNames, name))
            keep = programNames.contains(name);
        else if (contains(ShowAllNames, name))
            keep = showAll;
        if (keep)
            kept.append(record);
    }
    return kept;
}

Json dropListedVariables(const Json& records, const std::set<std::string>& names)
{
    Json kept = Json::array();
    for (const auto& record : records.toArray()) {
        const Json* name = record.find("name");
        if (name && name->isString() && names.contains(name->toString()))
            continue;
        kept.append(record);
    }
    return kept;
}

Json variables(const Context& context)
{
    const GraphemeText text(tools::readAll(*context.input));
    std::size_t position = 0;
    const bool showAll = context.showAllVariables();
    const auto source = programSource(context);
    // Without a readable source the set is empty and the debugger's listing locals all stay
    // hidden.
    const std::set<std::string> programNames = source ? namesTheProgramSets(*source) : std::set<std::string>();
    Json records = filterBashVariables(readBashVariables(text, position), showAll, programNames);
    if (!showAll) {
        // The variable holds the JSON text itself, not a path. Text that does not parse to an
        // array of objects is ignored and nothing more is dropped.
        if (auto listed = context.env("QV_VARIABLES_TMP")) {
            auto parsed = tools::parseJson(*listed);
            if (parsed && parsed->isArrayOfObjects()) {
                std::set<std::string> names;
                for (const auto& element : parsed->toArray()) {
                    if (const Json* name = element.find("name"); name && name->isString())
                        names.insert(name->toString());
                }
                records = dropListedVariables(records, names);
            }
        }
    }
    sortByName(records, NameOrder::Utf16Units);
    return records;
}

} // namespace qv::tracolin::bashdb
