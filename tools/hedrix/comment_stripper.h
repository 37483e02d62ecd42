#pragma once

#include <string>
#include <string_view>

namespace qv::tools::hedrix {

// Replaces every comment of C-family source text by one blank, so that directives inside comments are not
// seen. A "//" or "/*" inside a string or character literal starts no comment; a quote after an odd number of
// backslashes does not end its literal. A line comment ends before its line break, a block comment after the
// next "*/" (or at the end of the text). Comments that touch or overlap become one blank together.
std::u16string stripComments(std::u16string_view text);

} // namespace qv::tools::hedrix
