/*
 * Builds the window's toolbar and keeps its buttons in step with the current document. Run, stop
 * and run settings do not act themselves: they send a selector to whatever has the focus at the
 * time of the click. The navigation and run menus are filled anew when they are about to open, so
 * they reflect the state at that moment. setUpToolbar has to run before validateToolbar, which
 * relies on the run-settings items it creates.
 */
#include "controls/drawn_image.h"
#include "controls/menu_button.h"
#include "documents/document.h"
#include "documents/windows/language_pop_up_button_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/responder.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <QToolButton>

namespace qv {

namespace {

constexpr int MinimumItemWidth = 36;

// The Run menu's items that the run button offers: Run, Debug, plain run, Compile or Run Diagnostics.
bool isRunVariantTag(int tag)
{
    return tag == 100 || tag == 102 || tag == 103 || tag == 104;
}

// Run settings that differ from the language's own, which the customized button shows.
bool hasCustomRunSettings(const Document* document)
{
    // Without a document or a language there are no language settings to differ from.
    if (!document || document->currentLanguageUUID().isEmpty())
        return false;
    return document->didChangeRunCommand() || document->didChangeCompileFlags() || !document->runArguments().isEmpty()
        || document->shouldRunWithInput();
}

// The image drawn again and filled with the tint where it is opaque.
QPixmap tintedPixmap(const QIcon& icon, QSize size, const QColor& tint)
{
    QPixmap pixmap = icon.pixmap(size);
    // A null pixmap cannot be painted on, so it is returned before a painter is opened.
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha already in the pixmap and replaces its colour, so the shape and its
    // soft edges survive the fill.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

QIcon customizedIcon(const QIcon& regular, QSize size, const QColor& accent, bool dark)
{
    QIcon icon;
    icon.addPixmap(tintedPixmap(regular, size, accent), QIcon::Normal, QIcon::Off);
    // Pressed: 20 % towards white in the dark appearance, towards black in the light one.
    const QColor towards = dark ? QColor(Qt::white) : QColor(Qt::black);
    // An accent red of 0.5 becomes 0.5 * 0.8 + 0.2 = 0.6 in the dark appearance and 0.5 * 0.8 =
    // 0.4 in the light one.
    const QColor pressed = QColor::fromRgbF(accent.redF() * 0.8f + towards.redF() * 0.2f,
        accent.greenF() * 0.8f + towards.greenF() * 0.2f, accent.blueF() * 0.8f + towards.blueF() * 0.2f);
    icon.addPixmap(tintedPixmap(regular, size, pressed), QIcon::Active, QIcon::On);
    return icon;
}

// The icon theme's image when it has one; otherwise the image drawn in code, in the button's text colour.
QIcon toolbarIcon(const QString& themeName, const QString& drawnName, const QWidget* button)
{
    // A theme image is used as it is; the button's text colour applies just to the drawn one. The
    // result is an empty icon when neither exists.
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    registerCodeDrawnImages();
    const std::shared_ptr<const DrawnImage> drawn
        = imageWithColor(imageNamed(drawnName), button->palette().color(QPalette::ButtonText));
    return drawn ? drawn->icon() : QIcon();
}

// The receiver is looked up at the time of the click, so the same button can reach a different
// editor after the focus has moved.
void sendAction(const QString& selector, QObject* sender)
{
    Responder::tryToPerform(Responder::firstResponder(), selector, sender);
}

} // namespace

void WindowController::setUpToolbar()
{
    // The toolbar belongs to the main window and the buttons to the toolbar, so Qt deletes them
    // together.
    m_toolbar = new QToolBar(mainWindow());
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mainWindow()->addToolBar(Qt::TopToolBarArea, m_toolbar);

    // Back and forward, each with a menu of its places.
    const auto makeNavigationButton = [this](const QString& icon, const QString& tip, bool forward) {
        auto* button = new QToolButton(m_toolbar);
        button->setIcon(toolbarIcon(icon, forward ? QStringLiteral("goRightTemplate") : QStringLiteral("goLeftTemplate"),
            button));
        button->setToolTip(tip);
        // A plain click navigates one step; holding the button down opens the menu.
        button->setPopupMode(QToolButton::DelayedPopup);
        auto* menu = new QMenu(button);
        connect(menu, &QMenu::aboutToShow, this, [this, menu, forward] { fillNavigationMenu(menu, forward); });
        button->setMenu(menu);
        connect(button, &QToolButton::clicked, this, [this, forward] { forward ? navigateForward() : navigateBack(); });
        return button;
    };
    // Both buttons share one container without spacing, so the toolbar treats them as a single
    // item and cannot separate them.
    auto* navigation = new QWidget(m_toolbar);
    navigation->setObjectName(QStringLiteral("navigation"));
    auto* navigationLayout = new QHBoxLayout(navigation);
    navigationLayout->setContentsMargins(0, 0, 0, 0);
    navigationLayout->setSpacing(0);
    m_backButton = makeNavigationButton(QStringLiteral("go-previous"), tr("Go Back"), false);
    m_forwardButton = makeNavigationButton(QStringLiteral("go-next"), tr("Go Forward"), true);
    navigationLayout->addWidget(m_backButton);
    navigationLayout->addWidget(m_forwardButton);
    m_toolbar->addWidget(navigation);

    // Run: a click runs, holding the button shows the run variants.
    m_runButton = new MenuButton(m_toolbar);
    m_runButton->setObjectName(QStringLiteral("run"));
    m_runButton->setIcon(toolbarIcon(QStringLiteral("media-playback-start"), QStringLiteral("play.fill"), m_runButton));
    m_runButton->setToolTip(tr("Run"));
    m_runButton->setAccessibleName(tr("Run"));
    m_runButton->setMinimumWidth(MinimumItemWidth);
    m_runButton->setDelayed(true);
    m_runButton->setAlwaysDisplayHoverArrowOnHover(true);
    m_runButton->setButtonMenu(new QMenu(m_runButton));
    connect(m_runButton, &MenuButton::menuNeedsUpdate, this, &WindowController::fillRunMenu);
    connect(m_runButton, &MenuButton::actionSent, this, [this] { sendAction(QStringLiteral("run:"), m_runButton); });
    m_toolbar->addWidget(m_runButton);

    m_stopButton = new QToolButton(m_toolbar);
    m_stopButton->setObjectName(QStringLiteral("stop"));
    m_stopButton->setIcon(toolbarIcon(QStringLiteral("media-playback-stop"), QStringLiteral("stop.fill"), m_stopButton));
    m_stopButton->setToolTip(tr("Stop"));
    m_stopButton->setAccessibleName(tr("Stop"));
    m_stopButton->setMinimumWidth(MinimumItemWidth);
    connect(m_stopButton, &QToolButton::clicked, this, [this] { sendAction(QStringLiteral("stop:"), m_stopButton); });
    m_toolbar->addWidget(m_stopButton);

    // Two run-settings buttons of which the toolbar shows one: the customized one stands out in the
    // accent colour.
    const auto makeRunSettingsButton = [this](const QString& tip) {
        auto* button = new QToolButton(m_toolbar);
        button->setObjectName(QStringLiteral("run_settings"));
        button->setIcon(toolbarIcon(QStringLiteral("document-properties"), QStringLiteral("runSettings"), button));
        button->setToolTip(tip);
        button->setMinimumWidth(MinimumItemWidth);
        connect(button, &QToolButton::clicked, this,
            [button] { sendAction(QStringLiteral("showInputSheet:"), button); });
        return button;
    };
    m_runSettingsRegularButton = makeRunSettingsButton(tr("Edit Run Settings..."));
    m_runSettingsCustomizedButton = makeRunSettingsButton(tr("Custom run settings in effect. Click to edit..."));
    const QColor accent = mainWindow()->palette().color(QPalette::Highlight);
    // The window colour decides the appearance: a lightness of 0.5 or less counts as dark, so 0.2
    // is dark and 0.9 is light.
    const bool dark = mainWindow()->palette().color(QPalette::Window).lightnessF() <= 0.5;
    // The factory gave both buttons the same icon; here the second one gets the tinted version,
    // drawn from the first at its icon size.
    m_runSettingsCustomizedButton->setIcon(
        customizedIcon(m_runSettingsRegularButton->icon(), m_runSettingsRegularButton->iconSize(), accent, dark));
    // The actions returned by addWidget are kept because a widget in a toolbar has to be shown and
    // hidden through its action, not through the widget.
    m_runSettingsRegularItem = m_toolbar->addWidget(m_runSettingsRegularButton);
    m_runSettingsCustomizedItem = m_toolbar->addWidget(m_runSettingsCustomizedButton);
    m_runSettingsCustomizedItem->setVisible(false);

    // The empty widget takes up the free width and so pushes the language button to the far end.
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);

    auto* popUp = new SyntaxPopUpButton(m_toolbar);
    popUp->setObjectName(QStringLiteral("language"));
    m_toolbar->addWidget(popUp);
    m_languagePopUp = new LanguagePopUpButtonController(this, popUp, m_registry.services().syntaxSource);
}

// Rebuilds the run button's menu from the application's Run menu, taking over the visible items
// whose tag marks a run variant. Called each time the button asks for an update, so the enabled
// states are those of that moment.
void WindowController::fillRunMenu(QMenu* menu)
{
    // The copies made last time are owned by this menu, so clearing it also deletes them.
    menu->clear();
    const auto& items = m_registry.services().runMenuItems;
    if (!items)
        return;
    for (const QAction* item : items()) {
        if (!item || item->isSeparator() || !item->isVisible())
            continue;
        // A missing property converts to 0, so 0 stands for "no tag" and the second property name
        // is tried.
        int tag = item->property("tag").toInt();
        if (tag == 0)
            tag = item->property("qvTag").toInt();
        if (!isRunVariantTag(tag))
            continue;
        auto* copy = new QAction(item->icon(), item->text(), menu);
        copy->setProperty("tag", tag);
        copy->setEnabled(item->isEnabled());
        copy->setData(item->data());
        // An item with a selector passes that and its target on to the copy, which then goes
        // through the responder mechanism. An item without one is triggered itself; the cast is
        // needed because the list holds const pointers and trigger changes the action.
        const QString selector = Responder::itemAction(item);
        if (!selector.isEmpty())
            Responder::setItemAction(copy, selector, Responder::itemTarget(item));
        else
            connect(copy, &QAction::triggered, const_cast<QAction*>(item), &QAction::trigger);
        menu->addAction(copy);
    }
}

// Exactly one of the two items is visible after the call. Both must exist, as they are used
// without a check.
void WindowController::showRunSettingsButton(bool customized)
{
    m_runSettingsRegularItem->setVisible(!customized);
    m_runSettingsCustomizedItem->setVisible(customized);
}

// Brings the buttons in line with the current document. With no document, run and stop are
// disabled and the regular settings button is shown.
void WindowController::validateToolbar()
{
    Document* current = document();
    showRunSettingsButton(hasCustomRunSettings(current));
    if (m_runButton)
        m_runButton->setEnabled(current && current->isRunEnabled());
    if (m_stopButton)
        m_stopButton->setEnabled(current && current->isStopEnabled());
    if (m_languagePopUp)
        m_languagePopUp->updateTitle();
    updateNavigationButtons();
}

} // namespace qv
