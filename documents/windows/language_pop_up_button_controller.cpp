/*
 * Keeps a button's title and menu in step with the window's current document. popUp() emits
 * willPopUp, whose handler builds the full menu through updateAndWillTrack and raises m_openMenu;
 * only then is the menu shown. While that flag is up, updateTitle does nothing, so a change of
 * language cannot clear the menu under the user. Hiding the menu queues menuDidClose, which lowers
 * the flag and lets updateTitle put a single item in place of the full menu when the title
 * differs.
 */
#include "documents/windows/language_pop_up_button_controller.h"

#include "documents/document.h"
#include "documents/windows/syntax_pop_up_source.h"
#include "documents/windows/window_controller.h"
#include "languages/language_notifications.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

namespace qv {

namespace {

// Gives an empty string without a document or an editor, which updateTitle shows as plain text.
QString grammarOf(const Document* document)
{
    return document && document->editor() ? document->editor()->grammar() : QString();
}

// Looks at the top level only, not into submenus; null when no item has the tag.
QAction* actionWithTag(QMenu* menu, int tag)
{
    for (QAction* item : menu->actions()) {
        if (item->property("tag").toInt() == tag)
            return item;
    }
    return nullptr;
}

// The language items act on the window's document itself: while the pop-up's menu has the focus, the
// first responder's chain would not reach it.
void aimItemsAt(QMenu* menu, QObject* document)
{
    // Goes down into submenus, so members of a language group are aimed too. Items without a
    // selector, and items that already have a target, keep what they have.
    for (QAction* item : menu->actions()) {
        const QString selector = Responder::itemAction(item);
        if (!selector.isEmpty() && !Responder::itemTarget(item))
            Responder::setItemAction(item, selector, document);
        if (QMenu* submenu = item->menu())
            aimItemsAt(submenu, document);
    }
}

void setMixedState(QAction* item)
{
    // The property is what the later pass over the items tests; the icon only makes the state
    // visible.
    item->setProperty(LanguagePopUpButtonController::MixedStateProperty, true);
    item->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
}

} // namespace

SyntaxPopUpButton::SyntaxPopUpButton(QWidget* parent)
    : QPushButton(parent)
    , m_menu(new QMenu(this))
{
}

void SyntaxPopUpButton::popUp(bool byMouse)
{
    // Emitted before popup(), so the directly connected handler has filled the menu by the time Qt
    // measures and places it.
    Q_EMIT willPopUp(byMouse);
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void SyntaxPopUpButton::mousePressEvent(QMouseEvent* event)
{
    // The press is not passed on to QPushButton, so the button does not stay pressed down and
    // emits no clicked() when the menu takes the release.
    if (event->button() == Qt::LeftButton) {
        popUp(true);
        return;
    }
    QPushButton::mousePressEvent(event);
}

void SyntaxPopUpButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
        || event->key() == Qt::Key_Down) {
        popUp(false);
        return;
    }
    QPushButton::keyPressEvent(event);
}

LanguagePopUpButtonController::LanguagePopUpButtonController(
    WindowController* windowController, SyntaxPopUpButton* popUp, const SyntaxPopUpSource* source)
    : QObject(popUp)
    , m_windowController(windowController)
    , m_popUp(popUp)
    , m_source(source)
{
    m_documentConnection = connect(
        windowController, &WindowController::documentChanged, this, &LanguagePopUpButtonController::documentChanged);
    connect(popUp, &SyntaxPopUpButton::willPopUp, this, [this](bool byMouse) {
        updateAndWillTrack(true, byMouse);
        m_openMenu = true;
    });
    connect(popUp->popUpMenu(), &QMenu::aboutToHide, this, [this] {
        // The chosen item's action runs first; the title follows on the next pass of the event loop.
        QTimer::singleShot(0, this, &LanguagePopUpButtonController::menuDidClose);
    });
    m_languagesObserver = NotificationCenter::defaultCenter().addObserver(
        LanguagesChangedNotification, nullptr, [this](const Notification&) { updateAndWillTrack(false); });
    // The signal reports only later changes, so the present document is fetched by hand. The full
    // build that follows also sets the button's minimum width, which updateTitle leaves alone.
    documentChanged(windowController->document());
    updateAndWillTrack(false);
    updateTitle();
}

LanguagePopUpButtonController::~LanguagePopUpButtonController() = default;

QMenu* LanguagePopUpButtonController::menu() const
{
    return m_popUp ? m_popUp->popUpMenu() : nullptr;
}

QString LanguagePopUpButtonController::title() const
{
    return m_popUp ? m_popUp->text() : QString();
}

void LanguagePopUpButtonController::documentChanged(Document* document)
{
    // Without this, the former document's language changes would go on driving the title.
    if (m_languageConnection)
        disconnect(m_languageConnection);
    m_document = document;
    if (document)
        m_languageConnection
            = connect(document, &Document::currentLanguageChanged, this, &LanguagePopUpButtonController::updateTitle);
    updateTitle();
    // A document just placed in the window chooses its language after it became active.
    QTimer::singleShot(0, this, &LanguagePopUpButtonController::updateTitle);
}

void LanguagePopUpButtonController::windowControllerWillDealloc()
{
    if (m_documentConnection)
        disconnect(m_documentConnection);
    m_windowController = nullptr;
}

void LanguagePopUpButtonController::updateTitle()
{
    if (m_openMenu || !m_popUp)
        return;
    const QString uuid = m_document ? m_document->currentLanguageUUID() : QString();
    QString title;
    // A uuid that the source cannot name falls through to the grammar, so the title still tells
    // how the text is coloured.
    if (!uuid.isEmpty() && m_source && !m_source->languageName(uuid).isEmpty()) {
        title = m_source->languageName(uuid);
    } else {
        const QString grammar = grammarOf(m_document);
        title = grammar == PlainTextScope || grammar.isEmpty() || !m_source
            ? tr("Plain Text")
            : tr("Syntax: %1").arg(m_source->grammarName(grammar));
    }
    // With both texts already right, the menu is left as it stands. The next opening rebuilds it
    // in any case.
    if (m_selected && m_selected->text() == title && m_popUp->text() == title)
        return;
    QMenu* popUpMenu = menu();
    // Clearing deletes the items the menu owns, the selected one included; m_selected is a
    // QPointer and becomes null by itself.
    popUpMenu->clear();
    m_selected = popUpMenu->addAction(title);
    m_popUp->setText(title);
}

void LanguagePopUpButtonController::updateAndWillTrack(bool willTrack, bool byMouse)
{
    if (!m_popUp)
        return;
    QMenu* popUpMenu = menu();
    popUpMenu->clear();
    m_openedSubmenu = nullptr;
    if (m_source) {
        std::unique_ptr<QMenu> languages = m_source->makeLanguageMenu();
        if (m_document)
            aimItemsAt(languages.get(), m_document);
        // The loop runs over a copy of the list, so removing items does not disturb it. Each item
        // gets a new parent as well as a new menu: the temporary menu deletes its children at the
        // end of this block, and clear() deletes only items that the pop-up's menu owns.
        for (QAction* item : languages->actions()) {
            languages->removeAction(item);
            item->setParent(popUpMenu);
            // The window flags are passed along because setParent() with a parent alone resets
            // them, and the submenu would become an embedded child widget instead of a popup.
            if (QMenu* submenu = item->menu())
                submenu->setParent(popUpMenu, submenu->windowFlags());
            popUpMenu->addAction(item);
        }
    }
    // Taken before anything is added, so index 1 is the source's second item, its separator. From
    // Plain Text, separator, A, B the two insertions make Plain Text, separator, Syntax Mode,
    // separator, A, B. With fewer than two items the position is null and insertAction() appends.
    const QList<QAction*> firstItems = popUpMenu->actions();
    auto* syntaxMode = new QAction(tr("Syntax Mode"), popUpMenu);
    syntaxMode->setProperty("tag", SyntaxModeTag);
    auto* grammars = new QMenu(popUpMenu);
    grammars->setObjectName(QStringLiteral("SyntaxPopUpMenu"));
    // The import acts on this window's document: once the pop-up has closed, the focus the responder
    // chain starts from may be nowhere in the window (or not yet back in it).
    if (m_source)
        m_source->installGrammarMenu(grammars, m_document);
    syntaxMode->setMenu(grammars);
    QAction* before = firstItems.size() > 1 ? firstItems.at(1) : nullptr;
    popUpMenu->insertAction(before, syntaxMode);
    auto* separator = new QAction(popUpMenu);
    separator->setSeparator(true);
    popUpMenu->insertAction(syntaxMode, separator);
    popUpMenu->addSeparator();
    QAction* edit = popUpMenu->addAction(tr("Edit Languages..."));
    connect(edit, &QAction::triggered, this, [this] {
        if (m_source)
            m_source->editLanguageConfiguration();
    });

    // The grammars stay reachable for a plain-text document too: only the item itself has no action then.
    const QString grammar = grammarOf(m_document);
    // Has to be null before the search, since the tests below let the first match win.
    m_selected = nullptr;
    const QString uuid = m_document ? m_document->currentLanguageUUID() : QString();
    if (!uuid.isEmpty()) {
        for (QAction* item : popUpMenu->actions()) {
            if (item->data().toString() == uuid && !m_selected)
                m_selected = item;
            // Only group submenus are searched; the Syntax Mode item lacks this property, so its
            // grammars keep their own state. When a member matches, it gets the check mark, but
            // the group's item becomes the selected one, because the selection is an item of the
            // top level.
            if (item->property(SyntaxPopUpSource::LanguageGroupProperty).toBool() && item->menu()) {
                bool matched = false;
                for (QAction* member : item->menu()->actions()) {
                    const bool chosen = member->data().toString() == uuid;
                    member->setCheckable(true);
                    member->setChecked(chosen);
                    matched = matched || chosen;
                }
                if (matched && !m_selected)
                    m_selected = item;
            }
        }
        // A language without a grammar counts as plain text. Otherwise its empty string would
        // differ from "text.plain" and a plain document would be marked mixed.
        QString languageGrammar = m_source ? m_source->languageGrammar(uuid) : QString();
        if (languageGrammar.isEmpty())
            languageGrammar = PlainTextScope;
        // The document's grammar is not the one its language brings. If the document is on
        // "text.plain", the first item is marked; with another grammar it is Syntax Mode.
        if (languageGrammar != grammar) {
            QAction* plainText = popUpMenu->actions().value(0);
            setMixedState(grammar == PlainTextScope && plainText ? plainText : syntaxMode);
        }
    } else {
        // Without a language the grammar alone decides, and an empty grammar counts as plain text.
        m_selected = grammar == PlainTextScope || grammar.isEmpty()
            ? actionWithTag(popUpMenu, SyntaxPopUpSource::PlainTextTag)
            : syntaxMode;
    }
    for (QAction* item : popUpMenu->actions()) {
        if (item != m_selected && !item->isSeparator() && !item->property(MixedStateProperty).toBool() && !item->menu())
            item->setCheckable(false);
    }
    if (m_selected) {
        // An item with a submenu is not made checkable; being the active item and giving the
        // button its text is what shows it as chosen.
        m_selected->setCheckable(!m_selected->menu());
        m_selected->setChecked(true);
        popUpMenu->setActiveAction(m_selected);
        m_popUp->setText(m_selected->text());
    }
    m_popUp->setMinimumWidth(0);
    // A size hint of 150 gives 180 and is raised to 200; a hint of 220 gives 250.
    m_popUp->setMinimumWidth(std::max(MinimumWidth, m_popUp->sizeHint().width() + WidthMargin));

    if (willTrack && byMouse && m_selected && m_selected->menu()) {
        m_openedSubmenu = m_selected->menu();
        // Once the menu shows, its current choice opens its submenu, with no item of it highlighted.
        QPointer<QMenu> owner(popUpMenu);
        // A rebuild before the queued call runs would delete the item. The guarded pointers then
        // read null and the call does nothing.
        QPointer<QAction> choice(m_selected);
        QTimer::singleShot(0, this, [owner, choice] {
            if (!owner || !choice || !owner->isVisible())
                return;
            owner->setActiveAction(choice);
            if (QMenu* submenu = choice->menu())
                submenu->setActiveAction(nullptr);
        });
    }
}

void LanguagePopUpButtonController::selectLanguage()
{
    if (m_popUp)
        m_popUp->popUp(false);
}

void LanguagePopUpButtonController::menuDidClose()
{
    try {
        // The flag goes down first, as updateTitle returns at once while it is up. This runs from
        // a timer, and an exception must not pass through Qt's event loop, so it is logged here.
        m_openMenu = false;
        updateTitle();
    } catch (const std::exception& exception) {
        qCWarning(QuorvelLog, "Caught exception in %s: %s", "menuDidClose", exception.what());
    }
}

} // namespace qv
