/*
 * Turns a search text and a matching type into a regular expression. The character tests at both
 * ends of the text decide where \b is added, because \b beside a punctuation character would
 * demand a word character on its other side. The flexible form comes from a chain of regex
 * rewrites whose order matters.
 */
#include "find/finder/text_finder_patterns.h"

#include "foundation/character_set.h"
#include "foundation/onig_regexp.h"
#include "foundation/regex_template.h"
#include "foundation/string_regex.h"

namespace qv {

namespace {

bool isWordCharacter(char32_t c)
{
    return CharacterSet::wordCharacterSet().contains(c);
}

char32_t firstCharacter(QStringView text)
{
    // A character outside the basic plane takes two QChars; half of it alone would not be found in
    // the word set.
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

char32_t lastCharacter(QStringView text)
{
    const qsizetype n = text.size();
    if (n >= 2 && text.at(n - 2).isHighSurrogate() && text.at(n - 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(n - 2), text.at(n - 1));
    return text.at(n - 1).unicode();
}

// The text escaped, its white space left as it is for the steps that make it flexible.
QString escapedKeepingWhitespace(QStringView text)
{
    QString result;
    result.reserve(text.size() * 2);
    qsizetype runStart = 0;
    // Runs one step past the end so that the last run is escaped too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace())
            continue;
        result += OnigRegexp::escapedPatternForString(text.mid(runStart, i - runStart));
        if (i < text.size())
            result += text.at(i);
        runStart = i + 1;
    }
    return result;
}

} // namespace

// For "a+b" the steps give " a + b ", then " a \+ b ", then "a \+ b" and at last a\s*\+\s*b.
QString flexibleWhitespacePattern(const QString& searchString)
{
    // A space at every word boundary and between two adjacent characters that are neither white space
    // nor word characters, so that every word and every punctuation character stands alone.
    QString pattern = replaceRegex(searchString, RegexPattern("\\b|(?<=[^\\s\\w])(?=[^\\s\\w])"), QStringLiteral(" "));
    pattern = escapedKeepingWhitespace(pattern);
    // Trims the spaces added at the outer word boundaries. A text of white space alone becomes
    // empty here.
    pattern = replaceRegex(pattern, RegexPattern("\\A\\s+|\\s+\\z"), QString());
    // In templates a doubled backslash stands for one.
    pattern = replaceRegex(pattern, RegexPattern("\\b\\s+\\b"), QStringLiteral("\\\\s+"));
    // Must follow the word-to-word step, or two words could match with nothing between them. The
    // \s+ inserted there holds no white space itself, so it is left alone.
    pattern = replaceRegex(pattern, RegexPattern("\\s+"), QStringLiteral("\\\\s*"));
    return pattern;
}

std::optional<QString> textFinderPattern(const QString& searchString, TextFinderMatchingType type)
{
    // The character helpers index into the text and need at least one character.
    if (searchString.isEmpty())
        return std::nullopt;
    const bool wordFirst = isWordCharacter(firstCharacter(searchString));
    const bool wordLast = isWordCharacter(lastCharacter(searchString));
    const QString escaped = OnigRegexp::escapedPatternForString(searchString);
    const QString boundary = QStringLiteral("\\b");
    switch (type) {
    case TextFinderMatchingType::Contains:
        return std::nullopt;
    case TextFinderMatchingType::StartsWith:
        return wordFirst ? boundary + escaped : escaped;
    case TextFinderMatchingType::FullWord:
        return (wordFirst ? boundary : QString()) + escaped + (wordLast ? boundary : QString());
    case TextFinderMatchingType::EndsWith:
        return wordLast ? escaped + boundary : escaped;
    case TextFinderMatchingType::RegularExpression:
        return searchString;
    case TextFinderMatchingType::FlexibleWhitespace: {
        QString pattern = flexibleWhitespacePattern(searchString);
        if (pattern.isEmpty())
            return std::nullopt;
        return pattern;
    }
    }
    return std::nullopt;
}

} // namespace qv
