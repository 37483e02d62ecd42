/*
 * Rewrites matches in a text from a template. The template is split once into tokens by a regular
 * expression; then, for each match, the replacement is built from plain stretches and resolved
 * tokens, its case marks are applied, and it is put into the text. Match ranges refer to the
 * unedited text, so a running offset maps them to the edited one, which is why matches must come
 * in ascending order. A stop request is polled per match and per token.
 */
#include "foundation/regex_template.h"

#include "platform/background_thread.h"

#include "foundation/string_regex.h"

#include <QThread>
#include <limits>
#include <vector>

namespace qv {

namespace {

// Groups of a template token: 1 "{", 2 digits or "&", 3 a name, 4 a case escape, 5 an escaped
// character, 6 "n", 7 "t".
const OnigRegexpPtr& tokenPattern()
{
    // The reference branch comes first and accepts a backslash only right before a digit, so "\1"
    // is a reference while "\\1" is an escaped backslash followed by a plain "1".
    static const OnigRegexpPtr pattern = OnigRegexp::compile(
        QStringLiteral("(?:\\$|\\\\(?=\\d))(\\{)?(?:(\\d+|&)|(\\w+))(?:\\})?|\\\\(?:([ULEul])|([^ULEulnt])|(n)|(t))"));
    return pattern;
}

bool cancelled()
{
    if (isCurrentThreadCancelled())
        return true;
    const QThread* thread = QThread::currentThread();
    return thread && thread->isInterruptionRequested();
}

// The number of a reference; saturates instead of overflowing.
quint64 referenceNumber(const QString& digits)
{
    if (digits == u"&")
        return 0;
    quint64 value = 0;
    for (const QChar ch : digits) {
        const int digit = ch.digitValue();
        // Checked before multiplying: up to this limit, value * 10 + 9 still fits.
        if (value > (std::numeric_limits<quint64>::max() - 9) / 10)
            return std::numeric_limits<quint64>::max();
        value = value * 10 + std::max(digit, 0);
    }
    return value;
}

struct CaseMark {
    Index position;
    char16_t kind; // U, L, E, u or l
};

void applyCaseMarks(QString& text, const std::vector<CaseMark>& marks)
{
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const CaseMark& mark = marks[i];
        Index end;
        switch (mark.kind) {
        case 'U':
        case 'L': {
            end = text.size();
            // Only \E ends the span; a \U or \L in between does not, but it converts its own part
            // afterwards.
            for (std::size_t j = i + 1; j < marks.size(); ++j) {
                if (marks[j].kind == 'E') {
                    end = marks[j].position;
                    break;
                }
            }
            break;
        }
        case 'u':
        case 'l':
            end = mark.position + 1;
            // A character outside the basic plane takes two code units, and both must be converted
            // together.
            if (end < text.size() && text.at(mark.position).isHighSurrogate() && text.at(end).isLowSurrogate())
                ++end;
            break;
        // \E changes nothing by itself.
        default:
            continue;
        }
        if (mark.position > end || end > text.size())
            continue;
        const QString span = text.mid(mark.position, end - mark.position);
        const bool upper = mark.kind == 'U' || mark.kind == 'u';
        text.replace(mark.position, end - mark.position, upper ? span.toUpper() : span.toLower());
    }
}

Error referenceError(const QString& message)
{
    return Error { RegexTemplateErrorDomain, 1, message };
}

} // namespace

Result<void> replaceRegexMatches(QString& text, const QList<OnigResult>& matches, const QString& templ,
    QList<Range>* replacedRanges, std::optional<QList<OnigResult>>* reusableBackrefMatches)
{
    if (replacedRanges)
        replacedRanges->clear();

    if (templ.isEmpty()) {
        // Characters removed so far. With matches at 2 (length 3) and 8 (length 2), the second is
        // removed at 5. This path returns before parsing, so the token slot is left as it was.
        Index deleted = 0;
        for (const OnigResult& match : matches) {
            const Range range = match.bodyRange();
            if (replacedRanges)
                replacedRanges->append(Range(range.location - deleted, 0));
            text.remove(range.location - deleted, range.length);
            deleted += range.length;
        }
        return {};
    }

    QList<OnigResult> tokens;
    if (reusableBackrefMatches && *reusableBackrefMatches) {
        // Token ranges are offsets into templ, so a slot filled from another template would cut
        // this one in the wrong places.
        tokens = **reusableBackrefMatches;
    } else {
        tokens = matchesOfRegex(templ, tokenPattern());
        if (reusableBackrefMatches)
            *reusableBackrefMatches = tokens;
    }

    // The net growth of the text so far: replacing one character with three makes it 2, and a
    // match found at 4 is then edited at 6.
    Index delta = 0;
    for (const OnigResult& match : matches) {
        QString replacement;
        std::vector<CaseMark> marks;
        // Reads the group from the text being edited. The current match has not been replaced yet,
        // so its groups still stand there, shifted by delta. A group that took no part adds
        // nothing.
        const auto appendGroup = [&](Index group) {
            if (group < match.count() && match.matchedRangeAt(group)) {
                const Range range = match.rangeAt(group);
                if (range.location + delta >= 0 && range.location + delta + range.length <= text.size())
                    replacement += QStringView(text).mid(range.location + delta, range.length);
            }
        };

        if (cancelled()) {
            replacement = templ;
        } else {
            Index copied = 0;
            for (const OnigResult& token : tokens) {
                const Range range = token.bodyRange();
                replacement += QStringView(templ).mid(copied, range.location - copied);
                Index length = range.length;
                const bool braces = token.matchedRangeAt(1);
                if (token.matchedRangeAt(2)) {
                    quint64 group = referenceNumber(token.stringAt(2));
                    // Drops digits until the group exists. With ten groups count is 11, so "$105"
                    // becomes group 10 with length 3, and the "5" is copied later as plain text.
                    while (group >= quint64(match.count()) && !braces) {
                        // Below 3 only the sign and one digit are left, so nothing more can be
                        // dropped. The message names the shortened number: "$75" with two groups
                        // reports 7.
                        if (length < 3)
                            return referenceError(QStringLiteral("no such backreference %1 in pattern").arg(group));
                        group /= 10;
                        --length;
                    }
                    if (group < quint64(match.count()))
                        appendGroup(Index(group));
                } else if (token.matchedRangeAt(3)) {
                    QString name = token.stringAt(3);
                    Index group = match.indexForName(name);
                    // Works like the digits above: with a group foo but no longer name that fits,
                    // "$foobar" inserts foo and leaves "bar" as text.
                    while (group == NotFound && !braces) {
                        if (length < 3)
                            return referenceError(QStringLiteral("No backreference named %1 in pattern").arg(name));
                        name.chop(1);
                        --length;
                        group = match.indexForName(name);
                    }
                    if (group != NotFound)
                        appendGroup(group);
                } else if (token.matchedRangeAt(4)) {
                    // Inserts nothing and only notes the place, because the characters to convert
                    // may not have been appended yet.
                    marks.push_back({ replacement.size(), token.stringAt(4).at(0).unicode() });
                } else if (token.matchedRangeAt(5)) {
                    replacement += token.stringAt(5);
                } else if (token.matchedRangeAt(6)) {
                    replacement += u'\n';
                } else if (token.matchedRangeAt(7)) {
                    replacement += u'\t';
                }
                // Uses the shortened length, so dropped digits or letters fall into the next plain
                // stretch.
                copied = range.location + length;
                if (cancelled())
                    break;
            }
            // The text after the last token, or everything not yet handled when a stop request
            // broke the loop.
            replacement += QStringView(templ).mid(copied);
        }
        // Must come before the size is used below, since a case change can alter the length ("ß"
        // becomes "SS").
        applyCaseMarks(replacement, marks);

        const Range range = match.bodyRange();
        text.replace(range.location + delta, range.length, replacement);
        if (replacedRanges)
            replacedRanges->append(Range(range.location + delta, replacement.size()));
        delta += replacement.size() - range.length;
    }
    return {};
}

QString stringByReplacingRegexMatches(const QString& text, const QList<OnigResult>& matches, const QString& templ,
    QList<Range>* replacedRanges, std::optional<QList<OnigResult>>* reusableBackrefMatches, std::optional<Error>* error)
{
    if (matches.isEmpty()) {
        if (replacedRanges)
            replacedRanges->clear();
        return text;
    }
    QString copy = text;
    const Result<void> result = replaceRegexMatches(copy, matches, templ, replacedRanges, reusableBackrefMatches);
    if (error)
        *error = result ? std::nullopt : std::optional(result.error());
    // After a failure this still holds the replacements made before the failing match.
    return copy;
}

QString replaceRegex(const QString& text, const RegexPattern& pattern, const QString& templ)
{
    // Passes no error slot, so a failed reference shows only as matches left unreplaced.
    return stringByReplacingRegexMatches(text, matchesOfRegex(text, pattern), templ);
}

} // namespace qv
