/*
 * Turns the command line into one answer line. run collects the sources reachable from the given
 * file, shortens paths in the same folder unless absolute paths are asked for, and prints either
 * the framework load commands or the compiler arguments. The walk is needed for both answers,
 * because frameworks are found while sources are scanned.
 */
#include "tools/hedrix/hedrix.h"

#include "tools/hedrix/source_paths.h"

#include <ostream>

namespace qv::tools::hedrix {

namespace {

// Makes text fit between single quotes that the caller adds: a quote closes the string, adds an
// escaped quote and reopens it, so It's becomes It'\''s.
std::string shellQuotedQuotes(const std::string& text)
{
    std::string quoted;
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted;
}

std::string joined(const std::vector<std::string>& items, char separator)
{
    std::string line;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += separator;
        line += items[i];
    }
    return line;
}

} // namespace

std::string loadCommandsLine(const std::vector<std::string>& frameworks, const std::string& frameworksFolder)
{
    std::vector<std::string> items;
    for (const std::string& framework : frameworks) {
        const std::string name = shellQuotedQuotes(framework);
        items.push_back("-load");
        items.push_back("'" + frameworksFolder + name + ".framework/Versions/Current/" + name + "'");
    }
    return joined(items, ' ');
}

std::string compilerArgumentsLine(const std::vector<std::string>& sources, const std::vector<std::string>& frameworks)
{
    std::vector<std::string> items = sources;
    for (const std::string& framework : frameworks) {
        items.push_back("-framework");
        items.push_back(framework);
    }
    // Compiling without linking leaves the framework flags unused; the compiler should not warn about that.
    if (!frameworks.empty())
        items.push_back("-Wno-unused-command-line-argument");
    return joined(items, ':');
}

int run(const std::vector<std::string>& arguments, const std::string& programName, std::ostream& out,
    const std::string& frameworksFolder)
{
    if (arguments.empty()) {
        out << "Usage: " << lastComponent(programName)
            << " [--emit-absolute-paths] [--framework-load-commands-only] <c/c++/objc file>\n";
        return 1;
    }
    const std::string& file = arguments.back();
    // Options count by position only: this one must come first, the load option directly before
    // the file. Elsewhere they are ignored, and a lone argument is taken as the file.
    const bool absolutePaths = arguments.front() == "--emit-absolute-paths";
    const bool loadCommandsOnly
        = arguments.size() >= 2 && arguments[arguments.size() - 2] == "--framework-load-commands-only";

    SourceCollector collector(frameworksFolder);
    collector.collect(file);
    std::vector<std::string> sources = collector.compilableSources();
    if (!absolutePaths) {
        // Only files directly in the given file's folder lose it: for /p/main.c, /p/util.c is
        // printed as util.c, but /p/lib/x.c stays in full.
        const std::string folder = folderOf(file);
        for (std::string& source : sources) {
            if (folderOf(source) == folder)
                source = lastComponent(source);
        }
    }
    if (loadCommandsOnly)
        out << loadCommandsLine(collector.frameworks(), frameworksFolder) << '\n';
    else
        out << compilerArgumentsLine(sources, collector.frameworks()) << '\n';
    return 0;
}

} // namespace qv::tools::hedrix
