#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Matching one scope path against one simple selector, the innermost step of every selector query.
//
// A scope path is the UTF-8 text of a scope's name preceded by the names of its enclosing scopes,
// outermost first, separated by single spaces ("source.python string.quoted"). A simple selector is a
// path of elements with marks: each element matches a later name by dotted-component prefix ("string"
// matches "string.quoted"); "^" anchors the first element at the outermost name; "a > b" wants b in the
// very next name, "a >> b" the nearest later name matching b; "x$" wants x in the innermost name; "!x"
// wants no later name matching x; "*" within a name is one component's characters, "**" any characters,
// ".**." any number of whole components, and a lone "*" any name. "L:" before the path gives the top rank
// 65535 and "R:" the bottom rank 1; other text before a ":" is ignored here.
//
// The rank orders competing matches: deeper and more specific matches rank higher; ordinary ranks are
// capped at 65534. Thread-safe; compiled patterns are cached per selector text for the process.
bool matchSimpleSelector(std::string_view path, std::string_view selector, std::uint16_t* rank = nullptr);

// The regular expression a simple selector is translated to (exposed for tests and diagnostics).
std::string simpleSelectorPattern(std::string_view selector);

} // namespace qv
