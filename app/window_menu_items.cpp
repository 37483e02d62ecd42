/*
 * Turns a snapshot of the open windows into one flat list of menu items, in window and tab order.
 * A first pass over the windows finds the current document and counts display names; the second
 * builds the items and needs those results complete, since a name may repeat in a later window.
 */
#include "app/window_menu_items.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace qv {

QList<WindowMenuItem> windowMenuItems(const DocumentWindows& windows, bool inWindowMenu, bool menuHasItems)
{
    QList<WindowMenuItem> items;
    if (menuHasItems) {
        WindowMenuItem separator;
        separator.kind = WindowMenuItem::Kind::Separator;
        items.append(separator);
    }

    const QList<DocumentWindows::Window> list = windows.windows();
    const int current = windows.currentWindowNumber();
    QString currentDocument;
    QHash<QString, int> nameCounts;
    for (const DocumentWindows::Window& window : list) {
        // With no valid selected tab, currentDocument stays empty and no item below gets On.
        if (window.windowNumber == current && window.selectedTab >= 0 && window.selectedTab < window.tabs.size())
            currentDocument = window.tabs.at(window.selectedTab).identifier;
        for (const DocumentWindows::Tab& tab : window.tabs)
            ++nameCounts[tab.displayName];
    }

    for (const DocumentWindows::Window& window : list) {
        const qsizetype tabCount = window.tabs.size();
        // In the Window menu, windows with 3 and 1 tabs give a header above the 3 only; a lone
        // window with 5 tabs gets none.
        const bool header = !inWindowMenu || (list.size() >= 2 && tabCount >= 2);
        if (header) {
            WindowMenuItem item;
            item.kind = WindowMenuItem::Kind::Header;
            item.title = QStringLiteral("%1 %2%3")
                             .arg(tabCount)
                             .arg(window.tabBarHidden ? QStringLiteral("Document") : QStringLiteral("Tab"))
                             .arg(tabCount == 1 ? QString() : QStringLiteral("s"));
            item.windowNumber = window.windowNumber;
            items.append(item);
        }
        const bool shortcuts = inWindowMenu && window.windowNumber == current && window.isMain;
        for (qsizetype index = 0; index < tabCount; ++index) {
            const DocumentWindows::Tab& tab = window.tabs.at(index);
            WindowMenuItem item;
            item.title = tab.displayName;
            // Two tabs named main.c, one at /a/src/main.c, make that title "main.c — src". A tab
            // without a path keeps its bare name.
            if (nameCounts.value(tab.displayName) >= 2 && !tab.filePath.isEmpty())
                item.title += QStringLiteral(" — ") + QFileInfo(QFileInfo(tab.filePath).path()).fileName();
            item.indentation = header ? 1 : 0;
            item.icon = tab.icon;
            item.documentIdentifier = tab.identifier;
            item.windowNumber = window.windowNumber;
            // The order matters: On wins over Minimized, and Minimized over Mixed. The sole tab of
            // another window that isn't minimized stays Off.
            if (tab.identifier == currentDocument && !currentDocument.isEmpty())
                item.state = WindowMenuItem::State::On;
            else if (index == window.selectedTab && window.minimized)
                item.state = WindowMenuItem::State::Minimized;
            else if (index == window.selectedTab && tabCount > 1)
                item.state = WindowMenuItem::State::Mixed;
            // Indexes 0 to 9 become 1 to 10; later tabs keep 0.
            if (shortcuts && index < 10)
                item.tabShortcut = int(index) + 1;
            items.append(item);
        }
    }
    return items;
}

} // namespace qv
