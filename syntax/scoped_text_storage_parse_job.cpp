// The parse job: one parse of a key's range through the shared ScopesParser, and the test whether its
// result reconnects with the old scopes behind the parsed range. A job is prepared on the calling thread
// (everything it reads is copied then) and may run on another thread.

#include "platform/background_thread.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <algorithm>

namespace qv {

namespace {

// Placeholders ("<#name#>" on one line) are hidden from the grammar behind this character.
constexpr char PlaceholderMask = 0x1A;

bool sameCaptures(const Scope& a, const Scope& b)
{
    const auto ca = a.captures();
    const auto cb = b.captures();
    return ca == cb || (ca && cb && *ca == *cb);
}

bool samePatternIdentifier(const Scope& a, const Scope& b)
{
    const auto pa = a.pattern();
    const auto pb = b.pattern();
    if (pa == pb)
        return true;
    const std::optional<QString> ia = pa ? pa->identifier() : std::nullopt;
    const std::optional<QString> ib = pb ? pb->identifier() : std::nullopt;
    return ia == ib;
}

// In a text longer than this, a background parse colours only where the key's layer holds attributes
// within the stretch generated last.
constexpr Index LongTextLength = 1 << 18;

// The stretches of the range where the layer holds attributes (empty ones included), coalesced.
RangeArray rangesHoldingAttributes(const AttributesRunArray& layer, Range range)
{
    RangeArray held;
    layer.enumerateValuesInRange(range, [&held](const std::shared_ptr<const Attributes>& value, Range piece, Range, bool&) {
        if (!value || piece.length <= 0)
            return;
        if (!held.isEmpty() && held.at(held.count() - 1).end() == piece.location) {
            const Range last = held.at(held.count() - 1);
            held.replace(held.count() - 1, { last.location, piece.end() - last.location });
        } else {
            held.append(piece);
        }
    });
    return held;
}

// Whether the new scope n, open at the end of a parse, stands for the old scope o open there before.
bool isEquivalent(const Scope& o, const Scope& n, const ScopesParser& parser)
{
    return o.rootScopeRank() == n.rootScopeRank() && o.name() == n.name() && sameCaptures(o, n)
        && samePatternIdentifier(o, n) && o.ancestors() == n.ancestors()
        && (o.rootScopeRank() != 0 || parser.endPatternsMatch(o, n));
}

// The grammar state at the end of the new parse equals the old one when every scope the parse leaves
// open matches an old scope open at the same place.
bool reconnects(QList<ScopePtr> endStack, const QList<ScopePtr>& succeeding, const QList<ScopePtr>& preceding,
    Scopes& newScopes, Scopes::ScopeToPatchMap& patchMap, const ScopesParser& parser)
{
    if (succeeding.size() > endStack.size())
        return false;
    endStack.removeIf([&succeeding](const ScopePtr& s) { return succeeding.contains(s); });
    for (const ScopePtr& n : std::as_const(endStack)) {
        bool matched = false;
        for (const ScopePtr& o : succeeding) {
            if (!isEquivalent(*o, *n, parser))
                continue;
            if (preceding.contains(n)) {
                patchMap.addObject(n, o);
            } else {
                const std::optional<ScopePtr> continued = newScopes.scopesWithScopeToPatch().anyKeyForObject(n);
                if (continued && *continued != o)
                    continue;
                newScopes.setScopeHasScopeToPatch(n, o);
            }
            matched = true;
            break;
        }
        if (!matched)
            return false;
    }
    return true;
}

// Masks every placeholder inside the region of text in *masked, a copy of text made on first need (text
// may be *masked itself).
void maskPlaceholders(const UTF8String& text, Range region, std::optional<MutableUTF8String>& masked)
{
    const QString part = text.toQString(region);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = part.indexOf(u"<#", from);
        if (open < 0)
            break;
        const qsizetype close = part.indexOf(u"#>", open + 2);
        if (close < 0)
            break;
        const qsizetype lineBreak = part.indexOf(u'\n', open);
        if (lineBreak >= 0 && lineBreak < close) {
            from = lineBreak + 1;
            continue;
        }
        if (!masked)
            masked = text.mutableUTF8StringCopy();
        // As many neutral characters as the placeholder has, so that every position stays.
        masked->replaceCharactersInRange(
            { region.location + open, close + 2 - open }, QString(close + 2 - open, QChar(PlaceholderMask)));
        from = close + 2;
    }
}

bool lacksGrammar(const QString& name)
{
    return name.isEmpty() || name == ScopeName::unnamedMatchName()->text();
}

// The grammar's questions ask about one place at a time, mostly moving forward: one answer reaches this
// far ahead, and serves every later question that falls inside it.
constexpr Index AssertionLookAhead = 1024;

} // namespace

ScopesParser::AssertionHandler ScopedTextStorage::assertionHandlerForParse(const PreparedParse& job)
{
    struct Answer {
        ScopeSelectorResult result;
        Range range;
    };
    // Key -> selector text -> the last answer. Shared by the copies the parser makes of the handler.
    using Cache = QHash<QString, QHash<QString, Answer>>;
    auto cache = std::make_shared<Cache>();
    const QString ownKey = job.key;
    const std::shared_ptr<const ScopesProtocol> source = job.source;
    const Index parseEnd = job.parseRange.end();
    return [cache, ownKey, source, parseEnd](
               const ScopeSelector& selector, Range range, Range* answered) -> std::optional<ScopeSelectorResult> {
        // Questions about the key being parsed go to the parser's own open scopes.
        if (selector.key() == ownKey)
            return std::nullopt;
        QHash<QString, Answer>& answers = (*cache)[selector.key()];
        Range asked = range;
        if (const auto it = answers.constFind(selector.selector()); it != answers.constEnd()) {
            if (it->range.intersects(range)) {
                if (answered)
                    *answered = it->range;
                return it->result;
            }
            answers.erase(it);
        } else {
            asked.length
                = std::max(range.length, std::min(range.location + AssertionLookAhead, parseEnd) - range.location);
        }
        std::optional<ScopeSelectorResult> result;
        if (source)
            result = source->applyScopeSelector(selector, asked, asked.end());
        // No match is an answer too: the selector matches nothing there.
        Answer& answer = answers[selector.selector()];
        answer = { result ? std::move(*result) : ScopeSelectorResult(), asked };
        if (answered)
            *answered = asked;
        return answer.result;
    };
}

ScopedTextStorage::PreparedParse ScopedTextStorage::prepareParse(
    ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable, bool async)
{
    const Index textLength = text.length();
    checkRange(range, textLength);
    PreparedParse job;
    job.parser = ScopesParser::shared();
    job.key = info.key();
    job.grammarName = info.grammarName();
    job.delta = delta;
    job.patchable = patchable;
    const Index end = holeEndForRange(range, info, text, textLength);
    job.parseRange = { range.location, std::max<Index>(0, end - range.location) };
    job.preceding = info.scopes().scopesForGrammarParsingAtIndex(range.location, true, false, true);
    std::stable_sort(job.preceding.begin(), job.preceding.end(),
        [](const ScopePtr& a, const ScopePtr& b) { return Scope::depthOrder(*a, *b) < 0; });
    job.succeeding = info.scopes().scopesForGrammarParsingAtIndex(std::max<Index>(0, end - delta), false, false, true);
    // With no grammar to parse with and no scope open at either end, a parse finds nothing (a key whose
    // scopes are all set by hand, such as word tokens).
    const bool noScopeOpen = job.preceding.isEmpty() && job.succeeding.isEmpty();
    job.nothingToParse = noScopeOpen && info.dependencies().isEmpty() && job.parser->findsNothingWithGrammar(job.grammarName);
    // Only the root scope of a grammar without rules open at both ends (plain text): the parse would only
    // carry that scope over the range, where it stands already.
    if (!job.nothingToParse && info.dependencies().isEmpty() && job.preceding.size() == 1 && job.succeeding.size() == 1
        && job.preceding.first() == job.succeeding.first() && job.preceding.first()->rootScopeRank() != 0
        && job.preceding.first()->name()->text() == job.grammarName)
        job.nothingToParse = job.parser->findsNothingInsideRootWithGrammar(job.grammarName);
    if (async && m_delegate) {
        job.wantedRanges
            = m_delegate->scopedTextStorageShouldGenerateAttributesInRanges(*this, RangeArray { job.parseRange });
        // A large text's layer keeps attributes only around what was read last (the whole would be tens of
        // megabytes): a parse colours what the layer holds there, and the rest is coloured when it is read.
        if (length() > LongTextLength) {
            const Range band = info.attributesBand();
            job.wantedRanges = band.isValid()
                ? job.wantedRanges.intersectRanges(
                      rangesHoldingAttributes(info.scopesAttributes(), intersectionRange(job.parseRange, band)))
                : RangeArray();
        }
    }
    if (m_delegate)
        job.includeVariables = m_delegate->scopedTextStorageIncludeVariablesForKey(*this, info.key());
    if (!job.includeVariables)
        job.includeVariables = info.includeVariables();

    if (!info.dependencies().isEmpty()) {
        // The regions start at the line before the parse location, so that a region reaching into the
        // parse range is seen whole at its start.
        const Index p = job.parseRange.location;
        const Index regionStart = p > 0 ? job.parser->rangeExtendedToLineStart(text, { p - 1, 0 }).location : 0;
        const Index regionEnd = job.parseRange.length > 0 ? job.parseRange.end() : std::min(p + 1, textLength);
        PreparedParse::RegionsToCut cut { info.dependencies(),
            { regionStart, std::max<Index>(0, regionEnd - regionStart) },
            regionStart > 0 ? info.scopes().scopesForGrammarParsingAtIndex(regionStart, true, false, true)
                            : QList<ScopePtr>() };
        // Only a key without a grammar of its own and with no scope open at either end can find nothing to
        // parse, which its regions tell; and the snapshot of a background parse holds only the keys the
        // dependencies name. Other background parses cut their regions on their own thread.
        const bool mayFindNothing = lacksGrammar(job.grammarName) && noScopeOpen;
        const bool keyed = std::all_of(cut.dependencies.begin(), cut.dependencies.end(),
            [](const ScopesDependencyPtr& d) { return !d->selector->key().isEmpty(); });
        if (async && !mayFindNothing && keyed) {
            job.regionsToCut = std::move(cut);
        } else {
            cutRegions(job, cut, *this);
            job.nothingToParse = mayFindNothing
                && std::all_of(job.regions.begin(), job.regions.end(),
                    [&](const ScopesDependencyRegions::Region& r) { return lacksGrammar(r.grammarName()); });
        }
        // The assertions' source; a background parse must not read the live storage, which changes under it.
        if (!job.nothingToParse) {
            job.source = async ? immutableScopedTextStorageCopyForParsingKey(info.key())
                               : std::shared_ptr<const ScopesProtocol>(std::shared_ptr<const ScopesProtocol>(), this);
        }
    }
    if (!job.nothingToParse) {
        if (async)
            job.text = textForReaders(true);
        else
            job.callersText = &text;
    }
    return job;
}

void ScopedTextStorage::cutRegions(PreparedParse& job, const PreparedParse::RegionsToCut& cut, const ScopesProtocol& source)
{
    const ScopesDependencyRegions regions(
        source, cut.dependencies, job.grammarName, cut.regionRange, job.parseRange, cut.preceding, job.key);
    job.regions = regions.regions();
    job.restartPoints = regions.restartPoints();
    job.maskedGaps = regions.maskedGaps();
}

ScopesParseResult ScopedTextStorage::runParse(const PreparedParse& prepared, const AttributesFiller& fillAttributes)
{
    ScopesParseResult result;
    result.parsedRange = prepared.parseRange;
    result.delta = prepared.delta;
    if (isCurrentThreadCancelled())
        return result;
    // Regions left to this thread are cut from the snapshot (a copy of the job shares what it holds).
    std::optional<PreparedParse> withRegions;
    if (prepared.regionsToCut && prepared.source) {
        withRegions = prepared;
        withRegions->regionsToCut.reset();
        cutRegions(*withRegions, *prepared.regionsToCut, *prepared.source);
        if (isCurrentThreadCancelled())
            return result;
    }
    const PreparedParse& job = withRegions ? *withRegions : prepared;
    if (job.nothingToParse) {
        result.scopes = std::make_unique<Scopes>();
        if (fillAttributes) {
            AttributesRunArray attributes;
            attributes.setAllowsZeroLengthRanges(false);
            for (Range wanted : job.wantedRanges)
                fillAttributes(attributes, wanted, *result.scopes);
            result.attributes = std::move(attributes);
        }
        result.reconnected = job.patchable;
        return result;
    }

    const Range region = job.parseRange.length > 0 ? job.parseRange : Range { job.parseRange.location, 1 };
    const UTF8String& text = job.textToParse();
    std::optional<MutableUTF8String> masked = ScopesDependencyRegions::maskGaps(text, job.maskedGaps);
    const Range maskRegion { region.location, std::min(region.end(), text.length()) - region.location };
    maskPlaceholders(masked ? *masked : text, maskRegion, masked);
    const UTF8String& parsedText = masked ? *masked : text;
    QList<ScopePtr> endStack;
    std::unique_ptr<Scopes> scopes;
    const ScopesParser::AssertionHandler assertionHandler = assertionHandlerForParse(job);
    if (!job.regions.isEmpty()) {
        scopes = parseRegions(job, parsedText, assertionHandler, endStack);
    } else {
        scopes = job.parser->parseString(parsedText, job.grammarName, job.parseRange, job.preceding, &endStack,
            job.includeVariables, assertionHandler);
    }
    if (isCurrentThreadCancelled())
        return result;
    if (!scopes)
        scopes = std::make_unique<Scopes>();
    if (fillAttributes) {
        AttributesRunArray attributes;
        attributes.setAllowsZeroLengthRanges(false);
        for (Range wanted : job.wantedRanges)
            fillAttributes(attributes, wanted, *scopes);
        result.attributes = std::move(attributes);
        if (isCurrentThreadCancelled())
            return result;
    }
    if (job.patchable)
        result.reconnected = reconnects(endStack, job.succeeding, job.preceding, *scopes, result.patchMap, *job.parser);
    result.scopes = std::move(scopes);
    return result;
}

bool ScopedTextStorage::findsNothingInKey(const ScopesInfo& info, Index textLength) const
{
    // Without any scope, none is open at either end of a parse.
    if (!info.scopes().isEmpty() || !ScopesParser::shared()->findsNothingWithGrammar(info.grammarName()))
        return false;
    if (info.dependencies().isEmpty())
        return true;
    // Dependencies that pick no region leave the whole text to the key's own grammar; without one, that is
    // nothing to parse. (An empty text asks its selectors about a caret, which they answer by typing.)
    return lacksGrammar(info.grammarName()) && textLength > 0
        && std::all_of(info.dependencies().begin(), info.dependencies().end(),
            [this](const ScopesDependencyPtr& d) { return selectorFindsNothing(*d->selector); });
}

ScopesParseResult ScopedTextStorage::nothingParsed(
    const ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable)
{
    // What a prepared parse that finds nothing gives (runParse).
    const Index textLength = text.length();
    checkRange(range, textLength);
    ScopesParseResult result;
    result.parsedRange = { range.location, std::max<Index>(0, holeEndForRange(range, info, text, textLength) - range.location) };
    result.delta = delta;
    if (isCurrentThreadCancelled())
        return result;
    result.scopes = std::make_unique<Scopes>();
    result.reconnected = patchable;
    return result;
}

ScopesParseResult ScopedTextStorage::parseScopesWithScopesInfo(
    ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable)
{
    ScopesParseResult result;
    if (findsNothingInKey(info, text.length())) {
        result = nothingParsed(info, range, delta, text, patchable);
    } else {
        const PreparedParse job = prepareParse(info, range, delta, text, patchable, false);
        result = runParse(job, {});
    }
    if (const std::shared_ptr<std::counting_semaphore<>> semaphore = info.semaphore())
        semaphore->release();
    return result;
}

} // namespace qv
