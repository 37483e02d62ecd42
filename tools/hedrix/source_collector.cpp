/*
 * Walks the includes of a source file depth first. collect lists the file, then collectSources
 * scans it, follows its includes and, for a header, looks for an implementation file beside it,
 * whose includes are followed in turn. A path enters m_sources before its includes are followed,
 * which ends cycles. Scanning also fills m_frameworks and following fills m_included, so
 * compilableSources and frameworks are meaningful only after collect has run.
 */
#include "tools/hedrix/source_collector.h"

#include "tools/common/icu_regex.h"
#include "tools/common/text_encoding.h"
#include "tools/hedrix/comment_stripper.h"
#include "tools/hedrix/source_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace qv::tools::hedrix {

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

// C++ extensions fit every header kind, while c, m and mm fit only h: shape.hpp can bring
// shape.cpp but not shape.c. Both arguments must already be in lower case.
bool isImplementationExtension(const std::string& headerExtension, const std::string& extension)
{
    static const char* const cplusplus[] = { "cpp", "cc", "cp", "cxx", "c++" };
    if (std::find(std::begin(cplusplus), std::end(cplusplus), extension) != std::end(cplusplus))
        return true;
    return headerExtension == "h" && (extension == "c" || extension == "m" || extension == "mm");
}

// The file's text, or nullopt when it is missing, unreadable or not well-formed UTF-8.
std::optional<std::u16string> readUtf8File(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file || !isValidUtf8(bytes))
        return std::nullopt;
    std::u16string text = toUtf16(bytes);
    // A byte order mark is not white space for the directive patterns, so it would hide a
    // directive on the first line.
    if (text.starts_with(u'\uFEFF'))
        text.erase(0, 1);
    return text;
}

// Group 2 of each match of a directive pattern, in text order. Every search starts at a line start, because
// "^" also matches where a search starts.
std::vector<std::string> directiveNames(const IcuRegex& pattern, std::u16string_view text)
{
    std::vector<std::string> names;
    std::size_t from = 0;
    while (const auto match = pattern.find(text, from)) {
        names.push_back(toUtf8(match->text(text, 2)));
        // Goes on behind the next line break, so a second directive on the same line is not taken.
        from = text.find_first_of(u"\n\r\u0085\u2028\u2029", std::size_t(match->end()));
        if (from == text.npos)
            break;
        ++from;
    }
    return names;
}

std::vector<std::string> localIncludeNames(std::u16string_view text)
{
    static const IcuRegex pattern
        = IcuRegex::compileBuiltIn(u"^\\s*#\\s*(include|import)\\s+\"([^\"]+)\"", IcuRegex::MultiLine);
    return directiveNames(pattern, text);
}

std::vector<std::string> frameworkNames(std::u16string_view text)
{
    // The capital letter leaves out headers such as sys/types.h, and the lazy group ends at the
    // first slash that fits: Foo/Bar/Baz.h gives Foo.
    static const IcuRegex pattern
        = IcuRegex::compileBuiltIn(u"^\\s*#\\s*(include|import)\\s+<([A-Z][^>]+?)/[^>]+\\.h>", IcuRegex::MultiLine);
    return directiveNames(pattern, text);
}

} // namespace

bool isHeaderExtension(const std::string& lowerCaseExtension)
{
    return lowerCaseExtension == "h" || lowerCaseExtension == "hh" || lowerCaseExtension == "hpp"
        || lowerCaseExtension == "h++";
}

SourceCollector::SourceCollector(std::string frameworksFolder)
    : m_frameworksFolder(std::move(frameworksFolder))
{
}

void SourceCollector::collect(const std::string& path)
{
    if (contains(path))
        return;
    m_sources.push_back(path);
    collectSources(path);
}

bool SourceCollector::contains(const std::string& path) const
{
    return std::find(m_sources.begin(), m_sources.end(), path) != m_sources.end();
}

// Frameworks go straight into m_frameworks, so they stay registered even when addImplementationOf
// then turns the scanned file down.
std::vector<std::string> SourceCollector::scanIncludes(const std::string& path)
{
    const std::optional<std::u16string> text = readUtf8File(path);
    if (!text)
        return {};
    const std::u16string stripped = stripComments(*text);
    const std::string folder = folderOf(path);

    std::vector<std::string> includes;
    for (const std::string& name : localIncludeNames(stripped)) {
        const std::string full = name.starts_with('/') || name.starts_with('~') ? name : appendComponent(folder, name);
        if (std::string standardized = standardizePath(full); !standardized.empty())
            includes.push_back(std::move(standardized));
    }

    for (const std::string& name : frameworkNames(stripped)) {
        if (std::find(m_frameworks.begin(), m_frameworks.end(), name) != m_frameworks.end())
            continue;
        std::error_code error;
        if (std::filesystem::is_directory(m_frameworksFolder + name + ".framework", error))
            m_frameworks.push_back(name);
    }
    return includes;
}

void SourceCollector::followIncludes(const std::vector<std::string>& includes)
{
    // Targets are recorded even when they are already in the list, because compilableSources must
    // also drop a file that was first reached in another way.
    m_included.insert(includes.begin(), includes.end());
    for (const std::string& include : includes) {
        if (contains(include))
            continue;
        m_sources.push_back(include);
        collectSources(include);
    }
}

void SourceCollector::collectSources(const std::string& path)
{
    // Following the includes first puts the implementation files they bring ahead of this header's
    // own: when lib/x.h includes util.h, util.c is listed before lib/x.c.
    followIncludes(scanIncludes(path));
    if (isHeaderExtension(lowerCase(extensionOf(path))))
        addImplementationOf(path);
}

void SourceCollector::addImplementationOf(const std::string& header)
{
    const std::string folder = folderOf(header);
    const std::string baseName = baseNameOf(header);
    const std::string headerExtension = lowerCase(extensionOf(header));

    std::error_code error;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // Only the file name is used, because an entry of "." would read ./util.c and not equal
        // the util.c that a directive gives.
        const std::string name = entries->path().filename().string();
        std::error_code statError;
        if (!std::filesystem::exists(entries->path(), statError)
            || std::filesystem::is_directory(entries->path(), statError))
            continue;
        // Base names are compared with case, extensions without: Shape.cpp does not belong to
        // shape.hpp, but shape.CPP does.
        if (baseNameOf(name) != baseName || !isImplementationExtension(headerExtension, lowerCase(extensionOf(name))))
            continue;
        const std::string candidate = appendComponent(folder, name);
        if (contains(candidate))
            continue;
        // A matching name is not enough: the candidate must include this very header, compared as
        // a string.
        const std::vector<std::string> includes = scanIncludes(candidate);
        if (std::find(includes.begin(), includes.end(), header) == includes.end())
            continue;
        m_sources.push_back(candidate);
        // The includes are already known, so they are followed without a second scan. Returning
        // here limits a header to one implementation file per call.
        followIncludes(includes);
        return;
    }
}

std::vector<std::string> SourceCollector::compilableSources() const
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < m_sources.size(); ++i) {
        const std::string& path = m_sources[i];
        // A file that another one includes is compiled as part of it: listing it too would define its symbols
        // twice. The given file always stays.
        if (i > 0 && m_included.contains(path))
            continue;
        std::error_code error;
        // The given file has no exception here: when it is a header or does not exist, it is not
        // listed.
        if (!isHeaderExtension(lowerCase(extensionOf(path))) && std::filesystem::exists(path, error))
            result.push_back(path);
    }
    return result;
}

} // namespace qv::tools::hedrix
