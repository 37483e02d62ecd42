#pragma once

#include <set>
#include <string>
#include <vector>

namespace qv::tools::hedrix {

// The folder where system frameworks live; a framework is listed only when <folder><Name>.framework exists.
inline constexpr const char* SystemFrameworksFolder = "/System/Library/Frameworks/";

// Walks the local includes of a C-family source file and collects, in discovery order, the files it reaches
// and the implementation file beside each header that includes that header, plus the frameworks that any
// scanned file includes as <Framework/Header.h>.
//
// Paths are compared as strings: every path found in a directive is standardised (standardizePath), the
// starting path is kept as given. Unreadable, missing and non-UTF-8 files count as files without
// directives. A path already in the list is never scanned again, so include cycles end.
class SourceCollector {
public:
    // frameworksFolder ends with "/"; tests point it at a folder of their own.
    explicit SourceCollector(std::string frameworksFolder = SystemFrameworksFolder);

    // Adds path to the source list and follows its includes.
    void collect(const std::string& path);

    // The local include paths of one file, in text order (duplicates kept), and registers the frameworks
    // that file includes.
    std::vector<std::string> scanIncludes(const std::string& path);

    // Every path reached, in discovery order, headers and missing files included.
    const std::vector<std::string>& sources() const { return m_sources; }
    // The source list without headers, without files that a scanned file includes, and without paths where no
    // file exists.
    std::vector<std::string> compilableSources() const;
    const std::vector<std::string>& frameworks() const { return m_frameworks; }
    const std::string& frameworksFolder() const { return m_frameworksFolder; }

private:
    void collectSources(const std::string& path);
    bool contains(const std::string& path) const;
    // Appends each path not yet in the list and follows it at once (depth first).
    void followIncludes(const std::vector<std::string>& includes);
    void addImplementationOf(const std::string& header);

    std::string m_frameworksFolder;
    std::vector<std::string> m_sources;
    std::set<std::string> m_included; // the targets of the include directives of the files in the list
    std::vector<std::string> m_frameworks;
};

bool isHeaderExtension(const std::string& lowerCaseExtension);

} // namespace qv::tools::hedrix
