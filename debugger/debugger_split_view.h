#pragma once

#include "controls/thin_divider_split_view.h"

namespace qv {

// The split of the debugger pane: a hairline divider that can be grabbed over at least 10 points (the
// handle is that wide and draws the line in its middle), panes keeping their sizes when the split
// resizes unless the split gives them stretch.
class DebuggerSplitView : public ThinDividerSplitView {
    Q_OBJECT
public:
    static constexpr int GrabWidth = 10;
    explicit DebuggerSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};

} // namespace qv
