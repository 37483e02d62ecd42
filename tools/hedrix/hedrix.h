#pragma once

#include "tools/hedrix/source_collector.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace qv::tools::hedrix {

// Runs the program: arguments are the command line after the program name (the last one is the source file),
// programName is how it was invoked. Writes the answer line (or the usage text) to out and returns the exit
// status.
int run(const std::vector<std::string>& arguments, const std::string& programName, std::ostream& out,
    const std::string& frameworksFolder = SystemFrameworksFolder);

// "-load" and "'<folder><Name>.framework/Versions/Current/<Name>'" for each framework, the name quoted for a
// shell.
std::string loadCommandsLine(const std::vector<std::string>& frameworks, const std::string& frameworksFolder);

// The sources, "-framework" and the name for each framework, and "-Wno-unused-command-line-argument" after
// the framework flags when there are any, joined by ":".
std::string compilerArgumentsLine(const std::vector<std::string>& sources, const std::vector<std::string>& frameworks);

} // namespace qv::tools::hedrix
