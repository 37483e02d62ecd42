#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace qv::tools {

enum class LineEnd { Keep, Remove };

// Returns the next line of the stream: the bytes up to and including the next line feed (the last line need
// not end with one), decoded as UTF-8 with invalid sequences replaced by U+FFFD. With LineEnd::Remove a final
// "\n" or "\r\n" is dropped. Returns nullopt at the end of input.
std::optional<std::string> readLine(std::istream& in, LineEnd end);

// Reads the rest of the stream as UTF-8 text (invalid sequences replaced by U+FFFD).
std::string readAll(std::istream& in);

} // namespace qv::tools
