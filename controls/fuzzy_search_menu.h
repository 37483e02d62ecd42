#pragma once

#include "platform/range.h"

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <functional>

namespace qv {

// A menu that filters itself while open: typed characters build a query; items whose titles do not
// fuzzy-match it are hidden, the matched letters of the others are drawn bold and the best match is
// highlighted (the item highlighted before keeps the highlight on a tie). A character that would
// leave nothing beeps and is dropped; Backspace removes the last character (beeps when there is none);
// Escape clears the query, then closes. Arrows and Return work as usual. Closing gives every item
// back its visibility. Items hidden by their owner stay hidden. An item's integer property
// MenuItemIndentationLevelProperty indents its title by that many steps. GUI thread only.
inline constexpr char MenuItemIndentationLevelProperty[] = "indentationLevel";
class FuzzySearchMenu : public QMenu {
    Q_OBJECT
public:
    explicit FuzzySearchMenu(QWidget* parent = nullptr);
    explicit FuzzySearchMenu(const QString& title, QWidget* parent = nullptr);

    QString fuzzyQuery() const { return m_query; }
    // Filters and highlights for query; false (with a beep) when nothing matches.
    bool performFuzzySearch(const QString& query);
    // The matched ranges of an item's title under the current query (empty when none).
    static QList<Range> matchedRanges(const QAction* item);
    static bool isHiddenByFilter(const QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The title as drawn and measured: behind one em space per indentation level.
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    void init();
    bool canFuzzySearchItem(const QAction* item) const;
    void handleFuzzySearchKey(const QString& text, int key);
    void closeFuzzyMenu();

    QString m_query;
};

// A menu that opens with its one checked item highlighted (none when several or no items are checked).
class LargeMenu : public QMenu {
    Q_OBJECT
public:
    explicit LargeMenu(QWidget* parent = nullptr);
};

// Highlights an item of an open menu.
void highlightMenuItem(QMenu* menu, QAction* item);

// A table that hands copy, paste and delete-backward to its owner; unhandled, they beep.
class ResponderDelegateTableView : public QTableView {
    Q_OBJECT
public:
    explicit ResponderDelegateTableView(QWidget* parent = nullptr);
    // Receives "copy:", "paste:" or "deleteBackward:"; returns whether it handled it.
    void setSelectorHandler(std::function<bool(const QString& selector)> handler) { m_handler = std::move(handler); }
    void perform(const QString& selector);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<bool(const QString&)> m_handler;
};

} // namespace qv
