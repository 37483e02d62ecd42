#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

namespace qv {

class ScrollMarkerView;

// One tick beside the vertical scroller: a place of interest in the whole text.
struct ScrollMarker {
    double position = 0.0; // fraction of the document view's height, 0 top, 1 bottom
    QColor color;
    bool adjustsColor = true;
    QString title;
    std::function<void()> block; // run on click; without one a click scrolls to the tick
};

class ScrollMarkerViewDelegate {
public:
    virtual std::vector<ScrollMarker> markersForScrollMarkerView(ScrollMarkerView* view) = 0;

protected:
    ~ScrollMarkerViewDelegate() = default;
};

} // namespace qv
