/*
 * Searches a tool's text output with an output pattern and turns each usable match into a record
 * with a file, message, type and location. The fields come from the pattern's named groups, with
 * fallbacks for the message and the type when groups are absent or empty. Matches in text that was
 * already claimed are passed over. A pattern the engine gives up on is remembered for the life of
 * the process, and later calls with it return a notice in place of a search.
 */
#include "diagnostics/regex_output.h"

#include "diagnostics/severity_words.h"

#include "diagnostics/unix_style_output.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/string_regex.h"
#include "foundation/string_transforms.h"
#include "platform/log.h"

#include <QMutex>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace qv {

namespace {

// The leading option makes the severity words match in upper or lower case.
const QString TypeWordPattern = QStringLiteral("(?i)") + SeverityWordAlternatives;

// Patterns that Oniguruma gave up on; they are not searched again while the program runs.
QSet<QString>& droppedPatterns()
{
    static QSet<QString> patterns;
    return patterns;
}

bool isWhite(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

QVariantMap droppedPatternRecord(const QString& linterName)
{
    return { { QStringLiteral("message"),
                 QStringLiteral("Quorvel: The output regex of the diagnostic \"%1\" takes too long to match and is "
                                "no longer used. Check the diagnostics configuration and try again.")
                     .arg(linterName) },
        { QStringLiteral("type"), 8 } };
}

} // namespace

QVariantList parseTextOutput(
    const QString& text, Range range, const QString& pattern, const QList<Range>& claimed, const QString& linterName)
{
    QVariantList records;
    if (droppedPatterns().contains(pattern)) {
        records.append(droppedPatternRecord(linterName));
        return records;
    }
    const Result<OnigRegexpPtr> compiled = OnigRegexp::compileWithError(pattern);
    // A pattern that does not compile is only logged; the caller gets an empty list, the same as
    // for output without matches.
    if (!compiled || !*compiled) {
        qCWarning(QuorvelLog, "Failed to compile output regex for linter. Regex: %s\n Error: %s", qPrintable(pattern),
            compiled ? "" : qPrintable(compiled.error().message));
        return records;
    }
    static const OnigRegexpPtr typeWords = OnigRegexp::compile(TypeWordPattern);
    const OnigRegexpPtr& regexp = *compiled;
    const QStringList names = regexp->captureNames();
    const auto has = [&names](const char* name) { return names.contains(QLatin1String(name)); };
    if (range.location < 0 || range.end() > text.size())
        return records;
    // Counted from the start of the range: output beyond the limit is not searched.
    const Range searched(range.location, std::min<Index>(range.length, TextOutputSearchLimit));

    // Compared with the count after the search to learn whether the engine gave up in between.
    const quint64 givenUpBefore = OnigRegexp::givenUpSearchCount();
    // The text is copied for the search once; a match that cannot be used goes by without ending it.
    enumerateMatchesOfRegex(text, RegexPattern(regexp), searched, [&](const OnigResult& result, bool&) {
        const OnigResult* match = &result;
        const Range whole = match->bodyRange();
        // Text an earlier lint info claimed is not read twice; only this match is passed over.
        const bool overlaps = std::any_of(claimed.cbegin(), claimed.cend(), [&](Range other) {
            // Sharing only white space is no overlap: if 20 characters from 0 are claimed and a
            // match starts at 19 on the line break, the match is kept.
            const Range common = intersectionRange(other, whole);
            return common.length > 0 && !isWhite(QStringView(text).mid(common.location, common.length));
        });
        if (overlaps)
            return;
        const auto group = [&match](const char* name) { return match->stringForName(QLatin1String(name)); };
        const auto number = [&group](const char* name) { return fastIntegerValue(group(name)); };

        QString message = group("message");
        // A pattern without a message group, or with an empty one, uses the whole match as its
        // message. If only white space is left after trimming, no record is made.
        if (message.isEmpty())
            message = match->body();
        message = message.trimmed();
        if (message.isEmpty())
            return;

        // The first of these groups that holds text decides, so a match with both an error and a
        // warning group filled is an error.
        int type = 0;
        if (!group("error").isEmpty())
            type = 5;
        else if (!group("warning").isEmpty())
            type = 6;
        else if (!group("note").isEmpty())
            type = 7;
        else if (!group("runtime").isEmpty())
            type = 3;
        if (type == 0) {
            // A match with no severity group filled and an empty file group is passed over. A
            // pattern that has no file group at all is not held to this.
            if (has("file") && group("file").isEmpty())
                return;
            // The severity word found in the message gives the type; a message without one counts
            // as 5, the same as the error group.
            const std::optional<OnigResult> word = typeWords ? typeWords->search(message) : std::nullopt;
            type = word && severityOfMatch(*word) != 0 ? severityOfMatch(*word) : 5;
        }

        QVariantMap location;
        bool zeroLine = false;
        bool zeroColumn = false;
        if (!group("line").isEmpty()) {
            location.insert(QStringLiteral("line"), number("line"));
        } else if (!group("zeroLine").isEmpty()) {
            location.insert(QStringLiteral("line"), number("zeroLine") + 1);
            zeroLine = true;
        }
        if (!group("column").isEmpty()) {
            location.insert(QStringLiteral("column"), number("column"));
        } else if (!group("zeroColumn").isEmpty()) {
            location.insert(QStringLiteral("column"), number("zeroColumn") + 1);
            zeroColumn = true;
        }
        // The end groups have no zero-based form of their own and follow the start: after a
        // zeroLine, an endLine of 6 is stored as 7, and after a plain line it stays 6. Columns do
        // the same, independently of lines.
        if (!group("endLine").isEmpty())
            location.insert(QStringLiteral("endLine"), number("endLine") + (zeroLine ? 1 : 0));
        if (!group("endColumn").isEmpty())
            location.insert(QStringLiteral("endColumn"), number("endColumn") + (zeroColumn ? 1 : 0));
        if (!group("offset").isEmpty()) {
            const qint64 offset = number("offset");
            location.insert(QStringLiteral("offset"), offset);
            // An offset of 10 with an endOffset of 14 gives a length of 4. An endOffset at or
            // before the offset gives no length, and the length group is not consulted then.
            if (!group("endOffset").isEmpty()) {
                if (number("endOffset") > offset)
                    location.insert(QStringLiteral("length"), number("endOffset") - offset);
            } else if (!group("length").isEmpty()) {
                location.insert(QStringLiteral("length"), number("length"));
            }
        }
        if (!group("code").isEmpty())
            location.insert(QStringLiteral("code"), group("code"));

        QVariantMap groups;
        for (const QString& name : names) {
            const Range r = match->rangeForName(name);
            // A group with a valid range but null text is stored as the empty range at 0.
            groups.insert(name, QVariant::fromValue(r.isValid() && match->stringForName(name).isNull() ? Range(0, 0) : r));
        }
        // Inserted after the named groups, so the whole match replaces a group that is itself
        // called "range".
        groups.insert(QStringLiteral("range"), QVariant::fromValue(whole));

        // The matchedRange key also keeps RecordReader from working out the place ahead for this
        // record.
        QVariantMap record { { QStringLiteral("file"), has("file") ? group("file") : QString() },
            { QStringLiteral("message"), message }, { QStringLiteral("type"), type },
            { QStringLiteral("location"), location }, { QStringLiteral("matchedRange"), QVariant::fromValue(whole) },
            { QStringLiteral("match"), groups } };
        // May be an empty string when the group took no part; readRecord() then falls back on the
        // code cleaned off the message.
        if (has("messageID"))
            record.insert(QStringLiteral("messageID"), group("messageID"));
        records.append(record);
    });
    if (OnigRegexp::givenUpSearchCount() != givenUpBefore) {
        // A pattern from language data that backtracks without end: dropped, and said so.
        droppedPatterns().insert(pattern);
        // Records found before the engine gave up are kept, with the notice after them. The next
        // call with this pattern returns the notice alone.
        records.append(droppedPatternRecord(linterName));
    }
    return records;
}

} // namespace qv
