#pragma once

#include <QString>

// HTML character references in UTF-16 text, for documentation and entity text shown by completion.
namespace qv {

// Replaces each of & < > " ' by its decimal reference ("&#38;", "&#60;", "&#62;", "&#34;", "&#39;").
void escapeHTML(QString& text);

// Replaces character references by the characters they stand for: decimal ("&#65;"), hexadecimal
// ("&#x41;", "&#X41;") and the named references of HTML 4.01 plus "&apos;", case-sensitive. A reference
// runs from "&" to the first ";" before the next "&" and is 4 to 10 characters long; anything else is left
// as it is, as are numeric references to 0 or that do not read completely. Numbers beyond the Basic
// Multilingual Plane give surrogate pairs; surrogates and numbers above U+10FFFF give U+FFFD.
void unescapeFromHTML(QString& text);

} // namespace qv
