/*
 * Splits a byte stream into lines or takes it whole, running sanitizeUtf8 last; a line feed byte
 * never occurs inside a multi-byte UTF-8 sequence, so splitting first cuts no character.
 */
#include "tools/common/line_reader.h"

#include "tools/common/text_encoding.h"

#include <istream>
#include <iterator>

namespace qv::tools {

std::optional<std::string> readLine(std::istream& in, LineEnd end, InvalidBytes invalid)
{
    std::string line;
    if (!std::getline(in, line)) {
        if (line.empty())
            return std::nullopt;
    } else if (!in.eof()) {
        // getline drops the line feed and sets eof only when the input ended without one, so
        // "a\nb" gives "a\n", then "b".
        line += '\n';
    }
    if (end == LineEnd::Remove) {
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
    }
    return sanitizeUtf8(line, invalid);
}

std::string readAll(std::istream& in, InvalidBytes invalid)
{
    return sanitizeUtf8(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), invalid);
}

} // namespace qv::tools
