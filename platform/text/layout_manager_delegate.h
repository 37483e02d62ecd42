#pragma once

#include "platform/range.h"
#include "platform/text/text_attributes.h"

#include <QRectF>
#include <optional>

namespace qv {

class LayoutManager;
class TextContainer;

// Optional hooks of a layout manager. Every method has a default that leaves the layout manager's
// behaviour unchanged.
class LayoutManagerDelegate {
public:
    virtual ~LayoutManagerDelegate() = default;

    // May change a line fragment before it is stored (fixed line heights are imposed here); the
    // baseline offset is measured from the fragment's top. True when something was changed.
    virtual bool layoutManagerShouldSetLineFragmentRect(LayoutManager* layoutManager, QRectF* lineFragmentRect,
        QRectF* lineFragmentUsedRect, double* baselineOffset, TextContainer* container, Range glyphRange)
    {
        return false;
    }
    virtual std::optional<bool> layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(
        LayoutManager* layoutManager, Index characterIndex)
    {
        return std::nullopt;
    }
    virtual std::optional<QRectF> layoutManagerBoundingBoxForControlGlyphAtIndex(LayoutManager* layoutManager,
        Index glyphIndex, TextContainer* container, QRectF proposedLineFragment, QPointF glyphPosition,
        Index characterIndex)
    {
        return std::nullopt;
    }
    // Asked while drawing: the attributes to draw with at characterIndex (storage and temporary
    // attributes merged) and how far they hold.
    virtual std::optional<Attributes> layoutManagerShouldUseTemporaryAttributes(LayoutManager* layoutManager,
        const Attributes& attributes, bool forDrawingToScreen, Index characterIndex, Range* effectiveRange)
    {
        return std::nullopt;
    }
};

} // namespace qv
