// The matching engine of TextFinder: a plain substring search for Contains, Oniguruma for the pattern types.

#include "find/finder/text_finder.h"

#include "find/finder/text_finder_client.h"
#include "find/finder/text_finder_patterns.h"
#include "foundation/onig_regexp.h"
#include "foundation/string_lines.h"
#include "foundation/string_occurrences.h"
#include "foundation/string_regex.h"
#include "foundation/utf8_string.h"
#include "platform/log.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace qv {

namespace {

// What one call shares between its stages and the per-match step.
struct Search {
    const RangeArray& ranges;
    const QString& string;
    const RangeArray& stringRanges;
    const QString& searchString;
    TextFinderMatchingType type;
    bool ignoreCase;
    qsizetype limit;
    bool backwards;
    bool* complete;
    QList<OnigResult>* results;
    const TextFinderClient* client;
    std::stop_token stopToken;

    RangeArray matches;
    // Set when the search must end: the limit reached, the client's stop, a search Oniguruma gave up on.
    bool stopMark = false;
    // Backwards, where the next match of the current line or string range goes: each is matched from its
    // start, so inserting there keeps the whole list ascending.
    qsizetype insertionCounter = 0;

    bool cancelled() const { return stopToken.stop_requested(); }
    bool wantsEveryMatch() const { return complete && *complete; }
    void markIncomplete()
    {
        if (complete)
            *complete = false;
    }

    // Offers a match to the client; false to skip it. A stop from the client sets the stop mark.
    bool clientAccepts(Range match, const RangeArray& searchRanges)
    {
        if (!client)
            return true;
        bool stop = false;
        const std::optional<bool> answer = client->validateTextFinderMatch(
            match, string, searchRanges, searchString, stringRanges, type, backwards, stop);
        if (stop) {
            stopMark = true;
            return false;
        }
        return answer.value_or(true);
    }

    void findContains();
    void findPattern(const OnigRegexpPtr& regexp);
    void findInLines(const OnigRegexpPtr& regexp);
    void findInStringRanges(const OnigRegexpPtr& regexp);
    // Runs the pattern over `range` of the string. A match counts when one of `allowed` holds it, or always
    // when `allowed` is empty.
    void runPattern(const OnigRegexpPtr& regexp, Range range, const RangeArray& allowed);
    // The matches of the pattern in `range`, in positions of the string.
    void enumerateMatches(const OnigRegexpPtr& regexp, Range range, const RegexMatchHandler& handler) const;
    // The per-match step: the allowed ranges, the client, the insertion and the limit.
    void offerMatch(const OnigResult& match, const RangeArray& allowed, bool& stop);
    // Whether searches gave up since the count was taken; they end the search.
    bool givenUp(const OnigRegexpPtr& regexp, quint64 givenUpBefore);

    void findInChunkBackwards(const OnigRegexpPtr& regexp, Range chunk, const RangeArray& allowed);
    Index lineChunkEnd(Index at, Range piece) const;
    Range backwardChunk(Index end, Index chunkSize, Range piece) const;
    Index lineStartOf(Index location, Range chunk) const;
};

// A part of the text in UTF-8. A large one is converted a piece at a time into one buffer, which spares the
// three bytes per unit that converting it whole reserves first.
UTF8String utf8Copy(QStringView string, Range range)
{
    constexpr Index PieceLength = 256 * 1024;
    if (range.length <= PieceLength)
        return UTF8String(string, range);
    QByteArray bytes;
    bytes.reserve(range.length + range.length / 8);
    for (Index at = range.location; at < range.end();) {
        Index end = qMin(at + PieceLength, range.end());
        // A surrogate pair stays whole.
        if (end < range.end() && string.at(end - 1).isHighSurrogate() && string.at(end).isLowSurrogate())
            ++end;
        bytes.append(UTF8String(string, Range(at, end - at)).utf8());
        at = end;
    }
    return UTF8String::fromUtf8(std::move(bytes), range.length);
}

// Line mode's chunks grow from the first length to the largest as a search goes on without stopping.
constexpr Index FirstChunkLength = 16 * 1024;
constexpr Index MaxChunkLength = 1024 * 1024;

// A line-by-line search slower than this (in UTF-16 units per second) after the grace time (in ms) is
// given up: a plain search runs several hundred times faster.
constexpr Index SlowestUnitsPerSecond = 256 * 1024;
constexpr qint64 SlowSearchGrace = 2000;

// Whether a pattern may look at text beside its match (anchors of the whole text, look-around), where a
// chunk of lines and a single line differ. Errs on the side of yes.
bool seesBeyondItsMatch(const QString& pattern)
{
    static const QRegularExpression constructs(QStringLiteral(R"(\\[AzZG]|\(\?<?[=!]|\(\*)"));
    return pattern.contains(constructs);
}

void Search::findContains()
{
    StringSearchOptions options;
    if (backwards)
        options |= StringSearchOption::Backwards;
    if (ignoreCase)
        options |= StringSearchOption::CaseInsensitive;
    const RangeArray searched = stringRanges.intersectRanges(ranges);
    for (qsizetype k = 0; k < searched.count() && !stopMark && !cancelled(); ++k) {
        const Range range = safeRange(string, searched.at(backwards ? searched.count() - 1 - k : k));
        enumerateStringOccurrences(string, searchString, options, range, false,
            [&](const std::optional<QString>&, Range found, bool& stop) {
                const bool wasCancelled = cancelled();
                if (clientAccepts(found, searched)) {
                    if (backwards)
                        matches.insert(0, found);
                    else
                        matches.append(found);
                    if (limit > 0 && matches.count() >= limit)
                        stopMark = true;
                }
                stop = stopMark || wasCancelled;
            });
    }
    if (stopMark || cancelled())
        markIncomplete();
}

void Search::findPattern(const OnigRegexpPtr& regexp)
{
    // Line by line lets a limited or backwards search stop at the first lines with matches. A pattern that
    // may match a line feed, and a request for every match, take a whole string range at a time.
    const bool lineMode
        = !regexp->canProduceMatchesContainingCharacter(u'\n') && !(wantsEveryMatch() && limit == 0);
    if (lineMode)
        findInLines(regexp);
    else
        findInStringRanges(regexp);
}

void Search::offerMatch(const OnigResult& match, const RangeArray& allowed, bool& stop)
{
    const bool wasCancelled = cancelled();
    stop = wasCancelled;
    const Range found = match.bodyRange();
    if (!allowed.isEmpty() && !allowed.containsRange(found, true))
        return;
    if (!clientAccepts(found, ranges)) {
        stop = stop || stopMark;
        return;
    }
    if (backwards) {
        if (results)
            results->insert(insertionCounter, match);
        matches.insert(insertionCounter++, found);
    } else {
        if (results)
            results->append(match);
        matches.append(found);
    }
    if (limit > 0 && matches.count() >= limit) {
        // Backwards, the line (or string range) is gathered whole, so that the match nearest the end is
        // among the results, unless a match already lies at the end.
        const Index lastSearchEnd = ranges.at(ranges.count() - 1).end();
        if (!backwards || matches.at(matches.count() - 1).location >= lastSearchEnd) {
            stopMark = true;
            stop = true;
        }
    }
}

void Search::enumerateMatches(const OnigRegexpPtr& regexp, Range range, const RegexMatchHandler& handler) const
{
    // Each range is copied to UTF-8 once, when it is searched, so that a search that stops early has
    // copied little more than it searched.
    const UTF8String text = utf8Copy(string, range);
    enumerateMatchesOfRegex(RegexText(text), RegexPattern(regexp), Range(0, text.length()),
        [&](const OnigResult& localMatch, bool& stop) {
            OnigResult match = localMatch;
            match.setRangeOffset(localMatch.rangeOffset() + range.location);
            handler(match, stop);
        });
}

void Search::runPattern(const OnigRegexpPtr& regexp, Range range, const RangeArray& allowed)
{
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    enumerateMatches(regexp, range, [&](const OnigResult& match, bool& stop) { offerMatch(match, allowed, stop); });
    givenUp(regexp, givenUpBefore);
}

bool Search::givenUp(const OnigRegexpPtr& regexp, quint64 givenUpBefore)
{
    if (OnigRegexp::givenUpSearchCount() == givenUpBefore)
        return false;
    qCWarning(QuorvelLog).noquote() << "Find stopped: the pattern" << regexp->expression().left(200)
                                    << "backtracks too much to search this text";
    stopMark = true;
    return true;
}

// Line mode matches whole lines a chunk at a time: one search runs over many lines, so that the retry limit
// of a search bounds the work of a pattern that backtracks on every line, and a limited search still stops
// near its first (or, backwards, its last) lines with matches. A pattern whose anchors or look-around could
// tell a chunk from a line is matched one line at a time.
void Search::findInLines(const OnigRegexpPtr& regexp)
{
    QList<Range> lineBlocks;
    bool expanded = false;
    for (Range range : ranges) {
        const Range lines = lineRangeForRange(string, safeRange(string, range));
        expanded = expanded || lines != range;
        lineBlocks.append(lines);
    }
    RangeArray blocks(lineBlocks);
    if (expanded)
        blocks = blocks.validRangeArray(string.size(), true);
    if (blocks.isEmpty())
        return;

    const bool oneLineAtATime = seesBeyondItsMatch(regexp->expression());
    // The retry limit bounds each search; line by line, a pattern that backtracks hard on every line could
    // still take hours over a large text. Such a search ends once it has run a while at a crawl.
    QElapsedTimer timer;
    timer.start();
    Index searched = 0;
    const auto checkPace = [&](Range chunk) {
        searched += chunk.length;
        if (!oneLineAtATime || timer.elapsed() < SlowSearchGrace
            || searched * 1000 / qMax<qint64>(timer.elapsed(), 1) >= SlowestUnitsPerSecond)
            return;
        qCWarning(QuorvelLog).noquote() << "Find stopped: the pattern" << regexp->expression().left(200)
                                        << "searches this text too slowly";
        stopMark = true;
    };

    for (qsizetype b = 0; b < blocks.count() && !stopMark && !cancelled(); ++b) {
        const Range block = blocks.at(backwards ? blocks.count() - 1 - b : b);
        const RangeArray blockSearchRanges = ranges.intersectRanges(RangeArray { block });
        const RangeArray blockStringRanges = stringRanges.intersectRanges(RangeArray { block });
        // No allowed ranges would let every match count.
        if (blockSearchRanges.isEmpty())
            continue;
        for (qsizetype k = 0; k < blockStringRanges.count() && !stopMark && !cancelled(); ++k) {
            const Range piece = blockStringRanges.at(backwards ? blockStringRanges.count() - 1 - k : k);
            Index chunkSize = oneLineAtATime ? 0 : FirstChunkLength;
            if (!backwards) {
                for (Index at = piece.location; at < piece.end() && !stopMark && !cancelled();) {
                    const Range chunk(at, lineChunkEnd(at + chunkSize, piece) - at);
                    runPattern(regexp, chunk, blockSearchRanges);
                    at = chunk.end();
                    checkPace(chunk);
                    chunkSize = qMin(chunkSize * 2, MaxChunkLength);
                }
            } else {
                for (Index end = piece.end(); end > piece.location && !stopMark && !cancelled();) {
                    const Range chunk = backwardChunk(end, chunkSize, piece);
                    findInChunkBackwards(regexp, chunk, blockSearchRanges);
                    end = chunk.location;
                    checkPace(chunk);
                    chunkSize = qMin(chunkSize * 2, MaxChunkLength);
                }
            }
        }
    }
    if (stopMark || cancelled())
        markIncomplete();
}

Index Search::lineChunkEnd(Index at, Range piece) const
{
    // Past the line feed of the line that holds `at`.
    if (at >= piece.end())
        return piece.end();
    const qsizetype lineFeed = QStringView(string).left(piece.end()).indexOf(u'\n', at);
    return lineFeed < 0 ? piece.end() : lineFeed + 1;
}

Range Search::backwardChunk(Index end, Index chunkSize, Range piece) const
{
    // Whole lines before `end`: the chunk starts after a line feed (or at the piece's start).
    const Index last = end - 1; // the chunk's last unit, usually the line feed of its last line
    Index from = qMax(piece.location, last - chunkSize);
    if (from > piece.location) {
        const qsizetype lineFeed = QStringView(string).left(from).lastIndexOf(u'\n');
        from = lineFeed < piece.location ? piece.location : lineFeed + 1;
    }
    return Range(from, end - from);
}

void Search::findInChunkBackwards(const OnigRegexpPtr& regexp, Range chunk, const RangeArray& allowed)
{
    // The raw matches of the chunk, then offered line by line from its last line, each line in order.
    QList<OnigResult> raw;
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    enumerateMatches(regexp, chunk, [&](const OnigResult& match, bool&) { raw.append(match); });
    if (givenUp(regexp, givenUpBefore))
        return;
    qsizetype lineEnd = raw.size();
    while (lineEnd > 0 && !stopMark && !cancelled()) {
        const Index lineStart = lineStartOf(raw.at(lineEnd - 1).bodyRange().location, chunk);
        qsizetype first = lineEnd;
        while (first > 0 && raw.at(first - 1).bodyRange().location >= lineStart)
            --first;
        insertionCounter = 0;
        bool stop = false;
        for (qsizetype i = first; i < lineEnd && !stop; ++i)
            offerMatch(raw.at(i), allowed, stop);
        if (limit > 0 && matches.count() >= limit)
            stopMark = true;
        lineEnd = first;
    }
}

Index Search::lineStartOf(Index location, Range chunk) const
{
    if (location <= chunk.location)
        return chunk.location;
    const qsizetype lineFeed = QStringView(string).left(location).lastIndexOf(u'\n');
    return lineFeed < chunk.location ? chunk.location : lineFeed + 1;
}

void Search::findInStringRanges(const OnigRegexpPtr& regexp)
{
    const RangeArray pieces = stringRanges.filterByIntersectionWithRanges(ranges);
    if (pieces.isEmpty())
        return;
    for (qsizetype k = 0; k < pieces.count() && !stopMark && !cancelled(); ++k) {
        const Range piece = safeRange(string, pieces.at(backwards ? pieces.count() - 1 - k : k));
        insertionCounter = 0;
        const RangeArray allowed = wantsEveryMatch() ? RangeArray() : ranges.intersectRanges(RangeArray { piece });
        runPattern(regexp, piece, allowed);
        if (backwards && limit > 0 && matches.count() >= limit)
            stopMark = true;
    }
    if (stopMark || cancelled())
        markIncomplete();
}

} // namespace

RangeArray TextFinder::matchesInRanges(const RangeArray& ranges, const QString& string, const RangeArray& stringRanges,
    const QString& searchString, TextFinderMatchingType matchingType, bool ignoreCase, qsizetype limitNumberOfMatches,
    bool backwards, bool* canAndDidProduceCompleteResults, QList<OnigResult>* regexResults,
    const TextFinderClient* client, std::stop_token stopToken)
{
    if (regexResults)
        regexResults->clear();
    Search search { ranges, string, stringRanges, searchString, matchingType, ignoreCase,
        qMax<qsizetype>(limitNumberOfMatches, 0), backwards, canAndDidProduceCompleteResults, regexResults, client,
        std::move(stopToken), {}, false, 0 };
    if (ranges.isEmpty() || searchString.isEmpty())
        return {};
    if (matchingType == TextFinderMatchingType::Contains) {
        search.findContains();
        return search.matches;
    }
    const std::optional<QString> pattern = textFinderPattern(searchString, matchingType);
    if (!pattern)
        return {};
    const OnigRegexpPtr regexp
        = OnigRegexp::compile(*pattern, ignoreCase ? OnigOption::IgnoreCase : OnigOption::None);
    if (!regexp)
        return {};
    search.findPattern(regexp);
    return search.matches;
}

} // namespace qv
