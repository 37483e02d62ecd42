/*
 * Draws a borderless pop-up button, opens its menu or list, and wraps it in an editor-bar item
 * that sizes itself to the title. A left press runs popUp, which emits willPopUp before it checks
 * anything, so the item can first notify observers and swap in a fresh menu copy. A choice then
 * sets the selected index and emits activated, which updates the item's width and calls its
 * action; closing emits didPopDown. The m_poppedUp flag ties these steps together and decides
 * whether setMenu replaces the menu or refills the open one. The title and its measured size are
 * cached, and buttonWidth refreshes them for painting.
 */
#include "editor/document/pop_up_button_editor_bar_item.h"

#include "platform/notification_center.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

// A copy of a menu's entries (titles, fonts, states, data, icons, properties) owned by parent.
QMenu* copyOfMenu(const QMenu& menu, QWidget* parent)
{
    auto* copy = new QMenu(parent);
    for (QAction* action : menu.actions()) {
        // Separators are copied too because the selected index counts them; leaving them out would
        // shift the selection in the copy.
        if (action->isSeparator()) {
            copy->addSeparator();
            continue;
        }
        // Choosing from the copy reports this new action, not the original, so a receiver has to
        // recognise the entry by its data or properties.
        auto* entry = new QAction(action->icon(), action->text(), copy);
        entry->setFont(action->font());
        entry->setCheckable(action->isCheckable());
        entry->setChecked(action->isChecked());
        entry->setEnabled(action->isEnabled());
        entry->setData(action->data());
        for (const QByteArray& name : action->dynamicPropertyNames())
            entry->setProperty(name.constData(), action->property(name.constData()));
        copy->addAction(entry);
    }
    return copy;
}

void clearCheckMarks(QMenu& menu)
{
    // setChecked does not emit triggered, so clearing a mark is not taken for a choice.
    for (QAction* action : menu.actions())
        action->setChecked(false);
}

} // namespace

// ---- EditorBarPopUpButton

EditorBarPopUpButton::EditorBarPopUpButton(QWidget* parent)
    : QWidget(parent)
{
}

void EditorBarPopUpButton::setMenu(QMenu* menu)
{
    if (m_poppedUp && m_menu) {
        if (menu == m_menu)
            return;
        // The open menu stays on screen and shows the new entries, with their states.
        for (QAction* action : m_menu->actions()) {
            // actions() returns a list by value, so removing entries does not disturb the loop.
            // Only actions the menu owns are deleted, and deferring that lets a handler still
            // running for one of them finish.
            m_menu->removeAction(action);
            if (action->parent() == m_menu)
                action->deleteLater();
        }
        if (menu) {
            for (QAction* action : menu->actions()) {
                // Actions owned by the incoming menu pass to the open one, so they outlive the
                // menu they came from; actions owned elsewhere keep their owner. The incoming menu
                // ends up empty.
                menu->removeAction(action);
                if (action->parent() == menu)
                    action->setParent(m_menu);
                m_menu->addAction(action);
            }
        }
        m_cachedTitle.clear();
        update();
        return;
    }
    m_menu = menu;
    connectMenu();
    // An index beyond the new menu falls back to the first entry: 5 in a menu of 3 becomes 0, and
    // in an empty menu -1. A menu with entries thus never starts without a selection.
    if (m_menu && m_selectedIndex >= m_menu->actions().size())
        m_selectedIndex = m_menu->actions().isEmpty() ? -1 : 0;
    if (m_menu && m_selectedIndex < 0 && !m_menu->actions().isEmpty())
        m_selectedIndex = 0;
    m_cachedTitle.clear();
    update();
}

void EditorBarPopUpButton::setPopUpList(PopUpList* list)
{
    // The old list must no longer change the selection or report its closing here.
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    if (m_list) {
        // The selection is set before the signal, so receivers already read the new index and
        // title.
        connect(m_list, &PopUpList::chosen, this, [this](int row) {
            selectItemAtIndex(row);
            Q_EMIT activated(nullptr);
        });
        connect(m_list, &PopUpList::closed, this, [this] {
            // Only a closing that follows an opening by this button is reported, and only once.
            if (!m_poppedUp)
                return;
            m_poppedUp = false;
            Q_EMIT didPopDown();
        });
    }
    m_cachedTitle.clear();
    update();
}

int EditorBarPopUpButton::entryCount() const
{
    if (m_list)
        return m_list->count();
    return m_menu ? int(m_menu->actions().size()) : 0;
}

void EditorBarPopUpButton::connectMenu()
{
    // Only the two stored connections are cut; anything else listening to the menu stays
    // connected.
    disconnect(m_triggeredConnection);
    disconnect(m_hideConnection);
    if (!m_menu)
        return;
    m_triggeredConnection = connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
        const int index = int(m_menu->actions().indexOf(action));
        // An action that is not directly in the menu, such as one from a submenu, has index -1: it
        // leaves the selection alone but is still reported.
        if (index >= 0)
            selectItemAtIndex(index);
        Q_EMIT activated(action);
    });
    m_hideConnection = connect(m_menu, &QMenu::aboutToHide, this, [this] {
        if (!m_poppedUp)
            return;
        m_poppedUp = false;
        Q_EMIT didPopDown();
    });
}

void EditorBarPopUpButton::selectItemAtIndex(int index)
{
    // With 3 entries, 0 to 2 are accepted, while 3 or any negative index clears the selection to
    // -1.
    m_selectedIndex = index >= 0 && index < entryCount() ? index : -1;
    m_cachedTitle.clear();
    update();
}

QAction* EditorBarPopUpButton::selectedItem() const
{
    // The range is checked again because the menu can lose entries after the selection was made. A
    // list has no actions, so it gives null.
    if (m_list || !m_menu || m_selectedIndex < 0 || m_selectedIndex >= m_menu->actions().size())
        return nullptr;
    return m_menu->actions().at(m_selectedIndex);
}

QString EditorBarPopUpButton::titleOfSelectedItem() const
{
    if (m_list)
        return m_selectedIndex >= 0 ? m_list->titleAt(m_selectedIndex) : QString();
    const QAction* item = selectedItem();
    return item ? item->text() : QString();
}

void EditorBarPopUpButton::setString(const std::optional<QString>& string)
{
    m_string = string;
    m_cachedTitle.clear();
    m_stringSize = {};
    update();
}

void EditorBarPopUpButton::setAttributes(const EditorBarTextAttributes& attributes)
{
    // A new font changes the size of the same text, so the cache is dropped; updateTitleCache
    // would otherwise see an equal title and keep the old size.
    m_attributes.merge(attributes);
    m_cachedTitle.clear();
    m_stringSize = {};
    update();
}

void EditorBarPopUpButton::setTextColor(const QColor& color)
{
    m_attributes.foreground = color;
    update();
}

void EditorBarPopUpButton::setTextAlpha(double alpha)
{
    m_textAlpha = alpha;
    update();
}

void EditorBarPopUpButton::setImage(const QIcon& image)
{
    m_image = image;
    update();
}

void EditorBarPopUpButton::setAutomaticallyHidesArrows(bool hides)
{
    m_automaticallyHidesArrows = hides;
    update();
}

bool EditorBarPopUpButton::arrowsHidden() const
{
    // Separators count as entries here. With the arrows hidden, popUp also refuses to open.
    return m_automaticallyHidesArrows && entryCount() < 2;
}

QString EditorBarPopUpButton::title() const
{
    // A string that is set but empty still overrides the selected entry, and the title is then
    // empty.
    return m_string ? *m_string : titleOfSelectedItem();
}

void EditorBarPopUpButton::updateTitleCache() const
{
    const QString text = title();
    if (text.isEmpty()) {
        m_cachedTitle.clear();
        m_stringSize = {};
        return;
    }
    // The title is fetched and compared at each call because a menu action's text can change
    // without the button being told.
    if (text == m_cachedTitle && !m_stringSize.isEmpty())
        return;
    m_cachedTitle = text;
    m_stringSize = m_attributes.measure(text);
}

double EditorBarPopUpButton::buttonWidth() const
{
    updateTitleCache();
    // A fixed string suppresses the image as well; paintEvent uses the same condition, and the two
    // must agree for the width to fit.
    const bool imagePart = !m_image.isNull() && !m_string;
    const double image = imagePart ? m_image.actualSize(QSize(16, 16)).width() + ImageGap : 0;
    const double arrows = arrowsHidden() ? 0 : ArrowGap + ArrowWidth;
    // A title 60.4 wide counts as 61; an image 16 wide adds 20 and the arrows add 12, which makes
    // 93.
    return std::ceil(m_stringSize.width()) + image + arrows;
}

QRectF EditorBarPopUpButton::arrowRectForBounds(const QRectF& bounds) const
{
    // For bounds ending at 100 and 22 high, the arrows start at x 93 and y 6.
    return pixelAlignedRect(QRectF(bounds.right() - ArrowWidth, bounds.y() + (bounds.height() - ArrowHeight) * 0.5,
                               ArrowWidth, ArrowHeight),
        devicePixelRatioF());
}

bool EditorBarPopUpButton::popUp()
{
    // The signal comes before the checks so that a receiver can still supply or replace the menu
    // they look at.
    Q_EMIT willPopUp();
    if ((!m_menu && !m_list) || m_poppedUp)
        return false;
    if (arrowsHidden())
        return false;
    // The flag is raised before opening, so a setMenu call from then on refills this menu rather
    // than replacing it.
    m_poppedUp = true;
    if (m_list) {
        m_list->popUpAt(mapToGlobal(QPoint(0, height())), m_selectedIndex);
        return true;
    }
    // Qt places the menu so that this action lies at the given point. popup returns at once, and
    // the choice arrives later through the connected signals.
    QAction* active = selectedItem();
    m_menu->popup(mapToGlobal(QPoint(0, height())), active);
    return true;
}

void EditorBarPopUpButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        popUp();
    else
        QWidget::mousePressEvent(event);
}

void EditorBarPopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    QRectF bounds(rect());
    // This call also refreshes m_cachedTitle and m_stringSize, which the drawing below reads, so
    // it has to come first.
    const double width = buttonWidth();
    // Spare room is split evenly: content 93 wide in a button of 101 starts at 4. Without spare
    // room the full bounds are used and the title is shortened.
    if (width < bounds.width())
        bounds = pixelAlignedRect(
            QRectF(bounds.x() + (bounds.width() - width) * 0.5, bounds.y(), width, bounds.height()), ratio);
    const QColor color
        = m_attributes.foreground.value_or(palette().windowText().color());
    if (!m_image.isNull() && !m_string) {
        const QSize size = m_image.actualSize(QSize(16, 16));
        const QRectF imageRect = pixelAlignedRect(
            QRectF(bounds.x(), bounds.y() + (bounds.height() - size.height()) * 0.5, size.width(), size.height()), ratio);
        m_image.paint(&painter, imageRect.toAlignedRect());
        bounds.setLeft(bounds.left() + size.width() + ImageGap);
    }
    QRectF titleRect = pixelAlignedRect(QRectF(bounds.x(), bounds.y() + (bounds.height() - m_stringSize.height()) * 0.5,
                                           std::ceil(m_stringSize.width()), std::ceil(m_stringSize.height())),
        ratio);
    if (!arrowsHidden()) {
        const QRectF arrows = arrowRectForBounds(bounds);
        // With the arrows starting at 93, the title may reach 88 at most.
        if (titleRect.right() > arrows.left() - ArrowGap)
            titleRect.setRight(arrows.left() - ArrowGap);
        QPainterPath path;
        const double mid = arrows.center().x();
        // Two triangles, each 4 high, point up and down; in the height of 10 they leave a gap of 2
        // between them.
        path.moveTo(arrows.left(), arrows.top() + 4);
        path.lineTo(mid, arrows.top());
        path.lineTo(arrows.right(), arrows.top() + 4);
        path.closeSubpath();
        path.moveTo(arrows.left(), arrows.bottom() - 4);
        path.lineTo(mid, arrows.bottom());
        path.lineTo(arrows.right(), arrows.bottom() - 4);
        path.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, color);
    }
    if (m_cachedTitle.isEmpty() || titleRect.width() <= 0)
        return;
    painter.save();
    if (m_textAlpha != 1.0)
        painter.setOpacity(m_textAlpha);
    painter.setFont(m_attributes.effectiveFont());
    painter.setPen(color);
    // The extra half unit keeps a title that just fits from being shortened over a rounding
    // difference.
    const QString shown = QFontMetricsF(m_attributes.effectiveFont())
                              .elidedText(m_cachedTitle, Qt::ElideRight, titleRect.width() + 0.5);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    painter.restore();
}

// ---- PopUpButtonEditorBarItem

PopUpButtonEditorBarItem::PopUpButtonEditorBarItem(QWidget* parent)
    : EditorBarItem(parent)
    , m_button(new EditorBarPopUpButton(this))
{
    m_button->setTextAlpha(textAlpha());
    // Both objects live in the GUI thread, so this slot runs inside popUp and is done before popUp
    // looks at the menu.
    connect(m_button, &EditorBarPopUpButton::willPopUp, this, &PopUpButtonEditorBarItem::popUpButtonWillPopUp);
    connect(m_button, &EditorBarPopUpButton::activated, this, &PopUpButtonEditorBarItem::buttonActivated);
    connect(m_button, &EditorBarPopUpButton::didPopDown, this, [this] {
        NotificationCenter::defaultCenter().post(PopUpButtonEditorBarItemDidPopDownNotification, this);
        Q_EMIT didPopDown(this);
    });
}

PopUpButtonEditorBarItem* PopUpButtonEditorBarItem::withIndependentMenu()
{
    // The item has no parent yet, so the caller has to give it one or delete it.
    auto* item = new PopUpButtonEditorBarItem;
    item->m_independentMenu = true;
    return item;
}

void PopUpButtonEditorBarItem::setTabMenu(QMenu* menu)
{
    m_tabMenu = menu;
    // An independent item keeps the menu only as a template; the button receives a copy in
    // popUpButtonWillPopUp.
    if (m_independentMenu)
        return;
    m_button->setMenu(menu);
    if (!m_button->string())
        updateRequiredWidth();
}

void PopUpButtonEditorBarItem::setPopUpList(PopUpList* list)
{
    m_button->setPopUpList(list);
    if (!m_button->string())
        updateRequiredWidth();
}

void PopUpButtonEditorBarItem::setString(const std::optional<QString>& string)
{
    if (string == m_button->string())
        return;
    m_button->setString(string);
    updateRequiredWidth();
}

int PopUpButtonEditorBarItem::selectedItemIndex() const
{
    return m_button->selectedIndex();
}

void PopUpButtonEditorBarItem::setSelectedItemIndex(int index)
{
    m_button->selectItemAtIndex(index);
    // Entries may have been checked again while the menu is open, so the marks are cleared once
    // more.
    if (m_button->isPoppedUp() && m_hideCheckMarks && m_button->menu())
        clearCheckMarks(*m_button->menu());
    // A fixed string hides the selected entry's title, so the selection affects the width only
    // without one.
    if (!m_button->string())
        updateRequiredWidth();
}

bool PopUpButtonEditorBarItem::isPoppedUp() const
{
    return m_button->isPoppedUp();
}

void PopUpButtonEditorBarItem::setAttributes(const EditorBarTextAttributes& attributes)
{
    m_button->setAttributes(attributes);
    updateRequiredWidth();
}

void PopUpButtonEditorBarItem::setTextColor(const QColor& color)
{
    EditorBarItem::setTextColor(color);
    // The button draws with its own colour, so setting only the item's would not show.
    m_button->setTextColor(color);
}

void PopUpButtonEditorBarItem::setTextAlpha(double alpha)
{
    EditorBarItem::setTextAlpha(alpha);
    m_button->setTextAlpha(alpha);
}

void PopUpButtonEditorBarItem::updateRequiredWidth()
{
    // With margins of 4 and 4, a button wanting 420 yields 4 + 350 + 4 = 358, and paintEvent then
    // shortens the title.
    setRequiredWidth(leftMargin() + std::min(m_button->buttonWidth(), MaximumButtonWidth) + rightMargin());
}

void PopUpButtonEditorBarItem::resizeEvent(QResizeEvent* event)
{
    EditorBarItem::resizeEvent(event);
    // An item narrower than its margins gives the button a width of 0 instead of a negative one.
    m_button->setGeometry(QRectF(leftMargin(), 0, std::max(0.0, width() - leftMargin() - rightMargin()), height())
                              .toAlignedRect());
}

void PopUpButtonEditorBarItem::popUpButtonWillPopUp()
{
    NotificationCenter::defaultCenter().post(PopUpButtonEditorBarItemWillPopUpNotification, this);
    Q_EMIT willPopUp(this);
    // The copy is made after observers were told, so their changes to the tab menu are already in
    // it.
    if (m_independentMenu && m_tabMenu) {
        QMenu* copy = copyOfMenu(*m_tabMenu, this);
        // setMenu may move the selection, for instance from -1 to 0, so the index is remembered
        // and set again on the copy.
        const int selected = m_button->selectedIndex();
        m_button->setMenu(copy);
        m_button->selectItemAtIndex(selected);
        if (m_shownCopy)
            m_shownCopy->deleteLater();
        m_shownCopy = copy;
    }
    // This follows the copying because the copy takes over check marks; the tab menu behind a copy
    // keeps its own.
    if (m_hideCheckMarks && m_button->menu())
        clearCheckMarks(*m_button->menu());
}

void PopUpButtonEditorBarItem::buttonActivated(QAction* item)
{
    // The button has already selected the entry, so the width fits the new title before the action
    // runs. The action gets null for a list's entry.
    if (!m_button->string())
        updateRequiredWidth();
    if (m_action)
        m_action(item);
}

} // namespace qv
