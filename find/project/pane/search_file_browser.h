#pragma once

#include "find/project/pane/search_locations.h"

#include <QIcon>
#include <QList>
#include <QString>

namespace qv {

// What the project search pane asks of its window's file browser. The program hands each pane the
// browser of its window; without one the pane offers no browser locations. Main thread only.
class SearchFileBrowser {
public:
    struct PathMenuItem {
        QString title;
        QIcon icon;
        QString path;
    };

    virtual ~SearchFileBrowser() = default;

    // The browser's root folder; empty without one.
    virtual QString rootPath() const = 0;
    // The selected items in row order.
    virtual QList<SearchLocations::BrowserItem> selectedItems() const = 0;
    // One item per folder from `path` up through its enclosing folders.
    virtual QList<PathMenuItem> pathMenuItems(const QString& path) const = 0;
    virtual QString displayNameForPath(const QString& path) const = 0;
    // Makes the folder the root.
    virtual void setPath(const QString& path) = 0;
    // Selects and reveals the row of the path; false (nothing selected) when it is not in the tree.
    virtual bool selectItemWithPath(const QString& path) = 0;
    // Brings the browser to the front of the sidebar.
    virtual void show() = 0;
    // The sender of the browser's change-of-root notification.
    virtual const void* notificationSender() const = 0;
};

} // namespace qv
