/*
 * Shows, hides and sizes the two panes of the console split. Both collapse setters go through
 * setView, which changes a pane's visibility, picks the autosave name and restores the sizes saved
 * under it. Before hiding one pane they open the other if it is collapsed, and the suppression
 * flags can refuse or redirect an opening. A dragged divider is clamped first and then saved.
 */
#include "run/console_split_view.h"

#include "platform/user_defaults.h"

#include <algorithm>
#include <cmath>

namespace qv {

ConsoleSplitView::ConsoleSplitView(QWidget* debuggerView, QWidget* consoleView, QWidget* parent)
    : ThinDividerSplitView(Qt::Vertical, parent)
    , m_debuggerView(debuggerView)
    , m_consoleView(consoleView)
{
    // Dragging cannot squeeze a pane to nothing, so hiding stays the one way to collapse it.
    setChildrenCollapsible(false);
    addWidget(debuggerView);
    addWidget(consoleView);
    // The console starts with the debugger pane collapsed.
    debuggerView->hide();
    m_autosaveName = QStringLiteral("ConsoleSplitViewHidden");
    // setSizes does not emit splitterMoved, so correcting the position does not re-enter this
    // handler. In a side-by-side split 1000 wide, a drag to 900 becomes 800.
    connect(this, &QSplitter::splitterMoved, this, [this](int position, int) {
        const int extent = isVertical() ? width() : height();
        const int constrained = constrainedPosition(position, extent, isVertical());
        if (constrained != position) {
            QList<int> list = sizes();
            if (list.size() == 2) {
                const int total = list[0] + list[1];
                setSizes({ constrained, std::max(0, total - constrained) });
            }
        }
        saveSizes();
    });
}

UserDefaults& ConsoleSplitView::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

QString ConsoleSplitView::framesKey() const
{
    return QStringLiteral("NSSplitView Subview Frames %1").arg(m_autosaveName);
}

void ConsoleSplitView::saveSizes()
{
    if (m_autosaveName == QLatin1String("ConsoleSplitViewHidden"))
        return;
    QVariantList list;
    for (const int size : sizes())
        list.append(size);
    defaults().setObject(list, framesKey());
}

// The minimum wins when the extent is too small for both margins: side by side at 300 the maximum
// would be 100, so the result is 200.
int ConsoleSplitView::constrainedPosition(int proposed, int extent, bool vertical)
{
    const int minimum = vertical ? 200 : 40;
    const int maximum = extent - (vertical ? 200 : 100);
    return std::max(minimum, std::min(proposed, std::max(minimum, maximum)));
}

void ConsoleSplitView::setView(QWidget* view, bool collapsed)
{
    if (!view)
        return;
    if (collapsed) {
        m_autosaveName = QStringLiteral("ConsoleSplitViewHidden");
        view->hide();
        return;
    }
    const bool wasCollapsed = view->isHidden();
    // insertWidget moves a pane that is already in the splitter, which keeps the debugger first
    // whatever order the panes are shown in.
    insertWidget(view == m_debuggerView.data() ? 0 : 1, view);
    view->show();
    // Must be set before the lookup, because framesKey is built from it; each orientation has its
    // own saved sizes.
    m_autosaveName = isVertical() ? QStringLiteral("ConsoleSplitView") : QStringLiteral("ConsoleSplitViewRight");
    const QVariantList saved = defaults().objectForKey(framesKey()).toList();
    if (saved.size() == 2 && !wasCollapsed) {
        setSizes({ saved[0].toInt(), saved[1].toInt() });
    } else if (saved.size() == 2) {
        setSizes({ saved[0].toInt(), saved[1].toInt() });
    } else if (!isDebuggerViewCollapsed() && !isConsoleViewCollapsed()) {
        const int extent = isVertical() ? width() : height();
        const int first = isVertical() ? extent / 2 : int(std::floor(extent * 0.33));
        setSizes({ first, std::max(0, extent - first) });
    }
}

void ConsoleSplitView::setVertical(bool vertical)
{
    const bool changed = vertical != isVertical();
    setOrientation(vertical ? Qt::Horizontal : Qt::Vertical);
    // For an open debugger pane this makes setView switch to the new orientation's autosave name
    // and sizes.
    if (changed && m_debuggerView)
        setView(m_debuggerView, isDebuggerViewCollapsed());
}

void ConsoleSplitView::setDebuggerViewCollapsed(bool collapsed)
{
    if (collapsed == isDebuggerViewCollapsed())
        return;
    if (collapsed) {
        if (isConsoleViewCollapsed()) {
            // setConsoleViewCollapsed refuses to open a suppressed console, so the flag is lifted
            // for the call and then put back.
            const bool suppressed = m_consoleViewSuppressed;
            m_consoleViewSuppressed = false;
            setConsoleViewCollapsed(false);
            m_consoleViewSuppressed = suppressed;
        }
    } else {
        if (m_debuggerViewSuppressed)
            return;
        // With the console suppressed, opening the debugger swaps the panes: collapsing the
        // console opens the debugger first and tells the client, so nothing is left to do here.
        if (m_consoleViewSuppressed) {
            m_consoleViewSuppressed = false;
            setConsoleViewCollapsed(true);
            m_consoleViewSuppressed = true;
            return;
        }
    }
    setView(m_debuggerView, collapsed);
    if (m_client)
        m_client->setLeftViewControlSegmentOn(!collapsed);
}

void ConsoleSplitView::setConsoleViewCollapsed(bool collapsed)
{
    if (collapsed == isConsoleViewCollapsed())
        return;
    if (collapsed) {
        if (isDebuggerViewCollapsed()) {
            // setView is called directly because setDebuggerViewCollapsed could call back into
            // this method. The debugger's suppression stays cleared afterwards.
            m_debuggerViewSuppressed = false;
            setView(m_debuggerView, false);
            if (m_client)
                m_client->setLeftViewControlSegmentOn(true);
        }
    } else if (m_consoleViewSuppressed) {
        return;
    }
    setView(m_consoleView, collapsed);
    if (m_client) {
        m_client->setRightViewControlSegmentOn(!collapsed);
        if (!collapsed)
            m_client->consoleTextPaneShown();
    }
}

namespace ConsoleSplitRules {

double constrainedDocumentSplitPosition(double proposed, bool vertical)
{
    if (vertical)
        return std::max(proposed, 100.0);
    return std::floor(proposed);
}

double maximumDocumentSplitPosition(double frameWidth, double frameHeight, bool vertical)
{
    return vertical ? frameWidth - 250 : frameHeight - 150;
}

int terminalColumns(double textViewWidth, double insetX, double xAdvancement)
{
    if (xAdvancement <= 0)
        return 80;
    const double columns = std::floor((textViewWidth - 2 * insetX) / xAdvancement);
    // The cap keeps the value within int range before the conversion. Width 700, inset 5 and
    // advance 7 give 690 / 7, so 98 columns.
    return columns < 80 ? 80 : int(std::min(columns, 100000.0));
}

} // namespace ConsoleSplitRules

} // namespace qv
