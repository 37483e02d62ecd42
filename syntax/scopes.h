#pragma once

#include "foundation/multi_map.h"
#include "platform/range.h"
#include "syntax/detail/mark_list.h"
#include "syntax/detail/scope_sequence.h"
#include "syntax/scope.h"
#include "syntax/scope_selector_result.h"
#include "syntax/word_rule_text.h"

#include <QHash>
#include <QList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

class ScopeSelector;
class SimpleSelector;
class ScopesEditedRangeInfo;


// All scopes of one scopes key of one text: the grammar parser's output and the manual scopes clients
// add. Kept in one sequence sorted by name sort number, then location, then depth, so that all scopes whose
// name extends a given name form one index run and positional queries are binary searches. The sequence is
// held in chunks, so that a patch moves only the elements of the chunks it changes. Answers are memoised
// until the next editing group.
//
// Changes are made inside editing groups (beginEditing/endEditing) by the owner's thread: appended scopes
// stay unsorted until the outermost group ends. Re-parses are patched in with applyPatch(), which shifts
// every later scope by appending one entry to the edit log the collection shares with its scopes.
//
// Background readers work on copies: a copy shares the source's array and copies each scope the first
// time it is read, showing it as it stood when the collection was copied, whatever the source has been
// patched with since. Enumerations test the current thread's cancellation flag before every offer and
// stop early on a cancelled thread.
class Scopes {
public:
    // Receives a scope, its index in the collection and a stop flag.
    using ScopeBlock = std::function<void(const ScopePtr& scope, Index index, bool& stop)>;
    using ScopeToPatchMap = MultiMap<ScopePtr, ScopePtr>;
    // Unrestricted queries (no range tests) use this length from location 0.
    static constexpr Range AllPositions{0, std::numeric_limits<Index>::max()};

    Scopes();
    // Adopts the scopes as they are, all unsorted.
    explicit Scopes(QList<ScopePtr> scopes);
    // A lazy copy for another thread (see the class comment).
    Scopes(const Scopes& source);
    Scopes& operator=(const Scopes&) = delete;
    ~Scopes();

    Index count() const { return m_scopes.size(); }
    // The index of the element, found by its place in the sort order; -1 when the collection does not hold it.
    Index indexOfScope(const Scope* scope) const;
    bool isEmpty() const { return m_scopes.isEmpty(); }
    // The element at index (for a copy, the copied scope).
    ScopePtr scopeAt(Index index) const;
    // The range of the element at index as scopeAt() shows it, without noting a read of a packed chunk or
    // making a copy's copy.
    Range rangeAt(Index index) const;
    QList<ScopePtr> scopes() const;
    // Replaces the array; sort index and marks are left as they are.
    void setScopes(QList<ScopePtr> scopes);
    // How many leading elements are in sort order.
    Index sortIndex() const { return m_sortIndex; }
    // Whether index carries an overlap mark: the next element of its name group starts inside it.
    bool isOverlapMarked(Index index) const;
    const ScopesEditedRangeInfoPtr& editedRangeInfo() const { return m_editedRangeInfo; }

    // -- Queries --

    // The scopes with the name (or a dotted extension of it; all names for null) that meet the range:
    // for empty ranges both ends count, so a point at a scope's end meets it. Within a name group, scopes
    // come forward by index, then the same-group scopes enclosing the range (deepest first).
    void enumerateScopes(const ScopeName* name, Range range, const ScopeBlock& block) const;
    // The same with a name pattern: "" or "*" for all names, "name.*" as the name alone, "prefix*" for
    // each name beginning with the prefix and matching the pattern, "*.rest" filtered by the pattern.
    void enumerateScopes(QStringView pattern, Range range, const ScopeBlock& block) const;
    // The scopes of each name in turn, as enumerateScopes(name, range, ...) offers them, each with its
    // range as it stands, read once: offer(const Scope&, Range). For walks of many names whose scopes are
    // many and whose work per scope is small.
    template <typename Offer> void enumerateScopesWithNames(std::span<const ScopeName* const> names, Range range,
                                                            Offer&& offer) const
    {
        enumerateNamed(names, range,
                       [](void* context, const Scope& scope, Range scopeRange) {
                           (*static_cast<std::remove_reference_t<Offer>*>(context))(scope, scopeRange);
                       },
                       &offer);
    }

    // Cuts the range into consecutive pieces, each with the scopes covering it (outermost first).
    using EffectiveRangeBlock = std::function<void(const QList<ScopePtr>& scopes, Range piece, bool& stop)>;
    void enumerateEffectiveRangesOfScopesInRange(Range range, const EffectiveRangeBlock& block) const;

    // The grammar scopes a parse resuming at index must treat as open.
    void enumerateScopesForGrammarParsingAtIndex(Index index, bool preceding, bool ignoreLineStart,
                                                 const ScopeBlock& block) const;
    // The same, collected; with copy, each scope is replaced by its handed-out copy, one per scope until
    // the next patch.
    QList<ScopePtr> scopesForGrammarParsingAtIndex(Index index, bool preceding, bool ignoreLineStart, bool copy);
    // A new collection of copies of the scopes of the range. With cut, scopes are clipped to the range
    // and those clipped at its end are marked unclosed.
    std::unique_ptr<Scopes> subscopesFromRange(Range range, bool cut) const;

    // -- Changes (inside an editing group) --

    void beginEditing();
    void endEditing();
    bool isEditing() const { return m_editingCounter > 0; }
    // Appends (unsorted) and gives the scope the collection's edit log.
    void addScope(ScopePtr scope);
    // Makes a scope of the interned name and ancestry (Scope::scopeWithPath) and adds it; the reference
    // holds until the collection changes.
    const ScopePtr& addScopeWithPath(const detail::InternedScopePath* path, Range range);
    void removeScope(const Scope* scope);
    // Removes elements by index range.
    void removeScopesInRange(Range indexes);
    // Removes the elements at the indexes (ascending, each once) as removeScopesInRange would, run by
    // run, in one pass over the array and the marks.
    void removeScopesAtIndexes(const std::vector<Index>& indexes);
    void removeScopesFromIndex(Index index);
    void setScopeHasScopeToPatch(const ScopePtr& scope, const ScopePtr& scopeToPatch);
    ScopeToPatchMap& scopesWithScopeToPatch();
    void setScopesWithScopeToPatch(ScopeToPatchMap map);
    void ensureOverlapForScopeAtIndex(Index index);
    void sort();
    void mergeAndSort(bool sortTail);
    // How sort() brings the unsorted tail [sortIndex, count) into order: a small tail is inserted
    // element by element, a large one merged.
    enum class SortMethod { None, Full, Insertion, Merge };
    static SortMethod sortMethodFor(Index count, Index sortIndex);

    // -- Edits and patching --

    void registerEditedRangeOffset(Index offset, Index delta);
    // What the old scopes behind a parsed range are worth.
    enum class PatchEnd {
        // The parse ended in the state the old scopes have there: they stay.
        Reconnects,
        // It did not: they stay only as a stale stretch that is parsed again (a hole). Old scopes open at
        // the parsed end are cut there (joined with their continuations), as though the parse had reached
        // the end of the text; those that begin behind it move with the edit and are never read.
        LeavesRestStale,
    };
    // Merges a re-parse of parsedRange (new coordinates; its length changed by delta) into the
    // collection and empties the patch. `text` is the current text, read by the word rule of manual
    // scopes. Its cost follows the parsed range and the scopes open across it, not the collection.
    void applyPatch(Scopes& patch, Range parsedRange, Index delta, const QList<ScopePtr>* relevantScopes,
                    const WordRuleText& text, PatchEnd end = PatchEnd::Reconnects);
    // Applies the mutation policy at once to every manual scope from the edit's location on.
    void adjustScopeRangesForEditInRange(Range oldRange, Index newLength);
    // Joins touching or overlapping scopes of one name around the range.
    void coalesceScopesInRange(Range range);
    // Recomputes the ancestor lists of the scopes in the range from their nesting.
    void fixAncestorsForScopesInRange(Range range);

    // -- Packing --

    // Packs the chunks of elements that no reader reached during `unreadLooks` earlier looks of packing,
    // when only the collection holds them (see detail::ScopeSequence): looks at up to `limit` chunks from
    // the chunk `from` on and returns where to go on, 0 once all were looked at; adds what it did to
    // `tally`. Not inside an editing group, nor in a copy for another thread.
    using PackingTally = detail::ScopeSequence::PackingTally;
    std::size_t packUnreadScopes(std::size_t from, std::size_t limit, int unreadLooks, PackingTally& tally);
    std::size_t packedChunkCount() const { return m_scopes.packedChunkCount(); }

    // -- Selector evaluation --

    // The selector's matches over the range; nullopt for no match (also on a cancelled thread).
    std::optional<ScopeSelectorResult> applyScopeSelector(const ScopeSelector& selector, Range range) const;
    std::optional<ScopeSelectorResult> applySimpleScopeSelector(const SimpleSelector& selector, Range range) const;
    // Whether the text is one simple selector; with operators given, also a list of simple selectors
    // joined by ",", "|", "&" or "-" (not mixing the first two with the others).
    static bool scopeSelectorIsSimple(QStringView text, QList<QString>* simpleSelectors = nullptr,
                                      QString* operators = nullptr);

private:
    struct Memo;
    struct LazyCopies;
    friend class ScopesPatcher;

    ScopePtr noCopyAt(Index index) const { return m_scopes.at(index); }
    // The element at index as scopeAt() shows it, for a reader that keeps no reference past its call: a
    // copy's element not yet copied is copied for that call alone. Readers of one copy on many threads at
    // once (a count of a document's words on every core) would otherwise all wait to store their copies.
    ScopePtr transientScopeAt(Index index) const;
    // For a copy: the element's kept copy and true, or a new copy, not kept, and false.
    std::pair<ScopePtr, bool> copyOf(Index index) const;
    std::uint64_t sortNumberAt(Index index) const;
    // With transient, each scope is offered as transientScopeAt() gives it.
    void enumerateCore(const ScopeName* name, Range range, const ScopeBlock& block, bool transient = false) const;
    // The walk behind both: visit(Index, bool& stop) for each index offered.
    // A name's walk covers the scopes whose names of several parts have a later part of its kind.
    template <typename Visit> void walk(const ScopeName* name, Range range, Visit&& visit) const;
    // The scopes of the name's place in the sort order only.
    template <typename Visit> void walkGroup(const ScopeName* name, Range range, Visit&& visit) const;
    using NamedOffer = void (*)(void* context, const Scope& scope, Range scopeRange);
    void enumerateNamed(std::span<const ScopeName* const> names, Range range, NamedOffer offer, void* context) const;
    Memo& memo() const;
    // The index run of the scopes whose names are the name or extend it, by sort number (neighbours whose
    // sort numbers are shared or saturated included); location NotFound when there are none. Memoised
    // until the next editing group.
    Range indexRunOfName(const ScopeName* name) const;
    // The indexes of the scopes that meet the place, ascending, found among those of a window around it
    // remembered until the next editing group; nullopt where a window does not pay (or on a cancelled
    // thread).
    std::optional<std::vector<Index>> indexesMeetingPlaceNear(Index index) const;
    bool memoKnowsNoScopesNamed(const ScopeName* name) const;
    void clearMemo();
    // Before any change of a copy: copies every element, so the array holds plain scopes again.
    void detachLazyCopies();
    // The edit log a scope added now takes (made on first need), lazy copies detached first.
    const ScopesEditedRangeInfoPtr& logForAdding();
    std::weak_ordering compareAt(Index a, Index b) const;
    // Sorts the unsorted tail in and places its elements among the sorted ones, moving the sorted ones
    // once: for a tail that is small next to the collection. `hints` may give, by group (sort number), a
    // sorted index near which the group's new elements land; a search starts there instead of galloping
    // from the place before.
    using GroupHints = std::vector<std::pair<std::uint64_t, Index>>;
    void insertTail(const GroupHints* hints = nullptr);
    void setMark(Index index, bool on);
    void rebuildMarks();
    // The group's list of marks is the same up to its `kept`-th mark (later ones were added or dropped):
    // its steps are cut back to them. Marks only renumbered, as elements before them come and go, keep
    // their steps, which never read an element's index; other groups' steps never read this group's marks.
    void marksChangedInGroup(std::uint64_t group, std::size_t kept);
    // The element at the index was replaced by a scope of the same start and depth whose end may differ (or
    // its end was changed in place): the steps of its group's later marks whose walk back reads that end
    // are cut. Nothing happens when the element carries no mark.
    void markedEndChangedAt(Index index);
    // The same for a replacement whose start or depth differs: the steps are cut back to the element's mark.
    void markedScopeChangedAt(Index index);
    void allMarksChanged();
    // Counts the in-place depth changes of the scopes this collection reads depths from.
    std::uint64_t depthChanges() const;
    // Puts the patch's scopes (sorted) in the places of the scopes at the sorted indexes, when each sorts
    // exactly there; false (and nothing changed) otherwise.
    bool replaceScopesInPlace(Scopes& patch, const std::vector<Index>& slots);
    // Puts the scope in the place of the element at the slot, which it sorts exactly where, telling the walk's
    // steps what changed there.
    void placeInSlot(ScopePtr scope, Index slot);
    // The same, group by group: the patch's scopes of each name group with as many new scopes as it has
    // slots, each sorting exactly where its old one stood, take those places. Answers the slots taken
    // (ascending) and, in *placed, the patch indexes they were given (ascending); their marks are left for
    // the caller to look at again.
    std::vector<Index> replaceGroupsInPlace(Scopes& patch, const std::vector<Index>& slots, std::vector<Index>* placed);
    // Whether the scope sorts exactly where the (sorted) element at the index stands, with the same name,
    // start and depth: it may take that element's place.
    bool sortsInPlaceOf(Index index, const Scope& scope) const;
    std::unique_ptr<Scopes> subscopesCut(Range range) const;
    ScopePtr sourceOfCopy(const ScopePtr& scope) const;
    // Lets go of scopes the collection no longer holds: many (a re-parse of the rest of a large text drops
    // hundreds of thousands) are destroyed on a worker thread, so that freeing them and returning their
    // memory to the system never holds up the owner's thread.
    static void dropScopes(std::vector<ScopePtr>&& scopes);

    detail::ScopeSequence m_scopes;
    // Overlap marks by name sort number: sorted indexes (32 bits: a large file has millions).
    using Marks = detail::MarkList;
    QHash<std::uint64_t, Marks> m_overlaps;
    std::unique_ptr<MultiMap<ScopePtr, ScopePtr>> m_copiedScopes;
    mutable std::mutex m_copiedScopesLock;
    mutable std::shared_ptr<Memo> m_memo;
    mutable std::mutex m_memoLock;
    ScopesEditedRangeInfoPtr m_editedRangeInfo;
    ScopeToPatchMap m_scopesWithScopeToPatch;
    std::shared_ptr<LazyCopies> m_lazy;
    Index m_sortIndex = 0;
    Index m_editingCounter = 0;
};

} // namespace qv
