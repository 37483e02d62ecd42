#pragma once

#include "find/finder/text_finder_search.h"
#include "foundation/range_array.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QObject;

namespace qv {

class TextFinder;

// A piece of a client's text, for clients that hand their text over piece by piece.
struct TextFinderStringPiece {
    QString string;
    // Where the piece lies in the whole text.
    Range range;
    // No match may run on past the end of this piece into the next.
    bool endsWithSearchBoundary = true;
};

// What a finder searches: an editor, or the project search pane's text of many files. The finder reads
// and changes the text only through these operations, and the client tells the finder before its text
// changes (TextFinder::noteClientStringWillChange) and after its selection changed
// (noteClientSelectionDidChange).
//
// Every operation is optional. A query that the client does not answer returns nullopt, and an action it
// does not take returns false; the finder then falls back as each comment says. Everything runs on the
// main thread, except validateTextFinderMatch(), which the finder's matching thread calls too.
class TextFinderClient {
public:
    virtual ~TextFinderClient() = default;

    // ---- The text

    // The whole text; preferred over the pieces.
    virtual std::optional<QString> string() const { return std::nullopt; }
    // The length of the whole text, and the piece that holds `index` (which must end after it). A client
    // that answers neither this nor string() is searched as an empty text.
    virtual std::optional<Index> stringLength() const { return std::nullopt; }
    virtual std::optional<TextFinderStringPiece> stringAtIndex(Index index) const { return std::nullopt; }

    // ---- Selection and scrolling

    // Without it, the first of selectedRanges(), else the empty range at 0.
    virtual std::optional<Range> firstSelectedRange() const { return std::nullopt; }
    // Never empty when answered.
    virtual std::optional<QList<Range>> selectedRanges() const { return std::nullopt; }
    // Whether setSelectedRanges() is answered, for the validation of the actions that select.
    virtual bool canSetSelectedRanges() const { return false; }
    virtual bool setSelectedRanges(const QList<Range>& ranges) { return false; }
    virtual bool scrollRangeToVisible(Range range) { return false; }

    // ---- Replacing

    // Asked once before a batch of replacements; false cancels the whole batch.
    virtual std::optional<bool> shouldReplaceCharactersInRanges(const QList<Range>& ranges, const QStringList& strings)
    {
        return std::nullopt;
    }
    // Whether the text may be changed now; the replace actions are not offered while it may not.
    virtual bool isEditable() const { return true; }
    // One replacement (a batch goes last range first); without it nothing can be replaced.
    virtual bool replaceCharactersInRange(Range range, const QString& string) { return false; }
    // Once after a batch.
    virtual void didReplaceCharacters() { }

    // The view that shows the text at `index`, with the characters it shows; asked to validate the find
    // menu items when the client does not validate them itself.
    virtual std::optional<QObject*> contentViewAtIndex(Index index, Range* effectiveCharacterRange) const
    {
        return std::nullopt;
    }

    // ---- The finder's own questions

    // The matching types to offer, in menu order; the finder proposes 0, 4, 2, 1, 3, 5.
    virtual std::optional<QList<TextFinderMatchingType>> allowedMatchingTypes(
        const TextFinder& finder, const QList<TextFinderMatchingType>& proposed) const
    {
        return std::nullopt;
    }
    // The menu title of a matching type; without one the title comes from the Find menu.
    virtual std::optional<QString> titleForMatchingType(const TextFinder& finder, TextFinderMatchingType type) const
    {
        return std::nullopt;
    }
    // The string ranges (the pieces no match may cross) to use for a matching type, given the proposed
    // ones. An empty answer finds nothing.
    virtual std::optional<RangeArray> searchRangesForMatchingType(const TextFinder& finder,
        TextFinderMatchingType type, const QString& string, const RangeArray& proposedRanges) const
    {
        return std::nullopt;
    }
    // Offered every match the engine finds, on the thread that searches: false drops it, and setting `stop`
    // ends the search and drops it too.
    virtual std::optional<bool> validateTextFinderMatch(Range match, const QString& string,
        const RangeArray& searchRanges, const QString& searchString, const RangeArray& stringRanges,
        TextFinderMatchingType type, bool backwards, bool& stop) const
    {
        return std::nullopt;
    }
    virtual bool showFindIndicatorForRange(const TextFinder& finder, Range range) { return false; }
    // Asked at the start of every action; false ends it there.
    virtual std::optional<bool> shouldPerformTextFinderAction(const TextFinder& finder, int action)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> shouldReadSearchStringFromPasteboard(const TextFinder& finder) { return std::nullopt; }
    // False also keeps the search from becoming the shared search.
    virtual std::optional<bool> shouldWriteSearchStringToPasteboard(const TextFinder& finder, const QString& string)
    {
        return std::nullopt;
    }
    // The label to show instead of the proposed one (a null string shows none).
    virtual std::optional<QString> infoLabelToDisplay(const TextFinder& finder, const QString& proposedLabel)
    {
        return std::nullopt;
    }
    // The finder's configuration after the user or a setter changed it.
    virtual void searchConfigurationDidChange(const TextFinder& finder, const TextFinderSearch& search) { }
    // The find bar's cancel button; false when the client does not take it.
    virtual bool cancelSearch(const TextFinder& finder) { return false; }
    // When answered, the final word on a find menu item.
    virtual std::optional<bool> validateTextFinderMenuItem(QAction* item) const { return std::nullopt; }
};

} // namespace qv
