#pragma once

#include "app/document_windows.h"

#include <QIcon>
#include <QList>
#include <QString>

namespace qv {

// The document items of the Window menu (and of any menu that lists the open documents), grouped by
// window: a header ("3 Tabs", "1 Document") above a window's indented items where the windows need
// telling apart, one item per tab, the current document checked.
struct WindowMenuItem {
    enum class Kind { Separator, Header, Document };
    enum class State { Off, On, Mixed, Minimized };
    Kind kind = Kind::Document;
    QString title;
    int indentation = 0;
    State state = State::Off;
    QIcon icon;
    QString documentIdentifier;
    int windowNumber = 0;
    // 1 to 10: the item selects that tab of its window's tab bar; 0: it shows the document.
    int tabShortcut = 0;
};

// inWindowMenu: the items go to the Window menu (headers only where two windows have several tabs,
// tab shortcuts for the main window); otherwise every window gets a header. menuHasItems: a separator
// comes first.
QList<WindowMenuItem> windowMenuItems(const DocumentWindows& windows, bool inWindowMenu, bool menuHasItems);

} // namespace qv
