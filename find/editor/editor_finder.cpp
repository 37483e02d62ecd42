/*
 * Connects one editor to its TextFinder: actions pass to the finder, and the finder's signals come
 * back as redraws, scroll markers, a beep or the wrap badge. An action first checks whether
 * folding has changed since the last one, so that the search starts from current ranges. Match
 * changes reach the markers at once, or through a short timer when an empty list may be only a
 * pause between two searches.
 */
#include "find/editor/editor_finder.h"

#include "controls/view_extensions.h"
#include "editor/margins/scroll_marker_view.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/editor/wrap_around_badge.h"

#include <QApplication>

namespace qv {

EditorFinder::EditorFinder(Editor& editor)
    : m_editor(&editor)
    , m_client(&editor)
{
    m_finder.setClient(&m_client);
    m_finder.setIncrementalSearchingEnabled(true);
    m_hiddenRangesGeneration = editor.hiddenRanges().generation();
    m_emptyMatchesTimer.setSingleShot(true);
    m_emptyMatchesTimer.setInterval(EmptyMatchesDelay);
    // Each start() restarts the 100 ms, and the list is read again at the end, so matches found
    // meanwhile keep their markers.
    connect(&m_emptyMatchesTimer, &QTimer::timeout, this, [this] {
        if (m_finder.incrementalMatchRanges().isEmpty())
            updateMarkers(false);
    });
    connect(&m_finder, &TextFinder::incrementalMatchRangesChanged, this, &EditorFinder::incrementalRangesChanged);
    connect(&m_finder, &TextFinder::beep, this, [] { QApplication::beep(); });
    connect(&m_finder, &TextFinder::wrappedAround, this, &EditorFinder::showWrapAroundBadge);
}

EditorFinder::~EditorFinder()
{
    // The finder's matching thread may ask the client about matches until it has stopped.
    m_finder.setClient(nullptr);
    // The badge is a child of another widget and could outlast the finder; the pointer is already
    // null if the badge has faded and deleted itself.
    delete m_badge;
}

QWidget* EditorFinder::wrapAroundBadge() const
{
    return m_badge;
}

void EditorFinder::noteClientSelectionDidChange()
{
    m_finder.noteClientSelectionDidChange();
}

void EditorFinder::noteClientStringWillChange()
{
    m_finder.noteClientStringWillChange();
}

void EditorFinder::followHiddenRanges()
{
    if (!m_editor)
        return;
    const quint64 generation = m_editor->hiddenRanges().generation();
    if (generation == m_hiddenRangesGeneration)
        return;
    m_hiddenRangesGeneration = generation;
    // Earlier matches may lie in text that is now folded, or miss text now unfolded, so the ranges
    // and the search are renewed and the old matches dropped.
    m_finder.updateStringRanges();
    m_finder.invalidateSearch();
    m_finder.setIncrementalMatchRanges({});
}

void EditorFinder::performAction(int action)
{
    if (!m_editor)
        return;
    followHiddenRanges();
    m_finder.performAction(action);
}

bool EditorFinder::validateAction(int action) const
{
    return m_editor && m_finder.validateAction(action);
}

void EditorFinder::incrementalRangesChanged()
{
    if (!m_editor)
        return;
    // With the focus in the editor even an empty list is shown at once, and a pending timeout is
    // cancelled.
    if (!m_finder.incrementalMatchRanges().isEmpty() || isFirstResponderOfWindow(m_editor)) {
        m_emptyMatchesTimer.stop();
        updateMarkers(true);
        return;
    }
    // The focus is elsewhere (typically the find bar while its text is edited): a list emptied only while
    // a new search runs must not make the markers flicker away.
    m_emptyMatchesTimer.start();
}

void EditorFinder::updateMarkers(bool forceVisible)
{
    if (!m_editor)
        return;
    m_editor->setNeedsDisplay();
    EditorViewManager* manager = m_editor->viewManager();
    ScrollMarkerView* markers = manager ? manager->scrollMarkerView() : nullptr;
    if (!markers)
        return;
    markers->updateMarkers();
    markers->setForceVisible(forceVisible);
}

void EditorFinder::showWrapAroundBadge(bool backwards)
{
    if (!m_editor)
        return;
    // A second wrap during the fade replaces the badge instead of stacking another on it.
    delete m_badge;
    // Centred on the scroll view, the badge does not depend on how far the text is scrolled.
    QWidget* host = m_editor->viewManager() ? m_editor->viewManager()->scrollView() : nullptr;
    m_badge = new WrapAroundBadge(backwards, host ? host : m_editor.data());
    m_badge->showCentered();
}

} // namespace qv
