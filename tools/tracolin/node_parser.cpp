/*
 * Turns what the Node.js debugger script hands over into JSON arrays of records. For the stack,
 * the message on the input is trimmed, base64-decoded and parsed, and each call frame becomes a
 * record; the text backtrace fills in file names the frames lack. For variables, a file is polled
 * until it parses, then deleted, and its items go through buildVariables(), which renders values
 * according to their type and calls itself for nested lists. A stack payload that cannot be used
 * gives an error record, while a variables file that does not arrive in time gives an empty array.
 */
#include "tools/tracolin/node_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/line_reader.h"
#include "tools/common/private_files.h"
#include "tools/common/text_encoding.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/grapheme_text.h"

#include <limits>
#include <thread>

namespace qv::tracolin::node {

using tools::IcuRegex;
using tools::Json;

namespace {

// The record is wrapped in an array so that callers get the same outer shape as for a normal
// answer.
Json errorAnswer(const char* message)
{
    Json record = Json::object();
    record.set("error", message);
    return Json(Json::Array { std::move(record) });
}

// Quotes are trimmed along with whitespace because the message may come quoted, and decodeBase64()
// refuses both.
std::string trimPayload(std::string_view text)
{
    constexpr std::string_view Trim = "\t \n\r\"'";
    const auto first = text.find_first_not_of(Trim);
    if (first == std::string_view::npos)
        return {};
    // Needs no check of its own: a first character outside the set implies a last one.
    const auto last = text.find_last_not_of(Trim);
    return std::string(text.substr(first, last - first + 1));
}

// Finds the file of frame index in the text backtrace. For index 0, "#0 run C:/w/a.js:12:5" gives
// "C:/w/a.js": the file group is greedy, so just the last two numbers are split off and colons
// inside the path stay. Without a text backtrace or a matching line the result is empty.
std::string backtraceFile(const Json& frames, std::size_t index)
{
    if (!frames.isString())
        return {};
    const std::string pattern = "^#(" + std::to_string(index) + R"() ([^ ]*) (.+):(\d+):(\d+)\s*$)";
    const auto regex = IcuRegex::compile(std::string_view(pattern), IcuRegex::MultiLine);
    const std::u16string text = tools::toUtf16(frames.toString());
    auto match = regex ? regex->find(text) : std::nullopt;
    return match ? tools::toUtf8(match->text(text, 3)) : std::string();
}

const Json* member(const Json& object, std::string_view key)
{
    return object.find(key);
}

// Takes a null pointer, so the result of find() can be passed straight in.
bool isNonEmptyString(const Json* value)
{
    return value && value->isString() && !value->toString().empty();
}

} // namespace

std::optional<std::string> decodeBase64(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // Four characters carry three bytes. A single character left over holds 6 bits, too few for a
    // byte, so such a length cannot be valid.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value = 0;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else
            return std::nullopt;
        // Old bits fall off the top of the unsigned buffer without harm: fewer than 8 bits are
        // still pending before each step, so at most 12 matter after it.
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        // "TWE" shows the flow: 6 bits, then 12 give "M" and leave 4, then 10 give "a" and leave
        // 2. Those last 2 bits are dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

Json where(const Context& context)
{
    // MultiLine lets the message start on any line of the input; DotAll makes the payload run to
    // the end of the input, line breaks included.
    static const IcuRegex pausePattern
        = IcuRegex::compileBuiltIn(R"(^[\'"]?backtrace:(.+))", IcuRegex::MultiLine | IcuRegex::DotAll);

    std::string input;
    while (auto line = tools::readLine(*context.input, tools::LineEnd::Keep))
        input += *line;
    const std::u16string text = tools::toUtf16(input);
    auto match = pausePattern.find(text);
    if (!match)
        return Json::array();

    auto bytes = decodeBase64(trimPayload(tools::toUtf8(match->text(text, 1))));
    if (!bytes)
        return errorAnswer("Unable to base64 decode input string.");
    auto root = tools::parseJson(*bytes);
    if (!root || !root->isArray())
        return errorAnswer("Unable to parse JSON input string.");
    const auto& elements = root->toArray();
    if (elements.empty() || !elements[0].isArrayOfObjects())
        return errorAnswer("Unexpected item in root of JSON object.");
    // A named object, so that the reference below has something to bind to when the second element
    // is absent.
    const Json noBacktrace;
    const Json& textBacktrace = elements.size() > 1 ? elements[1] : noBacktrace;

    Json answer = Json::array();
    const auto& frames = elements[0].toArray();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Json& frame = frames[i];
        Json record = Json::object();
        const Json* name = member(frame, "functionName");
        record.set("name", isNonEmptyString(name) ? name->toString() : std::string("(anonymous)"));
        const Json* url = member(frame, "url");
        record.set("file", isNonEmptyString(url) ? url->toString() : backtraceFile(textBacktrace, i));
        std::int64_t line = 1;
        if (const Json* location = member(frame, "location")) {
            const Json* number = location->find("lineNumber");
            if (number && number->isInteger() && number->toInteger() < std::numeric_limits<std::int64_t>::max())
                line = number->toInteger() + 1;
        }
        record.set("line", line);
        // Call frames come innermost first, so the first is where execution paused.
        record.set("current", i == 0);
        record.set("frame_number", static_cast<std::int64_t>(i));
        answer.append(std::move(record));
    }
    return answer;
}

namespace {

constexpr std::size_t LengthLimit = 1000;

// Prints the parsed number back and compares it with the name. "7" and "-3" pass; "07", "-0" and
// "length" fail. A name that does not parse is compared as 0, which it cannot equal, since "0"
// itself does parse.
bool isCanonicalInteger(const std::string& name)
{
    long long value = 0;
    const bool negative = name.starts_with('-');
    if (!parseAsciiInteger(negative ? std::string_view(name).substr(1) : std::string_view(name), value))
        value = 0;
    return (negative && value != 0 ? "-" : "") + std::to_string(value) == name;
}

// The value must be a bool, a number or a string, which the caller checks; whatever is neither of
// the first two is read as a string here.
std::string booleanText(const Json& value)
{
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isNumber())
        return value.toDouble() == 0 ? "false" : "true";
    const std::string& s = value.toString();
    return s.empty() || s == "false" || s == "0" ? "false" : "true";
}

} // namespace

Json buildVariables(const Json& items, bool arrayMode, bool showAll)
{
    Json records = Json::array();
    for (const auto& item : items.toArray()) {
        const Json* priority = item.find("priority");
        // Items with a negative priority are hidden unless showAll is set.
        if (priority && priority->isNumber() && priority->toDouble() < 0 && !showAll)
            continue;

        std::string name;
        if (const Json* n = item.find("name"); n && n->isString())
            name = n->toString();
        else if (n && n->isInteger())
            name = std::to_string(n->toInteger());
        // Drops named properties such as "length" from the elements of an array.
        if (arrayMode && !isCanonicalInteger(name))
            continue;

        std::string kind = "variable";
        if (const Json* k = item.find("kind"); k && k->isString())
            kind = k->toString();

        const Json* remoteValue = item.find("value");
        // An item without a value object gets an empty one, so the lookups below find nothing and
        // the item is left out at the end.
        const Json remote = remoteValue && remoteValue->isObject() ? *remoteValue : Json::object();
        std::optional<Json> value;
        if (const Json* v = remote.find("value"))
            value = *v;
        const Json* description = remote.find("description");

        std::string type;
        if (const Json* t = remote.find("type"); t && t->isString())
            type = t->toString();
        if (type == "function") {
            kind = "function";
        } else if (type == "string") {
            // Written as a JSON literal with its quotes, the string "5" stays distinct from the
            // number 5.
            if (value && value->isString())
                value = Json(tools::writeJson(*value));
        } else if (type == "boolean") {
            if (value && (value->isBool() || value->isNumber() || value->isString()))
                value = Json(booleanText(*value));
        } else if (type == "undefined") {
            value = Json("undefined");
            type.clear();
        } else if (type == "object") {
            if (const Json* subtype = remote.find("subtype"); subtype && subtype->isString()) {
                // The subtype replaces "object" as the type, both in the record and in the array
                // test before the recursion.
                type = subtype->toString();
                if (type == "null") {
                    value = Json("null");
                } else if (type == "date" || type == "regexp") {
                    // The description holds the readable form of a date or regular expression.
                    // Without it the value is dropped, and the item with it.
                    if (description)
                        value = *description;
                    else
                        value.reset();
                }
            }
        }

        // Without a value the description stands in. An object whose description is just its class
        // name is put in brackets, "Foo" as "[Foo]"; "Array(3)" of class "Array" differs and stays
        // as it is.
        if (!value && isNonEmptyString(description)) {
            const Json* className = remote.find("className");
            const bool bracket = className && className->isString() && className->toString() == description->toString()
                && kind != "function";
            value = Json(bracket ? "[" + description->toString() + "]" : description->toString());
        }
        if (!value)
            continue;

        // Lists are expanded where the script asked for it. For an array the nested call runs in
        // arrayMode, and showAll is handed down unchanged.
        const Json* recurse = remote.find("shouldRecurse");
        if (value->isArrayOfObjects() && recurse && recurse->isBool() && recurse->toBool())
            value = buildVariables(*value, type == "array", showAll);
        // A nested list is not a string and passes uncut; its own strings were cut in the nested
        // call.
        if (value->isString())
            value = Json(cutText(value->toString(), LengthLimit - 1, LengthLimit - 1, "\u2026"));

        Json record = Json::object();
        record.set("name", name);
        record.set("value", std::move(*value));
        record.set("type", type);
        record.set("kind", kind);
        records.append(std::move(record));
    }
    return records;
}

Json variables(const Context& context)
{
    // The run id becomes part of a file name that gets deleted: only digits pass.
    const auto dir = context.privateTempDirectory();
    const auto runId = context.env("QV_RUNID");
    if (!dir || !runId || !tools::isDecimalDigits(*runId))
        return Json::array();
    const std::string path = *dir + "/node_debug_vars_" + *runId + ".json";

    // The script writes the file from another process: wait for it to appear and to be complete (a file that is
    // still being written does not parse yet).
    const auto start = std::chrono::steady_clock::now();
    std::optional<Json> parsed;
    while (true) {
        if (auto content = tools::readPrivateFile(path)) {
            parsed = tools::parseJson(*content);
            if (parsed)
                break;
        }
        // Checked after a failed read, so the file is tried at least once however short the
        // timeout. The steady clock keeps changes of the system time out of the wait.
        if (std::chrono::steady_clock::now() - start > context.variablesFileTimeout)
            return Json::array();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Deleted before its shape is checked, so that unusable content is not read again for the same
    // run id.
    tools::removeFile(path);

    if (!parsed->isArrayOfObjects())
        return Json::array();
    // The top-level items are variables with ordinary names, so arrayMode, which would drop them,
    // is off.
    return buildVariables(*parsed, false, context.showAllVariables());
}

} // namespace qv::tracolin::node
