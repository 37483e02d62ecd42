#pragma once

#include "platform/observer_token.h"
#include "platform/text/layout_manager.h"

#include <QColor>

#include <functional>
#include <vector>

namespace qv {

class UserDefaults;

inline const QString FontSmoothingKey = QStringLiteral("FontSmoothing");
inline const QString FontAntialiasingKey = QStringLiteral("FontAntialiasing");

// The layout manager of text views other than the editor. It draws run backgrounds and the selection
// as pixel-aligned rects (an inactive view shows its selection in grey unless told otherwise), draws
// glyphs with antialiasing as the user defaults say, and can draw single and double underlines as one
// thin bar at a distance from the baseline proportional to the font size, without the blanks at the
// ends of each line. GUI thread only.
class SecondaryLayoutManager : public LayoutManager {
public:
    // Follows "FontSmoothing" and "FontAntialiasing" of defaults (null: the standard defaults).
    explicit SecondaryLayoutManager(UserDefaults* defaults = nullptr);
    ~SecondaryLayoutManager() override;

    bool useSameSelectionColorWhenInactive() const { return m_useSameSelectionColorWhenInactive; }
    void setUseSameSelectionColorWhenInactive(bool use) { m_useSameSelectionColorWhenInactive = use; }
    bool usesCustomUnderlineDrawing() const { return m_usesCustomUnderlineDrawing; }
    void setUsesCustomUnderlineDrawing(bool uses) { m_usesCustomUnderlineDrawing = uses; }

    // Grey of the selection's mean red, green and blue, at 0.7 of its alpha.
    static QColor inactiveSelectionColor(const QColor& selection);
    struct UnderlineBar {
        double offset; // below the baseline
        double thickness;
    };
    static UnderlineBar underlineBarForPointSize(double pointSize);

    // Called after a line fragment (or the extra one) was set.
    void setDidSetLineFragmentRect(std::function<void(QRectF rect, Range glyphRange, QRectF usedRect)> hook)
    {
        m_didSetLineFragmentRect = std::move(hook);
    }
    void setDidSetExtraLineFragmentRect(std::function<void(QRectF rect, QRectF usedRect, TextContainer*)> hook)
    {
        m_didSetExtraLineFragmentRect = std::move(hook);
    }

    void drawBackgroundForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin) override;
    void drawGlyphsForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin) override;
    void drawUnderlineForGlyphRange(QPainter& painter, Range glyphRange, int underlineType, double baselineOffset,
        QRectF lineFragmentRect, Range lineFragmentGlyphRange, QPointF containerOrigin) override;
    void setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect) override;
    void setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer* container) override;

    // The custom underlines of the runs in glyphRange (usesCustomUnderlineDrawing only).
    void drawCustomUnderlineForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin);
    // One bar under glyphRange; baselineOffset is the baseline's distance from the fragment's bottom.
    void drawCustomUnderline(QPainter& painter, Range glyphRange, int underlineType, double baselineOffset,
        QRectF lineFragmentRect, Range lineFragmentGlyphRange, QPointF containerOrigin, bool singleGlyph);
    // The bar drawCustomUnderline fills, in the painter's coordinates (empty when none is drawn).
    QRectF customUnderlineRect(Range glyphRange, int underlineType, double baselineOffset, QRectF lineFragmentRect,
        Range lineFragmentGlyphRange, QPointF containerOrigin, bool singleGlyph, double devicePixelRatio);
    // Invalidates every glyph and redraws the first text view.
    void invalidateLayout();

private:
    UserDefaults& m_defaults;
    std::vector<ObserverToken> m_observers;
    bool m_useSameSelectionColorWhenInactive = false;
    bool m_usesCustomUnderlineDrawing = false;
    std::function<void(QRectF, Range, QRectF)> m_didSetLineFragmentRect;
    std::function<void(QRectF, QRectF, TextContainer*)> m_didSetExtraLineFragmentRect;
};

} // namespace qv
