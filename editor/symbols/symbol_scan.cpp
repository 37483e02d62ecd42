/*
 * Builds the records of a symbol list from a text with scopes. A scan widens the pending change to
 * whole lines, matches the grammar's symbol settings over them, lets fallback settings search what
 * no grammar entry took, and appends the annotations. The records are then sorted, and each gets
 * its kind first and its title second, both read from the record's own copy of the settings. A
 * match that ends up without a title is dropped. Scanning can stop between settings and between
 * records, and the result is then incomplete.
 */
#include "editor/symbols/symbol_scan.h"

#include "foundation/range_array.h"
#include "foundation/regex_scanner.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"
#include "syntax/valued_range_list.h"

#include <QStringList>

#include <algorithm>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
// Counted in UTF-16 units and including the ellipsis of a cut title.
constexpr qsizetype MaxTitleLength = 128;

QVariantMap markSettings(const QString& word, const QString& kind)
{
    return QVariantMap {
        { QStringLiteral("scope"), QStringLiteral("storage.type.class.%1").arg(kind) },
        { QStringLiteral("lineTitle"), true },
        { QStringLiteral("transformations"),
            QVariantList {
                QVariantMap { { QStringLiteral("search"), QStringLiteral("^.*?\\b%1\\b\\s*:?\\s*").arg(word) },
                    { QStringLiteral("replace"), QString() } } } },
        { QStringLiteral("kind"), kind },
        { QStringLiteral("bold"), true },
    };
}

ScopeSelector::Ptr compiled(const QString& selector)
{
    return ScopeSelector::compile(selector, SyntaxKey);
}

// The selector over the affected lines, one rank per position (relative to the lines' start).
ValuedRangeList query(const ScopesProtocol& text, const QString& selector, Range affected, Index textLength)
{
    return text.legacyApplyScopeSelector(*compiled(selector), affected, nullptr, textLength);
}

// The contents (without terminator) of the line holding location.
Range lineContentsAt(const TextString& string, Index location)
{
    // An empty range at the location is enough to ask for its line.
    Index start = 0;
    Index contentsEnd = 0;
    string.getLineStart(&start, nullptr, &contentsEnd, Range(location, 0));
    return Range(start, contentsEnd - start);
}

// Symbols that begin before (end after) the affected lines are grown to the whole scope of the entry's
// language and the setting.
void widenAtEdges(const ScopesProtocol& text, const QString& entryScope, const QString& settingScope,
    const ValuedRangeList& matched, Range affected, Index textLength, QList<Range>& ranges)
{
    // The matched list is indexed from the start of the affected lines, so index 0 is the
    // character at affected.location. A match touching that character may have begun on an earlier
    // line, unless the lines start the text; the same holds for the last character and the text's
    // end.
    const bool atStart = affected.location != 0 && matched.valueAtIndex(0) != 0;
    const bool atEnd
        = affected.length > 0 && affected.end() < textLength && matched.valueAtIndex(affected.length - 1) != 0;
    if (!atStart && !atEnd)
        return;
    // The parentheses keep each selector whole, whatever operators it contains.
    const ScopeSelector::Ptr both = compiled(QStringLiteral("(%1)&(%2)").arg(entryScope, settingScope));
    const auto grow = [&](Range seed) {
        // The seed is a single character in text coordinates, and the search may run over the
        // whole text. The union replaces the piece cut off at the edge by the full symbol instead
        // of adding a second, overlapping range.
        const Range grown = text.expandRange(seed, *both, Range(0, textLength), false);
        if (grown.isValid() && grown.length > 0)
            ranges = RangeArray(ranges).unionRange(grown).ranges();
    };
    if (atStart)
        grow(Range(affected.location, 1));
    if (atEnd && (ranges.isEmpty() || ranges.last().end() <= affected.end()))
        grow(Range(affected.end() - 1, 1));
}

// Settings without a scope could match nothing meaningful and are left out. A missing list gives
// an empty one, which makes the scan skip the entry.
QList<QVariantMap> symbolListOf(const QVariantMap& entry)
{
    QList<QVariantMap> list;
    for (const QVariant& settings : entry.value(QStringLiteral("symbolList")).toList()) {
        const QVariantMap map = settings.toMap();
        if (!map.value(QStringLiteral("scope")).toString().isEmpty())
            list.append(map);
    }
    return list;
}

// The offset turns ranges counted from the affected lines into text positions; it is 0 for ranges
// that were already moved.
void addRecords(QList<SymbolRecord>& records, const QList<Range>& ranges, Index offset, const QVariantMap& settings)
{
    for (const Range& range : ranges) {
        SymbolRecord record;
        record.scopeRange = Range(range.location + offset, range.length);
        record.settings = settings;
        records.append(std::move(record));
    }
}

// Steps 3.4 and 3.5 of a build: the records that the grammar support (or the fallback) finds.
bool findScopeSymbols(const ScopesProtocol& text, const QList<QVariantMap>& grammarSupport, Range affected,
    Index textLength, QList<SymbolRecord>& records, const std::function<bool()>& cancelled)
{
    // Nothing to scan counts as finished; false is kept for a cancelled scan.
    if (affected.length == 0)
        return true;
    // Each affected position starts with rank 1, and the grammar entries subtract their share.
    // What remains is where the fallback settings may find symbols.
    ValuedRangeList free(affected.length);
    free.addRange(Range(0, affected.length), 1);
    for (const QVariantMap& entry : grammarSupport) {
        const QString entryScope = entry.value(QStringLiteral("scope")).toString();
        QList<QVariantMap> settingsList = symbolListOf(entry);
        // The mark settings are added only after this test, so an entry with no settings of its
        // own is skipped and leaves its text to the fallback.
        if (entryScope.isEmpty() || settingsList.isEmpty())
            continue;
        const ValuedRangeList entryMatches = query(text, entryScope, affected, textLength);
        if (entryMatches.isEmpty())
            continue;
        // Subtracted before any setting is tried, so the fallback's share does not depend on
        // whether the entry's settings find a symbol.
        free.subtractValuedRangeListByWinning(entryMatches);
        settingsList += symbolListMarkSettings();
        for (const QVariantMap& settings : settingsList) {
            if (cancelled())
                return false;
            const QString settingScope = settings.value(QStringLiteral("scope")).toString();
            ValuedRangeList matched = query(text, settingScope, affected, textLength);
            // Confines the setting to the entry's own text, so the settings of one language find
            // nothing in another embedded beside it.
            matched.intersectValuedRangeList(entryMatches);
            if (matched.isEmpty())
                continue;
            QList<Range> ranges = matched.ranges();
            // The edges are compared and grown in text coordinates, so the ranges must be moved
            // before widenAtEdges, while the matched list stays relative to the lines.
            for (Range& range : ranges)
                range.location += affected.location;
            widenAtEdges(text, entryScope, settingScope, matched, affected, textLength, ranges);
            addRecords(records, ranges, 0, settings);
        }
    }
    for (const QVariantMap& settings : symbolListFallbackSettings()) {
        if (cancelled())
            return false;
        ValuedRangeList matched = query(text, settings.value(QStringLiteral("scope")).toString(), affected, textLength);
        // Fallback matches are not widened: a symbol that runs past the affected lines is recorded
        // only up to their edge.
        matched.intersectValuedRangeList(free);
        if (!matched.isEmpty())
            addRecords(records, matched.ranges(), affected.location, settings);
    }
    return true;
}

// Step 6: "$scope" and "kindTransformations".
void applyKindRules(const ScopesProtocol& text, SymbolRecord& record)
{
    if (!record.hasKind())
        return;
    QString kind = record.kind();
    // Tells a computed kind from the one written in the settings, which decides what a failing
    // step does. If the first step fails on a literal "function", that kind stays; if a step fails
    // after "$scope" or after an earlier step, the half-made value is discarded and the record
    // loses its kind.
    bool changed = false;
    bool lost = false;
    if (kind == QLatin1String("$scope")) {
        const Range line = lineContentsAt(text.string(), record.scopeRange.location);
        // Only the part of the match on its first line becomes the kind: a match from 10 to 50 on
        // a line whose contents end at 30 gives the characters 10 to 29.
        const Index end = std::clamp(record.scopeRange.end(), record.scopeRange.location, line.end());
        kind = text.string()
                   .substringWithRange(Range(record.scopeRange.location, end - record.scopeRange.location))
                   .trimmed();
        changed = true;
    }
    for (const QVariant& step : record.settings.value(QStringLiteral("kindTransformations")).toList()) {
        const std::optional<QString> result = applySymbolTransformation(kind, step.toMap(), true);
        if (!result) {
            lost = changed;
            break;
        }
        kind = *result;
        changed = true;
    }
    if (!changed)
        return;
    // This edits the record's own map; other records found by the same setting keep theirs.
    if (lost)
        record.settings.remove(QStringLiteral("kind"));
    else
        record.settings.insert(QStringLiteral("kind"), kind);
}

QString trimmedText(const ScopesProtocol& text, Range range)
{
    return text.string().substringWithRange(range).trimmed();
}

// Step 7.2: the title from "titleScope" and "parameterScope"; nullopt drops the record.
std::optional<QString> scopedTitle(const ScopesProtocol& text, const SymbolRecord& record, const QString& titleScope)
{
    const QVariantMap& settings = record.settings;
    // The title scope is looked for only inside the record's match, and the first range found
    // wins.
    const std::optional<ScopeSelectorResult> titles = text.applyScopeSelector(*compiled(titleScope), record.scopeRange);
    const Range titleRange = titles ? titles->firstRange() : Range::invalid();
    if (!titleRange.isValid())
        return std::nullopt;
    QString title = trimmedText(text, titleRange);
    const QString parameterScope = settings.value(QStringLiteral("parameterScope")).toString();
    if (parameterScope.isEmpty())
        return title;
    QStringList parameters;
    // Parameters are searched only behind the title: for a match from 100 to 140 with its title at
    // 105 to 112, the rest is 28 characters from 112. The lower bound of 0 keeps the length from
    // going negative.
    const Range rest(titleRange.end(), std::max<Index>(record.scopeRange.end() - titleRange.end(), 0));
    if (rest.length > 0) {
        if (const auto found = text.applyScopeSelector(*compiled(parameterScope), rest)) {
            const QString prepend = settings.value(QStringLiteral("parameterPrepend")).toString();
            const QString append = settings.value(QStringLiteral("parameterAppend")).toString();
            for (const Range& range : found->ranges()) {
                const QString parameter = trimmedText(text, range);
                // Blank parameters are skipped so that the glue never joins empty pieces.
                if (!parameter.isEmpty())
                    parameters.append(prepend + parameter + append);
            }
        }
    }
    // The begin and end strings are added even when no parameter was found: with "(", ", " and
    // ")", a title f gives "f()", and with parameters a and b "f(a, b)".
    return title + settings.value(QStringLiteral("parameterBegin")).toString()
        + parameters.join(settings.value(QStringLiteral("parameterGlue")).toString())
        + settings.value(QStringLiteral("parameterEnd")).toString();
}

// Step 7: the record's title; false drops the record.
bool applyTitleRules(const ScopesProtocol& text, SymbolRecord& record)
{
    // An annotation brings its own title, which is only shortened; unlike a match, it is kept even
    // when that title is empty.
    if (record.isAnnotation) {
        record.title = truncatedSymbolTitle(record.title);
        return true;
    }
    const QVariantMap& settings = record.settings;
    QString title;
    const QString titleScope = settings.value(QStringLiteral("titleScope")).toString();
    if (!titleScope.isEmpty()) {
        const std::optional<QString> scoped = scopedTitle(text, record, titleScope);
        if (!scoped)
            return false;
        title = *scoped;
    } else if (settings.value(QStringLiteral("multiline")).toBool()) {
        // Line ends inside the match are still present here; collapsedSymbolTitle later turns them
        // into spaces.
        title = trimmedText(text, record.scopeRange);
    } else {
        const Range line = lineContentsAt(text.string(), record.scopeRange.location);
        title = trimmedText(text,
            settings.value(QStringLiteral("lineTitle")).toBool() ? line : intersectionRange(line, record.scopeRange));
    }
    // Each step works on the result of the one before, and a step that fails drops the whole
    // record.
    for (const QVariant& step : settings.value(QStringLiteral("transformations")).toList()) {
        const std::optional<QString> result = applySymbolTransformation(title, step.toMap(), false);
        if (!result)
            return false;
        title = *result;
        // Strips the plain spaces a step leaves in front, so that a following pattern anchored
        // with "^" meets the text itself. Tabs are not removed here.
        qsizetype spaces = 0;
        while (spaces < title.size() && title[spaces] == u' ')
            ++spaces;
        title.remove(0, spaces);
    }
    title = collapsedSymbolTitle(title);
    if (title.isEmpty())
        return false;
    record.title = truncatedSymbolTitle(title);
    return true;
}

} // namespace

// Built once on first use and then shared by reference; the grammar entries and the fallback both
// append this same list.
const QList<QVariantMap>& symbolListMarkSettings()
{
    static const QList<QVariantMap> marks {
        markSettings(QStringLiteral("TODO"), QStringLiteral("todo")),
        markSettings(QStringLiteral("FIXME"), QStringLiteral("fixme")),
        markSettings(QStringLiteral("CHANGED"), QStringLiteral("changed")),
    };
    return marks;
}

const QList<QVariantMap>& symbolListFallbackSettings()
{
    // The order matters for matches with equal ranges: the sort is stable, so the setting listed
    // earlier gives the earlier record.
    static const QList<QVariantMap> fallback = [] {
        QList<QVariantMap> list {
            { { QStringLiteral("scope"), QStringLiteral("meta.toc-list") }, { QStringLiteral("greedy"), 1 } },
            { { QStringLiteral("scope"), QStringLiteral("entity.name.function") }, { QStringLiteral("greedy"), 1 },
                { QStringLiteral("kind"), QStringLiteral("function") } },
        };
        return list + symbolListMarkSettings();
    }();
    return fallback;
}

Range symbolScanAffectedRange(const ScopesProtocol& text, Range pending, Index delta)
{
    const TextString& string = text.string();
    const Index length = string.length();
    const Index start = std::clamp<Index>(pending.location, 0, length);
    // The pending length counts the text before the change and delta is its growth, so the sum is
    // the end in the present text: location 10, length 5 and delta 3 give 10 to 18. A delta of -20
    // would end at -5 and is clamped to the start, leaving an empty range that still selects its
    // line.
    const Index end = std::clamp<Index>(pending.location + pending.length + delta, start, length);
    Range affected = string.lineRangeForRange(Range(start, end - start));
    // A change that ends at a line start (text ending in a line end replaced part of a line) also changed
    // the line after it: its old symbols overlap the change and are dropped, so it is rescanned as well.
    if (end > start && affected.end() == end && end < length)
        affected = string.lineRangeForRange(Range(affected.location, end + 1 - affected.location));
    // Takes in the line before as well. With lines starting at 0, 10 and 20 and a change in the
    // third, position 19 belongs to the second line, so the range starts at 10.
    if (affected.location > 0) {
        Index lineStart = 0;
        string.getLineStart(&lineStart, nullptr, nullptr, Range(affected.location - 1, 0));
        affected = Range(lineStart, affected.end() - lineStart);
    }
    return affected;
}

// Returns false only when cancelled, and the result may then hold unsorted or untitled records
// that must not be used. Records are appended to those already in the result, so it should come in
// empty.
bool scanSymbols(const ScopesProtocol& text, const SymbolScanRequest& request, SymbolScanResult& result,
    const std::function<bool()>& cancelled)
{
    if (cancelled())
        return false;
    const Index textLength = text.string().length();
    result.textLength = textLength;
    QList<SymbolRecord>& records = result.records;
    // Without a valid pending range the text is not searched, and the result holds annotations at
    // most.
    if (request.pending.isValid()) {
        result.affected = symbolScanAffectedRange(text, request.pending, request.delta);
        if (!findScopeSymbols(text, request.grammarSupport, result.affected, textLength, records, cancelled))
            return false;
    }
    if (request.annotations) {
        const QVariantMap annotationSettings { { QStringLiteral("italic"), true }, { QStringLiteral("gray"), true } };
        for (const SymbolListAnnotation& annotation : *request.annotations) {
            if (annotation.persistence == 3 || !annotation.range.isValid())
                continue;
            SymbolRecord record;
            record.scopeRange = annotation.range;
            record.title = annotation.string;
            record.image = annotation.image;
            record.isAnnotation = true;
            record.noNested = true;
            record.settings = annotationSettings;
            records.append(std::move(record));
        }
    }
    // Among records at one location the longer comes first, so an enclosing symbol precedes what
    // it contains. Stability keeps equal ranges in the order they were added, which puts
    // annotations after the symbols found in the text.
    std::stable_sort(records.begin(), records.end(),
        [](const SymbolRecord& a, const SymbolRecord& b) { return compareSymbolRecords(a, b) < 0; });
    // Dropped records are left behind as the kept ones move up: removing each where it stood moved all the
    // records after it, which made a file with many dropped matches (every "}" or "struct" of a C file that
    // names nothing) take quadratic time.
    qsizetype kept = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (cancelled())
            return false;
        // Must come before the title rules and run on every record, because it may rewrite the
        // settings that the record keeps.
        applyKindRules(text, records[i]);
        if (!applyTitleRules(text, records[i]))
            continue;
        // Until the first drop both indexes are equal, and a record must not be moved onto itself.
        // If record 1 of four is dropped, 2 moves to 1 and 3 to 2, and the resize below cuts the
        // list to three.
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.resize(kept);
    if (cancelled())
        return false;
    // The list grew by appending: a large file's first build would keep up to twice the room its records take.
    records.squeeze();
    return true;
}

// A "match" step replaces the string by what the pattern matched and fails when it does not match;
// it takes precedence over "search". Kind steps ignore "group" and use the whole match. A step
// with neither key fails too, which drops the record for a title and ends the steps for a kind.
std::optional<QString> applySymbolTransformation(const QString& string, const QVariantMap& step, bool kindStep)
{
    if (step.contains(QStringLiteral("match"))) {
        const Index group = kindStep ? 0 : step.value(QStringLiteral("group"), 0).toLongLong();
        QString result = string;
        if (!RegexScanner::scanPattern(
                step.value(QStringLiteral("match")).toString(), string, Range(0, string.size()), &result, group))
            return std::nullopt;
        return result;
    }
    if (step.contains(QStringLiteral("search")))
        return RegexScanner::stringByReplacingMatchesInString(
            string, step.value(QStringLiteral("search")).toString(), step.value(QStringLiteral("replace")).toString());
    return std::nullopt;
}

// Any run of white space, tabs and line ends included, becomes one space, so "a", tab, line end,
// "b" gives "a b". A run at either end is also reduced to one space, not removed.
QString collapsedSymbolTitle(const QString& title)
{
    QString collapsed;
    collapsed.reserve(title.size());
    bool inSpace = false;
    for (const QChar c : title) {
        if (c.isSpace()) {
            if (!inSpace)
                collapsed.append(u' ');
            inSpace = true;
        } else {
            collapsed.append(c);
            inSpace = false;
        }
    }
    return collapsed;
}

QString truncatedSymbolTitle(const QString& title)
{
    // Only the first line counts, which matters for annotation titles, since they arrive here
    // without being collapsed.
    qsizetype lineEnd = 0;
    while (lineEnd < title.size() && !TextString::isLineSeparator(title[lineEnd].unicode()))
        ++lineEnd;
    if (lineEnd <= MaxTitleLength)
        return title.left(lineEnd);
    // Leaves room for the ellipsis: 128 units stay whole, while 129 are cut to 127 plus the
    // ellipsis. If unit 127 is the first half of a pair, only 126 are kept.
    qsizetype keep = MaxTitleLength - 1;
    // Never split a surrogate pair.
    if (title[keep - 1].isHighSurrogate())
        --keep;
    return title.left(keep) + QChar(0x2026);
}

} // namespace qv
