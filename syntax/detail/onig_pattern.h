#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace qv::detail {

// A small Oniguruma pattern over UTF-8 bytes for the scope-path matcher: compiled with the default syntax
// and the capture-group option, so plain groups capture beside named ones. Immutable after compiling;
// searched from any thread.
class OnigPattern {
public:
    struct Group {
        std::ptrdiff_t begin = -1; // -1: the group did not take part
        std::ptrdiff_t end = -1;
    };

    // nullptr when the pattern does not compile.
    static std::shared_ptr<const OnigPattern> compile(std::string_view pattern);
    ~OnigPattern();

    // Searches the whole text (which counts as the start and end of the subject). On a match fills
    // groups (group 0 is the whole match) and returns true.
    bool search(std::string_view text, std::vector<Group>& groups) const;
    // The number of the named group, or -1.
    int groupNumber(std::string_view name) const;

private:
    OnigPattern() = default;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qv::detail
