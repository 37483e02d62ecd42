#pragma once

#include "controls/thin_divider_split_view.h"

#include <QPointer>

namespace qv {

class UserDefaults;

// What the console pane's split reports to the debugger's view control.
class ConsoleSplitViewClient {
public:
    virtual ~ConsoleSplitViewClient() = default;
    virtual void setLeftViewControlSegmentOn(bool on) { }
    virtual void setRightViewControlSegmentOn(bool on) { }
    // The console text pane was shown: the focus goes into its text.
    virtual void consoleTextPaneShown() { }
};

// The split inside the console pane: the debugger pane (left or top) and the console text pane. A pane
// is collapsed exactly when it is hidden; the operations never leave both collapsed. "Vertical" means
// side by side, as the divider stands. Divider positions are kept in the user defaults under the
// autosave name of the current layout. GUI thread only.
class ConsoleSplitView : public ThinDividerSplitView {
    Q_OBJECT
public:
    explicit ConsoleSplitView(QWidget* debuggerView, QWidget* consoleView, QWidget* parent = nullptr);

    void setClient(ConsoleSplitViewClient* client) { m_client = client; }
    void setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

    QWidget* debuggerView() const { return m_debuggerView; }
    QWidget* consoleView() const { return m_consoleView; }
    bool isDebuggerViewCollapsed() const { return m_debuggerView && m_debuggerView->isHidden(); }
    bool isConsoleViewCollapsed() const { return m_consoleView && m_consoleView->isHidden(); }
    bool isDebuggerViewSuppressed() const { return m_debuggerViewSuppressed; }
    void setDebuggerViewSuppressed(bool suppressed) { m_debuggerViewSuppressed = suppressed; }
    bool isConsoleViewSuppressed() const { return m_consoleViewSuppressed; }
    void setConsoleViewSuppressed(bool suppressed) { m_consoleViewSuppressed = suppressed; }

    void setDebuggerViewCollapsed(bool collapsed);
    void setConsoleViewCollapsed(bool collapsed);
    void setView(QWidget* view, bool collapsed);
    bool isVertical() const { return orientation() == Qt::Horizontal; }
    void setVertical(bool vertical);
    QString autosaveName() const { return m_autosaveName; }

    // Divider rules: positions in whole points, at least 200 (side by side) or 40 from the start and at
    // least 200 or 100 from the end.
    static int constrainedPosition(int proposed, int extent, bool vertical);

private:
    void saveSizes();
    UserDefaults& defaults() const;
    QString framesKey() const;

    QPointer<QWidget> m_debuggerView;
    QPointer<QWidget> m_consoleView;
    ConsoleSplitViewClient* m_client = nullptr;
    UserDefaults* m_defaults = nullptr;
    bool m_debuggerViewSuppressed = false;
    bool m_consoleViewSuppressed = false;
    QString m_autosaveName;
};

// The document's editor/console split, whose rules the console gives: a divider position (at least
// 100 when the console is at the right), the largest position, and the terminal columns of a console
// text view of a width.
namespace ConsoleSplitRules {
double constrainedDocumentSplitPosition(double proposed, bool vertical);
double maximumDocumentSplitPosition(double frameWidth, double frameHeight, bool vertical);
// (width - 2 * inset) / width of "x", rounded down, and never below 80.
int terminalColumns(double textViewWidth, double insetX, double xAdvancement);
inline constexpr int TerminalRows = 20;
} // namespace ConsoleSplitRules

} // namespace qv
