#include "tools/hedrix/source_collector.h"

#include "tools/hedrix/comment_stripper.h"
#include "tools/hedrix/source_paths.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/ustring.h>

namespace qv::tools::hedrix {

namespace {

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

bool isImplementationExtension(const std::string& headerExtension, const std::string& extension)
{
    static const char* const cplusplus[] = { "cpp", "cc", "cp", "cxx", "c++" };
    if (std::find(std::begin(cplusplus), std::end(cplusplus), extension) != std::end(cplusplus))
        return true;
    return headerExtension == "h" && (extension == "c" || extension == "m" || extension == "mm");
}

// The file's text, or nullopt when it is missing, unreadable, too large or not well-formed UTF-8.
std::optional<icu::UnicodeString> readUtf8File(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.size() > INT32_MAX)
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        return std::nullopt;
    icu::UnicodeString text;
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.getBuffer(length), length, &length, bytes.data(), int32_t(bytes.size()), &status);
    text.releaseBuffer(U_SUCCESS(status) ? length : 0);
    if (U_FAILURE(status))
        return std::nullopt;
    if (text.startsWith(u"\uFEFF", 1))
        text.remove(0, 1);
    return text;
}

const icu::RegexPattern& compiled(const char16_t* pattern, std::unique_ptr<icu::RegexPattern>& slot)
{
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        slot.reset(icu::RegexPattern::compile(icu::UnicodeString(pattern), UREGEX_MULTILINE, status));
        if (U_FAILURE(status))
            throw std::logic_error("include pattern does not compile");
    }
    return *slot;
}

const icu::RegexPattern& localIncludePattern()
{
    static std::unique_ptr<icu::RegexPattern> pattern;
    return compiled(u"^\\s*#\\s*(include|import)\\s+\"([^\"]+)\"", pattern);
}

const icu::RegexPattern& frameworkPattern()
{
    static std::unique_ptr<icu::RegexPattern> pattern;
    return compiled(u"^\\s*#\\s*(include|import)\\s+<([A-Z][^>]+?)/[^>]+\\.h>", pattern);
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string utf8;
    return text.toUTF8String(utf8);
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

std::vector<std::string> SourceCollector::scanIncludes(const std::string& path)
{
    const std::optional<icu::UnicodeString> text = readUtf8File(path);
    if (!text)
        return {};
    const icu::UnicodeString stripped = stripComments(*text);
    const std::string folder = folderOf(path);

    std::vector<std::string> includes;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(localIncludePattern().matcher(stripped, status));
    while (U_SUCCESS(status) && matcher->find(status)) {
        const std::string name = toUtf8(matcher->group(2, status));
        const std::string full = name.starts_with('/') || name.starts_with('~') ? name : appendComponent(folder, name);
        if (std::string standardized = standardizePath(full); !standardized.empty())
            includes.push_back(std::move(standardized));
    }

    matcher.reset(frameworkPattern().matcher(stripped, status));
    while (U_SUCCESS(status) && matcher->find(status)) {
        const std::string name = toUtf8(matcher->group(2, status));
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
    for (const std::string& include : includes) {
        if (contains(include))
            continue;
        m_sources.push_back(include);
        collectSources(include);
    }
}

void SourceCollector::collectSources(const std::string& path)
{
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
        const std::string name = entries->path().filename().string();
        std::error_code statError;
        if (!std::filesystem::exists(entries->path(), statError)
            || std::filesystem::is_directory(entries->path(), statError))
            continue;
        if (baseNameOf(name) != baseName || !isImplementationExtension(headerExtension, lowerCase(extensionOf(name))))
            continue;
        const std::string candidate = appendComponent(folder, name);
        if (contains(candidate))
            continue;
        const std::vector<std::string> includes = scanIncludes(candidate);
        if (std::find(includes.begin(), includes.end(), header) == includes.end())
            continue;
        m_sources.push_back(candidate);
        followIncludes(includes);
        return;
    }
}

std::vector<std::string> SourceCollector::compilableSources() const
{
    std::vector<std::string> result;
    for (const std::string& path : m_sources) {
        std::error_code error;
        if (!isHeaderExtension(lowerCase(extensionOf(path))) && std::filesystem::exists(path, error))
            result.push_back(path);
    }
    return result;
}

} // namespace qv::tools::hedrix
