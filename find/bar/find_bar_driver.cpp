/*
 * Joins a text finder to its find bar: keeps fields and buttons in step with the finder, turns
 * keys and menu actions into searches, and exchanges searches with other finders. Options are kept
 * in the finder and the bar is built from them when first shown, so the option setters also work
 * without a controller. Commands enter through performAction(), typing through
 * fieldTextDidChange() and keys through fieldDoCommand(); they reach the finder through search()
 * or forward(). Searches made elsewhere come in through handleNotification() and
 * readSearchStringFromPasteboard(). The bar can show only once there is a container.
 */
#include "find/bar/find_bar_driver.h"

#include "find/bar/find_bar_container.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view_controller.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/finder/text_finder_client.h"
#include "find/finder/text_finder_shared_search.h"
#include "platform/notification_center.h"
#include "platform/responder.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <typeinfo>

namespace qv {
namespace {

TextFinderSharedSearch& sharedSearch()
{
    return TextFinderSharedSearch::shared();
}

// The actions that may move the selection (not those that show or hide an interface).
bool movesSelection(int action)
{
    return (action >= 2 && action <= 6) || (action >= 8 && action <= 10) || (action >= 1000 && action <= 1005);
}

// Whether two finders serve clients of the same kind (two editors, two project panes).
bool sameKindOfClient(const TextFinder* a, const TextFinder& b)
{
    // The dynamic types are compared, so two different client classes never match. A missing
    // finder or client gives false.
    const TextFinderClient* first = a ? a->client() : nullptr;
    const TextFinderClient* second = b.client();
    return first && second && typeid(*first) == typeid(*second);
}

// The title of a matching-type item in a main menu's "Find" submenu, if any window has one.
QString titleFromFindMenu(TextFinderMatchingType type)
{
    // Depth-first through nested menus; the lambda gets itself as a parameter to recurse. Only
    // submenus are tested for the title, so "Edit > Find" is found while a "Find" menu directly on
    // the menu bar is merely searched for submenus.
    const auto search = [type](const QMenu* menu, const auto& self) -> QString {
        for (const QAction* item : menu->actions()) {
            if (const QMenu* sub = item->menu()) {
                const bool isFind = QString(item->text()).remove(QLatin1Char('&')) == QLatin1String("Find");
                if (isFind) {
                    for (const QAction* entry : sub->actions()) {
                        if (Responder::itemAction(entry) == QLatin1String("setTextFinderMatchingType:")
                            && entry->property("tag").toLongLong() == qint64(type))
                            return QString(entry->text()).remove(QLatin1Char('&'));
                    }
                }
                if (QString found = self(sub, self); !found.isEmpty())
                    return found;
            }
        }
        return {};
    };
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // menuWidget() is asked first because QMainWindow::menuBar() creates an empty menu bar for
        // a window that has none.
        if (auto* window = qobject_cast<QMainWindow*>(top); window && window->menuWidget()) {
            for (QAction* item : window->menuBar()->actions()) {
                if (const QMenu* menu = item->menu()) {
                    if (QString found = search(menu, search); !found.isEmpty())
                        return found;
                }
            }
        }
    }
    return {};
}

} // namespace

FindBarDriver::FindBarDriver(TextFinder& finder, QObject* parent)
    : QObject(parent)
    , m_finder(finder)
{
    connect(&m_finder, &TextFinder::labelChanged, this, &FindBarDriver::setLabel);
    connect(&m_finder, &TextFinder::replaceInterfaceRequested, this, &FindBarDriver::showReplaceInterface);
    // Before the bar exists this change is dropped; showReplaceInterface() works the button state
    // out again when it opens the replace row.
    connect(&m_finder, &TextFinder::replaceButtonEnabledChanged, this, [this](bool enabled) {
        if (m_controller)
            m_controller->setReplaceButtonEnabled(enabled);
    });
    TextFinderSharedSearch& shared = sharedSearch();
    // Queued: the focus moves while windows and editors are still being built or torn down.
    connect(&shared, &TextFinderSharedSearch::applicationDidBecomeActive, this, [this] { handleNotification(); },
        Qt::QueuedConnection);
    connect(&shared, &TextFinderSharedSearch::windowDidBecomeKey, this, [this] { handleNotification(); },
        Qt::QueuedConnection);
    m_sharedSearchObserver = NotificationCenter::defaultCenter().addObserver(
        TextFinderSharedSearch::SharedSearchDidChangeNotification, nullptr,
        [this](const Notification& notification) { handleNotification(notification.sender); });
    // There is no bar yet, so this only gives the finder the text and options of an earlier
    // search.
    readSearchStringFromPasteboard();
}

FindBarDriver::~FindBarDriver()
{
    // QObject drops its connections only after the members are gone, so a focus change set off by
    // destroying the bar could otherwise still reach focusDidChange().
    observeFocus(false);
}

void FindBarDriver::forward(int action)
{
    // A handler in m_forward takes the finder's place entirely; the finder then sees the action
    // only if the handler passes it on.
    if (m_forward)
        m_forward(action);
    else
        m_finder.performAction(action);
}

// ---- Options

TextFinderOperation FindBarDriver::operation() const
{
    return m_finder.operation();
}

bool FindBarDriver::searchesAutomatically() const
{
    return m_finder.searchesAutomatically();
}

void FindBarDriver::setSearchesAutomatically(bool automatically)
{
    m_finder.setSearchesAutomatically(automatically);
}

// Replace is refused with a beep while replacing is disabled, and the finder keeps its operation.
// Otherwise the finder changes first, because the pop-up and the client are then brought up to
// date from it.
void FindBarDriver::setOperation(TextFinderOperation operation)
{
    if (operation == TextFinderOperation::Replace && !m_replaceEnabled) {
        Q_EMIT m_finder.beep();
        return;
    }
    m_finder.setOperation(operation);
    if (m_controller) {
        m_controller->setReplaceRowVisible(operation == TextFinderOperation::Replace);
        m_controller->updateOperationPopUp();
    }
    noteSearchConfigurationDidChange();
}

void FindBarDriver::setReplaceEnabled(bool enabled)
{
    m_replaceEnabled = enabled;
    // Without a bar the driver itself goes back to Find. The flag is stored in either case, so a
    // bar built later starts with it.
    if (m_controller)
        m_controller->setReplaceEnabled(enabled);
    else if (!enabled && operation() == TextFinderOperation::Replace)
        setOperation(TextFinderOperation::Find);
}

QString FindBarDriver::replacement() const
{
    // Outside Replace the answer is empty, so records of plain searches carry no leftover
    // replacement. In Replace the text in the field wins over the finder's copy.
    if (operation() != TextFinderOperation::Replace)
        return {};
    return m_controller ? m_controller->replacementString() : m_finder.replacement();
}

void FindBarDriver::setReplacement(const QString& replacement)
{
    m_finder.setReplacement(replacement);
    if (m_controller)
        m_controller->replaceField()->setText(replacement);
    noteSearchConfigurationDidChange();
}

void FindBarDriver::setMatchingType(TextFinderMatchingType type)
{
    m_finder.setMatchingType(type);
    m_finder.invalidateSearch();
    // These ranges were matched with the old type and would mark wrong text until the next search.
    m_finder.setIncrementalMatchRanges({});
    if (m_controller)
        m_controller->updateMatchingTypePopUp();
    noteSearchConfigurationDidChange();
}

void FindBarDriver::setIgnoreCase(bool ignoreCase)
{
    m_finder.setIgnoreCase(ignoreCase);
    m_finder.invalidateSearch();
    if (m_controller)
        m_controller->setIgnoreCaseButtonState(ignoreCase);
    noteSearchConfigurationDidChange();
}

void FindBarDriver::setWrapAround(bool wrapAround)
{
    m_finder.setWrapAround(wrapAround);
    if (m_controller)
        m_controller->updateMatchingTypePopUp();
    noteSearchConfigurationDidChange();
}

void FindBarDriver::setFindBarBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    if (m_controller)
        m_controller->setBackgroundColor(color);
}

void FindBarDriver::setTextFinderMatchingType(QObject* sender)
{
    // The tag carries the type. A missing property would convert to 0 and silently pick the type
    // with that value.
    if (!sender || !sender->property("tag").isValid())
        return;
    // Find and select keeps its selections: only the highlights follow the new type.
    const bool findAndSelect = m_finder.isFindAndSelectActive();
    setMatchingType(TextFinderMatchingType(sender->property("tag").toLongLong()));
    if (findAndSelect)
        m_finder.updateMatchesInBackground();
    else
        search(sender);
}

void FindBarDriver::toggleTextFinderIgnoreCase(QObject* sender)
{
    setIgnoreCase(!m_finder.ignoreCase());
    search(sender);
}

void FindBarDriver::toggleTextFinderWrapAround(QObject*)
{
    // Wrap around changes where a search continues, not what matches, so unlike the other two
    // options it starts no new search.
    setWrapAround(!m_finder.wrapAround());
}

// The result tells whether the selector is one of the three options, not whether anything changed:
// a matching-type sender without a tag still returns true.
bool FindBarDriver::performOptionAction(const QString& selector, QObject* sender)
{
    if (selector == QLatin1String("setTextFinderMatchingType:"))
        setTextFinderMatchingType(sender);
    else if (selector == QLatin1String("toggleTextFinderIgnoreCase:"))
        toggleTextFinderIgnoreCase(sender);
    else if (selector == QLatin1String("toggleTextFinderWrapAround:"))
        toggleTextFinderWrapAround(sender);
    else
        return false;
    return true;
}

// Also sets the item's check mark from the finder's state. No value means the item is not a find
// option and somebody else must decide; false means it is one but must be disabled.
std::optional<bool> FindBarDriver::validateOptionItem(QAction* item) const
{
    const QString selector = Responder::itemAction(item);
    if (selector == QLatin1String("setTextFinderMatchingType:")) {
        const auto type = TextFinderMatchingType(item->property("tag").toLongLong());
        item->setCheckable(true);
        item->setChecked(type == m_finder.matchingType());
        return m_finder.client() && m_finder.matchingTypes().contains(type);
    }
    if (selector == QLatin1String("toggleTextFinderIgnoreCase:")) {
        item->setCheckable(true);
        item->setChecked(m_finder.ignoreCase());
        return true;
    }
    if (selector == QLatin1String("toggleTextFinderWrapAround:")) {
        item->setCheckable(true);
        item->setChecked(m_finder.wrapAround());
        return true;
    }
    return std::nullopt;
}

// Tells the client about the options as they are now. Callers change the finder first, since the
// record is built from its current state.
void FindBarDriver::noteSearchConfigurationDidChange()
{
    if (TextFinderClient* client = m_finder.client()) {
        TextFinderSearch search;
        search.searchString = m_finder.searchString();
        search.operation = operation();
        search.matchingType = m_finder.matchingType();
        search.replacement = replacement();
        search.ignoreCase = m_finder.ignoreCase();
        search.wrapAround = m_finder.wrapAround();
        search.createdBy = &m_finder;
        client->searchConfigurationDidChange(m_finder, search);
    }
}

// ---- Actions

void FindBarDriver::performAction(int action)
{
    // A command given by the user may beep again when nothing is found.
    m_finder.setIgnoreBeepOnMismatch(false);
    sharedSearch().finalizeMostRecent();
    using A = TextFinderAction;
    // The interface actions are answered here and return. Other actions go on below: the field's
    // text goes to the finder, the action runs, and the finder's text comes back to the field.
    switch (A(action)) {
    case A::ShowFindInterface:
        showFindInterface();
        return;
    case A::HideFindInterface:
        // A client whose bar stays (a pane's) may refuse to hide it.
        if (TextFinderClient* client = m_finder.client()) {
            if (const std::optional<bool> allowed = client->shouldPerformTextFinderAction(m_finder, action);
                allowed && !*allowed)
                return;
        }
        hideFindInterface();
        return;
    case A::ShowReplaceInterface:
        showReplaceInterface();
        return;
    case A::HideReplaceInterface:
        hideReplaceInterface();
        return;
    case A::InsertPattern:
        showFindInterface();
        // Once the bar is laid out, so that the menu opens at the field's caret.
        QTimer::singleShot(0, this, [this] {
            if (m_controller)
                m_controller->insertPattern();
        });
        return;
    default:
        break;
    }
    // What the bar shows is what is searched for.
    if (m_controller && !m_controller->findSearchField()->text().isEmpty())
        m_finder.setSearchString(m_controller->findSearchField()->text());
    TextFinderClient* client = m_finder.client();
    // Taken before the action runs, so that the selection can be compared afterwards.
    const std::optional<QList<Range>> selectedBefore = client ? client->selectedRanges() : std::nullopt;
    forward(action);
    // An action may have taken a new search text (use selection for find): the field shows it.
    if (m_controller && m_controller->findSearchField()->text() != m_finder.searchString())
        setSearchFieldText(m_finder.searchString());
    addRecent();
    // The user sees a new selection in the text, so the keys go there.
    if (movesSelection(action) && client) {
        const std::optional<QList<Range>> selectedAfter = client->selectedRanges();
        // If the selection went from one match to the next, the focus goes to the text; if nothing
        // was found and it stayed equal, the focus stays where it is. A client that reports no
        // selection counts as changed.
        if (!selectedAfter || selectedAfter != selectedBefore)
            makeContentViewFirstResponder();
    }
}

bool FindBarDriver::validateAction(int action) const
{
    using A = TextFinderAction;
    // Showing and hiding need only a container, not a bar that already exists, since the bar is
    // built on demand. Other actions are the finder's to judge.
    switch (A(action)) {
    case A::ShowFindInterface:
    case A::HideFindInterface:
    case A::HideReplaceInterface:
        return m_container != nullptr;
    case A::ShowReplaceInterface:
        return m_container != nullptr && m_replaceEnabled;
    case A::InsertPattern:
        return m_container != nullptr && m_finder.client() != nullptr;
    default:
        return m_finder.validateAction(action);
    }
}

// ---- The bar

void FindBarDriver::createFindBarViewController()
{
    m_controller = std::make_unique<FindBarViewController>(m_barKind);
    m_controller->setTextFinder(this);
    m_controller->setBackgroundColor(m_backgroundColor);
    m_controller->configureForMatchingTypes(m_finder.matchingTypes(), m_finder.matchingTypeTitles());
    m_controller->setIgnoreCaseButtonState(m_finder.ignoreCase());
    m_controller->updateOperationPopUp();
    m_controller->updateMatchingTypePopUp();
    m_controller->setReplaceEnabled(m_replaceEnabled);
    m_controller->setReplaceRowVisible(operation() == TextFinderOperation::Replace);
    if (!m_finder.replacement().isEmpty())
        m_controller->replaceField()->setText(m_finder.replacement());
    // The finder took over every shared search until now, so its text is the one to show.
    setSearchFieldText(m_finder.searchString());
    // The finder may have counted matches before there was a bar to show them.
    if (!m_finder.label().isNull())
        m_controller->setLabel(m_finder.label());
}

// Without a container nothing changes and no signal is sent. Both flags are set before the bar is
// touched, so code called from here already sees the new state; the signal comes last, when the
// bar and the focus are settled.
void FindBarDriver::setFindBarVisible(bool visible)
{
    if (!m_container)
        return;
    m_findBarVisible = visible;
    m_finder.setFindBarVisible(visible);
    if (visible) {
        if (!m_controller)
            createFindBarViewController();
        // Handed over at each show; the container ignores a view it already has.
        m_container->setFindBarView(m_controller->view());
        m_container->setFindBarVisible(true);
        observeFocus(true);
        m_controller->selectSearchString();
        m_finder.updateMatchesInBackground();
    } else {
        // Stopped before the bar disappears, so that the focus leaving the hidden field is not
        // taken for the user going back to the text.
        observeFocus(false);
        m_container->setFindBarVisible(false);
        // The next show starts with the find row alone. The visible flag is already false, so
        // findBarViewDidChangeHeight() passes on no height change from this.
        hideReplaceInterface();
        m_finder.setIncrementalMatchRanges({});
        makeContentViewFirstResponder();
    }
    Q_EMIT findBarVisibleChanged(visible);
}

void FindBarDriver::showFindInterface()
{
    // The container is asked as well, because it can hide the bar without the driver's flag
    // changing. A bar already showing just gets its search text selected again.
    if (!m_findBarVisible || !m_container || !m_container->isFindBarVisible())
        setFindBarVisible(true);
    else if (m_controller)
        m_controller->selectSearchString();
}

void FindBarDriver::hideFindInterface()
{
    if (m_findBarVisible)
        setFindBarVisible(false);
}

bool FindBarDriver::contentHasFocus() const
{
    QWidget* content = m_container ? m_container->contentView() : nullptr;
    QWidget* focus = QApplication::focusWidget();
    // isAncestorOf() is false for the widget itself, so the content view having the focus is
    // tested separately.
    return content && focus && (focus == content || content->isAncestorOf(focus));
}

// Asked of the finder, which searches at each selection when the complete match list is not gathered
// yet: a selection that is a match must not count as none while the list is still being gathered.
bool FindBarDriver::selectionIsAllMatches() const
{
    return m_finder.allSelectedRangesAreMatches();
}

// Opens the bar with its replace row. Text selected in the content becomes the search text first,
// unless the selection already consists of matches; with a regular expression, for instance,
// taking the matched text would overwrite the pattern.
void FindBarDriver::showReplaceInterface()
{
    // The selection and the focus are read before showFindInterface(), which goes on to the search
    // field and would hide where the user came from.
    const Range selected = m_finder.selectedRange();
    const bool fromContent = contentHasFocus() && selected.length > 0;
    const bool fieldHadFocus = m_controller && m_controller->findSearchField()->hasFocus();
    if (fromContent && !selectionIsAllMatches())
        forward(int(TextFinderAction::SetSearchString));
    showFindInterface();
    // The new search text went through forward(), not performAction(), so the field has to be
    // updated here.
    if (m_controller && m_controller->findSearchField()->text() != m_finder.searchString())
        setSearchFieldText(m_finder.searchString());
    setOperation(TextFinderOperation::Replace);
    if (!m_controller)
        return;
    // Coming from a selection or from the search field, the search text is already settled and the
    // replacement is what to type next. Otherwise the search text stays selected.
    if (fromContent || fieldHadFocus)
        m_controller->selectReplacement();
    // Checked again because the search text may have changed above: a selection that was no match
    // before can be one now.
    m_controller->setReplaceButtonEnabled(selectionIsAllMatches());
}

void FindBarDriver::hideReplaceInterface()
{
    if (operation() == TextFinderOperation::Replace)
        setOperation(TextFinderOperation::Find);
}

// Moves the focus from the bar to the text and returns whether it got there, which
// fieldDoCommand() passes on for Tab. Candidates are tried in order: the editor, the child at the
// centre of the content, the content itself.
bool FindBarDriver::makeContentViewFirstResponder()
{
    QWidget* content = m_container ? m_container->contentView() : nullptr;
    if (!content)
        return false;
    // An editor's content is the editor, also where a short text leaves the clip view empty.
    QWidget* target = editor();
    if (!target || !content->isAncestorOf(target))
        target = content->childAt(content->rect().center());
    if (!target)
        target = content;
    // Climbs from a child that takes no focus to the nearest parent that does, but not beyond the
    // content view.
    while (target && target->focusPolicy() == Qt::NoFocus && target != content)
        target = target->parentWidget();
    if (!target || target->focusPolicy() == Qt::NoFocus)
        return false;
    target->setFocus(Qt::OtherFocusReason);
    // The window's own focus widget is compared, not hasFocus(), so this also holds while the
    // window is inactive.
    return target->window()->focusWidget() == target;
}

void FindBarDriver::findBarViewDidChangeHeight()
{
    if (m_container && m_findBarVisible)
        m_container->findBarViewDidChangeHeight();
}

void FindBarDriver::setLabel(const QString& label)
{
    if (m_controller)
        m_controller->setLabel(label);
}

void FindBarDriver::showProgress(bool show, double value, const QString& label)
{
    if (m_controller)
        m_controller->showProgress(show, value, label);
}

// ---- The search field

QString FindBarDriver::searchString() const
{
    // The field can hold typed text that the finder has not been given yet, so it goes first.
    return m_controller ? m_controller->findSearchField()->text() : m_finder.searchString();
}

void FindBarDriver::setSearchFieldText(const QString& text)
{
    if (!m_controller)
        return;
    // While the flag is set fieldTextDidChange() returns at once. Without it, text set by the
    // program would start a search as if it had been typed.
    m_settingFieldText = true;
    m_controller->findSearchField()->setText(text);
    m_settingFieldText = false;
}

// Searches for the text in the bar, or the finder's own text without a bar. The sender decides
// whether to search at all: when searching is not automatic, typing and option controls wait for
// an explicit command, while other senders still search.
void FindBarDriver::search(QObject* sender)
{
    const QString text = searchString();
    FindBarFieldEditor* field = m_controller ? m_controller->findSearchField() : nullptr;
    // The null test matters without a bar: a null sender would otherwise equal the null field and
    // count as typing.
    const bool fromField = sender && sender == field;
    if (!searchesAutomatically()) {
        const bool optionControl = m_controller
            && (sender == static_cast<QObject*>(m_controller->ignoreCaseButton())
                || sender == static_cast<QObject*>(m_controller->matchingTypePopUp())
                || (sender && sender->property("matchingTypeItem").toBool()));
        // An emptied field still clears the search, and with it the label.
        if ((fromField && !text.isEmpty()) || optionControl)
            return;
    }
    // An emptied field stays empty while the pasteboard holds what it showed.
    if (text.isEmpty() && m_controller)
        m_finder.setIgnoredPasteboardString(TextFinder::searchStringFromPasteboard());
    // Also called with an empty text, which ends the old search; the highlights and the label are
    // then cleared, and no recent search is added.
    m_finder.search(text, fromField);
    if (text.isEmpty()) {
        m_finder.setIncrementalMatchRanges({});
        setLabel(QString());
        return;
    }
    addRecent();
}

void FindBarDriver::cancelSearch(QObject*)
{
    if (TextFinderClient* client = m_finder.client())
        client->cancelSearch(m_finder);
}

// Answers the keys of both fields. True means the key is used up; false leaves it unhandled.
bool FindBarDriver::fieldDoCommand(FindBarFieldEditor* field, const QString& selector)
{
    if (!m_controller)
        return false;
    FindBarFieldEditor* searchField = m_controller->findSearchField();
    FindBarFieldEditor* replaceField = m_controller->replaceField();
    const bool replaceRowShown = !m_controller->replaceView()->isHidden();
    if (selector == QLatin1String("cancelOperation:")) {
        // Goes through performAction() so that the client can refuse to hide the bar; the key
        // counts as handled even then.
        performAction(int(TextFinderAction::HideFindInterface));
        return true;
    }
    if (selector == QLatin1String("insertTab:")) {
        // Tab reaches the replace field only while its row is shown. From elsewhere it goes to the
        // content, and stays unhandled if that takes no focus.
        if (field == searchField && replaceRowShown) {
            m_controller->selectReplacement();
            return true;
        }
        return makeContentViewFirstResponder();
    }
    if (selector == QLatin1String("insertBacktab:")) {
        if (field == replaceField) {
            m_controller->selectSearchString();
            return true;
        }
        return makeContentViewFirstResponder();
    }
    if (selector == QLatin1String("insertNewline:")) {
        field->selectAll();
        if (field == searchField) {
            // Without automatic searching the finder may not have the typed text yet.
            m_finder.setSearchString(field->text());
            m_finder.setIgnoreBeepOnMismatch(false);
            // forward() leaves out performAction()'s move of the focus to the text, so pressing
            // Return repeatedly can step from match to match.
            forward(int(TextFinderAction::NextMatch));
        } else if (selectionIsAllMatches()) {
            // Replaces only when the selection is a match. Otherwise the finder is asked for the
            // current match and this key press replaces nothing.
            forward(int(TextFinderAction::ReplaceAndFind));
        } else {
            m_finder.currentMatch();
        }
        addRecent();
        return true;
    }
    return false;
}

void FindBarDriver::fieldTextDidChange(FindBarFieldEditor* field)
{
    if (m_settingFieldText || !m_controller)
        return;
    // A new replacement changes no matches, so it is stored and reported without a search.
    if (field == m_controller->replaceField()) {
        m_finder.setReplacement(field->text());
        noteSearchConfigurationDidChange();
        return;
    }
    noteSearchConfigurationDidChange();
    search(field);
}

// ---- The matching-type menu

QString FindBarDriver::builtInTitle(TextFinderMatchingType type)
{
    using T = TextFinderMatchingType;
    switch (type) {
    case T::Contains:
        return QStringLiteral("Contains");
    case T::StartsWith:
        return QStringLiteral("Starts With");
    case T::FullWord:
        return QStringLiteral("Full Word");
    case T::EndsWith:
        return QStringLiteral("Ends With");
    case T::RegularExpression:
        return QStringLiteral("Regular Expression");
    case T::FlexibleWhitespace:
        return QStringLiteral("Flexible Whitespace");
    }
    // Reached by a value without a case above, so such a type still gets a readable title with its
    // number.
    return QStringLiteral("Matching Type %1").arg(qint64(type));
}

// Inserts one checkable item per type from the given index on. The titles are padded and filled in
// place, so a caller that keeps the list spares the menu search next time. Only null titles are
// looked up; an empty one that is not null stays as it is.
void FindBarDriver::populateMenu(
    QMenu* menu, int index, const QList<TextFinderMatchingType>& types, QList<QString>& titles)
{
    while (titles.size() < types.size())
        titles.append(QString());
    bool separated = false;
    for (qsizetype i = 0; i < types.size(); ++i) {
        const TextFinderMatchingType type = types.at(i);
        if (titles.at(i).isNull()) {
            // A title that neither the client nor the Find menu gives falls back to the built-in one: the
            // bar must open whatever the menus hold.
            QString title = titleFromFindMenu(type);
            titles[i] = title.isEmpty() ? builtInTitle(type) : title;
        }
        // Null at the end of the menu, where insertAction() appends. In a menu a, b, c with index
        // 2, types 0 and 6 go in before c: the first item at 2, the separator at 3, the second
        // item at 4.
        QAction* before = index < menu->actions().size() ? menu->actions().at(index) : nullptr;
        if (!separated && qint64(type) > 5) {
            QAction* separator = new QAction(menu);
            separator->setSeparator(true);
            menu->insertAction(before, separator);
            ++index;
            separated = true;
        }
        auto* item = new QAction(titles.at(i), menu);
        // setTextFinderMatchingType() reads the tag, and the other property lets search()
        // recognise the item as an option control.
        item->setProperty("tag", qint64(type));
        item->setProperty("matchingTypeItem", true);
        item->setCheckable(true);
        item->setChecked(type == m_finder.matchingType());
        connect(item, &QAction::triggered, this, [this, item] { setTextFinderMatchingType(item); });
        menu->insertAction(before, item);
        ++index;
    }
}

// ---- The shared search

void FindBarDriver::observeFocus(bool observe)
{
    // Dropping the old connection first keeps a second show from leaving two, which would handle
    // each focus change twice.
    disconnect(m_focusObservation);
    m_observedWindow = nullptr;
    if (!observe)
        return;
    QWidget* content = m_container ? m_container->contentView() : nullptr;
    m_observedWindow = content ? content->window() : nullptr;
    m_focusObservation = connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget*, QWidget* now) { focusDidChange(now); });
}

void FindBarDriver::focusDidChange(QWidget* now)
{
    // The new focus widget is null when the application loses the focus, which says nothing about
    // where the user went.
    if (!m_controller || !now)
        return;
    if (now == m_controller->findSearchField() || now == m_controller->replaceField()) {
        // The text may have been edited while the focus was away, so the highlights are brought up
        // to date.
        m_finder.updateMatchesInBackground();
        return;
    }
    // Focus changes in other windows do not concern this bar.
    if (now->window() != m_observedWindow)
        return;
    // The focus left the fields: take over a search made elsewhere meanwhile, unless it comes back.
    QTimer::singleShot(0, this, [this] {
        if (m_controller && !m_controller->findSearchField()->hasFocus())
            handleNotification();
    });
}

void FindBarDriver::handleNotification(const void* sender)
{
    // A change announced by this finder itself holds nothing new for it.
    if (sender == &m_finder || !m_finder.shouldReadSearchStringFromPasteboard())
        return;
    readSearchStringFromPasteboard();
}

// Takes over the search text, and the options recorded with it, that another finder has shared.
// The steps go from cheap refusals to real changes: the client's veto, an unchanged pasteboard,
// then the options, then the text.
void FindBarDriver::readSearchStringFromPasteboard()
{
    if (TextFinderClient* client = m_finder.client()) {
        if (const std::optional<bool> read = client->shouldReadSearchStringFromPasteboard(m_finder); read && !*read)
            return;
    }
    const TextFinderSharedSearch& shared = sharedSearch();
    // Nothing written since this finder last looked: its own search, however it got it, stays.
    if (m_finder.seenPasteboardChangeCount() == shared.pasteboardChangeCount())
        return;
    // Noted before the checks below, so a text that is turned down is not looked at again until
    // the pasteboard next changes.
    m_finder.setSeenPasteboardChangeCount(shared.pasteboardChangeCount());
    // Read before loadSearch(), which overwrites the field. Read later it would equal the new
    // text, and the return below would skip the invalidation and the new highlights.
    const QString fieldText = searchString();
    const QString text = TextFinder::searchStringFromPasteboard();
    // Only this program writes the pasteboard, always together with the shared search, so a text without
    // a shared search (the one kept from the last run) leaves the options as they are.
    if (const std::optional<TextFinderSearch>& record = shared.sharedSearch();
        record && record->searchString == text && record->createdBy != &m_finder) {
        const quint64 generation = shared.sharedSearchGeneration();
        // Each shared search is loaded once, so options the user changed since are not set back by
        // the same record.
        if (generation != m_finder.loadedSharedSearchGeneration()) {
            m_finder.setLoadedSharedSearchGeneration(generation);
            loadSearch(*record, true);
        }
    }
    if (fieldText == text)
        return;
    // If the user emptied a field showing "foo", "foo" is ignored here and the field stays empty;
    // "bar" would be taken, and ends the ignoring.
    if (m_finder.ignoredPasteboardString() == text)
        return;
    setSearchFieldText(text);
    m_finder.setSearchString(text);
    m_finder.invalidateSearch();
    m_finder.setIgnoredPasteboardString(std::nullopt);
    // Highlights shown for the old text follow the new one.
    m_finder.setIncrementalMatchRanges({});
    if (m_findBarVisible)
        m_finder.updateMatchesInBackground();
}

// Applies a recorded search to the finder and the bar without starting it. Options that already
// agree are skipped, because each setter notifies the client and some also invalidate the search.
void FindBarDriver::loadSearch(const TextFinderSearch& search, bool isSharedSearch)
{
    setSearchFieldText(search.searchString);
    m_finder.setSearchString(search.searchString);
    if (search.operation != operation())
        setOperation(search.operation);
    if (search.matchingType != m_finder.matchingType())
        setMatchingType(search.matchingType);
    // Must follow the operation: replacement() is empty until the operation is Replace, so an
    // earlier comparison would be against the wrong text.
    if (search.operation == TextFinderOperation::Replace && search.replacement != replacement())
        setReplacement(search.replacement);
    if (search.ignoreCase != m_finder.ignoreCase())
        setIgnoreCase(search.ignoreCase);
    // The shared search's wrap around is an editor's choice for editors and a pane's for panes.
    const bool takeWrapAround = !isSharedSearch || sameKindOfClient(search.createdBy.data(), m_finder);
    if (takeWrapAround && search.wrapAround != m_finder.wrapAround())
        setWrapAround(search.wrapAround);
}

// ---- Recent searches

QList<TextFinderSearch> FindBarDriver::recents()
{
    return sharedSearch().recents();
}

void FindBarDriver::setRecents(const QList<TextFinderSearch>& recents)
{
    sharedSearch().setRecents(recents);
}

void FindBarDriver::addRecent()
{
    // The replacement comes from the driver, which prefers the field's text and leaves it empty
    // for a plain find.
    TextFinderSearch search = m_finder.currentSearch();
    search.replacement = replacement();
    sharedSearch().addRecent(search);
}

// Brings back a recent search and runs it. It is put on the pasteboard too, so it becomes the text
// other finders read.
void FindBarDriver::setRecent(const TextFinderSearch& search)
{
    sharedSearch().moveRecentToFront(search);
    m_finder.setSearchStringToPasteboard(search.searchString);
    readSearchStringFromPasteboard();
    m_finder.invalidateSearch();
    // Applied directly as well, because the pasteboard read can end early, for example when the
    // client refuses it.
    loadSearch(search);
    // The parameter hides the method's name, hence this->. The driver as sender is neither the
    // field nor an option control, so the search runs even when searching is not automatic.
    this->search(this);
}

} // namespace qv
