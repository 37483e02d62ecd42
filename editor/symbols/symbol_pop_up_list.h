#pragma once

#include "controls/pop_up_list.h"
#include "editor/symbols/symbol_menu_item.h"
#include "editor/symbols/symbol_record.h"
#include "platform/range.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;

namespace qv {

class BackgroundThread;

// The symbol pop-up's list: one row per symbol record, each drawn as its menu item (the kind's icon, the
// title styled by the settings, indented by its level, a separator for "-"), or the one disabled
// placeholder "Loading Symbols..." before the first build and "No Symbols" after a build without any.
// Only the rows in view are made and drawn, so a list of a hundred thousand symbols opens as fast as one
// of ten.
//
// Typed characters build a query: rows whose titles do not fuzzy-match it are left out, their matched
// letters are drawn bold and the best match is highlighted (the highlighted row keeps the highlight on a
// tie). A character that would leave nothing beeps and is dropped; Backspace removes the last character
// (beeps when there is none); Escape clears the query, then closes. The arrows, Page Up and Down, Home and
// End move the highlight; Return or a click chooses. A large list is matched on a thread of its own: a
// Return typed meanwhile chooses once the match has landed. GUI thread.
class SymbolPopUpList : public PopUpList {
    Q_OBJECT
public:
    explicit SymbolPopUpList(QWidget* parent = nullptr);
    ~SymbolPopUpList() override;

    // The records shown (the list shares them): none before the first build.
    void setSymbols(const std::optional<QList<SymbolRecord>>& records);

    // The entries: one per record, or the one placeholder.
    int count() const override;
    QString titleAt(int entry) const override;
    void popUpAt(const QPoint& topLeft, int highlighted) override;

    QString query() const { return m_query; }
    // Whether a typed query is still being matched.
    bool isFiltering() const { return bool(m_filter); }
    // The rows the query leaves, top to bottom, and the entry each shows.
    int shownCount() const;
    int entryAtShownRow(int row) const;
    // The highlighted entry; -1 when none.
    int highlightedEntry() const;
    // The matched ranges of an entry's title under the query shown.
    QList<Range> matchedRanges(int entry) const;
    // The item an entry draws.
    SymbolMenuItem itemAt(int entry) const;
    // Where an entry's row is drawn, in the list's coordinates; empty when it is out of view.
    QRect rowRectOfEntry(int entry) const;
    // The first row in view.
    int firstShownRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Rows;
    friend class Rows;

    bool isPlaceholder() const { return !m_records || m_records->isEmpty(); }
    bool isChoosable(int row) const;
    int rowHeight() const;
    int visibleRowCount() const;
    // Sizes the list for its rows and moves it to the point, kept on the screen; the first row to show
    // for the given one to be in the middle.
    int place(const QPoint& topLeft, int centred);
    void highlightRow(int row);
    void moveHighlight(int from, int step);
    void chooseRow(int row);
    void chooseHighlighted();
    void typeIntoQuery(const QString& text);
    void startFilter(const QString& query);
    void showFiltered(const QString& query, std::shared_ptr<const std::vector<int>> rows, int best);
    void showAll();

    std::optional<QList<SymbolRecord>> m_records;
    // The entries the query shown leaves; null while every entry is shown.
    std::shared_ptr<const std::vector<int>> m_filtered;
    // What was typed, and the query the rows shown were matched with.
    QString m_query;
    QString m_shownQuery;
    int m_highlightedRow = -1;
    // The match running, its number and whether Return waits for it.
    std::unique_ptr<BackgroundThread> m_filter;
    quint64 m_filterGeneration = 0;
    bool m_chooseWhenFiltered = false;
    Rows* m_rows;
};

} // namespace qv
