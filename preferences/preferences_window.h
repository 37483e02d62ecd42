#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QMargins>

class QScrollArea;
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QToolBar;
class QAction;

namespace qv {

class UserDefaults;

// What a preference pane offers the preferences window. The optional steps do nothing by default.
class PreferencesViewControllerProtocol {
public:
    virtual ~PreferencesViewControllerProtocol() = default;
    // Unique name of the pane; also its toolbar item's identifier.
    virtual QString identifier() const = 0;
    virtual QIcon toolbarItemImage() const = 0;
    // The toolbar item's label and part of the window title.
    virtual QString toolbarItemLabel() const = 0;
    // The pane's view, made on first use; the pane owns it until the window takes it.
    virtual QWidget* view() = 0;

    virtual void preferencesViewWillAppear() { }
    virtual void preferencesViewDidAppear() { }
    virtual void preferencesViewWillDisappear() { }
    virtual void preferencesViewDidDisappear() { }
    // The content size the pane wants; nullopt when it leaves that to its view's minimum size.
    virtual std::optional<QSize> minimumViewSize() const { return std::nullopt; }
};

// A pane's toolbar image: the icon theme's image of that name where the theme has one, else the program's
// own badge of that kind, drawn for the dark appearance as the toolbar's badges are.
QIcon preferencesToolbarImage(const QString& themeName, const QString& badgeKind);

// The preferences window: a plain top-level window with a toolbar of the panes. (Not "PreferencesWindow":
// the application shell's interface to the whole window has that name.)
class PreferencesPanelWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
};

// The preferences window controller: one pane at a time, a toolbar item per pane, the window resized
// around the pane with its top edge and horizontal centre kept; the last shown pane is remembered in
// "PXPreferencesSelectedIdentifier". It knows nothing of the panes' contents. Main thread only.
class Preferences : public QObject {
    Q_OBJECT
public:
    using Panes = std::vector<std::unique_ptr<PreferencesViewControllerProtocol>>;

    static inline const QString SelectedIdentifierKey = QStringLiteral("PXPreferencesSelectedIdentifier");

    // Throws std::invalid_argument without panes.
    Preferences(Panes panes, UserDefaults& defaults, QObject* parent = nullptr);
    ~Preferences() override;

    // Shows the window; centred on the screen when it was not visible.
    void showWindow();
    // The window, built on first use.
    PreferencesPanelWindow* window();
    QToolBar* toolbar();

    QList<PreferencesViewControllerProtocol*> viewControllers() const;
    PreferencesViewControllerProtocol* viewControllerWithIdentifier(const QString& identifier) const;
    // The pane whose identifier the toolbar has selected.
    PreferencesViewControllerProtocol* selectedViewController() const;
    // The pane shown now (after its switch finished).
    PreferencesViewControllerProtocol* shownViewController() const { return m_shown; }
    void setSelectedViewController(PreferencesViewControllerProtocol* pane);
    // What a click on a pane's toolbar item does.
    void toolbarItemClicked(const QString& identifier);

    // The content size for a pane; `uncertain` is set when a dimension had to be guessed.
    QSize windowSizeForViewController(PreferencesViewControllerProtocol* pane, bool* uncertain) const;

    // How long a resize of the window takes before the pane is put in.
    static constexpr int ResizeMilliseconds = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadWindow();
    void finishSwitch(PreferencesViewControllerProtocol* pane, QSize size, unsigned counter);

    Panes m_panes;
    UserDefaults& m_defaults;
    std::unique_ptr<PreferencesPanelWindow> m_window;
    QToolBar* m_toolbar = nullptr;
    // Holds the shown pane; a pane taller or wider than the screen scrolls in it.
    QScrollArea* m_paneArea = nullptr;
    QList<QAction*> m_actions;
    QString m_selectedIdentifier;
    PreferencesViewControllerProtocol* m_shown = nullptr;
    unsigned m_resizeCounter = 0;
    // The frame the window was last fitted to the screen with.
    QMargins m_fittedFrame;
};

} // namespace qv
