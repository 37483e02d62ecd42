/*
 * Implements the command: it reads the options, loads the file as UTF-8, strips it and prints what
 * the class searches find. The text passes through one chain, from bytes to UTF-16 to stripped
 * source, and both the package and the class are looked up in that last form. Results and error
 * messages go to the same stream, so the exit status is what tells them apart.
 */
#include "tools/sorbel/sorbel.h"

#include "tools/common/text_encoding.h"
#include "tools/sorbel/class_locator.h"
#include "tools/sorbel/java_source_stripper.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace qv::tools::sorbel {

namespace {

constexpr const char* UsageText
    = "Usage: sorbel [--package] [--line line] file\n"
      "Looks for classes, packages and main methods in java files.\n\n"
      "Without any arguments, prints <Package>.<Class> or <Class> where the main method is located.\n"
      "With --package supplied, prints only the package name.\n"
      "With --line supplied, prints the package/class name of the specified line.\n";

// A line number is a whole number above 0 written in decimal digits.
std::optional<std::uint64_t> parseLine(const std::string& text)
{
    // from_chars takes no blank or sign for an unsigned value and reports overflow as an error.
    // Text left over, as in "12x", shows in end. Zero is refused because run uses it for "no line
    // given".
    std::uint64_t line = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), line);
    if (error != std::errc() || end != text.data() + text.size() || line == 0)
        return std::nullopt;
    return line;
}

// The file's text, or the reason it cannot be read.
std::variant<std::u16string, std::string> readJavaFile(const std::string& path)
{
    const auto failure = [&](const char* reason) { return "Cannot read \"" + path + "\": " + reason; };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return failure(std::strerror(errno));
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    // A read interrupted by a signal gives -1 with EINTR and is tried again. The loop ends with n
    // at 0 for the end of the file or below 0 for a real failure.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            bytes.append(buffer, std::size_t(n));
    }
    // Saved before close, which may overwrite errno.
    const int readError = errno;
    ::close(fd);
    if (n < 0)
        return failure(std::strerror(readError));
    // The check comes before the conversion, so toUtf16 is given only valid input.
    if (!isValidUtf8(bytes))
        return failure("the file is not UTF-8 text");
    return toUtf16(bytes);
}

// A class in the unnamed package gets no leading dot: "a.b" and "Outer$Inner" give
// "a.b.Outer$Inner", an empty package gives "Outer$Inner".
std::string qualified(const std::u16string& package, const std::u16string& className)
{
    return toUtf8(package.empty() ? className : package + u"." + className);
}

} // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out)
{
    if (arguments.empty()) {
        out << UsageText;
        return 1;
    }
    const bool packageOnly = std::find(arguments.begin(), arguments.end(), "--package") != arguments.end();
    std::uint64_t line = 0;
    if (const auto option = std::find(arguments.begin(), arguments.end(), "--line"); option != arguments.end()) {
        // A missing value is handled like a malformed one; option[1] is read only when an argument
        // follows.
        const std::optional<std::uint64_t> parsed = option + 1 == arguments.end() ? std::nullopt : parseLine(option[1]);
        if (!parsed) {
            out << UsageText;
            return 1;
        }
        line = *parsed;
    }

    const auto source = readJavaFile(arguments.back());
    if (const auto* error = std::get_if<std::string>(&source)) {
        out << *error << '\n';
        return 1;
    }
    const std::u16string stripped = stripJavaSource(std::get<std::u16string>(source));
    // Looked up before the class search, since it is a prefix for a class found and the whole
    // answer when there is no main method.
    const std::u16string package = packageOf(stripped);
    if (packageOnly) {
        out << toUtf8(package);
        return 0;
    }

    // NotFound as the start value sends a call without --line straight to the search for main.
    ClassSearch search { ClassSearch::Outcome::NotFound, {} };
    if (line > 0)
        search = findClassAtLine(stripped, line);
    // Also reached when --line names a line with no class declared before its end: the class
    // holding main is then the answer. InvalidLine does not fall back and is reported.
    if (search.outcome == ClassSearch::Outcome::NotFound)
        search = findMainClass(stripped);

    switch (search.outcome) {
    case ClassSearch::Outcome::Found:
        out << qualified(package, search.className);
        return 0;
    case ClassSearch::Outcome::InvalidLine:
        out << "Error: invalid line\n";
        return 1;
    case ClassSearch::Outcome::NoClass:
        out << "Error: no classes found at line 0\n";
        return 1;
    // Only NoMainMethod arrives here in practice, because findMainClass never returns NotFound.
    // The package is still printed, but with status 1.
    case ClassSearch::Outcome::NoMainMethod:
    case ClassSearch::Outcome::NotFound:
        break;
    }
    out << toUtf8(package);
    return 1;
}

} // namespace qv::tools::sorbel
