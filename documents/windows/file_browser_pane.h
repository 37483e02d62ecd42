#pragma once

#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace qv {

class WindowController;

// The sidebar's file browser as a document window uses it. After a refresh or a change of its root
// folder it posts DidRefreshOrChangeRootPathNotification with itself as sender. Main thread only.
class FileBrowserPane : public QWidget {
    Q_OBJECT
public:
    inline static const QString DidRefreshOrChangeRootPathNotification
        = QStringLiteral("FileViewControllerDidRefreshOrChangeRootPathNotification");

    using QWidget::QWidget;

    // The root folder; empty without one.
    virtual QString rootPath() const = 0;
    // The paths of all rows shown, in row order.
    virtual QStringList allRowPaths() const = 0;
    // Reveals and selects the item at the path; an empty path selects nothing.
    virtual void selectItemWithPath(const QString& path) = 0;
    // Points the browser at the folder.
    virtual void setRootPath(const QString& path) { (void)path; }
    virtual void goToFolder() { }
    virtual void goToCurrentFile(WindowController* windowController) { (void)windowController; }
    // "state", "backStack", "forwardStack"; empty without a current state.
    virtual QVariantMap restorableState() const { return {}; }
    virtual void applyRestorableState(const QVariantMap& state) { (void)state; }
};

} // namespace qv
