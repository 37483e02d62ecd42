#pragma once

#include "foundation/range_array.h"
#include "foundation/utf8_string_snapshot.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_storage.h"
#include "syntax/scope_selector_monitor.h"
#include "syntax/scoped_text_storage_string.h"
#include "syntax/scopes_dependency_regions.h"
#include "syntax/scopes_info.h"
#include "syntax/scopes_parser.h"
#include "syntax/scopes_protocol.h"
#include "syntax/storage_change_mark.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace qv {

class ImmutableScopedTextStorage;
class ScopedTextStorageDelegate;

// What one parse of a key's range gives back.
struct ScopesParseResult {
    // The new scopes of the parsed range; null when the parse was cancelled.
    std::unique_ptr<Scopes> scopes;
    Range parsedRange;
    // The change in length that the parse accounts for.
    Index delta = 0;
    // Old scopes that the new parse left open although the old parse had closed them, each under the old
    // scope it continues; for the key's Scopes before the patch.
    Scopes::ScopeToPatchMap patchMap;
    // Background parses: the key's attributes over the parsed range.
    std::optional<AttributesRunArray> attributes;
    // The new scopes reconnect with the old ones behind the parsed range.
    bool reconnected = false;
};

// The text of every editor and console: UTF-8 text with, per scopes key ("syntax", "indentation",
// "token", "console"), the key's Scopes, the holes where they are stale, and the key's attribute layer.
//
// Edits never parse: each one becomes a hole per key (scoped_text_storage_invalidation.cpp), and holes
// are re-parsed when a reader needs the scopes (scoped_text_storage_resolution.cpp) through the shared
// ScopesParser. The storage keeps its own editing group: edits and attribute changes are recorded as one
// pending character record and one attribute record, processed once at the outermost endEditing(), where
// the delegate hears of them. Attributes are composed lazily from the layers (each key's layer, the client
// layer, paragraph styles) and cached.
//
// A storage also works without delegate, as a private parser of some text. Main thread only.
class ScopedTextStorage : public TextStorage, public ScopesProtocol, public StringProxyTarget {
    Q_OBJECT
public:
    explicit ScopedTextStorage(QObject* parent = nullptr);
    ~ScopedTextStorage() override;

    // Not owned; the delegate clears itself (setDelegate(nullptr)) before it goes. Background parses
    // colour what they parse through the delegate they started with: a change of delegate ends them
    // first (they start again for the new one), so that none calls a delegate that has gone.
    ScopedTextStorageDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScopedTextStorageDelegate* delegate);

    // -- Scopes keys --

    // Adds the key (replacing it, and moving it last, when it exists): the whole text becomes its hole.
    // Without a grammar name the key carries "!u" (fed by dependencies or manual scopes).
    void addScopesForKey(const QString& key, const std::optional<QString>& grammarName,
        const QHash<QString, int>& attributeKeysAndPriorities, qint64 options,
        const QList<ScopesDependencyPtr>& dependencies);
    // An unknown key changes nothing.
    void removeScopesForKey(const QString& key);
    void removeAllScopesKeys();
    QStringList scopesKeys() const override { return m_scopesKeys; }
    QHash<QString, QHash<QString, int>> scopesKeysAndAttributes() const;
    ScopesInfoPtr scopesInfoForKey(const QString& key) const { return m_scopesInfoForKey.value(key); }
    const QList<ScopesInfoPtr>& scopesInfos() const { return m_scopesInfo; }
    void invalidateScopesForKey(const QString& key, Range range);

    // -- Text --

    const ScopedTextStorageString& string() const override { return m_string; }
    // The UTF-16 unit at index, 0 at or beyond the end (never throws).
    char16_t characterAtIndex(Index index) const override;
    // Asks the delegate, then replaces the text, shifts the layers and records the edit and its holes.
    void replaceCharactersInRange(Range range, const QString& string) override;
    using MutableAttributedString::replaceCharactersInRange;
    // Raised by every replacement of characters: two equal counts mean the text did not change between them.
    quint64 characterEditCount() const { return m_characterEditCount; }

    // -- Attributes --

    Attributes attributesAtIndex(Index index, Range* effectiveRange) const override;
    // The runs attributesAtIndex() answers, composing where nothing is cached, each handed out once.
    void getAttributeRuns(Range range, std::vector<AttributeRun>& runs) const override;
    // Client attributes and paragraph styles are answered from their own layers, without composing.
    QVariant attribute(const QString& name, Index index, Range* effectiveRange) const override;
    using AttributedString::attribute;
    // Widens the run only over neighbours not composed yet that compose equal.
    Attributes attributesAtIndex(Index index, Range* longestEffectiveRange, Range rangeLimit) const override;
    void enumerateAttributes(Range range, AttributeEnumerationOption options,
        const std::function<void(const Attributes&, Range, bool* stop)>& fn) const override;
    void enumerateAttribute(const QString& name, Range range, AttributeEnumerationOption options,
        const std::function<void(const QVariant&, Range, bool* stop)>& fn) const override;
    // Takes only what is composed already (defaults elsewhere) unless forced to generate.
    AttributedStringValue attributedSubstringFromRange(Range range) const override
    {
        return attributedSubstringFromRange(range, false);
    }
    AttributedStringValue attributedSubstringFromRange(Range range, bool forceGenerateAttributes) const;
    // Every key's scope attributes at the index, later keys overwriting; the last key's run.
    Attributes scopesAttributesAtIndex(Index index, Range* effectiveRange) const;
    // Client attributes go to the client layer; paragraph styles and names a key declares are dropped.
    void setAttributes(const Attributes& attributes, Range range) override;
    // Paragraph styles are stored without recording an edit (the delegate fills them while attributes are
    // composed); names a key declares are ignored; anything else is patched into the composed attributes.
    void addAttribute(const QString& name, const QVariant& value, Range range) override;
    using MutableAttributedString::addAttribute;
    // Removes a client attribute and drops the composed attributes of the range, recording the edit.
    void removeAttribute(const QString& name, Range range) override;
    // Fixing is fonts only: every edited range gets the base font in the client layer.
    void fixAttributesInRange(Range) override { }
    void fixFontAttributeInRange(Range range) override;
    const QColor& foregroundColor() const { return m_foregroundColor; }
    // Stores the colour and adds it over the whole text (ignored when a key declares the colour).
    void setForegroundColor(const QColor& colour);
    const QFont& font() const { return m_font; }
    // A new base font empties the font-style cache, fixes fonts and recomputes every paragraph style.
    void setFont(const QFont& font);
    // Attributes given to every character, above all layers; nullopt for none.
    const std::optional<Attributes>& persistentAttributes() const { return m_persistentAttributes; }
    void setPersistentAttributes(const std::optional<Attributes>& attributes);
    // After a theme change: drops the composed, paragraph-style and scope attributes of the range widened
    // by the delegate to whole paragraphs.
    void invalidateAllScopesAttributesInRange(Range range);
    void invalidateParagraphStyleAttributeInRange(Range range);
    const AttributesRunArray& cachedAttributes() const { return m_cachedAttributes; }
    const AttributesRunArray& extraAttributes() const { return m_extraAttributes; }
    // Composes and caches the attributes of the range outside holes.
    void generateCachedAttributesInRange(Range range) const;
    // Generates the missing scope attributes of the range (of one key), through the delegate; lone
    // one-character requests in a row widen the window exponentially.
    void ensureScopeAttributesInRange(Range range);
    void ensureScopeAttributesInRange(Range range, ScopesInfo& info);
    // Once the key's layer holds many runs, empties it outside the stretch generated last (unless an
    // editing group keeps the composed attributes for comparison).
    void boundScopeAttributes(ScopesInfo& info);
    // Generates the missing paragraph styles of the range (the delegate sets them).
    void ensureParagraphStyleAttributeInRange(Range range);
    // The font with the bold (1) and italic (2) bits of a "FontStyle" value; cached for the base font.
    QFont fontWithFontStyle(const QFont& font, int fontStyle);
    const ParagraphStyle& defaultParagraphStyle() const { return m_defaultParagraphStyle; }
    void setDefaultParagraphStyle(const ParagraphStyle& style) { m_defaultParagraphStyle = style; }
    // Drops the composed attributes of the range.
    void invalidateCachedAttributesInRange(Range range, const ScopesInfo* invalidatedScopesInfo);

    // -- Editing group --

    // Records an edit: range is the range replaced (positions before the edit). Outside a group it is
    // processed at once. Throws RangeException when the range does not fit the text after the change.
    void edited(int editedMask, Range range, Index changeInLength) override;
    Range editedRange() const override;
    Index changeInLength() const override { return m_editedDelta; }
    int editedMask() const override;
    // The pending character record as stored (its length excludes the pending change).
    Range editedCharRange() const { return m_editedCharRange; }
    void beginEditing() override;
    void endEditing() override;
    bool isEditing() const { return m_didReallyBeginEditing && m_editingCounter > 0; }
    bool isEditingForLayoutManager() const { return isEditing() && !m_callingProcessEditing; }
    bool shouldProcessEditingInEndEditing() const;
    // Processes pending edits now, keeping the nesting; false when nothing was pending.
    bool performIntermediateProcessEditing();
    // Runs block with pending edits processed and no group open; the nesting is restored afterwards.
    void performNonEditingBlock(const std::function<void()>& block);
    quint64 editingCounter() const { return m_editingCounter; }
    // Called before any change of text or attributes: the first one of a group keeps the composed
    // attributes of the delegate's minimizing range for comparison at processing time.
    void willEditAttributesInRange(Range range);
    void processEditing() override;
    void layoutManagerWillFillHoles() override { performIntermediateProcessEditing(); }

    // The parts of range where two attribute run arrays differ: pieces that need new layout go to
    // layoutRanges, the others (colours and the like) to displayRanges; both coalesced.
    static void getDifferingAttributeRanges(RangeArray* displayRanges, RangeArray* layoutRanges, Range range,
        const AttributesRunArray& runArray1, const AttributesRunArray& runArray2);
    static bool isLayoutAttributeName(const QString& name);

    // -- Manual scopes --

    // Parses the scope's hole range first, then adds the scope and reports the hole range.
    void addManualScope(const ScopePtr& scope, const QString& key);
    // The same for many scopes at once: one parse, one sort and one report over the range they span.
    void addManualScopes(const QList<ScopePtr>& scopes, const QString& key);
    // Removes the key's manual scopes that match all given criteria (a simple selector, a user info, a
    // range list).
    void removeManualScopesForKey(const QString& key, const std::optional<QString>& simpleSelector,
        const std::optional<QVariant>& userInfo = std::nullopt, const std::optional<RangeArray>& ranges = std::nullopt);
    // Removes the one manual scope of the key, found by its place (not by a walk of all of them); nothing
    // when the key does not hold it.
    void removeManualScope(const QString& key, const ScopePtr& scope);
    // Replaces the key's manual scopes (those with the user info, when one is given) by `scopes`; scopes
    // equal to old ones keep the old ones and report nothing.
    void replaceManualScopesForKey(
        const QString& key, const QList<ScopePtr>& scopes, const std::optional<QVariant>& userInfo = std::nullopt);

    // -- Holes --

    // Records an edit of `range` (positions before the edit) that changed its length by delta as a hole
    // of the key (of every key for null).
    void invalidateScopesInRange(Range range, Index delta, ScopesInfo* info);
    void invalidateDependentScopesForScopesInfo(const ScopesInfo& info, Range range);
    Index firstHoleLocationForKey(const QString& key) const;
    static Index firstHoleLocationWithScopesInfo(const ScopesInfo& info);
    // The smallest first-hole location over all keys, ignoring holes at or beyond the text's end.
    Index firstHoleLocation() const;
    Range parseableRangeForRange(Range range, const std::optional<QStringList>& keys) const;
    QStringList dependencyScopesForKey(const QString& key) const;

    // Hole rules; they read only the record, its holes and scopes, and the given text.
    static Range scopesRangeForStringRange(Range range, const ScopesInfo& info);
    static Index holeStartForRange(Range range, const ScopesInfo& info, const UTF8String& string);
    static Index holeEndForRange(Range range, const ScopesInfo& info, const UTF8String& string, Index stringEnd);
    static Range holeRangeForRange(Range range, const ScopesInfo* info, const UTF8String& string, Index stringEnd);

    // -- Resolution --

    // Resolves the key's holes (every key's for an unknown key) up to the range's end.
    bool resolveHolesForKey(const QString& key, Range range);
    // Parses the key's (every key's for null) holes up to the range's end; true when something was parsed.
    bool resolveHolesInRange(Range range, ScopesInfo* info);
    // Before drawing: parses the holes of keys with display attributes that begin before the range's end
    // and no more than 999 characters before its start.
    void resolveHolesForDisplayingRange(Range range);
    // Starts a background parse for each key that has holes and none running (queued on the main thread
    // by invalidations and applied results while resolvesHolesInBackground() is set).
    void resolveHolesInBackground();
    // The bookkeeping of one finished parse of {a, b}: holes removed or trimmed, attributes, dependants.
    void holesResolvedInRange(Range range, ScopesInfo& info, Index delta, Range newInvalidationRange,
        const AttributesRunArray* scopesAttributes);

    // Parses the range of the key (its end snapped by the end rule) in `text` on the calling thread,
    // resuming with the old scopes open at its start; with `patchable`, tests whether the result
    // reconnects with the old scopes behind it. Throws RangeException for a range outside the text.
    ScopesParseResult parseScopesWithScopesInfo(
        ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable);

    // -- Selector queries --

    // The selector over the range, re-parsing the holes of its key (of every key for a keyless selector)
    // up to `ensureFullScopeRangesToLocation`; a location before the range's end asks for a quick answer
    // that re-parses nothing inside the range. Always a result (empty for no match). Long ranges of
    // selectors that are asked repeatedly are answered from a cache; a selector with an insertion text,
    // and a caret, are answered by typing the text into a copy of the storage.
    std::optional<ScopeSelectorResult> applyScopeSelector(
        const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const override;
    using ScopesProtocol::applyScopeSelector;
    // Whether the selector matches nothing over any non-empty range, known without evaluating it: the keys
    // it reads hold no scope and no hole, and it needs a scope to match.
    bool selectorFindsNothing(const ScopeSelector& selector) const;
    ScopeDescriptor firstScopeInRange(
        Range range, const ScopeSelector& selector, const DescriptorTest& test = {}) const override;
    ScopeDescriptor lastScopeInRange(
        Range range, const ScopeSelector& selector, const DescriptorTest& test = {}) const override;
    // What the keyed selector would answer if its insertion text (for a caret, "a") replaced the range;
    // nullopt when the inserted text would not match as a whole.
    std::optional<ScopeSelectorResult> applyInsertionScopeSelector(
        const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const;
    // The answer for one typed character over range turned into an answer at the caret (range's location):
    // each matched scope shortened by that character.
    static ScopeSelectorResult adjustedScopeSelectorResultToZeroLength(const ScopeSelectorResult& result, Range range);
    void enumerateScopesForKey(const QString& key, QStringView name, Range range, Index ensureFullScopeRangesToLocation,
        const Scopes::ScopeBlock& block) const override;
    using ScopesProtocol::enumerateScopesForKey;

    // -- Selector monitors --

    using ScopeSelectorMonitorPtr = std::shared_ptr<ScopeSelectorMonitor>;
    // Installs a monitor (options: ScopeSelectorMonitor::Option) whose first firing covers the whole text
    // (from the key's first hole, when it has one).
    ScopeSelectorMonitorPtr installScopeSelectorMonitor(
        ScopeSelector::Ptr selector, quint64 options, ScopeSelectorMonitor::Block block);
    // An evaluation already running for the monitor still calls its block.
    void removeScopeSelectorMonitor(const ScopeSelectorMonitorPtr& monitor);
    // Evaluates the monitor's pending range on a background thread; nothing when nothing is pending.
    void fireMonitor(const ScopeSelectorMonitorPtr& monitor);
    const QList<ScopeSelectorMonitorPtr>& monitors() const { return m_monitors; }

    // -- Copies, snapshots and threaded scopes blocks --

    // A mutable copy of the whole text with every key and the attributes.
    std::unique_ptr<ScopedTextStorage> scopedTextStorageCopy();
    // How a copy has the text, which is always whole.
    enum class CopiedText {
        // Shared until one side changes it.
        Shared,
        // The copy is made for a reader on another thread and takes its text there (takeTextForReaders()),
        // so that it never shares this storage's text: the next edit here would copy all of it.
        TakenLater,
        // A private copy of the bytes at once, for a copy that this thread edits at once: this storage's
        // bytes stay where they are (sharing would first move those beyond the gap, and the copy's first
        // edit would copy them all anyway).
        Private,
    };
    // A mutable copy with the given keys (in key order). For a part of the text the keys' holes are
    // resolved first and the copied scopes begin where parsing can start. Without attributes the copy
    // composes none.
    std::unique_ptr<ScopedTextStorage> scopedTextStorageCopyFromRange(
        Range range, const QStringList& keys, bool copyAttributes, CopiedText text = CopiedText::Shared);
    // A copy made with its text to come takes it now (nothing when it has it). One thread at a time.
    void takeTextForReaders();
    bool hasTextToTake() const { return bool(m_textToTake); }
    // The shared snapshot of this text version (made on first request, forgotten by every invalidation).
    std::shared_ptr<ImmutableScopedTextStorage> immutableScopedTextStorageCopy();
    // The shared snapshot for the whole text; a new, already copied one for a part.
    std::shared_ptr<ImmutableScopedTextStorage> immutableScopedTextStorageCopyFromRange(Range range);
    // A snapshot of the keys that `key` depends on, for a background parse of that key.
    std::shared_ptr<ImmutableScopedTextStorage> immutableScopedTextStorageCopyForParsingKey(const QString& key);
    // The semaphore of a running background parse that a snapshot must wait for before copying, or null;
    // sets *shouldRetry when such a parse is about to be started.
    std::shared_ptr<std::counting_semaphore<>> nextSemaphoreForCopy(const std::optional<QString>& parseKey, bool* shouldRetry) const;

    using ThreadedScopesBlockBody = std::function<void(const ImmutableScopedTextStorage&)>;
    using ThreadedScopesBlockCompletion = std::function<void(bool cancelled)>;
    // Runs body on its own thread over the shared snapshot once the text has no holes, then completion on
    // the main thread with whether it was cancelled (every invalidation cancels the blocks). The
    // completion is called exactly once.
    void performThreadedScopesBlock(ThreadedScopesBlockBody body, ThreadedScopesBlockCompletion completion);
    void startThreadedScopesBlocks();
    void cancelThreadedScopesBlocks();

    // -- Housekeeping --

    // Routes one of the string's operations to target (a QObject that is a StringProxyTarget).
    void installStringProxy(QObject* target, StringProxySelector selector);
    void removeStringProxy(QObject* target, StringProxySelector selector);
    // The entry of every thread the storage starts: runs block, catching and reporting what it throws.
    static void performBlock(const std::function<void()>& block);
    QString description() const;
    // Called by the client on teardown, after it removed every key and its delegate link. Every background
    // parse has ended when it returns.
    void prepareForDealloc();
    // Cancels every background parse and waits until each has returned; their results are dropped.
    void endParseThreads();

    bool resolvesHolesInBackground() const { return m_resolvesHolesInBackground; }
    void setResolvesHolesInBackground(bool on) { m_resolvesHolesInBackground = on; }
    bool mainThreadIsBlocked() const;
    void setMainThreadIsBlocked(bool blocked);
    bool isGeneratingGlyphs() const { return m_generatingGlyphs; }
    void setGeneratingGlyphs(bool on) { m_generatingGlyphs = on; }

    // A mark that this storage lowers at every change of its text or scopes.
    std::shared_ptr<StorageChangeMark> makeChangeMark() const;

    // The recursive lock around adding and removing keys and the blocked flag.
    std::recursive_mutex& lock() const { return m_lock; }

private:
    // Reports the range of removed manual scopes as a hole of their key.
    void invalidateRemovedManualScopes(ScopesInfo& info, Range united);
    // From this length on, a text that drops much at once (its attributes, or everything as it goes) has the
    // freed pages given back to the system soon after.
    static constexpr Index LargeTextLength = 1 << 20;

    // A parse prepared on the calling thread: everything it reads is copied, so that it may run on another.
    struct PreparedParse {
        std::shared_ptr<ScopesParser> parser;
        // The text to parse: the storage's text as it was, copied on the thread of the first background
        // parse that reads it (taken only when there is something to parse), or the caller's text for a
        // parse on the calling thread.
        std::shared_ptr<const SharedUTF8StringSnapshot> text;
        const UTF8String* callersText = nullptr;
        const UTF8String& textToParse() const { return callersText ? *callersText : text->text(); }
        QString key;
        QString grammarName;
        Range parseRange;
        Index delta = 0;
        bool patchable = false;
        QList<ScopePtr> preceding;
        QList<ScopePtr> succeeding;
        std::optional<QVariantMap> includeVariables;
        RangeArray wantedRanges;
        // Keys with dependencies: the regions around the parse range, their restart points, and the gaps
        // whose lines the parse masks (on its own thread: masking copies the whole text).
        QList<ScopesDependencyRegions::Region> regions;
        QMap<Index, Index> restartPoints;
        QList<Range> maskedGaps;
        // What cutting the regions reads. A background parse cuts them on its own thread, from `source`:
        // picking evaluates the dependencies' selectors over the whole parse range.
        struct RegionsToCut {
            QList<ScopesDependencyPtr> dependencies;
            Range regionRange;
            QList<ScopePtr> preceding;
        };
        std::optional<RegionsToCut> regionsToCut;
        // What the grammar's assertions about other keys ask: keys with dependencies only; the storage
        // itself for a parse on the calling thread (not owned), a snapshot for a background parse.
        std::shared_ptr<const ScopesProtocol> source;
        // Every region lacks a grammar and no scope is open at either end: the parse would find nothing
        // (program output around the typed commands of a console).
        bool nothingToParse = false;
    };
    // Answers the grammar's questions about the other keys of the text, with a cache per job.
    static ScopesParser::AssertionHandler assertionHandlerForParse(const PreparedParse& job);
    // Cuts the job's regions from what the source's keys pick.
    static void cutRegions(PreparedParse& job, const PreparedParse::RegionsToCut& cut, const ScopesProtocol& source);
    // The parse of a key with dependencies: one parse per region, joined into one result.
    static std::unique_ptr<Scopes> parseRegions(const PreparedParse& job, const UTF8String& text,
        const ScopesParser::AssertionHandler& assertionHandler, QList<ScopePtr>& endStack);
    // Fills attributes over a range from the new scopes (background parses).
    using AttributesFiller = std::function<void(AttributesRunArray&, Range, const Scopes&)>;
    PreparedParse prepareParse(
        ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable, bool async);
    static ScopesParseResult runParse(const PreparedParse& job, const AttributesFiller& fillAttributes);
    // A key with no scope at all whose grammar finds nothing, and with no dependency or none that can pick a
    // region of the text (textLength long): a parse anywhere in it finds nothing, and is answered without
    // preparing one.
    bool findsNothingInKey(const ScopesInfo& info, Index textLength) const;
    static ScopesParseResult nothingParsed(
        const ScopesInfo& info, Range range, Index delta, const UTF8String& text, bool patchable);
    void startBackgroundParse(const ScopesInfoPtr& info, Range range, Index delta);
    // The text as it is now for readers on other threads: the first of them copies it, so that it is never
    // shared with them, and an edit made while they read copies only what it overwrites. The readers of one
    // version of the text share one copy; with `keep` the storage keeps it for the next ones until the
    // text changes or every hole is resolved (the pieces of a long parse read the same text).
    std::shared_ptr<const SharedUTF8StringSnapshot> textForReaders(bool keep);
    void applyBackgroundParse(const ScopesInfoPtr& info, quint64 serial, ScopesParseResult result);
    void applyParse(ScopesInfo& info, ScopesParseResult result);
    void waitForBackgroundParse(ScopesInfo& info, const std::shared_ptr<ScopesParseThread>& thread);
    void queueBackgroundResolution();
    // Whether the last character edit, a short while ago, was a key's worth of text in the displayed range.
    bool typedInViewRecently() const;
    bool waitsForDependency(const ScopesInfo& info) const;
    // The record of the key, or nullptr: a walk over the few keys, cheaper than hashing the name.
    const ScopesInfo* findScopesInfo(const QString& key) const;
    // A key has holes that a background pass would start parsing.
    bool hasBackgroundWork() const;
    // Lets go of the background parses that have finished and whose key no longer waits for their result;
    // whether any parse is left.
    bool dropFinishedParseThreads();
    struct ThreadedScopesBlock;
    void startThreadedScopesBlock(const std::shared_ptr<ThreadedScopesBlock>& block,
        const std::shared_ptr<const ImmutableScopedTextStorage>& snapshot);
    void finishThreadedScopesBlock(
        const std::shared_ptr<ThreadedScopesBlock>& block, bool cancelled, const QString& catchInfo);
    struct SelectorCaches;
    SelectorCaches& selectorCaches() const;
    void clearSelectorCaches();
    // The evaluation of a keyed selector over its key's scopes, re-parsing as much as `ensure` asks.
    std::optional<ScopeSelectorResult> evaluateScopeSelector(
        const ScopeSelector& selector, Range range, Index ensure) const;
    void cacheScopeSelectorAnswer(
        const ScopeSelector& selector, Range range, const std::optional<ScopeSelectorResult>& answer) const;
    // Monitor widening by a text edit (lines: the edit's whole lines before it) and by an invalidation.
    void widenMonitorsForEdit(Range lines, Range replaced, Index delta);
    void widenMonitorsForInvalidation(const QString& key, Range range);
    void fireMonitorsWhenParsed();
    void dropSnapshot() { m_immutableCopy.reset(); }
    // Every snapshot that reads this storage until it has its copy, so that the destructor can cut them off.
    void linkSnapshot(const std::shared_ptr<ImmutableScopedTextStorage>& snapshot);
    void detachSnapshots();
    void lowerChangeMarks(Index location);
    void updateScopesAttributeNamesVariable();
    // The layers' values at an index and the stretch over which none of them changes.
    struct LayerValues;
    // Reads the layers' values at index; returns whether generating there would give a layer a value it
    // lacks. keepRuns: no layer changed since layers was read, and what it holds stands where its runs
    // still hold index.
    bool readLayerValues(Index index, LayerValues& layers, bool keepRuns = false) const;
    // Asks for the layers' values at index to be generated.
    void generateLayerValuesAtIndex(Index index) const;
    // The attributes the layers' values compose to (index: where they were read).
    std::shared_ptr<const Attributes> composition(const LayerValues& layers, Index index) const;
    // Generates what index lacks, composes the layers there and caches the result over the stretch
    // where none of them changes; the cached value, its run through run.
    const std::shared_ptr<const Attributes>& composedAttributesAtIndex(Index index, Range* run) const;
    // Composes the stretches from position (which has nothing composed) on, while nothing composed follows,
    // up to the range's end, caches them in one write and appends their runs as attributesAtIndex() would
    // answer them one by one. Returns where the last run appended ends.
    Index appendComposedRuns(Index position, Range range, std::vector<AttributeRun>& runs) const;
    // The attributes of the layers' values (one per layer, null for none) merged by priority.
    Attributes composeAttributes(const std::shared_ptr<const Attributes>* values) const;
    // Forgets the recent compositions: what else goes into one (font, colour, persistent attributes,
    // layers) changed.
    void forgetCompositions() const { m_compositions.clear(); }
    void reportAttributeChanges(Range charRange, Range attrsRange);
    // The range widened to whole paragraphs by the delegate; the range itself without one.
    Range paragraphInvalidationRange(Range range);
    Index mergeDistance(const ScopesInfo& info) const;
    bool resolveHolesOfKey(Range range, ScopesInfo& info);
    void applySynchronousParse(ScopesInfo& info, const ScopesHole& hole, ScopesParseResult result);
    // The text the word rule of patching reads (nothing for keys without word scopes).
    WordRuleText textForPatching(const ScopesInfo& info) const;
    // Packing a large text's scopes that no reader reached for a while (scoped_text_storage_packing.cpp):
    // the scopes changed or were read, so passes over the keys start again once the person pauses.
    void schedulePacking();
    void packScopesSlice();

    ScopedTextStorageDelegate* m_delegate = nullptr;
    ScopedTextStorageString m_string;
    AttributesRunArray m_extraAttributes;
    mutable AttributesRunArray m_cachedAttributes;
    AttributesRunArray m_paragraphStyleAttributes;
    QStringList m_scopesKeys;
    QList<ScopesInfoPtr> m_scopesInfo;
    // The layers in merge order (each key's, then the extra and paragraph layers) and their priorities.
    QList<AttributesRunArray*> m_attributes;
    QList<QHash<QString, int>> m_attributesKeysAndPriorities;
    QHash<QString, ScopesInfoPtr> m_scopesInfoForKey;
    QSet<QString> m_scopesAttributeNames;
    QFont m_font;
    QHash<int, QFont> m_fontForFontStyle;
    ParagraphStyle m_defaultParagraphStyle = ParagraphStyle::defaultParagraphStyle();
    bool m_ensuringParagraphStyle = false;
    QColor m_foregroundColor = Qt::black;
    quint64 m_editingCounter = 0;
    quint64 m_characterEditCount = 0;
    // Since the last character edit, and where it was and how much it replaced and inserted.
    QElapsedTimer m_sinceCharacterEdit;
    Range m_lastCharacterEdit = Range::invalid();
    // Set while what a background pass left for a pause in the typing waits for it.
    bool m_typingPauseTimerPending = false;
    // The text as it was at an edit count, for readers on other threads (textForReaders()).
    std::shared_ptr<const SharedUTF8StringSnapshot> m_textForReaders;
    quint64 m_textForReadersEditCount = 0;
    // A copy made for a reader: the text it is to take.
    std::shared_ptr<const SharedUTF8StringSnapshot> m_textToTake;
    bool m_didReallyBeginEditing = false;
    bool m_callingProcessEditing = false;
    bool m_resolvesHolesInBackground = false;
    bool m_submittedResolveHolesInBackground = false;
    bool m_resolvingHolesInBackground = false;
    bool m_backgroundPassAskedAgain = false;
    // Set while resolution makes holes of its own (the rest of the text after a parse that did not reconnect,
    // dependent keys of what it parsed): the text has not changed, so threaded scopes blocks keep waiting.
    bool m_resolutionInvalidates = false;
    // What was drawn last (resolveHolesForDisplayingRange), as it stood then: a line parsed in it that does
    // not reconnect is parsed again up to its end, which the next paint shows anyway.
    Range m_displayedRange = Range::invalid();
    bool m_generatingGlyphs = false;
    bool m_mainThreadIsBlocked = false;
    Range m_editedCharRange = Range::invalid();
    Index m_editedDelta = 0;
    Range m_editedAttrsRange = Range::invalid();
    std::optional<AttributesRunArray> m_preEditedCachedAttributes;
    quint64 m_ensureScopesAttributesSuccessiveCallsCount = 0;
    // Background parses until they have finished.
    std::vector<std::shared_ptr<ScopesParseThread>> m_parseThreads;
    std::weak_ptr<ImmutableScopedTextStorage> m_immutableCopy;
    std::vector<std::weak_ptr<ImmutableScopedTextStorage>> m_linkedSnapshots;
    std::mutex m_linkedSnapshotsLock;
    std::vector<std::shared_ptr<ThreadedScopesBlock>> m_threadedScopesBlocks;
    // Cancelled blocks whose threads may still run.
    std::vector<std::shared_ptr<ThreadedScopesBlock>> m_retiredBlocks;
    bool m_submittedStartThreadBlocks = false;
    bool m_attributesDisabled = false;
    bool m_settingFont = false;
    std::optional<Attributes> m_persistentAttributes;
    // Attribute dictionaries composed, by the layer values they were made of (a slot per hash of their
    // identities, the last one made there kept): a screen of code meets a few dozen combinations run
    // after run, more than a short list of the latest ones holds.
    struct Composition {
        QList<std::shared_ptr<const Attributes>> layers;
        std::shared_ptr<const Attributes> attributes;
    };
    static constexpr std::size_t CompositionSlots = 512;
    mutable std::vector<Composition> m_compositions; // empty, or CompositionSlots slots and the last made
    // Made on first use, under m_lock.
    mutable std::shared_ptr<SelectorCaches> m_selectorCaches;
    QList<ScopeSelectorMonitorPtr> m_monitors;
    mutable std::vector<std::weak_ptr<StorageChangeMark>> m_changeMarks;
    mutable std::recursive_mutex m_lock;
    // Packing: the timer of the next slice (made for a large text on the main thread), the time since the
    // scopes last changed or were read for attributes, where the pass goes on, what it did, and the
    // passes in a row that neither packed nor came closer to packing.
    std::unique_ptr<QTimer> m_packTimer;
    QElapsedTimer m_sincePackingAsked;
    qsizetype m_packKey = 0;
    std::size_t m_packChunk = 0;
    Scopes::PackingTally m_packedThisPass;
    int m_fruitlessPackPasses = 0;
};

} // namespace qv
