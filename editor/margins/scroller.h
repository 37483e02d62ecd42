#pragma once

#include "editor/margins/scroll_marker_view.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include <optional>
#include <utility>

class QPainter;
class QStyleOptionSlider;

namespace qv {

// The editor's scroll bar: it carries the scroll-marker overlay (the vertical one) and lets the editor
// bracket programmatic scrolling, during which the bar's own appearance changes are held back.
class Scroller : public QScrollBar {
    Q_OBJECT
public:
    explicit Scroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    void beginIgnoringScrollerUpdates() { ++m_ignoreUpdates; }
    void endIgnoringScrollerUpdates()
    {
        if (m_ignoreUpdates > 0)
            --m_ignoreUpdates;
    }
    void forceEndIgnoringScrollerUpdates() { m_ignoreUpdates = 0; }
    bool isIgnoringScrollerUpdates() const { return m_ignoreUpdates > 0; }

    ScrollMarkerView* scrollMarkerView() const { return m_scrollMarkerView; }
    void setScrollMarkerView(ScrollMarkerView* view);
    // The part of the bar the knob slides in (bar coordinates).
    QRect knobSlotRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // While nothing of the bar is pressed or hovered, the bar is drawn from three pictures the style made:
    // the bar without its knob and arrow buttons, the knob alone, put where the knob now stands, and the
    // buttons over them. Styles draw bars with
    // gradients and long lines, which Qt spreads over its thread pool at every frame of a scroll. A bar
    // those pictures cannot give (nothing to scroll, a knob that meets the buttons wherever it stands, a
    // style that draws the page areas apart) is drawn by the style once for what it shows and again only
    // when that changes.
    void paintEvent(QPaintEvent* event) override;

private:
    // What the picture of the bar without its knob depends on.
    struct PictureKey {
        QSize size;
        qreal devicePixelRatio = 0;
        const QStyle* style = nullptr;
        qint64 palette = 0;
        int state = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool inverted = false;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    // What the whole bar drawn by the style depends on besides the pictures' key.
    struct RenderingKey {
        PictureKey picture;
        int minimum = 0;
        int maximum = 0;
        int pageStep = 0;
        int position = 0;
        friend bool operator==(const RenderingKey&, const RenderingKey&) = default;
    };
    static constexpr int KnobMargin = 3;
    static constexpr QStyle::SubControl ArrowButtons[] = { QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
        QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast };
    QImage styleRendering(const QStyleOptionSlider& option) const;
    void drawKnob(QPainter& painter, QRect knob) const;
    // The arrow buttons from their picture, over whatever is drawn at their places.
    void drawButtons(QPainter& painter) const;
    QList<QRect> buttonRects(const QStyleOptionSlider& option) const;
    // Whether the knob (with its margin) at the option's position meets an arrow button.
    bool touchesButtons(const QStyleOptionSlider& option) const;
    QImage knobPicture(const QStyleOptionSlider& option, QRect knob) const;
    // The bar without its knob with the knob picture put at the option's position.
    QImage composed(const QStyleOptionSlider& option) const;
    // Makes the pictures for the key, and checks that they give what the style draws with the knob at
    // two places (a style that draws the page areas apart does not); false when they do not. Checks
    // the knob at either end, under the buttons, apart.
    bool preparePictures(const QStyleOptionSlider& option, const PictureKey& key);
    // Whether the knob at a quarter and at three quarters of the option's range meets no arrow button,
    // so that pictures made for it can be checked.
    bool picturesCheckable(const QStyleOptionSlider& option) const;
    // Whether the style's drawing of the bar into a transparent picture, put over a background, gives
    // what the style draws over that background.
    bool drawsAloneAsOverItsBackground(const QStyleOptionSlider& option) const;
    // The style's drawing of the whole bar for the option, made again only when the key changes; null
    // when such a picture would not give what the style draws.
    const QImage* wholeRendering(const QStyleOptionSlider& option, const PictureKey& key);
    void drawWhole(QPaintEvent* event, const QStyleOptionSlider& option, const PictureKey& key);

    QPointer<ScrollMarkerView> m_scrollMarkerView;
    unsigned m_ignoreUpdates = 0;
    std::optional<PictureKey> m_pictureKey;
    bool m_picturesUsable = false;
    // The pictures could not be checked (the knob met the buttons at both places): a later range whose
    // knob leaves them room checks them again.
    bool m_picturesUnchecked = false;
    // Whether whole pictures give the style's drawing, checked once for each key and for an empty range.
    std::optional<std::pair<PictureKey, bool>> m_wholeCheckedFor;
    bool m_wholeUsable = false;
    std::optional<RenderingKey> m_wholeKey;
    QImage m_whole;
    QImage m_bare;
    QImage m_knob; // the knob and KnobMargin around it
    QSize m_knobSize;
    static constexpr qsizetype KeptKnobs = 4;
    QList<std::pair<QSize, QImage>> m_keptKnobs; // knobs of other lengths, the latest first
    QImage m_buttons; // the arrow buttons alone, the size of the bar
    QList<QRect> m_buttonRects;
    bool m_buttonsOverKnobUsable = false;
    // Whether the style's drawing, made a band of rows at a time, gives the same pictures as made at once.
    bool m_drawsInBands = false;
};

} // namespace qv
