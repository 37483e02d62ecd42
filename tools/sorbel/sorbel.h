#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qv::tools::sorbel {

// Runs the program: arguments are the command line after the program name, the last one being the Java file
// (read as UTF-8). Writes the answer, usage or error text to out and returns the exit status.
int run(const std::vector<std::string>& arguments, std::ostream& out);

} // namespace qv::tools::sorbel
