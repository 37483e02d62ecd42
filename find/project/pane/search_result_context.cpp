/*
 * Turns a match into the single line of text that stands for it in the results. forMatch() first
 * picks a start and an end in the file's text, then copies that piece while collapsing blanks and
 * replacing line breaks, noting where the match lands and where each character came from. Matches
 * in file names get a label instead of surrounding text, and the location text is worked out from
 * paths alone.
 */
#include "find/project/pane/search_result_context.h"

#include "foundation/character_set.h"
#include "foundation/string_paths.h"
#include "platform/file_name_encoding.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

bool isBlankOrLineBreak(QChar c)
{
    return c.isSpace() || isLineTerminator(c);
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Characters that belong to the word a context may start with: word characters and what commonly stands
// in front of a name ("$x", "@attr", "<tag", "#include", "'s'").
bool isContextWordCharacter(QChar c)
{
    static const QString extra = QStringLiteral("$\\-@#!&[</~`\"'");
    return CharacterSet::wordCharacterSet().contains(c.unicode()) || extra.contains(c);
}

// Returns the position itself when it is 0 or directly follows a line break.
Index lineStart(const QString& text, Index at)
{
    while (at > 0 && !isLineTerminator(text.at(at - 1)))
        --at;
    return at;
}

} // namespace

SearchResultContext SearchResultContext::forMatch(const QString& fileText, Range match)
{
    const Index length = fileText.size();
    const Index s = std::clamp<Index>(match.location, 0, length);
    const Index l = std::clamp<Index>(match.length, 0, length - s);
    const Index e = s + l;
    const bool boundedBySpace = l > 0 && (isBlankOrLineBreak(fileText.at(s)) || isBlankOrLineBreak(fileText.at(e - 1)));

    const Index b = lineStart(fileText, s);
    Index indentation = 0;
    if (!boundedBySpace) {
        while (b + indentation < s && isBlankOrLineBreak(fileText.at(b + indentation)))
            ++indentation;
    }
    Index start = b + indentation;
    if (s - start > CharactersBeforeMatch) {
        // With a match at 50 the window starts at 30. If 30 to 34 hold the tail of a word and 35 a
        // space, p stops at 35 and q at 36, where the context begins. One unbroken word up to the
        // match leaves the start at 30.
        const Index windowStart = s - CharactersBeforeMatch;
        start = windowStart;
        Index p = windowStart;
        while (p < s && isContextWordCharacter(fileText.at(p)))
            ++p;
        if (p < s) {
            Index q = p + 1;
            while (q < s && !isContextWordCharacter(fileText.at(q)))
                ++q;
            if (q < s)
                start = q;
        }
        while (start < s && isBlankOrLineBreak(fileText.at(start)))
            ++start;
    }

    Index end = e;
    // A match ending in a line break stops there; going on would pull in the following line. Line
    // breaks in the context therefore come only from the match.
    if (e > 0 && !isLineTerminator(fileText.at(e - 1))) {
        while (end < length && !isLineTerminator(fileText.at(end)))
            ++end;
    }
    // Counts characters of the file, before blanks collapse, and cuts a longer match as well.
    end = std::min(end, start + MaximumLength);

    SearchResultContext context;
    if (end <= start)
        return context;
    const Index highlightStart = s;
    const Index highlightEnd = std::min(e, end);
    Index outStart = -1;
    Index outEnd = -1;
    // Each pass adds one character to text and one entry to sources, so the two stay equally long
    // even where several file characters are consumed.
    for (Index i = start; i < end;) {
        if (i == highlightStart)
            outStart = context.text.size();
        if (i == highlightEnd && outEnd < 0)
            outEnd = context.text.size();
        const QChar c = fileText.at(i);
        const bool inMatch = i >= highlightStart && i < highlightEnd;
        context.sources.append(i);
        if (isLineTerminator(c)) {
            context.lineBreaks.append(context.text.size());
            context.text.append(LineBreakMark);
            // CR and LF together give one mark, whose source is the CR.
            i += (c == u'\r' && i + 1 < end && fileText.at(i + 1) == u'\n') ? 2 : 1;
            continue;
        }
        if (!boundedBySpace && !inMatch && isSpaceOrTab(c)) {
            // The run stops where the match begins, so the match's first character gets its own
            // pass and outStart is set there.
            Index run = i;
            while (run < end && isSpaceOrTab(fileText.at(run)) && !(run >= highlightStart && run < highlightEnd))
                ++run;
            context.text.append(u' ');
            i = run;
            continue;
        }
        context.text.append(c);
        ++i;
    }
    if (outStart < 0 && highlightStart >= end)
        outStart = context.text.size();
    if (outStart < 0)
        outStart = context.text.size();
    // The loop never reaches highlightEnd when the match runs to the end of the context; the
    // highlight then closes with the text.
    if (outEnd < 0)
        outEnd = context.text.size();
    context.highlight = Range(outStart, std::max<Index>(0, outEnd - outStart));
    return context;
}

// Shifts the range by the label's six characters: a match of length 3 at 2 is highlighted at 8.
// Both ends are capped at the end of the text.
SearchResultContext SearchResultContext::forNameMatch(const QString& fileName, Range match)
{
    SearchResultContext context;
    context.text = NameLabel.toString() + fileName;
    const Index start = std::min<Index>(match.location + NameLabel.size(), context.text.size());
    const Index end = std::min<Index>(match.location + match.length + NameLabel.size(), context.text.size());
    context.highlight = Range(start, std::max<Index>(0, end - start));
    return context;
}

// With /work as the common root, /work/src/ui/a.cpp gives src/ui, and a file directly in /work
// gives nothing.
QString searchResultLocationText(const QString& path, const QStringList& searchPaths)
{
    if (searchPaths.isEmpty())
        return {};
    QString root = searchPaths.first();
    for (qsizetype i = 1; i < searchPaths.size(); ++i)
        root = commonPathWithPath(root, searchPaths.at(i));
    if (root.size() < 2)
        return {};
    if (searchPaths.size() == 1 && isEqualToPath(searchPaths.first(), path))
        return {};
    QString relative = path;
    // The trailing slash keeps /work/src from matching /work/src2. A path outside the root keeps
    // its full folder.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (relative.startsWith(prefix))
        relative = relative.mid(prefix.size());
    const qsizetype slash = relative.lastIndexOf(u'/');
    return slash < 0 ? QString() : shownFileName(relative.left(slash));
}

} // namespace qv
