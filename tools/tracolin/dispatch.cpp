/*
 * Picks a parser by the first two words of the command line and prints its result as JSON. run
 * looks the debugger up in a constant table, then takes one of the two function pointers of that
 * row. A missing or unknown word leads to a help text instead, and no parser is called then, so
 * the input stays unread.
 */
#include "tools/tracolin/dispatch.h"

#include "tools/common/json.h"
#include "tools/tracolin/bashdb_parser.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/jdb_parser.h"
#include "tools/tracolin/node_parser.h"
#include "tools/tracolin/perl_parser.h"

#include <array>
#include <ostream>
#include <string_view>

namespace qv::tracolin {

namespace {

using Operation = tools::Json (*)(const Context&);

// Both pointers must be set in each row, since run takes a null operation for an unknown command.
struct Debugger {
    std::string_view word;
    Operation where;
    Operation variables;
};

// The order of matching and of the usage listing.
constexpr std::array<Debugger, 4> Debuggers = { {
    { "bashdb", &bashdb::where, &bashdb::variables },
    { "node", &node::where, &node::variables },
    { "jdb", &jdb::where, &jdb::variables },
    { "perldebug", &perl::where, &perl::variables },
} };

// Serves the listing only. run compares the command words itself, so a new command needs a change
// there and a field in Debugger too.
constexpr std::array<std::string_view, 2> Commands = { "where", "variables" };

// Trailing slashes are dropped first: "/opt/tracolin/" gives "tracolin", while "/" stays "/"
// rather than turning empty. The result points into the argument and is valid only as long as that
// is.
std::string_view lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

void printUsage(const Context& context, std::ostream& out)
{
    const std::string_view program = context.arguments.empty() ? "tracolin" : lastPathComponent(context.arguments[0]);
    out << "Usage: " << program << " <debugger> <command>\n\n";
    out << "Supported debuggers:\n";
    for (const auto& debugger : Debuggers)
        out << "  " << debugger.word << '\n';
    out << "\nThis utility is a component of Quorvel. It reads output from a debugger on stdin and parses it into "
           "JSON format, suitable for use in a Quorvel debugger script.\n";
}

void printCommands(std::string_view word, std::ostream& out)
{
    out << "Available commands:\n";
    for (const auto command : Commands)
        out << "  " << word << ' ' << command << '\n';
}

} // namespace

int run(const Context& context, std::ostream& out)
{
    const auto& args = context.arguments;
    const Debugger* debugger = nullptr;
    if (args.size() >= 2) {
        for (const auto& candidate : Debuggers) {
            // The words in the table differ, so at most one row matches and the loop needs no
            // early exit.
            if (args[1] == candidate.word)
                debugger = &candidate;
        }
    }
    if (!debugger) {
        printUsage(context, out);
        return 0;
    }
    Operation operation = nullptr;
    if (args.size() >= 3 && args[2] == "where")
        operation = debugger->where;
    else if (args.size() >= 3 && args[2] == "variables")
        operation = debugger->variables;
    if (!operation) {
        printCommands(debugger->word, out);
        return 0;
    }
    out << tools::writeJson(operation(context), { .pretty = true, .escapeSlash = true });
    out.flush();
    return 0;
}

} // namespace qv::tracolin
