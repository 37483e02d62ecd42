/*
 * Turns the text output of command-line tools into diagnostic records by finding lines that name a
 * file and a line number, or that only report an error. A regular expression picks out such lines;
 * for one with a location, the lines up to the next match are searched for a source echo with its
 * marker line, then a message, then indented continuation lines. The findings gather in one
 * Diagnostic, and the order matters because the later steps read what the earlier ones set. The
 * last message examined settles the severity, and with it the scope of the highlights. Ranges in
 * the records are positions in the whole text, not in the searched part.
 */
#include "diagnostics/unix_style_output.h"

#include "diagnostics/severity_words.h"

#include "foundation/onig_regexp.h"
#include "foundation/string_regex.h"

#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

const QString UnixStyleLinePattern = QStringLiteral(
    "^(?<link>(?<file>[^\\s].*?)(?::|[:,]? line )(?<line>\\d+)(?:(?::|[:,]? col(?:umn)? )(?<column>\\d+))?)[:,.]?"
    "(?:[\\t ]*(?<message>.+))?$|(?<error>^[\\w :]*\\b(?:E|e)rror:[^\\n]*$)");
// Only the note words need word boundaries: "errors" counts as an error, but "notebook" is not a
// note.
const QString TypeWordPattern = QStringLiteral("(?i)(?<error>error)|(?<warning>warning)|(?<note>\\bnot(ic)?e\\b)");

const QString ErrorScope = QStringLiteral("console.error.unix-style");
const QString WarningScope = QStringLiteral("console.warning.unix-style");
const QString NoticeScope = QStringLiteral("console.notice.unix-style");

bool isMarker(QChar c)
{
    return c == QLatin1Char('^') || c == QLatin1Char('~') || c == QLatin1Char('-') || c == QLatin1Char('_');
}

bool isBlankCharacter(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The text is only white space and line breaks (or empty).
bool isWhite(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// Line arithmetic on positions in the whole text. It keeps a reference and hands out views, so the
// text must outlive both and stay unchanged.
class Lines {
public:
    explicit Lines(const QString& text)
        : m_text(text)
    {
    }
    // The end of the line holding `index`, after its line break.
    Index endIncludingBreak(Index index) const
    {
        // An index on the line feed still belongs to the line it ends: in "ab\ncd", indexes 0 to 2
        // give 3. The last line may lack a break and then ends at the text's size, here 5.
        const qsizetype lineFeed = m_text.indexOf(QLatin1Char('\n'), index);
        return lineFeed < 0 ? m_text.size() : lineFeed + 1;
    }
    // The end of the line's content (before "\n" or "\r\n").
    Index contentEnd(Index index) const
    {
        qsizetype lineFeed = m_text.indexOf(QLatin1Char('\n'), index);
        if (lineFeed < 0)
            lineFeed = m_text.size();
        // The check against `index` keeps the result from falling before the position asked about.
        if (lineFeed > index && m_text.at(lineFeed - 1) == QLatin1Char('\r'))
            --lineFeed;
        return lineFeed;
    }
    Index start(Index index) const
    {
        if (index <= 0)
            return 0;
        // Searching from `index - 1` keeps a line feed at `index` from counting as the previous
        // line's end. Index 0 is handled above because a start position of -1 makes lastIndexOf
        // search from the end of the text.
        const qsizetype lineFeed = m_text.lastIndexOf(QLatin1Char('\n'), index - 1);
        return lineFeed < 0 ? 0 : lineFeed + 1;
    }
    // The first character that is not white space in [from, to); nullopt when none.
    std::optional<Index> lastNonWhite(Index from, Index to) const
    {
        for (Index i = std::min<Index>(to, m_text.size()) - 1; i >= from; --i) {
            if (!m_text.at(i).isSpace())
                return i;
        }
        return std::nullopt;
    }
    std::optional<Index> firstNonWhite(Index from, Index to) const
    {
        for (Index i = from; i < to && i < m_text.size(); ++i) {
            if (!m_text.at(i).isSpace())
                return i;
        }
        return std::nullopt;
    }
    QStringView view(Range range) const { return QStringView(m_text).mid(range.location, range.length); }

private:
    const QString& m_text;
};

QVariantMap highlight(const QString& scope, Range range)
{
    return { { QStringLiteral("scopes"), QStringList { scope } },
        { QStringLiteral("location"), QVariantMap { { QStringLiteral("range"), QVariant::fromValue(range) } } } };
}

// The leading blanks and tabs of a line.
QStringView indentOf(QStringView line)
{
    // A line of nothing but blanks is returned whole, so callers compare the sizes to tell it from
    // an indented line.
    qsizetype n = 0;
    while (n < line.size() && isBlankCharacter(line.at(n)))
        ++n;
    return line.first(n);
}

// A line of markers below a source line: at most one character longer than it, and, with what is not a
// marker trimmed off both ends, only markers and spaces: one caret, or two or more characters of at most
// two kinds.
bool isMarkerLine(QStringView line, QStringView previous)
{
    if (line.isEmpty() || line.size() > previous.size() + 1)
        return false;
    // Trimming lets a gutter pass: "   |  ^~~" is reduced to "^~~". Text between two markers is
    // kept and makes the line fail below.
    qsizetype first = 0;
    qsizetype last = line.size();
    while (first < last && !isMarker(line.at(first)))
        ++first;
    while (last > first && !isMarker(line.at(last - 1)))
        --last;
    const QStringView kept = line.mid(first, last - first);
    if (kept.isEmpty())
        return false;
    QSet<QChar> kinds;
    for (QChar c : kept) {
        if (c == QLatin1Char(' '))
            continue;
        if (!isMarker(c))
            return false;
        kinds.insert(c);
    }
    // Spaces do not count as a kind, so "^  ~~" has two and passes, while "^~-" has three and
    // fails. A lone "-", "~" or "_" is not enough.
    return kept == QLatin1String("^") || (kept.size() >= 2 && kinds.size() <= 2);
}

// What is known of one diagnostic while its lines are examined. `typeRanges` are highlighted in
// the scope of the final severity, `noticeRanges` always as notices. `messageLine` is set only
// when the message was found below the diagnostic line. `lineEnd` starts as the end of that line
// and grows to become the end of the record's matched range.
struct Diagnostic {
    QList<Range> typeRanges;
    QList<Range> noticeRanges;
    QList<Range> continuationRuns;
    Index lastRunCount = 0;
    std::optional<Range> messageLine;
    std::optional<Range> echoLine;
    std::optional<Range> markerLine;
    std::optional<QString> message;
    Index lineEnd = 0;
};

// Step through the lines after the diagnostic line: a source echo with a marker line under it ends the
// search, and so does the second blank line.
void findEchoAndMarker(const Lines& lines, Index from, Index next, Diagnostic& d)
{
    // Unset for the first line, so a marker line directly under the diagnostic is not taken: there
    // is no source line above it to point at.
    std::optional<Range> previous;
    int blanks = 0;
    for (Index at = from; at < next;) {
        const Range line(at, lines.contentEnd(at) - at);
        const Index following = lines.endIncludingBreak(at);
        const QStringView content = lines.view(line);
        if (previous && isMarkerLine(content, lines.view(*previous))) {
            // A marker under an empty line has no echo; the search still ends, with nothing
            // recorded.
            if (previous->length > 0) {
                d.echoLine = *previous;
                d.markerLine = line;
            }
            return;
        }
        if (std::all_of(content.begin(), content.end(), isBlankCharacter) && ++blanks >= 2)
            return;
        previous = line;
        at = following;
    }
}

// Indented lines after the diagnostic that are not its echo, marker or message line: runs of them with
// a common indent. A run of two or more lines ends the walk.
void findContinuations(const Lines& lines, Range lineRange, Index next, Diagnostic& d)
{
    std::optional<Range> run;
    QStringView runIndent;
    Index count = 0;
    // Closes the current run, if there is one, and tells whether to stop. As a run of two or more
    // lines stops the walk, only the last run in the list can be that long, which the caller
    // relies on when it reads `lastRunCount`.
    const auto endRun = [&]() -> bool {
        if (run && !isWhite(lines.view(*run))) {
            d.continuationRuns.append(*run);
            d.lastRunCount = count;
        }
        const bool stop = count >= 2;
        run.reset();
        count = 0;
        return stop;
    };
    const auto touches = [&d](Range line) {
        for (const std::optional<Range>& other : { std::optional(d.messageLine), d.echoLine, d.markerLine }) {
            if (other && other->intersects(line))
                return true;
        }
        return false;
    };
    for (Index at = lineRange.location; at < next;) {
        const Index following = std::min(lines.endIncludingBreak(at), next);
        const Range line(at, following - at);
        const QStringView content = lines.view(Range(at, lines.contentEnd(at) - at));
        const QStringView indent = indentOf(content);
        // An empty line, or one of blanks alone, fails the two indent checks and so breaks a run.
        const bool continuation = !line.intersects(lineRange) && !touches(line) && !indent.isEmpty()
            && indent.size() < content.size();
        if (continuation && count == 0) {
            run = line;
            runIndent = indent;
            // Later lines may be indented deeper, but must begin with exactly this indent; a tab
            // does not match blanks.
            count = 1;
        } else if (continuation && indent.size() >= runIndent.size() && indent.startsWith(runIndent)) {
            ++count;
            run = unionRange(*run, line);
        } else if (endRun()) {
            return;
        }
        at = following;
    }
    // Closes a run that reaches the next diagnostic or the end of the range.
    endRun();
}

} // namespace

// Returns no records when a pattern does not compile or the range lies outside the text. `claimed`
// holds ranges already in use: a diagnostic line sharing more than white space with one is
// skipped.
QVariantList parseUnixStyleTextOutput(const QString& text, Range range, const QList<Range>& claimed)
{
    static const OnigRegexpPtr linePattern = OnigRegexp::compile(UnixStyleLinePattern);
    static const OnigRegexpPtr typePattern = OnigRegexp::compile(TypeWordPattern);
    QVariantList records;
    if (!linePattern || !typePattern || range.location < 0 || range.end() > text.size())
        return records;
    const Lines lines(text);
    const Index end = range.end();
    const Index scanStart = lines.start(range.location);
    // The whole lines the searched part touches: a part that ends where a line starts touches none of it.
    const Index searchedEnd = range.location + std::min<Index>(range.length, TextOutputSearchLimit);
    // The last searched character decides the last line: in "ab\ncd\n", a range of 3 characters
    // from 0 scans only "ab\n", while one of 4 scans both lines.
    const Index scanEnd = searchedEnd > scanStart ? lines.endIncludingBreak(searchedEnd - 1) : searchedEnd;
    const QList<OnigResult> matches
        = matchesOfRegex(text, RegexPattern(linePattern), Range(scanStart, std::min<Index>(scanEnd, text.size()) - scanStart));

    QList<Range> taken = claimed;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const OnigResult& match = matches.at(i);
        const Range whole = match.bodyRange();
        const Range lineRange(whole.location, lines.endIncludingBreak(whole.end() == whole.location ? whole.location : whole.end() - 1) - whole.location);
        // The lines examined for this diagnostic stop here, so it cannot take an echo or message
        // that follows the next match, even if that match is skipped later.
        const Index next = i + 1 < matches.size() ? matches.at(i + 1).bodyRange().location : end;
        const bool overlaps = std::any_of(taken.cbegin(), taken.cend(), [&](Range other) {
            const Range common = intersectionRange(other, lineRange);
            return common.length > 0 && !isWhite(lines.view(common));
        });
        if (overlaps)
            continue;

        const Range errorRange = match.rangeForName(QStringLiteral("error"));
        // An error line without a location becomes a record of ranges only: no file, type or
        // message is set.
        if (errorRange.isValid() && errorRange.length > 0) {
            const Range line(errorRange.location, lines.endIncludingBreak(errorRange.end() - 1) - errorRange.location);
            records.append(QVariantMap { { QStringLiteral("location"),
                                             QVariantMap { { QStringLiteral("range"), QVariant::fromValue(line) } } },
                { QStringLiteral("matchedLocations"), QVariantList { highlight(ErrorScope, line) } },
                { QStringLiteral("matchedRange"), QVariant::fromValue(line) } });
            continue;
        }

        Diagnostic d;
        d.typeRanges.append(lineRange);
        d.lineEnd = lineRange.end();
        const Range linkRange = match.rangeForName(QStringLiteral("link"));
        const QString matchedMessage = match.stringForName(QStringLiteral("message")).trimmed();
        if (!matchedMessage.isEmpty())
            d.message = matchedMessage;

        findEchoAndMarker(lines, d.lineEnd, next, d);
        if (d.echoLine) {
            d.noticeRanges.append(Range(d.echoLine->location,
                lines.endIncludingBreak(d.markerLine->location) - d.echoLine->location));
            if (!d.message) {
                const QStringView between = lines.view(Range(d.lineEnd, d.echoLine->location - d.lineEnd));
                if (const auto first = lines.firstNonWhite(d.lineEnd, d.echoLine->location)) {
                    d.message = between.toString().trimmed();
                    // This always has a value, since firstNonWhite just found a character in the
                    // same span.
                    const Index last = *lines.lastNonWhite(d.lineEnd, d.echoLine->location);
                    d.messageLine = Range(*first, lines.endIncludingBreak(last) - *first);
                } else if (const auto after = lines.firstNonWhite(lines.endIncludingBreak(d.markerLine->location), next)) {
                    d.message = lines.view(Range(*after, lines.contentEnd(*after) - *after)).toString();
                    d.messageLine = Range(*after, lines.endIncludingBreak(*after) - *after);
                }
            }
        } else if (!d.message) {
            if (const auto first = lines.firstNonWhite(d.lineEnd, next)) {
                d.messageLine = Range(*first, lines.endIncludingBreak(*first) - *first);
                d.message = lines.view(*d.messageLine).toString().trimmed();
            }
        }
        if (d.messageLine)
            d.typeRanges.append(*d.messageLine);

        // Must follow the searches for echo, marker and message, whose lines are left out of the
        // runs.
        findContinuations(lines, lineRange, next, d);
        // A run of two or more lines is shown as a notice and extends the matched range; a single
        // line does not extend it.
        if (d.lastRunCount >= 2 && !d.continuationRuns.isEmpty()) {
            d.noticeRanges.append(d.continuationRuns.last());
            d.lineEnd = d.continuationRuns.last().end();
        } else if (d.messageLine) {
            d.lineEnd = d.messageLine->end();
        }

        // The type comes from the last message examined: a message that is only a type word gives way to
        // the next continuation run.
        int type = 5;
        // "error: bad name" becomes type 5 with message "bad name". "warning:" leaves nothing, so
        // the next run is tried, and its text alone sets the type again. Each further round
        // removes a run, so the loop ends.
        for (;;) {
            const QString examined = d.message.value_or(QString());
            const std::optional<OnigResult> word = examined.isEmpty() ? std::nullopt : typePattern->search(examined);
            QString typeWord;
            type = 5;
            if (word) {
                // Severities below 5 are raised to 5, the same type a message without a type word
                // gets.
                type = std::max(severityOfMatch(*word), 5);
                typeWord = type == 6 ? QStringLiteral("Warning") : type == 7 ? QStringLiteral("Notice") : QStringLiteral("Error");
                const Range at = word->bodyRange();
                if (at.location == 0) {
                    if (at.length == examined.size())
                        d.message = QString();
                    else if (examined.mid(at.length, 2) == QLatin1String(": "))
                        d.message = examined.mid(at.length + 2).trimmed();
                    else if (examined.size() <= at.length + 2)
                        d.message = QString();
                }
            }
            if (d.message && !d.message->isEmpty())
                break;
            // With no run left, the bare type word serves as the message, for example "Warning";
            // without one the record gets no message key.
            if (d.continuationRuns.isEmpty()) {
                if (word)
                    d.message = typeWord;
                else
                    d.message.reset();
                break;
            }
            const Range run = d.continuationRuns.takeFirst();
            d.message = lines.view(run).toString().trimmed();
            d.typeRanges.append(run);
        }

        QVariantList highlights;
        // Chosen only after the loop, since both the type and the list of type ranges can change
        // in it.
        const QString scope = type == 5 ? ErrorScope : type == 6 ? WarningScope : NoticeScope;
        for (Range r : std::as_const(d.typeRanges))
            highlights.append(highlight(scope, r));
        for (Range r : std::as_const(d.noticeRanges))
            highlights.append(highlight(NoticeScope, r));
        highlights.append(QVariantMap { { QStringLiteral("link"), QString() },
            { QStringLiteral("location"), QVariantMap { { QStringLiteral("range"), QVariant::fromValue(linkRange) } } } });

        // The column group is optional; a missing column is reported as 0.
        const Range column = match.rangeForName(QStringLiteral("column"));
        const Range matchedRange(lineRange.location, d.lineEnd - lineRange.location);
        QVariantMap record { { QStringLiteral("file"), match.stringForName(QStringLiteral("file")) },
            { QStringLiteral("type"), type },
            { QStringLiteral("location"),
                QVariantMap { { QStringLiteral("line"), match.stringForName(QStringLiteral("line")).toULongLong() },
                    { QStringLiteral("column"),
                        column.length > 0 ? match.stringForName(QStringLiteral("column")).toULongLong() : 0ULL } } },
            { QStringLiteral("matchedLocations"), highlights },
            { QStringLiteral("matchedRange"), QVariant::fromValue(matchedRange) } };
        if (d.message)
            record.insert(QStringLiteral("message"), *d.message);
        records.append(record);
        // Claims these lines against the matches still to come.
        taken.append(matchedRange);
    }
    return records;
}

} // namespace qv
