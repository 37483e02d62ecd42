#pragma once

#include "tools/common/text_encoding.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace qv::tools {

enum class LineEnd { Keep, Remove };

// Returns the next line of the stream: the bytes up to and including the next line feed (the last line need
// not end with one), decoded as UTF-8 with invalid sequences replaced as invalid says. With LineEnd::Remove a
// final "\n" or "\r\n" is dropped. Returns nullopt at the end of input.
std::optional<std::string> readLine(std::istream& in, LineEnd end, InvalidBytes invalid = InvalidBytes::Replace);

// Reads the rest of the stream as UTF-8 text (invalid sequences replaced as invalid says).
std::string readAll(std::istream& in, InvalidBytes invalid = InvalidBytes::Replace);

} // namespace qv::tools
