/*
 * Connects one editor's find bar to the parts that do its work. Actions and option items go to a
 * driver; the actions it forwards go on to the editor finder, which also hears directly about
 * selection and text changes. The bar's widget, visibility and height are passed to the editor's
 * view manager, and without an editor or manager those calls do nothing or return null or false.
 */
#include "find/bar/editor_find_bar.h"

#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/editor/editor_finder.h"

namespace qv {

// The driver is built from the finder that m_editorFinder hands out, so m_editorFinder has to be
// declared first in the class: members are initialised in declaration order.
EditorFindBar::EditorFindBar(Editor& editor)
    : m_editor(&editor)
    , m_editorFinder(std::make_unique<EditorFinder>(editor))
    , m_driver(m_editorFinder->finder())
{
    m_driver.setContainer(this);
    // Forwarded actions go to the editor finder and not to this object's performAction, which
    // would hand them back to the driver.
    m_driver.setActionForwarder([this](int action) { m_editorFinder->performAction(action); });
    m_driver.setEditorProvider([this]() -> QWidget* { return m_editor; });
}

EditorFindBar::~EditorFindBar()
{
    // The driver is a member and is destroyed after this body, so it must let go of this object as
    // its container first.
    m_driver.setContainer(nullptr);
}

TextFinder& EditorFindBar::finder()
{
    return m_editorFinder->finder();
}

void EditorFindBar::setFindBarBackgroundColor(const QColor& color)
{
    m_editorFinder->setFindBarBackgroundColor(color);
    m_driver.setFindBarBackgroundColor(color);
}

void EditorFindBar::noteClientSelectionDidChange()
{
    m_editorFinder->noteClientSelectionDidChange();
}

void EditorFindBar::noteClientStringWillChange()
{
    m_editorFinder->noteClientStringWillChange();
}

QList<Range> EditorFindBar::incrementalMatchRanges() const
{
    return m_editorFinder->incrementalMatchRanges();
}

void EditorFindBar::performAction(int action)
{
    if (m_editor)
        m_driver.performAction(action);
}

bool EditorFindBar::validateAction(int action) const
{
    return m_editor && m_driver.validateAction(action);
}

void EditorFindBar::performFindOptionAction(const QString& selector, QObject* sender)
{
    if (m_editor)
        m_driver.performOptionAction(selector, sender);
}

std::optional<bool> EditorFindBar::validateFindOptionItem(QAction* item) const
{
    // With no editor the answer is a definite false, not an empty optional.
    if (!m_editor)
        return false;
    return m_driver.validateOptionItem(item);
}

QWidget* EditorFindBar::findBarView() const
{
    EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr;
    return manager ? manager->findBarView() : nullptr;
}

void EditorFindBar::setFindBarView(QWidget* view)
{
    if (EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr)
        manager->setFindBarView(view);
}

bool EditorFindBar::isFindBarVisible() const
{
    EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr;
    return manager && manager->isFindBarVisible();
}

void EditorFindBar::setFindBarVisible(bool visible)
{
    EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr;
    if (!manager)
        return;
    manager->setFindBarVisible(visible);
    // Lay out now: the field takes the focus right after, and it must be in the window by then.
    manager->updateViewsImmediatelyIfNeeded();
}

void EditorFindBar::findBarViewDidChangeHeight()
{
    if (EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr)
        manager->findBarViewDidChangeHeight();
}

QWidget* EditorFindBar::contentView() const
{
    EditorViewManager* manager = m_editor ? m_editor->viewManager() : nullptr;
    return manager ? static_cast<QWidget*>(manager->scrollView()) : nullptr;
}

} // namespace qv
