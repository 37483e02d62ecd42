#pragma once

#include <string>
#include <string_view>

// Path text helpers. Paths are handled as strings, "/"-separated, so that the paths the program prints are the
// ones it was given or derived lexically, never rewritten by the file system.
namespace qv::tools::hedrix {

// The path without its last component: "lib/x.h" -> "lib", "x.h" -> "", "/x.h" -> "/".
std::string folderOf(std::string_view path);
// The last component: "lib/x.h" -> "x.h".
std::string lastComponent(std::string_view path);
// Appends a component: ("", "x.h") -> "x.h", ("lib", "x.h") -> "lib/x.h", ("/", "x.h") -> "/x.h".
std::string appendComponent(std::string_view folder, std::string_view name);
// The text after the last "." of the last component ("" when there is none, and for names such as ".h").
std::string extensionOf(std::string_view path);
// The last component without its extension and its dot.
std::string baseNameOf(std::string_view path);
// Expands a leading "~" or "~user" to that home folder, drops empty and "." components and resolves ".."
// against the component before it. A relative path keeps the ".." components it cannot resolve; an absolute
// path drops those above the root.
std::string standardizePath(std::string_view path);

} // namespace qv::tools::hedrix
