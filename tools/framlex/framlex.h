#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::tools::framlex {

// Runs the program: arguments are the command line after the program name, programName is how it was
// invoked. Standard input is read only when a mode argument is present. Writes the answer to out (no newline
// after it) and errors to err; returns the exit status.
int run(const std::vector<std::string>& arguments, const std::string& programName, std::istream& in, std::ostream& out,
    std::ostream& err);

// The print-var step: for a JSON array whose last element is an object with "type" and "raw_value", the
// cast expression "(<type>)<raw_value>"; nullopt for anything else.
std::optional<std::string> castExpression(std::string_view json);

} // namespace qv::tools::framlex
