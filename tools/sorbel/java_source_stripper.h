#pragma once

#include <string>
#include <string_view>

namespace qv::tools::sorbel {

// Replaces every comment, string literal and character literal of Java source text by one blank followed by
// the line breaks it contained, so that keywords inside them are never found, line numbers stay those of the
// file and the tokens on both sides stay apart ("public/**/static" reads as two words). A line comment ends
// at a line feed or carriage return, which is kept; a quote after an odd number of backslashes does not end
// its literal. A comment or literal still open at the end runs to the end of the text.
std::u16string stripJavaSource(std::u16string_view text);

// True for the characters that end a line: line feed, carriage return, next line, line and paragraph
// separator.
bool isLineBreak(char16_t c);

} // namespace qv::tools::sorbel
