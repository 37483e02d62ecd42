#pragma once

#include "controls/fuzzy_search_menu.h"
#include "editor/symbols/symbol_record.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QObject;

namespace qv {

class SymbolKindImage;

// What a symbol's menu item shows, made from its record when the pop-up's menu takes the list's items; the
// GUI thread turns them into actions. Items carry no action: the pop-up reports the chosen position.
struct SymbolMenuItem {
    // The flags share one word after the others: a large file's list holds a hundred thousand items.
    QString title;
    QIcon image;
    std::shared_ptr<const SymbolKindImage> kindImage;
    Index indentationLevel = 0;
    bool separator = false;
    bool bold = false;
    bool italic = false;
    bool gray = false;
    bool enabled = true;

    // A disabled item with the default attributes ("Loading Symbols...", "No Symbols").
    static SymbolMenuItem placeholder(const QString& title);
    // The menu holds exactly this one item and it is disabled.
    bool isPlaceholder() const { return !enabled && !separator; }
};

inline const QString LoadingSymbolsTitle = QStringLiteral("Loading Symbols...");
inline const QString NoSymbolsTitle = QStringLiteral("No Symbols");

// The item of a record: a separator for the title "-"; otherwise the title styled by the settings'
// "bold", "italic" and "gray", with the record's image or else the icon of its kind; at the record's level.
// Any thread.
SymbolMenuItem makeSymbolMenuItem(const SymbolRecord& record);
// The items of the records, in order.
QList<SymbolMenuItem> makeSymbolMenuItems(const QList<SymbolRecord>& records);

// The default attributes of symbol menu items: the UI font at 11 points. GUI thread.
QFont menuItemDefaultFont();
// The font of an item: bold, or italic, over the default. GUI thread.
QFont symbolMenuItemFont(const SymbolMenuItem& item);

// The name of the action property holding an item's indentation level, which the symbol menu draws.
inline constexpr const char* SymbolMenuIndentationLevelProperty = MenuItemIndentationLevelProperty;

// A new action for the item, owned by parent. GUI thread.
QAction* makeSymbolMenuAction(const SymbolMenuItem& item, QObject* parent);
// Replaces every action of the menu by actions for the items, in order. GUI thread.
void installSymbolMenuItems(QMenu& menu, const QList<SymbolMenuItem>& items);
// The same for a menu whose actions were made from `shown`: only the actions of the items that differ
// between the equal runs at both ends are replaced, so that an edit costs actions in proportion to it.
void installSymbolMenuItems(QMenu& menu, const QList<SymbolMenuItem>& items, const QList<SymbolMenuItem>& shown);

} // namespace qv
