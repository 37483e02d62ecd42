#pragma once

class QWidget;

namespace qv {

// Where a finder shows its find bar: an editor's view manager, or a FindBarContainerView above a pane.
// The finder hands over the bar's view, shows and hides it, and says when its height changed.
class FindBarContainer {
public:
    virtual ~FindBarContainer() = default;
    virtual QWidget* findBarView() const = 0;
    virtual void setFindBarView(QWidget* view) = 0;
    virtual bool isFindBarVisible() const = 0;
    virtual void setFindBarVisible(bool visible) = 0;
    // Lays the bar and the content out again.
    virtual void findBarViewDidChangeHeight() = 0;
    // The view below the bar that shows what is searched; null when there is none.
    virtual QWidget* contentView() const = 0;
};

} // namespace qv
