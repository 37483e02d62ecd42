#pragma once

#include "editor/symbols/symbol_menu_item.h"
#include "editor/symbols/symbol_pop_up_list.h"
#include "editor/symbols/symbol_record.h"
#include "editor/symbols/symbol_scan.h"
#include "platform/range.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class BackgroundThread;
class ScopedTextStorage;

// The symbols of one document's text (functions, classes, sections and the other places that the grammar
// support of each language lists, the "TODO", "FIXME" and "CHANGED" marks, and optionally the editor's
// annotations), in text order, with the list the symbol pop-up shows.
//
// Building is incremental: edits only widen the pending range; a build rescans the lines of that range on
// the text storage's threaded-job thread over a snapshot and replaces the symbols of those lines, while the
// others are kept and moved with the text (merged on a background thread). A build whose text changed again
// before it finished is dropped; the next build covers both changes. GUI thread only.
class SymbolList : public QObject {
    Q_OBJECT
public:
    explicit SymbolList(QObject* parent = nullptr);
    ~SymbolList() override;

    // Adds a range of the text as it was before a change, and the change's signed change in length, to
    // the pending range.
    void invalidateAffectedRange(Range range, Index delta);
    void invalidateAnnotations();
    bool isInvalid() const { return m_invalidAffectedRange.isValid() || m_invalidAnnotations; }
    // The text still to rescan, in the coordinates of the text the last installed build saw.
    Range invalidAffectedRange() const { return m_invalidAffectedRange; }
    Index invalidDelta() const { return m_invalidDelta; }
    bool invalidAnnotations() const { return m_invalidAnnotations; }

    // When the list is invalid, starts a build; `completion` is called on the GUI thread once its result
    // is installed, and not at all for a build that was cancelled or dropped. Does nothing (and never
    // calls the completion) while nothing is pending. Annotations are taken only when the user default
    // "SymbolListIncludesEditorAnnotations" is on.
    void buildSymbols(ScopedTextStorage& storage, const QList<QVariantMap>& grammarSupport,
        const QList<SymbolListAnnotation>& annotations, std::function<void()> completion);

    // Null before the first installed build; callers that keep the list take a copy.
    const std::optional<QList<SymbolRecord>>& symbols() const { return m_symbols; }
    // The menu items, in the order of symbols() (or the one placeholder), made from the records now.
    QList<SymbolMenuItem> menuItems() const;
    // The innermost symbol whose extent contains the location (enforceInsideSymbolRange false), or the
    // nearest symbol starting at or before it (true); annotation records are skipped. NotFound when none.
    Index symbolIndexAtLocation(Index location, bool enforceInsideSymbolRange) const;
    // The extent of a symbol; an index outside symbols() throws RangeException.
    Range rangeForSymbolIndex(Index index, bool* isAnnotation = nullptr) const;
    // The title of a symbol's menu item; empty for an index outside symbols().
    QString titleForSymbolIndex(Index index) const;
    // The pop-up's list, kept for the life of the list, showing the latest installed records ("Loading
    // Symbols..." before the first build). Installing shares the records with it: however many symbols a
    // build finds, the list makes and draws only the rows in view.
    SymbolPopUpList* popUp() const { return m_popUp; }

    // The pending range after a further invalidation (both in the coordinates of the last installed
    // build's text, and the change since).
    static void accumulateInvalidation(Range& pending, Index& delta, Range range, Index change);
    // A range carried through a change that replaced `replaced` of the old text by replaced.length + change
    // characters; Range::invalid() when it is lost.
    static Range carryRange(Range range, Range replaced, Index change);
    // The merge of a later build: drops the annotation records and those overlapping the rescanned lines,
    // moves the others with the change and inserts the new records in order, then computes extents and
    // levels.
    static void mergeSymbols(QList<SymbolRecord>& records, const SymbolScanResult& result, Range pending, Index delta);

private:
    struct Build;
    struct DeferredBuild;
    void finishScan(const std::shared_ptr<Build>& build, bool cancelled);
    void install(QList<SymbolRecord> records, const std::function<void()>& completion);

    std::optional<QList<SymbolRecord>> m_symbols;
    QPointer<SymbolPopUpList> m_popUp;
    Range m_invalidAffectedRange = Range::invalid();
    Index m_invalidDelta = 0;
    bool m_invalidAnnotations = false;
    // The merge of a later build, until its result is installed.
    std::unique_ptr<BackgroundThread> m_mergeThread;
    bool m_merging = false;
    // A build asked for while a merge ran: started once the merge is installed.
    std::unique_ptr<DeferredBuild> m_deferredBuild;
    // The build asked for last, while it runs.
    std::weak_ptr<Build> m_lastBuild;
};

} // namespace qv
