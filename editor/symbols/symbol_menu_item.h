#pragma once

#include "controls/fuzzy_search_menu.h"
#include "editor/symbols/symbol_record.h"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

namespace qv {

class SymbolKindImage;

// What a symbol's row in the pop-up shows, made from its record when the row is drawn. Items carry no
// action: the pop-up reports the chosen position.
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

// The icon an item shows: its own image, else its kind's (one icon shared by every item of a kind); null
// when it has neither. GUI thread.
QIcon symbolMenuItemIcon(const SymbolMenuItem& item);

} // namespace qv
