// Hole resolution: re-parsing a key's holes through the shared ScopesParser and patching the result in.

#include "foundation/crash_report.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/main_thread_task_queue.h"
#include "platform/text/text_attributes.h"
#include "syntax/detail/after_paint_calls.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>

#include <utility>

namespace qv {

namespace {

// Editing groups nested this deep refuse to resolve holes.
constexpr quint64 MaximumResolutionDepth = 256;
// A hole reaching this far beyond the requested end is parsed only up to the request's snapped end.
constexpr Index ResolutionOvershoot = 256;
// Drawing resolves a first hole that begins at most this far before the visible range.
constexpr Index DisplayLookBehind = 999;
// Holes closer than this to each other are parsed together in the background.
constexpr Index BackgroundGap = 1000;
// A background parse covers at most this many characters (snapped to a line end). Each piece is patched in
// on the main thread when it lands, in time that grows with its scopes: 16 KB of dense text (JSON) took
// 2-4 ms and up to 9 ms on a busy machine, a frame's worth once a paint or a key shared the event loop's
// pass; half of that keeps a landing to a few milliseconds, and the parse as a whole takes no longer.
constexpr Index BackgroundPiece = 8 * 1024;
// A line in view that does not reconnect is parsed again up to the view's end, but no further than this.
constexpr Index DisplayedRetryReach = 4 * 1024;
// While keys come faster than this (milliseconds), the background pass waits for a pause between them.
constexpr qint64 TypingPauseMilliseconds = 40;
// An edit of at most this many characters is taken for a key's (a character, a pair, a deletion).
constexpr Index KeyEditLength = 4;
// A main thread waiting for a parse thread serves its blocking lane in slices of this many milliseconds.
constexpr int WaitSliceMilliseconds = 100;

bool isDisplayAttributeName(const QString& name)
{
    static const QSet<QString> names { FontAttributeName, ParagraphStyleAttributeName, ForegroundColorAttributeName,
        BackgroundColorAttributeName, LigatureAttributeName, KernAttributeName, QStringLiteral("NSStrikethrough"),
        UnderlineStyleAttributeName, QStringLiteral("NSStrokeColor"), QStringLiteral("NSStrokeWidth"),
        QStringLiteral("NSShadow"), QStringLiteral("NSTextEffect"), AttachmentAttributeName, QStringLiteral("NSLink"),
        QStringLiteral("NSBaselineOffset"), UnderlineColorAttributeName, QStringLiteral("NSStrikethroughColor"),
        QStringLiteral("NSObliqueness"), ExpansionAttributeName, WritingDirectionAttributeName,
        VerticalGlyphFormAttributeName, MarkedClauseSegmentAttributeName, QStringLiteral("NSSuperScript"),
        GlyphInfoAttributeName, QStringLiteral("FontStyle") };
    return names.contains(name);
}

void reportCaughtException(const std::exception& e, const QString& method, const QString& catchInfo)
{
    qCWarning(QuorvelLog).noquote()
        << QStringLiteral("Caught exception in %1: %2").arg(method, QString::fromUtf8(e.what()));
    CrashReport::saveCrashReportWithException(e, catchInfo);
}

} // namespace

bool ScopedTextStorage::resolveHolesForKey(const QString& key, Range range)
{
    return resolveHolesInRange(range, m_scopesInfoForKey.value(key).get());
}

bool ScopedTextStorage::resolveHolesInRange(Range range, ScopesInfo* info)
{
    if (!info) {
        beginEditing();
        bool any = false;
        const QList<ScopesInfoPtr> infos = m_scopesInfo;
        for (const ScopesInfoPtr& each : infos)
            any |= resolveHolesOfKey(range, *each);
        endEditing();
        return any;
    }
    return resolveHolesOfKey(range, *info);
}

bool ScopedTextStorage::resolveHolesOfKey(Range range, ScopesInfo& info)
{
    if (isCurrentThreadCancelled())
        return false;
    const Index textLength = length();
    const Index start = std::min(range.location, textLength);
    const Index end = std::min(range.end(), textLength);
    if (info.holes().isEmpty() || m_editingCounter >= MaximumResolutionDepth)
        return false;

    beginEditing();
    bool parsed = false;
    bool firstPass = true;
    bool wholeTextFailed = false;
    while (!info.holes().isEmpty()) {
        const ScopesHole hole = info.holes().first();
        // An empty hole at the end of the text (a deletion there) belongs to a request that reaches the end.
        const bool atTextEnd = hole.range.location == textLength && end == textLength;
        if (range.length == 0 ? hole.range.location > start : hole.range.location >= end && !atTextEnd)
            break;
        // Background parses always work on the first hole: wait for one that covers the request.
        const std::shared_ptr<ScopesParseThread> running = info.thread();
        if (running && !running->thread.isCancelled() && hole.range.end() <= (range.length == 0 ? start : end)) {
            waitForBackgroundParse(info, running);
            if (firstPass)
                resolveHolesOfKey({ start, end - start }, info);
            endEditing();
            return true;
        }
        Range parseRange = hole.range;
        if (hole.range.end() > end + ResolutionOvershoot) {
            Index stop = holeEndForRange({ start, end - start }, info, m_string, textLength);
            if (stop <= hole.range.location)
                stop = holeEndForRange({ hole.range.location, 1 }, info, m_string, textLength);
            // The part of the hole left after this parse begins where it ends: at a line's end, as a
            // background piece does, for a key whose holes are not kept to lines. Cut at the request's end,
            // it could begin inside a word, which the next parse would read as another one.
            if (!info.hasOption(ScopesOption::LineHoles))
                stop = std::min(hole.range.end(),
                    ScopesParser::shared()
                        ->rangeExtendedToLineEnd(m_string, { hole.range.location, std::max<Index>(0, stop - hole.range.location) })
                        .end());
            parseRange = { hole.range.location, std::max<Index>(0, stop - hole.range.location) };
        }
        try {
            ScopesParseResult result = parseScopesWithScopesInfo(info, parseRange, hole.delta, m_string, true);
            if (result.scopes)
                applySynchronousParse(info, hole, std::move(result));
        } catch (const std::exception& e) {
            reportCaughtException(e, QStringLiteral("resolveHolesInRange:scopesInfo:"),
                QStringLiteral("-[ScopedTextStorage resolveHolesInRange:scopesInfo:]"));
            // A parse that fails on the whole text would fail again: the holes stay for a later edit.
            if (wholeTextFailed || parseRange.length >= textLength)
                break;
            wholeTextFailed = true;
            const QScopedValueRollback resolving(m_resolutionInvalidates, true);
            invalidateScopesInRange({ 0, textLength }, 0, &info);
            continue;
        }
        parsed = true;
        firstPass = false;
        if (isCurrentThreadCancelled())
            break;
        // A parse that removed nothing would be repeated forever.
        if (!info.holes().isEmpty() && info.holes().first() == hole)
            break;
    }
    endEditing();
    return parsed;
}

void ScopedTextStorage::waitForBackgroundParse(ScopesInfo& info, const std::shared_ptr<ScopesParseThread>& thread)
{
    setMainThreadIsBlocked(true);
    const std::shared_ptr<std::counting_semaphore<>> semaphore = info.semaphore();
    while (!thread->thread.isFinished()) {
        MainThreadTaskQueue::drainBlockingLane();
        if (semaphore && semaphore->try_acquire_for(std::chrono::milliseconds(WaitSliceMilliseconds)))
            break;
    }
    setMainThreadIsBlocked(false);
    if (semaphore)
        semaphore->release();
    if (const std::function<void()> done = info.takeThreadDoneBlock())
        done();
}

void ScopedTextStorage::resolveHolesForDisplayingRange(Range range)
{
    m_displayedRange = range;
    beginEditing();
    const QList<ScopesInfoPtr> infos = m_scopesInfo;
    for (const ScopesInfoPtr& info : infos) {
        if (info->holes().isEmpty())
            continue;
        const Index first = info->holes().first().range.location;
        // The empty hole a deletion at the end leaves belongs to a range shown up to the end: its old scopes
        // reach past the text.
        const bool atTextEnd = first == length() && range.end() == first;
        if ((first >= range.end() && !atTextEnd) || range.location - first > DisplayLookBehind)
            continue;
        const auto& priorities = info->scopesAttributesKeysAndPriorities();
        if (std::any_of(priorities.keyBegin(), priorities.keyEnd(), isDisplayAttributeName))
            resolveHolesOfKey(range, *info);
    }
    endEditing();
}

void ScopedTextStorage::queueBackgroundResolution()
{
    if (!m_resolvesHolesInBackground)
        return;
    if (m_submittedResolveHolesInBackground) {
        // Asked again by the pass that is running (its own resolutions and invalidations): it looks again
        // when it ends.
        if (m_resolvingHolesInBackground)
            m_backgroundPassAskedAgain = true;
        return;
    }
    m_submittedResolveHolesInBackground = true;
    // The pass prepares the next piece's parse, which reads the scopes around both of its ends: after a key
    // it waits for the paint that shows the key, which the event loop's turn has on its way anyway.
    detail::AfterPaintCalls::post([guard = QPointer<ScopedTextStorage>(this)] {
        if (guard)
            guard->resolveHolesInBackground();
    });
}

bool ScopedTextStorage::typedInViewRecently() const
{
    if (!m_sinceCharacterEdit.isValid() || m_sinceCharacterEdit.elapsed() >= TypingPauseMilliseconds
        || !m_displayedRange.isValid() || !m_lastCharacterEdit.isValid() || m_lastCharacterEdit.length > KeyEditLength)
        return false;
    const Index at = m_lastCharacterEdit.location;
    return m_displayedRange.location <= at && at <= m_displayedRange.end();
}

bool ScopedTextStorage::waitsForDependency(const ScopesInfo& info) const
{
    return std::any_of(info.dependencies().begin(), info.dependencies().end(), [this](const ScopesDependencyPtr& d) {
        const ScopesInfo* dependedOn = findScopesInfo(d->selector->key());
        return dependedOn && !dependedOn->holes().isEmpty();
    });
}

bool ScopedTextStorage::hasBackgroundWork() const
{
    return std::any_of(m_scopesInfo.begin(), m_scopesInfo.end(), [this](const ScopesInfoPtr& info) {
        return !info->thread() && !info->holes().isEmpty() && !waitsForDependency(*info);
    });
}

bool ScopedTextStorage::dropFinishedParseThreads()
{
    // Finished parses are kept while their key still waits for their result.
    std::erase_if(m_parseThreads, [this](const std::shared_ptr<ScopesParseThread>& t) {
        return t->thread.isFinished()
            && std::none_of(m_scopesInfo.begin(), m_scopesInfo.end(),
                [&t](const ScopesInfoPtr& info) { return info->thread() == t; });
    });
    return !m_parseThreads.empty();
}

void ScopedTextStorage::resolveHolesInBackground()
{
    // The pass stays submitted while it runs, so that what it resolves and invalidates queues no second
    // pass (a plain key's nothing-to-parse resolution would ask for one): at its end it queues one only when
    // a key is left with holes to parse.
    m_resolvingHolesInBackground = true;
    m_backgroundPassAskedAgain = false;
    const auto endPass = [this] {
        m_resolvingHolesInBackground = false;
        m_submittedResolveHolesInBackground = false;
        return std::exchange(m_backgroundPassAskedAgain, false);
    };
    auto ended = qScopeGuard(endPass);
    dropFinishedParseThreads();
    // Keys with nothing to parse are resolved here and now; one editing group reports them together, once
    // every key's hole is gone, so that attributes composed again over them compare with the ones composed
    // before (a key's report alone finds the other keys' holes still open, and lays the text out again).
    beginEditing();
    const QList<ScopesInfoPtr> infos = m_scopesInfo;
    // What a key typed in view leaves past the view, after its paint parsed the view, waits for a pause in
    // the typing: the next key makes a new first hole, which cancels the parse this pass would start, so
    // preparing it (the scopes around both ends of its piece) and starting its thread after every key is work
    // thrown away while keys follow each other quickly.
    const bool typing = typedInViewRecently();
    bool deferred = false;
    for (const ScopesInfoPtr& info : infos) {
        if (info->thread() || info->holes().isEmpty() || waitsForDependency(*info))
            continue;
        if (typing && info->holes().first().range.location >= m_displayedRange.end()) {
            deferred = true;
            continue;
        }
        const QList<ScopesHole>& holes = info->holes();
        Range range = holes.first().range;
        Index delta = holes.first().delta;
        for (qsizetype i = 1; i < holes.size() && holes[i].range.location - holes[i - 1].range.end() < BackgroundGap
             && holes[i].range.end() - range.location <= BackgroundPiece;
             ++i) {
            range = unionRange(range, holes[i].range);
            delta += holes[i].delta;
        }
        // A long hole (an opened file, the rest of the text after a new block) is parsed piece by piece,
        // each piece patched in when it lands and the next one parsed from there, so that no result takes
        // the main thread longer than a piece's worth of scopes.
        // The piece ends at a line's end: a parse that starts inside a line, or inside a word, of a key
        // whose holes are not kept to lines may read what it finds there otherwise than a parse of the line.
        if (range.length > BackgroundPiece) {
            const Index end = range.end();
            range = ScopesParser::shared()->rangeExtendedToLineEnd(m_string, { range.location, BackgroundPiece });
            range.length = std::min(range.end(), end) - range.location;
        }
        startBackgroundParse(info, range, delta);
    }
    endEditing();
    ended.dismiss();
    if (endPass() && hasBackgroundWork())
        queueBackgroundResolution();
    if (deferred && !m_typingPauseTimerPending) {
        m_typingPauseTimerPending = true;
        const qint64 left = TypingPauseMilliseconds - m_sinceCharacterEdit.elapsed();
        QTimer::singleShot(std::max<qint64>(1, left), this, [this] {
            m_typingPauseTimerPending = false;
            queueBackgroundResolution();
        });
    }
}

void ScopedTextStorage::startBackgroundParse(const ScopesInfoPtr& info, Range range, Index delta)
{
    if (findsNothingInKey(*info, length())) {
        applyParse(*info, nothingParsed(*info, range, delta, m_string.utf8String(), true));
        return;
    }
    auto job = std::make_shared<const PreparedParse>(prepareParse(*info, range, delta, m_string.utf8String(), true, true));
    if (job->nothingToParse) {
        // No thread: it would only hold a copy of the text, which the next edit then copies whole.
        applyParse(*info, runParse(*job, {}));
        return;
    }
    auto parse = std::make_shared<ScopesParseThread>(job->parseRange);
    auto semaphore = std::make_shared<std::counting_semaphore<>>(0);
    info->setThread(parse);
    info->setSemaphore(semaphore);
    info->takeThreadDoneBlock();
    m_parseThreads.push_back(parse);

    ScopedTextStorageDelegate* delegate = m_delegate;
    const QString key = info->key();
    AttributesFiller fill;
    if (delegate && !info->scopesAttributesKeysAndPriorities().isEmpty()) {
        fill = [this, delegate, key](AttributesRunArray& attributes, Range range, const Scopes& scopes) {
            delegate->scopedTextStorageSetScopesAttributes(*this, attributes, key, range, scopes, range);
        };
    }
    const std::weak_ptr<ScopesInfo> weakInfo = info;
    const quint64 serial = parse->serial;
    const QPointer<ScopedTextStorage> guard(this);
    parse->thread.start([job, fill, weakInfo, serial, guard, semaphore] {
        performBlock([&] {
            auto result = std::make_shared<ScopesParseResult>(runParse(*job, fill));
            const std::shared_ptr<ScopesInfo> info = weakInfo.lock();
            if (!result->scopes || !info)
                return;
            // Runs once: from the event loop, or from a main thread that waited for this parse.
            auto done = std::make_shared<std::function<void()>>();
            *done = [guard, weakInfo, serial, result] {
                const std::shared_ptr<ScopesInfo> info = weakInfo.lock();
                if (guard && info && result->scopes)
                    guard->applyBackgroundParse(info, serial, std::move(*result));
            };
            info->setThreadDoneBlock([done] { (*done)(); });
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default, [done] { (*done)(); });
        });
        semaphore->release();
    });
}

void ScopedTextStorage::applyBackgroundParse(const ScopesInfoPtr& info, quint64 serial, ScopesParseResult result)
{
    const std::shared_ptr<ScopesParseThread> current = info->thread();
    if (!current || current->serial != serial || !m_scopesInfo.contains(info))
        return;
    info->setThread(nullptr);
    info->takeThreadDoneBlock();
    applyParse(*info, std::move(result));
}

void ScopedTextStorage::applyParse(ScopesInfo& info, ScopesParseResult result)
{
    schedulePacking();
    const Range parsed = result.parsedRange;
    const Index textLength = length();
    lowerChangeMarks(parsed.location);
    info.scopes().setScopesWithScopeToPatch(std::move(result.patchMap));
    const AttributesRunArray* attributes = result.attributes ? &*result.attributes : nullptr;
    if (result.reconnected || parsed.end() >= textLength) {
        info.scopes().applyPatch(*result.scopes, parsed, result.delta, nullptr, textForPatching(info));
        holesResolvedInRange(parsed, info, result.delta, Range::invalid(), attributes);
        return;
    }
    // The rest of the text becomes a hole. Its old scopes stay where they are until a parse of their stretch
    // replaces them, so that this patch (in the key, or as a background piece lands) touches only the
    // parsed stretch, whatever follows it.
    info.scopes().applyPatch(
        *result.scopes, parsed, result.delta, nullptr, textForPatching(info), Scopes::PatchEnd::LeavesRestStale);
    holesResolvedInRange(parsed, info, result.delta, { parsed.end(), textLength - parsed.end() }, attributes);
}

void ScopedTextStorage::applySynchronousParse(ScopesInfo& info, const ScopesHole& hole, ScopesParseResult result)
{
    const Range parsed = result.parsedRange;
    const std::shared_ptr<ScopesParser> parser = ScopesParser::shared();
    // A one-line parse that does not reconnect is tried again over two lines before the rest of the text
    // is given up.
    if (!result.reconnected && m_resolvesHolesInBackground && parsed.end() < length()
        && parsed == parser->rangeExtendedToLineEnd(m_string, { parsed.location, 0 })) {
        const Range twoLines = parser->rangeExtendedToLineEnd(m_string, { parsed.location, parsed.length + 1 });
        if (twoLines.end() >= hole.range.end()) {
            // A line in view that changes what follows it (a brace, a quote, a comment's start) leaves the
            // rest of the view to be parsed for the paint that shows the edit: parsed here with the retry,
            // it is one parse and one patch instead of a retry and then a parse of the rest, and the
            // background parse that follows starts past the view.
            Range retry = twoLines;
            const Index shownEnd = std::min(m_displayedRange.end(), length());
            if (m_displayedRange.isValid() && m_displayedRange.location <= parsed.location && twoLines.end() < shownEnd)
                retry = parser->rangeExtendedToLineEnd(m_string,
                    { parsed.location, std::min(shownEnd, parsed.location + DisplayedRetryReach) - parsed.location });
            info.scopes().setScopesWithScopeToPatch({});
            {
                const QScopedValueRollback resolving(m_resolutionInvalidates, true);
                invalidateScopesInRange(retry, 0, &info);
            }
            resolveHolesOfKey(retry, info);
            return;
        }
    }
    applyParse(info, std::move(result));
}

WordRuleText ScopedTextStorage::textForPatching(const ScopesInfo& info) const
{
    // Only the word rule of manual word scopes reads the text, and those live in keys with word holes
    // (tokens, console marks); it reads a few characters around each word from the text itself.
    if (!info.hasOption(ScopesOption::ScopeWordHoles))
        return {};
    return WordRuleText(m_string.utf8String());
}

void ScopedTextStorage::holesResolvedInRange(
    Range range, ScopesInfo& info, Index delta, Range newInvalidationRange, const AttributesRunArray* scopesAttributes)
{
    lowerChangeMarks(range.location);
    if (info.hasOption(ScopesOption::ScopeWordHoles)) {
        info.scopes().coalesceScopesInRange(range);
        info.scopes().fixAncestorsForScopesInRange(range);
    }
    const std::shared_ptr<ScopesParseThread> overtaken = info.thread();
    const Index end = range.end();
    Index touched = NotFound;
    QList<ScopesHole>& holes = info.holes();
    while (!holes.isEmpty()) {
        ScopesHole& hole = holes.first();
        const bool begins = hole.range.length == 0 ? hole.range.location <= end : hole.range.location < end;
        if (!begins)
            break;
        if (touched == NotFound)
            touched = hole.range.location;
        if (hole.range.end() <= end) {
            holes.removeFirst();
            continue;
        }
        hole.range = { end, hole.range.end() - end };
        hole.delta -= delta;
        break;
    }
    if (touched != NotFound && touched < end) {
        const QScopedValueRollback resolving(m_resolutionInvalidates, true);
        invalidateDependentScopesForScopesInfo(info, { touched, end - touched });
    }

    if (!info.scopesAttributesKeysAndPriorities().isEmpty() && range.length > 0) {
        beginEditing();
        willEditAttributesInRange(range);
        invalidateCachedAttributesInRange(range, &info);
        info.scopesAttributes().removeRange(range);
        if (scopesAttributes) {
            scopesAttributes->enumerateValuesInRange(
                range, [&info](const std::shared_ptr<const Attributes>& value, Range piece, Range, bool&) {
                    if (value && piece.length > 0)
                        info.scopesAttributes().setValue(value, piece);
                });
        }
        edited(EditedAttributes, range, 0);
        endEditing();
        boundScopeAttributes(info);
    }
    if (overtaken)
        info.cancelThread();
    queueBackgroundResolution();
    if (newInvalidationRange.isValid() && newInvalidationRange.length > 0) {
        const QScopedValueRollback resolving(m_resolutionInvalidates, true);
        invalidateScopesInRange(newInvalidationRange, 0, &info);
    } else
        startThreadedScopesBlocks();
    // The parses' copy of the text goes with them.
    if (firstHoleLocation() == NotFound)
        m_textForReaders.reset();
    fireMonitorsWhenParsed();
}

} // namespace qv
