/*
 * Builds the controls of a find bar in a wide or a narrow form and connects them with a
 * FindBarDriver. The constructor runs loadView(), which makes the menus, fields and buttons first,
 * then the rows that take them in, then the bar. From then on a click or menu choice runs a method
 * here that calls the finder, while the update and set methods bring state back to the controls.
 * The finder is held weakly and tested before it is called, since it may be unset or gone. The
 * menus belong to this object, the controls to the widget tree.
 */
#include "find/bar/find_bar_view_controller.h"

#include "controls/layout_view.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/bar/find_bar_view.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "foundation/color_extensions.h"
#include "platform/appearance.h"
#include "platform/notification_center.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qv {
namespace {

// An item without the property reads as 0, which is also the tag of the Find item. Code that can
// meet untagged items has to tell them apart first, as itemWithTag() does.
int tagOf(const QAction* item)
{
    return item->property("tag").toInt();
}

QAction* addTagged(QMenu* menu, const QString& title, int tag)
{
    QAction* item = menu->addAction(title);
    item->setProperty("tag", tag);
    return item;
}

// The button does not take ownership of the menu, which has to be kept elsewhere. A press anywhere
// on the button opens it, and with no focus policy the keyboard focus stays where it was, for
// example in the search field.
QToolButton* makePullDown(QMenu* menu, const QString& name)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A pull-down is as wide as its title; the row it sits in lays out again when that changes.
void setPullDownTitle(QToolButton* button, const QString& title)
{
    // An unchanged title must not resize the button, as that would lay the row out again for
    // nothing.
    if (button->text() == title)
        return;
    button->setText(title);
    const QSize hint = button->sizeHint();
    button->resize(hint.width(), button->height() > 0 ? button->height() : hint.height());
}

// Selects at once and again from the event loop. The timer is tied to the field, so it is dropped
// when the field is deleted first.
void focusAndSelectAll(FindBarFieldEditor* field)
{
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    // The window system may still move the focus around once; select again after it settled.
    QTimer::singleShot(0, field, [field] {
        // If the focus has gone elsewhere by now, the selection is left alone.
        if (field->hasFocus())
            field->selectAll();
    });
}

} // namespace

FindBarViewController::FindBarViewController(FindBarDriver::BarKind kind, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
{
    loadView();
}

// m_view turns null when a container deletes the bar first, and deleting null does nothing.
// Otherwise the bar goes here with its rows and controls, before the menus its buttons point to
// are destroyed as members.
FindBarViewController::~FindBarViewController()
{
    // The view may sit in a container that is going too; it goes with whichever goes first.
    delete m_view.data();
}

// Moves controls without a parent into a new row, in list order, and lets the stretching one take
// the spare width. The row is returned without a parent, for the caller to put into a bar. Its
// height is RowHeight, or twice that for a narrow row with a field on a line of its own.
QWidget* FindBarViewController::makeRow(const QList<QWidget*>& controls, QWidget* stretching)
{
    if (m_kind == FindBarDriver::BarKind::Wide) {
        auto* row = new LayoutView;
        row->setSpacing(4);
        row->setEdgeInset(6);
        row->resize(400, RowHeight);
        for (QWidget* control : controls) {
            const QSize hint = control->sizeHint();
            // The height is capped at 26 - 4 = 22. A control of 22 gets y = 2, one of 16 gets y =
            // 5.
            control->resize(control == stretching ? 120 : hint.width(), std::min(hint.height(), RowHeight - 4));
            control->move(control->x(), (RowHeight - control->height()) / 2);
            if (control == stretching) {
                LayoutSettings::setAutoresizingMask(control, ViewWidthSizable);
                LayoutSettings::setMinimumSize(control, 80);
            }
            control->setParent(row);
        }
        return row;
    }
    auto* row = new QWidget;
    // A sidebar leaves a field beside the pop-ups and buttons only a few characters: there the field
    // takes a line of its own with the other controls under it.
    if (qobject_cast<QLineEdit*>(stretching) && controls.size() > 1) {
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(4, 2, 4, 2);
        column->setSpacing(2);
        column->addWidget(stretching);
        auto* line = new QHBoxLayout;
        line->setSpacing(3);
        // The stretch comes first and pushes the remaining controls to the right end of the line.
        line->addStretch(1);
        for (QWidget* control : controls) {
            if (control != stretching)
                line->addWidget(control);
        }
        column->addLayout(line);
        // Two lines make 2 * 26 = 52. NarrowFindBarView::addRow() fixes the row at the height it
        // finds, so it has to be set here.
        row->resize(200, 2 * RowHeight);
        return row;
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);
    for (QWidget* control : controls)
        layout->addWidget(control, control == stretching ? 1 : 0);
    row->resize(200, RowHeight);
    return row;
}

// Runs once, from the constructor, while no finder is set. The order matters: a pull-down needs
// its menu, a row its controls and the bar its rows.
void FindBarViewController::loadView()
{
    m_operationMenu = std::make_unique<QMenu>();
    m_operationMenu->setObjectName(QStringLiteral("operationMenu"));
    // The tags are cast straight to TextFinderOperation in operationMenuItemClicked(), so they
    // have to agree with its values.
    for (const auto& [title, tag] : { std::pair { QStringLiteral("Find"), 0 }, { QStringLiteral("Replace"), 1 } }) {
        QAction* item = addTagged(m_operationMenu.get(), title, tag);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, item] { operationMenuItemClicked(item); });
    }
    // This separator stays for good. What follows it is deleted and rebuilt by menuNeedsUpdate(),
    // and updateOperationPopUp() stops at it.
    m_operationMenu->addSeparator()->setProperty("tag", FixedItemsEndTag);
    connect(m_operationMenu.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_operationMenu.get()); });
    m_operationPopUp = makePullDown(m_operationMenu.get(), QStringLiteral("operationPopUp"));

    m_matchingTypeMenu = std::make_unique<QMenu>();
    m_matchingTypeMenu->setObjectName(QStringLiteral("matchingTypeMenu"));
    // configureForMatchingTypes() clears the menu from the top down to this separator. Without it
    // the loop would delete the wrap-around item as well.
    m_matchingTypeMenu->addSeparator();
    QAction* wrap = addTagged(m_matchingTypeMenu.get(), QStringLiteral("Wrap Around"), FixedItemsEndTag);
    wrap->setCheckable(true);
    connect(wrap, &QAction::triggered, this, [this, wrap] { wrapAroundMenuItemClicked(wrap); });
    connect(m_matchingTypeMenu.get(), &QMenu::aboutToShow, this, &FindBarViewController::matchingTypePopUpWillPopUp);
    m_matchingTypePopUp = makePullDown(m_matchingTypeMenu.get(), QStringLiteral("matchingTypePopUp"));

    m_findSearchField = new FindBarFieldEditor(nullptr);
    m_findSearchField->setObjectName(QStringLiteral("findSearchField"));
    m_findSearchField->setPlaceholderText(QStringLiteral("Find"));
    m_replaceField = new FindBarFieldEditor(nullptr);
    m_replaceField->setObjectName(QStringLiteral("replaceField"));
    m_replaceField->setPlaceholderText(QStringLiteral("Replace"));
    // Comes after both fields exist, because each of them gets a button.
    installPatternButtons();

    m_ignoreCaseButton = new QToolButton;
    m_ignoreCaseButton->setObjectName(QStringLiteral("ignoreCaseButton"));
    m_ignoreCaseButton->setText(QStringLiteral("Aa"));
    m_ignoreCaseButton->setToolTip(QStringLiteral("Ignore Case"));
    m_ignoreCaseButton->setCheckable(true);
    m_ignoreCaseButton->setFocusPolicy(Qt::NoFocus);
    // The style's checked look is too faint on a dark bar: "on" fills the button with the selection colour.
    m_ignoreCaseButton->setStyleSheet(QStringLiteral("QToolButton:checked { background: palette(highlight);"
                                                     " color: palette(highlighted-text); border-radius: 3px; }"));
    // Connected to clicked, not toggled: setIgnoreCaseButtonState() changes the check mark without
    // starting a search.
    connect(m_ignoreCaseButton, &QToolButton::clicked, this, &FindBarViewController::ignoreCaseButtonClicked);
    // The first control to give up its place in a narrow bar.
    LayoutSettings::setVisibilityPriority(m_ignoreCaseButton, -1);

    using A = TextFinderAction;
    // The order counts: previousNextSegmentedControlClicked() takes segment 0 of two as "previous"
    // and does not look at the tags.
    m_previousNextControl = new FindBarSegmentedControl({
        { QStringLiteral("<"), int(A::PreviousMatch), QStringLiteral("Previous (Alt-click: find and select)") },
        { QStringLiteral(">"), int(A::NextMatch), QStringLiteral("Next (Alt-click: find and select)") },
    });
    m_previousNextControl->setObjectName(QStringLiteral("previousNextControl"));
    connect(m_previousNextControl, &FindBarSegmentedControl::clicked, this,
        [this](int segment, Qt::KeyboardModifiers modifiers) {
            previousNextSegmentedControlClicked(m_previousNextControl, segment, modifiers);
        });

    // Other methods use these positions as fixed numbers: setReplaceButtonEnabled() switches
    // segment 0, and the menu is attached to and taken off segment 2. The doubled ampersand shows
    // as a single one, since one alone would mark a shortcut letter.
    m_replaceSegmentedControl = new FindBarSegmentedControl({
        { QStringLiteral("Replace"), int(A::Replace), {} },
        { QStringLiteral("Replace && Find"), int(A::ReplaceAndFind), {} },
        { QStringLiteral("All"), int(A::ReplaceAll), {} },
    });
    m_replaceSegmentedControl->setObjectName(QStringLiteral("replaceSegmentedControl"));
    connect(m_replaceSegmentedControl, &FindBarSegmentedControl::clicked, this,
        [this](int segment) { replaceSegmentedControlClicked(segment); });
    m_replaceAllMenu = std::make_unique<QMenu>();
    for (const auto& [title, action] : { std::pair { QStringLiteral("Replace All"), A::ReplaceAll },
             { QStringLiteral("Select All"), A::SelectAll },
             { QStringLiteral("Select All In Selection"), A::SelectAllInSelection } }) {
        QAction* item = addTagged(m_replaceAllMenu.get(), title, int(action));
        connect(item, &QAction::triggered, this, [this, item] { performTextFinderAction(item); });
    }
    // A click on "All" still runs ReplaceAll through its tag; the arrow beside it opens this menu.
    m_replaceSegmentedControl->setMenu(2, m_replaceAllMenu.get());

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumHeight(12);
    m_progressLabel = new QLabel;
    m_progressLabel->setObjectName(QStringLiteral("progressLabel"));

    m_findView = makeRow({ m_operationPopUp, m_matchingTypePopUp, m_findSearchField, m_ignoreCaseButton,
                             m_previousNextControl },
        m_findSearchField);
    m_findView->setObjectName(QStringLiteral("findView"));
    m_replaceView = makeRow({ m_replaceField, m_replaceSegmentedControl }, m_replaceField);
    m_replaceView->setObjectName(QStringLiteral("replaceView"));
    m_progressView = makeRow({ m_progressIndicator, m_progressLabel }, m_progressLabel);
    m_progressView->setObjectName(QStringLiteral("progressView"));
    // makeRow() gave the indicator the width of its size hint, as the label is the stretching
    // control. In the narrow bar the layout sets the width.
    if (m_kind == FindBarDriver::BarKind::Wide)
        m_progressIndicator->resize(120, m_progressIndicator->height());
    // Hidden before they join the bar, so that it starts with the height of the find row alone. An
    // explicit hide() also outlasts the change of parent.
    m_replaceView->hide();
    m_progressView->hide();

    if (m_kind == FindBarDriver::BarKind::Wide) {
        auto* bar = new FindBarView;
        bar->setFindBarViewController(this);
        for (QWidget* row : { m_findView.data(), m_replaceView.data(), m_progressView.data() }) {
            LayoutSettings::setAutoresizingMask(row, ViewWidthSizable);
            row->setParent(bar);
        }
        bar->resize(400, RowHeight);
        m_view = bar;
        // The bar lays itself out after each change of its rows; the container follows its height.
        m_layoutObserver = NotificationCenter::defaultCenter().addObserver(
            LayoutViewDidLayoutNotification, bar, [this](const Notification&) { findBarViewDidChangeHeight(); });
    } else {
        auto* bar = new NarrowFindBarView;
        // Set before the rows are added, so each addRow() that changes the height already calls
        // findBarViewDidChangeHeight(). With m_view and the finder still null, those early calls
        // have no effect.
        bar->setFindBarViewController(this);
        for (QWidget* row : { m_findView.data(), m_replaceView.data(), m_progressView.data() })
            bar->addRow(row);
        m_view = bar;
    }
    // The pull-down was sized while its title was empty. This sets "Find", as operation 0 is
    // assumed without a finder, and the width that goes with it.
    updateOperationPopUp();
}

// Stores the finder and passes it to both fields. The pull-downs are not refreshed here; they keep
// their state until their update methods run.
void FindBarViewController::setTextFinder(FindBarDriver* finder)
{
    m_textFinder = finder;
    m_findSearchField->setTextFinder(finder);
    m_replaceField->setTextFinder(finder);
}

// Returns the first item with this tag, or null. Untagged items are skipped: their missing
// property would otherwise match a search for tag 0.
QAction* FindBarViewController::itemWithTag(QMenu* menu, int tag)
{
    for (QAction* item : menu->actions()) {
        if (item->property("tag").isValid() && tagOf(item) == tag)
            return item;
    }
    return nullptr;
}

// Replaces the type items at the top of the matching-type menu and the titles used for the recent
// searches. Without a finder the old items go and no new ones are added.
void FindBarViewController::configureForMatchingTypes(
    const QList<TextFinderMatchingType>& types, const QList<QString>& titles)
{
    QMenu* menu = m_matchingTypeMenu.get();
    // Deleting an action also takes it out of the menu, so the list is fetched anew for each step.
    while (!menu->actions().isEmpty() && !menu->actions().first()->isSeparator())
        delete menu->actions().first();
    QList<QString> used = titles;
    if (m_textFinder)
        m_textFinder->populateMenu(menu, 0, types, used);
    m_matchingTypeTitles.clear();
    // The shorter list sets the limit: with three types and two titles, the third type has no
    // entry and matchingTypeTitle() returns an empty string for it.
    for (qsizetype i = 0; i < types.size() && i < used.size(); ++i)
        m_matchingTypeTitles.insert(types.at(i), used.at(i));
    updateMatchingTypePopUp();
}

// Sets check marks and title from the finder. This also corrects a click on the item already
// chosen, which Qt has just unchecked.
void FindBarViewController::updateOperationPopUp()
{
    const int operation = m_textFinder ? int(m_textFinder->operation()) : 0;
    for (QAction* item : m_operationMenu->actions()) {
        // The recent searches behind this separator carry no tag and would read as 0. In the find
        // operation each of them would be checked and its text would become the title.
        if (tagOf(item) == FixedItemsEndTag && item->isSeparator())
            break;
        item->setChecked(tagOf(item) == operation);
        if (tagOf(item) == operation)
            setPullDownTitle(m_operationPopUp, item->text());
    }
}

// Brings the type items, the title and the wrap-around item in line with the finder. The
// ignore-case item matches neither branch and is left to matchingTypePopUpWillPopUp().
void FindBarViewController::updateMatchingTypePopUp()
{
    if (!m_textFinder)
        return;
    const TextFinder& finder = m_textFinder->finder();
    const int type = int(finder.matchingType());
    for (QAction* item : m_matchingTypeMenu->actions()) {
        if (item->isSeparator())
            continue;
        const int tag = tagOf(item);
        // The wrap-around item itself carries the end tag in this menu; its separator has none and
        // was skipped above.
        if (tag == FixedItemsEndTag) {
            item->setVisible(!finder.searchesOnlyIncrementally());
            item->setChecked(finder.wrapAround());
        } else if (item->property("matchingTypeItem").toBool()) {
            item->setChecked(tag == type);
            if (tag == type)
                setPullDownTitle(m_matchingTypePopUp, item->text());
        }
    }
}

// Runs just before the operation menu opens, so the list is fresh each time and need not follow
// changes of the recents in between.
void FindBarViewController::menuNeedsUpdate(QMenu* menu)
{
    if (menu != m_operationMenu.get())
        return;
    // A copy of the list, since deleting an action changes the menu's own one.
    const QList<QAction*> items = menu->actions();
    bool after = false;
    for (QAction* item : items) {
        if (after)
            delete item;
        else if (item->isSeparator() && tagOf(item) == FixedItemsEndTag)
            after = true;
    }
    const QList<TextFinderSearch> recents = FindBarDriver::recents();
    if (recents.isEmpty()) {
        menu->addAction(QStringLiteral("No Recent Searches"))->setEnabled(false);
        return;
    }
    menu->addAction(QStringLiteral("Recent Searches"))->setEnabled(false);
    for (const TextFinderSearch& search : recents) {
        // Builds the title piece by piece. A search for abc whose type is titled "Contains" reads:
        // Find "abc", Contains, Match Case. A type without a stored title is left out, which
        // gives: Find "abc", Match Case.
        QString title = search.operation == TextFinderOperation::Replace ? QStringLiteral("Replace ")
                                                                           : QStringLiteral("Find ");
        title += QLatin1Char('"') + search.searchString + QLatin1Char('"');
        if (const auto found = m_matchingTypeTitles.constFind(search.matchingType); found != m_matchingTypeTitles.cend())
            title += QStringLiteral(", ") + *found;
        title += search.ignoreCase ? QStringLiteral(", Ignore Case") : QStringLiteral(", Match Case");
        // Menus have no indentation level of their own: the items sit one step in under their heading.
        QAction* item = menu->addAction(QStringLiteral("    ") + title);
        item->setProperty("recentSearch", true);
        // The search is captured by value, so the item still works after the local list is gone.
        connect(item, &QAction::triggered, this, [this, search] {
            if (m_textFinder)
                m_textFinder->setRecent(search);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Clear Recent Searches")), &QAction::triggered, this,
        [] { FindBarDriver::setRecents({}); });
}

// Runs as the menu opens, because a change of the bar's width can detach the button or bring it
// back at any time in between.
void FindBarViewController::matchingTypePopUpWillPopUp()
{
    QMenu* menu = m_matchingTypeMenu.get();
    QAction* ignoreCase = itemWithTag(menu, IgnoreCaseItemTag);
    if (!LayoutSettings::detachedInLayoutView(m_ignoreCaseButton)) {
        // Null when the item was not there, and then nothing happens.
        delete ignoreCase;
        return;
    }
    if (!ignoreCase) {
        ignoreCase = new QAction(QStringLiteral("Ignore Case"), menu);
        ignoreCase->setProperty("tag", IgnoreCaseItemTag);
        ignoreCase->setCheckable(true);
        // Goes directly above the wrap-around item and so below the separator, where
        // configureForMatchingTypes() does not delete it.
        menu->insertAction(itemWithTag(menu, FixedItemsEndTag), ignoreCase);
        connect(ignoreCase, &QAction::triggered, this, [this] {
            if (!m_textFinder)
                return;
            // Flips the finder's value instead of copying the item's check mark. The option is set
            // before the search so that the search runs with it.
            m_textFinder->setIgnoreCase(!m_textFinder->finder().ignoreCase());
            m_textFinder->search(this);
        });
    }
    // Done at each opening, as an item kept from last time may show an old value.
    ignoreCase->setChecked(m_textFinder && m_textFinder->finder().ignoreCase());
}

void FindBarViewController::selectSearchString()
{
    focusAndSelectAll(m_findSearchField);
}

void FindBarViewController::selectReplacement()
{
    focusAndSelectAll(m_replaceField);
}

// Affects the single "Replace" segment; "Replace & Find" and "All" stay as they are. The control
// is null once it has been detached.
void FindBarViewController::setReplaceButtonEnabled(bool enabled)
{
    if (m_replaceSegmentedControl)
        m_replaceSegmentedControl->setSegmentEnabled(0, enabled);
}

void FindBarViewController::setReplaceEnabled(bool enabled)
{
    if (QAction* replace = itemWithTag(m_operationMenu.get(), 1))
        replace->setVisible(enabled);
    // Hiding the menu item alone would leave the bar in an operation that can no longer be chosen
    // there.
    if (!enabled && m_textFinder && m_textFinder->operation() == TextFinderOperation::Replace)
        m_textFinder->setOperation(TextFinderOperation::Find);
}

void FindBarViewController::setReplaceRowVisible(bool visible)
{
    m_replaceView->setVisible(visible);
}

// setChecked() does not emit clicked, so the finder can call this without setting off another
// search.
void FindBarViewController::setIgnoreCaseButtonState(bool on)
{
    m_ignoreCaseButton->setChecked(on);
}

void FindBarViewController::wrapAroundMenuItemClicked(QAction* item)
{
    // The item's state was flipped by the click; the finder's own state decides.
    if (m_textFinder)
        m_textFinder->setWrapAround(!m_textFinder->finder().wrapAround());
    // Puts the check mark back to what the finder now says, whatever the click did to it.
    updateMatchingTypePopUp();
    Q_UNUSED(item);
}

// The finder is changed first, then the menu is read back from it, so title and check mark show
// the operation really in force.
void FindBarViewController::operationMenuItemClicked(QAction* item)
{
    if (m_textFinder)
        m_textFinder->setOperation(TextFinderOperation(tagOf(item)));
    updateOperationPopUp();
}

// The sender stands for the action through its "tag" property, so a menu item or another tagged
// object will do.
void FindBarViewController::performTextFinderAction(QObject* sender)
{
    if (m_textFinder && sender)
        m_textFinder->performAction(sender->property("tag").toInt());
}

void FindBarViewController::search(QObject* sender)
{
    if (m_textFinder)
        m_textFinder->search(sender);
}

void FindBarViewController::cancelSearch(QObject* sender)
{
    if (m_textFinder)
        m_textFinder->cancelSearch(sender);
}

// The click has already toggled the button, so its state is the new setting. It is stored before
// the search starts, so that the search uses it.
void FindBarViewController::ignoreCaseButtonClicked()
{
    if (!m_textFinder)
        return;
    m_textFinder->setIgnoreCase(m_ignoreCaseButton->isChecked());
    m_textFinder->search(m_ignoreCaseButton);
}

// Works for the bar's own control and for one passed in from elsewhere. Of two segments the first
// means previous; Shift-click on it gives FindAndSelectPrevious, a plain click PreviousMatch. With
// one segment, segment 0 means next.
void FindBarViewController::previousNextSegmentedControlClicked(
    const FindBarSegmentedControl* control, int segment, Qt::KeyboardModifiers modifiers)
{
    if (!m_textFinder || !control)
        return;
    using A = TextFinderAction;
    const bool previous = segment == 0 && control->segmentCount() == 2;
    // Alt-click finds and selects; window managers often take Alt-click, so Shift-click does too.
    const bool select = modifiers & (Qt::AltModifier | Qt::ShiftModifier);
    A action = previous ? A::PreviousMatch : A::NextMatch;
    if (select)
        action = previous ? A::FindAndSelectPrevious : A::FindAndSelectNext;
    m_textFinder->performAction(int(action));
}

// The segment's tag is the action number: segment 1 runs ReplaceAndFind.
void FindBarViewController::replaceSegmentedControlClicked(int segment)
{
    if (m_textFinder && m_replaceSegmentedControl)
        m_textFinder->performAction(m_replaceSegmentedControl->tag(segment));
}

QString FindBarViewController::label() const
{
    return m_findSearchField->label();
}

// Keeps the label from flickering between two results. Say "3 matches" is shown: an empty label
// takes number 6 and waits, and "4 matches" arrives 40 ms later as number 7. When the timer fires,
// 6 is no longer the latest number and the empty label is dropped.
void FindBarViewController::setLabel(const QString& label)
{
    // Counted for every call, including those that set the label at once, since they too have to
    // cancel a waiting one.
    const quint64 sequence = ++m_setLabelSequenceNumber;
    FindBarFieldEditor* field = m_findSearchField;
    // If the bar is not visible, no label is shown or the search field is empty, there is nothing
    // to bridge and the label changes at once.
    if (m_view->isVisible() && !field->label().isEmpty() && label.isEmpty() && !field->text().isEmpty()) {
        QTimer::singleShot(LabelClearDelay, this, [this, sequence, label] {
            if (m_setLabelSequenceNumber == sequence)
                m_findSearchField->setLabel(label);
        });
        return;
    }
    field->setLabel(label);
}

QString FindBarViewController::replacementString() const
{
    return m_replaceField->text();
}

// Colours the bar and picks the dark or light mode that suits the colour. A wide bar takes the
// colour itself, a narrow one through its palette, filled unless the colour is fully transparent.
void FindBarViewController::setBackgroundColor(const QColor& color)
{
    if (auto* bar = qobject_cast<LayoutView*>(m_view.data())) {
        bar->setBackgroundColor(color);
    } else {
        QPalette palette = m_view->palette();
        palette.setColor(QPalette::Window, color);
        m_view->setPalette(palette);
        m_view->setAutoFillBackground(color.alphaF() > 0);
    }
    // A colour with an alpha of 0.1 or less leaves the mode as it was.
    if (color.alphaF() > 0.1)
        Appearance::setDarkMode(m_view, ColorExtensions::isDark(color));
    // Setting a dark or light palette replaced the bar's own colours; keep its background.
    if (auto* bar = qobject_cast<LayoutView*>(m_view.data()))
        bar->setBackgroundColor(color);
}

void FindBarViewController::showProgress(bool show, double value, const QString& label)
{
    m_progressView->setVisible(show);
    // Exactly -1 selects the busy display, which Qt shows for the range 0 to 0. Other negative
    // values are clamped to 0 below.
    if (value == -1) {
        m_progressIndicator->setRange(0, 0);
    } else {
        m_progressIndicator->setRange(0, 100);
        // 0.256 becomes 26, and 1.7 is clamped to 100.
        m_progressIndicator->setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * 100)));
    }
    // When hiding, the old text stays, out of sight.
    if (show)
        m_progressLabel->setText(label);
}

// Gives the control up without deleting it: it ends up without a parent, and the caller has to
// place or delete it. A second call returns null.
FindBarSegmentedControl* FindBarViewController::detachReplaceSegmentedControl()
{
    FindBarSegmentedControl* control = m_replaceSegmentedControl;
    if (!control)
        return nullptr;
    // Its clicks no longer reach this controller; the new owner has to connect them.
    disconnect(control, nullptr, this, nullptr);
    // The menu belongs to this controller and would be gone for the new owner once the controller
    // is destroyed.
    control->setMenu(2, nullptr);
    m_replaceSegmentedControl = nullptr;
    control->setParent(nullptr);
    return control;
}

// Called after each layout of the wide bar, and by the narrow bar when its height changes. The
// narrow bar has already resized itself, so the first part applies to the wide one.
void FindBarViewController::findBarViewDidChangeHeight()
{
    if (auto* bar = qobject_cast<FindBarView*>(m_view.data())) {
        const int wanted = bar->sizeHint().height();
        // Resizing can cause another layout, which leads back here. The comparison ends that
        // circle as soon as the height fits.
        if (bar->height() != wanted)
            bar->resize(bar->width(), wanted);
    }
    // Comes last, so the finder sees the bar at its new height.
    if (m_textFinder)
        m_textFinder->findBarViewDidChangeHeight();
}

} // namespace qv
