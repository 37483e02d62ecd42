/*
 * Turns stored attributes and alignments into what layout uses, with one shared default style to
 * fall back on.
 */
#include "platform/text/text_attributes.h"

namespace qv {

const ParagraphStyle& ParagraphStyle::defaultParagraphStyle()
{
    static const ParagraphStyle style;
    return style;
}

Qt::Alignment ParagraphStyle::qtAlignment() const
{
    switch (alignment) {
    case Alignment::Right:
        return Qt::AlignRight;
    case Alignment::Center:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

ParagraphStyle ParagraphStyle::fromAttributes(const Attributes& attributes)
{
    const auto it = attributes.constFind(ParagraphStyleAttributeName);
    // A missing entry and a value of another type both end at the default style.
    if (it != attributes.constEnd() && it->canConvert<ParagraphStyle>())
        return it->value<ParagraphStyle>();
    return defaultParagraphStyle();
}

} // namespace qv
