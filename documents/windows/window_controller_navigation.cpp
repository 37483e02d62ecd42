/*
 * Records places in the window's documents and steps back and forward between them. Two stacks
 * hold the places, with the nearest step at the end of each. A jump reported to editorWillJump
 * goes onto the back stack and empties the forward stack, while goToNavigationItem carries items
 * from one stack to the other and then prunes both. Changes to the stacks end in
 * updateNavigationButtons, so the buttons follow them.
 */
#include "documents/document.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"

#include <QMenu>
#include <QToolButton>

namespace qv {

NavigationItemPtr WindowController::currentPlace() const
{
    Document* current = document();
    if (!current)
        return nullptr;
    // Without an editor the place holds just the document's identifier, so returning to it selects
    // the tab and leaves the selection alone.
    DocumentEditorInterface* editor = current->editor();
    if (!editor)
        return std::make_shared<NavigationItem>(&m_registry, current->identifier());
    return std::make_shared<NavigationItem>(
        &m_registry, current->identifier(), editor->selectedRanges(), editor->historyCount());
}

void WindowController::setNavigationBackStack(QList<NavigationItemPtr> stack)
{
    m_backStack = std::move(stack);
    updateNavigationButtons();
}

void WindowController::addNavigationItem(const NavigationItemPtr& item)
{
    // A place equal to the newest one is skipped before the forward stack is cleared, so a
    // repeated jump does not cost the user the way forward.
    if (!item || (!m_backStack.isEmpty() && m_backStack.last()->isEqual(*item)))
        return;
    m_forwardStack.clear();
    m_backStack.append(item);
    updateNavigationButtons();
}

void WindowController::goToNavigationItem(const NavigationItemPtr& place)
{
    // The argument may be an element of the stacks changed below.
    const NavigationItemPtr item = place;
    if (!item)
        return;
    QList<NavigationItemPtr>* own = &m_backStack;
    QList<NavigationItemPtr>* opposite = &m_forwardStack;
    // The search compares pointers, not isEqual, so an equal place made elsewhere is not found and
    // the call does nothing.
    qsizetype position = m_backStack.indexOf(item);
    if (position < 0) {
        std::swap(own, opposite);
        position = own->indexOf(item);
        if (position < 0)
            return;
    }
    // With a back stack of A, B, C and a jump to A, newer is B, C and the back stack ends up
    // empty. The forward stack then receives the place being left, C and B, so that B is the next
    // step forward.
    const QList<NavigationItemPtr> newer = own->mid(position + 1);
    own->remove(position, own->size() - position);

    m_navigating = true;
    if (Document* target = item->document()) {
        // The place being left must be read before the tab changes; afterwards currentPlace would
        // describe the target.
        if (NavigationItemPtr leaving = currentPlace())
            opposite->append(leaving);
        selectTabForDocument(target);
        const std::optional<RangeArray> ranges = item->ranges();
        if (ranges && !ranges->isEmpty() && target->editor()) {
            target->editor()->setSelectedRanges(*ranges);
            target->editor()->scrollSelectionToVisible();
        }
    }
    m_navigating = false;

    // Appended from the newest down, so the item nearest to the new place comes last, where
    // navigateForward looks.
    for (qsizetype i = newer.size() - 1; i >= 0; --i)
        opposite->append(newer.at(i));
    pruneNavigationStacks();
}

void WindowController::navigateBack()
{
    if (!m_backStack.isEmpty())
        goToNavigationItem(m_backStack.last());
}

void WindowController::navigateForward()
{
    if (!m_forwardStack.isEmpty())
        goToNavigationItem(m_forwardStack.last());
}

void WindowController::pruneNavigationStacks()
{
    m_backStack.removeIf([](const NavigationItemPtr& item) { return !item->document(); });
    for (QList<NavigationItemPtr>* stack : { &m_backStack, &m_forwardStack }) {
        // Walking down from the end keeps the lower indexes valid while items are removed. Of a
        // run of equal neighbours the oldest stays.
        for (qsizetype i = stack->size() - 1; i > 0; --i) {
            if (stack->at(i)->isEqual(*stack->at(i - 1)))
                stack->removeAt(i);
        }
    }
    if (m_backStack.size() == 1) {
        if (const Document* current = document()) {
            NavigationItem shown(&m_registry, current->identifier());
            if (m_backStack.first()->isEqual(shown))
                m_backStack.clear();
        }
    }
    // The oldest places are at the front, so those are the ones given up.
    if (m_backStack.size() > MaximumBackStackCount)
        m_backStack.remove(0, m_backStack.size() - MaximumBackStackCount);
    updateNavigationButtons();
}

void WindowController::updateNavigationButtons()
{
    if (m_backButton)
        m_backButton->setEnabled(canGoBack());
    if (m_forwardButton)
        m_forwardButton->setEnabled(canGoForward());
}

void WindowController::fillNavigationMenu(QMenu* menu, bool forward)
{
    menu->clear();
    const QList<NavigationItemPtr> stack = forward ? m_forwardStack : m_backStack;
    for (qsizetype i = stack.size() - 1; i >= 0; --i) {
        const NavigationItemPtr& item = stack.at(i);
        Document* target = item->document();
        if (!target)
            continue;
        QString title = target->fullDisplayName();
        const std::optional<RangeArray>& ranges = item->ranges();
        if (ranges && !ranges->isEmpty() && target->editor()) {
            const qsizetype line = target->editor()->lineIndexForCharacterIndex(ranges->at(0).location) + 1;
            title += QStringLiteral(" \u2013 Line %1").arg(line);
        }
        QAction* entry = menu->addAction(target->icon(), title);
        // The lambda holds its own shared pointer, so the item outlives a change of the stacks. If
        // it has left both by then, goToNavigationItem finds no position and returns.
        connect(entry, &QAction::triggered, this, [this, item] { goToNavigationItem(item); });
    }
}

void WindowController::editorWillJump(const void* editor)
{
    // The editor posts with itself as sender: the widget its document shows, or the editor inside it.
    for (Document* candidate : m_registry.allDocuments()) {
        DocumentEditorInterface* documentEditor = candidate->editor();
        if (!documentEditor || !editor
            || (static_cast<const void*>(documentEditor->widget()) != editor
                && documentEditor->notificationSender() != editor))
            continue;
        // The document belongs to another window, whose own controller has to record the jump.
        if (m_registry.windowControllerForDocument(candidate, false) != this)
            return;
        m_registry.showDocument(candidate);
        addNavigationItem(std::make_shared<NavigationItem>(
            &m_registry, candidate->identifier(), documentEditor->selectedRanges(), documentEditor->historyCount()));
        return;
    }
}

} // namespace qv
