/*
 * Takes paths apart and puts them together as plain text; the system is asked only for home
 * folders. The functions that split a path first drop its trailing slashes, so lib/x/ and lib/x
 * split alike. SourceCollector compares paths as strings, which is why standardizePath has to
 * bring different spellings of a path to one form.
 */
#include "tools/hedrix/source_paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace qv::tools::hedrix {

namespace {

// Keeps the last remaining slash, so that the root does not turn into an empty path: // becomes /.
std::string_view withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

// An empty user means the current one: a non-empty HOME wins over the password database. The
// result is empty when no home folder is found.
std::string homeFolder(std::string_view user)
{
    if (user.empty()) {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
        const passwd* entry = ::getpwuid(::getuid());
        return entry && entry->pw_dir ? entry->pw_dir : "";
    }
    const passwd* entry = ::getpwnam(std::string(user).c_str());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::string expandTilde(std::string_view path)
{
    // In ~user/x the slash is at 5, so the user is the 4 characters behind the tilde and /x is
    // appended to the home folder. In ~/x the user is empty.
    const std::size_t slash = path.find('/');
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
    const std::string home = homeFolder(user);
    if (home.empty())
        return std::string(path);
    return home + std::string(slash == std::string_view::npos ? std::string_view() : path.substr(slash));
}

} // namespace

std::string folderOf(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at the front is the root: the folder of /x.h is /, while / itself has none.
    if (slash == 0)
        return path.size() > 1 ? "/" : "";
    return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string lastComponent(std::string_view path)
{
    path = withoutTrailingSlashes(path);
    if (path == "/")
        return "/";
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string appendComponent(std::string_view folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string path(folder);
    if (path.back() != '/')
        path += '/';
    return path += name;
}

std::string extensionOf(std::string_view path)
{
    const std::string name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::string baseNameOf(std::string_view path)
{
    const std::string name = lastComponent(path);
    const std::size_t dot = name.rfind('.');
    // A dot at the front starts no extension, so .h is its own base name; a.b.c gives a.b.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string standardizePath(std::string_view path)
{
    const std::string expanded = path.starts_with('~') ? expandTilde(path) : std::string(path);
    const bool absolute = expanded.starts_with('/');
    // The components are views into expanded, which must stay alive and unchanged until the result
    // is built.
    std::vector<std::string_view> components;
    std::string_view rest(expanded);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // A kept ".." is not removed by the next one: ../a/../../b goes from [.., a] to [..],
            // then to [.., ..], and ends as ../../b.
            if (!components.empty() && components.back() != "..")
                components.pop_back();
            else if (!absolute)
                components.push_back(component);
            continue;
        }
        components.push_back(component);
    }
    // A relative path that cancels out, such as lib/.., gives an empty string, which scanIncludes
    // leaves out.
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result += '/';
        result += components[i];
    }
    return result;
}

} // namespace qv::tools::hedrix
