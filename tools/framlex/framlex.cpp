/*
 * Dispatches one run of the tool: the first argument picks the mode, the whole input is read and
 * checked as UTF-8, and a parser's result is written as JSON or, for --print-var, as a cast
 * expression. The result is written only once it is complete, so a failing mode leaves out empty
 * and shows only in the exit status.
 */
#include "tools/framlex/framlex.h"

#include "tools/common/json.h"
#include "tools/common/text_encoding.h"
#include "tools/framlex/stack_parser.h"
#include "tools/framlex/variables_parser.h"

#include <istream>
#include <iterator>
#include <ostream>

namespace qv::tools::framlex {

namespace {

void printUsage(const std::string& programName, std::ostream& out)
{
    const std::size_t slash = programName.rfind('/');
    out << "Usage: " << (slash == std::string::npos ? programName : programName.substr(slash + 1))
        << " [--variables] [--stack] [--print-var]\n"
        << "This utility processes output from the lldb debugger into JSON format.\n\n";
}

std::string asText(const Json& value)
{
    // writeJson would put quotes around a string, which do not belong in the expression.
    return value.isString() ? value.toString() : writeJson(value);
}

} // namespace

std::optional<std::string> castExpression(std::string_view json)
{
    const std::optional<Json> parsed = parseJson(json);
    if (!parsed || !parsed->isArray() || parsed->toArray().empty())
        return std::nullopt;
    // Only the last element counts: [{"type":"Foo *","raw_value":"0x10"}] gives (Foo *)0x10.
    const Json& last = parsed->toArray().back();
    const Json* type = last.find("type");
    const Json* rawValue = last.find("raw_value");
    if (!type || !rawValue)
        return std::nullopt;
    return "(" + asText(*type) + ")" + asText(*rawValue);
}

int run(const std::vector<std::string>& arguments, const std::string& programName, std::istream& in, std::ostream& out,
    std::ostream& err)
{
    // This comes before the read, so a call without arguments does not wait for input.
    if (arguments.empty()) {
        printUsage(programName, out);
        return 1;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!isValidUtf8(input)) {
        err << "Error: no input data.\n";
        return 2;
    }
    // Arguments after the first are ignored.
    const std::string& mode = arguments.front();
    if (mode == "--variables") {
        out << writeJson(parseVariables(toUtf16(input)));
        return 0;
    }
    if (mode == "--stack") {
        const std::optional<Json> frames = parseStack(toUtf16(input));
        if (!frames)
            return 1;
        out << writeJson(*frames);
        return 0;
    }
    if (mode == "--print-var") {
        const std::optional<std::string> expression = castExpression(input);
        if (!expression)
            return 1;
        out << *expression;
        return 0;
    }
    printUsage(programName, out);
    return 1;
}

} // namespace qv::tools::framlex
