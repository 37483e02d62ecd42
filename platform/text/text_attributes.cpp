#include "platform/text/text_attributes.h"

namespace qv {

const ParagraphStyle& ParagraphStyle::defaultParagraphStyle()
{
    static const ParagraphStyle style;
    return style;
}

ParagraphStyle ParagraphStyle::fromAttributes(const Attributes& attributes)
{
    const auto it = attributes.constFind(ParagraphStyleAttributeName);
    if (it != attributes.constEnd() && it->canConvert<ParagraphStyle>())
        return it->value<ParagraphStyle>();
    return defaultParagraphStyle();
}

} // namespace qv
