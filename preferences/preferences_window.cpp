/*
 * Shows one preference pane at a time in a scroll area under a toolbar, and fits the window to the
 * pane and the screen. The window is built on first use and starts with the remembered pane, or
 * the first one. A switch runs in two steps: setSelectedViewController() removes the old view and
 * resizes the window, then finishSwitch() puts the new view in, at once or after a short timer. A
 * running counter lets a later switch cancel an earlier one that is still waiting.
 */
#include "preferences/preferences_window.h"

#include "controls/symbol_kind_image.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QEvent>
#include <QMargins>
#include <QActionGroup>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace qv {

namespace {

// Falls back from the window's screen to the primary one, and to a fixed rectangle when there is
// no screen at all, so callers always get a usable area.
QRect availableScreenArea(const QWidget* window)
{
    QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The window frame around the client area, title bar included; zero until the window system has framed
// the window.
QMargins frameMargins(const QWidget* window)
{
    // With the frame's top at 100 and the client's top at 130 the top margin is 30.
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return { client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
        frame.bottom() - client.bottom() };
}

// The client rectangle moved and, when it must be, shrunk so that the window's frame lies on the screen.
QRect fittedOnScreen(QRect client, const QMargins& frame, const QRect& screen)
{
    // Bounding the size by the room first keeps the upper limit of both clamps from falling below
    // the lower one, which std::clamp requires. In a room 1920 wide starting at 0, a client 800
    // wide may have its left edge from 0 to 1120; the + 1 is there because QRect::right() is left
    // + width - 1.
    const QRect room = screen.marginsRemoved(frame);
    client.setSize(client.size().boundedTo(room.size()));
    client.moveLeft(std::clamp(client.left(), room.left(), room.right() + 1 - client.width()));
    client.moveTop(std::clamp(client.top(), room.top(), room.bottom() + 1 - client.height()));
    return client;
}

} // namespace

// Gives a null icon when neither the theme nor the badges have an image.
QIcon preferencesToolbarImage(const QString& themeName, const QString& badgeKind)
{
    if (!themeName.isEmpty() && QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    const auto badge = SymbolKindImage::imageForKind(badgeKind, SymbolKindImage::Dark);
    return badge ? QIcon(QPixmap::fromImage(badge->image(2, true))) : QIcon();
}

Preferences::Preferences(Panes panes, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_panes(std::move(panes))
    , m_defaults(defaults)
{
    // Checks the member because the parameter has been moved from. loadWindow() relies on this
    // check when it takes the front pane.
    if (m_panes.empty())
        throw std::invalid_argument("Must supply at least one view controller");
}

Preferences::~Preferences()
{
    // The panes own their views: the shown one leaves the window before the window goes.
    if (m_paneArea) {
        if (QWidget* view = m_paneArea->takeWidget())
            view->setParent(nullptr);
    }
}

QList<PreferencesViewControllerProtocol*> Preferences::viewControllers() const
{
    QList<PreferencesViewControllerProtocol*> panes;
    for (const auto& pane : m_panes)
        panes.append(pane.get());
    return panes;
}

PreferencesViewControllerProtocol* Preferences::viewControllerWithIdentifier(const QString& identifier) const
{
    // An empty identifier, such as one never stored, matches no pane; with duplicates the first
    // pane wins.
    if (identifier.isEmpty())
        return nullptr;
    for (const auto& pane : m_panes)
        if (pane->identifier() == identifier)
            return pane.get();
    return nullptr;
}

PreferencesViewControllerProtocol* Preferences::selectedViewController() const
{
    // During a switch this can already be the new pane while shownViewController() still gives the
    // old one.
    return viewControllerWithIdentifier(m_selectedIdentifier);
}

PreferencesPanelWindow* Preferences::window()
{
    if (!m_window)
        loadWindow();
    return m_window.get();
}

QToolBar* Preferences::toolbar()
{
    // Called for its side effect: the toolbar exists only once the window has been built.
    window();
    return m_toolbar;
}

void Preferences::showWindow()
{
    PreferencesPanelWindow* w = window();
    const bool wasVisible = w->isVisible();
    // A window already visible keeps its place and is just raised. Before the first show the frame
    // margins may still be zero; eventFilter() then corrects the position once the frame is known.
    if (!wasVisible) {
        // Centred, frame and all, on the screen.
        const QRect screen = availableScreenArea(w);
        QRect client(QPoint(), w->size());
        client.moveCenter(screen.center());
        w->setGeometry(fittedOnScreen(client, frameMargins(w), screen));
    }
    w->show();
    w->raise();
    w->activateWindow();
}

bool Preferences::eventFilter(QObject* watched, QEvent* event)
{
    // The window system frames the window after it is shown: once the frame is known (or changes), the
    // window moves so that its title bar is on the screen too.
    if (watched == m_window.get()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const QMargins frame = frameMargins(m_window.get());
        // The frame is stored before setGeometry(), whose own move and resize events come back
        // through this filter and then find nothing to do. Ordinary moves leave the frame
        // unchanged, so the user's placement is not overridden.
        if (frame != m_fittedFrame && m_window->isVisible()) {
            m_fittedFrame = frame;
            const QRect client = m_window->geometry();
            const QRect fitted = fittedOnScreen(client, frame, availableScreenArea(m_window.get()));
            if (fitted != client)
                m_window->setGeometry(fitted);
        }
    }
    return QObject::eventFilter(watched, event);
}

void Preferences::loadWindow()
{
    m_window = std::make_unique<PreferencesPanelWindow>();
    // The unique_ptr owns the window, so closing must hide it and not delete it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->installEventFilter(this);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("PreferencesContentView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_paneArea = new QScrollArea(content);
    m_paneArea->setFrameShape(QFrame::NoFrame);
    m_paneArea->setWidgetResizable(true);
    m_paneArea->setBackgroundRole(QPalette::Window);
    layout->addWidget(m_paneArea);
    m_window->setCentralWidget(content);

    m_toolbar = new QToolBar(m_window.get());
    m_toolbar->setObjectName(QStringLiteral("PXPreferences"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    // Together with the blocked context menu this keeps the user from hiding the toolbar.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    auto* group = new QActionGroup(m_toolbar);
    for (const auto& pane : m_panes) {
        QAction* action = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        // The object name carries the pane's identifier; the loops that check the current item
        // compare against it.
        action->setObjectName(pane->identifier());
        action->setCheckable(true);
        group->addAction(action);
        const QString identifier = pane->identifier();
        // triggered() is not emitted by setChecked(), so checking items from code does not start
        // another switch.
        connect(action, &QAction::triggered, this, [this, identifier] { toolbarItemClicked(identifier); });
        m_actions.append(action);
    }
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);

    // A stored identifier that no longer names a pane gives null, and the first pane is used.
    PreferencesViewControllerProtocol* pane
        = viewControllerWithIdentifier(m_defaults.stringForKey(SelectedIdentifierKey));
    if (!pane)
        pane = m_panes.front().get();
    m_selectedIdentifier = pane->identifier();
    setSelectedViewController(pane);
}

void Preferences::toolbarItemClicked(const QString& identifier)
{
    // The item is checked at once, ahead of the delayed end of the switch.
    m_selectedIdentifier = identifier;
    for (QAction* action : m_actions)
        action->setChecked(action->objectName() == identifier);
    setSelectedViewController(selectedViewController());
}

QSize Preferences::windowSizeForViewController(PreferencesViewControllerProtocol* pane, bool* uncertain) const
{
    // A view without a minimum in one dimension gets the screen's size there: minimum width 400
    // and height 0 give 400 by the screen height, with uncertain set. The result is never smaller
    // than the view's present size.
    bool guessed = false;
    QSize minimum;
    if (const std::optional<QSize> wanted = pane->minimumViewSize()) {
        minimum = *wanted;
    } else {
        QWidget* view = pane->view();
        const QRect screen = availableScreenArea(m_window.get());
        int width = view->minimumWidth();
        int height = view->minimumHeight();
        if (width <= 0) {
            width = screen.width();
            guessed = true;
        }
        if (height <= 0) {
            height = screen.height();
            guessed = true;
        }
        minimum = QSize(width, height);
    }
    if (uncertain)
        *uncertain = guessed;
    return minimum.expandedTo(pane->view()->size());
}

void Preferences::setSelectedViewController(PreferencesViewControllerProtocol* pane)
{
    if (!pane || pane == m_shown)
        return;
    if (!m_window) {
        m_selectedIdentifier = pane->identifier();
        loadWindow();
        return;
    }
    // The pane callbacks are split over the two steps: the "will" calls run here, the "did" calls
    // in finishSwitch().
    if (m_shown)
        m_shown->preferencesViewWillDisappear();
    QWidget* view = pane->view();
    pane->preferencesViewWillAppear();

    QWidget* content = m_window->centralWidget();
    if (m_paneArea->widget() == view)
        return;
    // The old view must be taken out and not just replaced, since QScrollArea::setWidget() deletes
    // the widget it replaces and the pane still owns it.
    if (QWidget* previous = m_paneArea->takeWidget()) {
        previous->hide();
        previous->setParent(nullptr);
    }
    bool uncertain = false;
    const QSize size = windowSizeForViewController(pane, &uncertain);
    const QRect old = m_window->geometry();
    // What the window adds around its content. A window of 600x500 with content of 600x440 adds
    // 0x60, so a pane of 400x300 wants 400x360; from x 100 the window moves to 100 + (600 - 400) /
    // 2 = 200. Before the window is visible its layout has not settled, so the toolbar's size hint
    // stands in.
    const QSize chrome = m_window->size() - content->size();
    const QSize wanted = size + (m_window->isVisible() ? chrome : QSize(0, m_toolbar->sizeHint().height()));
    // Top edge and horizontal centre kept, but with the whole frame on the screen: a larger pane scrolls.
    const QRect client = fittedOnScreen(
        QRect(old.x() + (old.width() - wanted.width()) / 2, old.y(), wanted.width(), wanted.height()),
        frameMargins(m_window.get()), availableScreenArea(m_window.get()));
    // If switch 3 begins while the timer of switch 2 is pending, that timer finds 2 != 3 and does
    // nothing.
    const unsigned counter = ++m_resizeCounter;
    m_window->setGeometry(client);
    if (uncertain) {
        finishSwitch(pane, size, counter);
        return;
    }
    // With this as context the timer is dropped if the controller is destroyed; the pane pointer
    // stays good because m_panes is not changed after construction.
    QTimer::singleShot(ResizeMilliseconds, this, [this, pane, size, counter] { finishSwitch(pane, size, counter); });
}

void Preferences::finishSwitch(PreferencesViewControllerProtocol* pane, QSize size, unsigned counter)
{
    if (counter != m_resizeCounter)
        return; // a later switch took over
    QWidget* view = pane->view();
    view->resize(size);
    m_paneArea->setWidget(view);
    view->show();
    m_window->setWindowTitle(QStringLiteral("Preferences \u2013 %1").arg(pane->toolbarItemLabel()));
    m_selectedIdentifier = pane->identifier();
    for (QAction* action : m_actions)
        action->setChecked(action->objectName() == m_selectedIdentifier);
    m_defaults.setObject(pane->identifier(), SelectedIdentifierKey);
    // m_shown changes last, so both callbacks still see the old pane as the shown one. On the
    // first switch there is no old pane to tell.
    PreferencesViewControllerProtocol* old = m_shown;
    if (old)
        old->preferencesViewDidDisappear();
    pane->preferencesViewDidAppear();
    m_shown = pane;
}

} // namespace qv
