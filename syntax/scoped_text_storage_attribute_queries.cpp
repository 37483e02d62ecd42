// The storage's answers to the text system's attribute queries beyond the composed dictionary of one
// position: single attributes, longest ranges, enumerations and substrings, each generating as little as
// it can.

#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

// Runs can reach to RunArrayEnd, past the text, and callers must see them end with it. With a
// length of 10, a run from 4 to RunArrayEnd becomes { 4, 6 }. The run must start within the text,
// or the length comes out negative.
Range runWithinText(Range run, Index length)
{
    return { run.location, std::min(run.end(), length) - run.location };
}

} // namespace

// Tries sources that can answer for the name alone before composing the whole dictionary. The
// effective range is the run of the source that answered, so it need not match the composed run.
QVariant ScopedTextStorage::attribute(const QString& name, Index index, Range* effectiveRange) const
{
    checkIndex(index);
    auto* self = const_cast<ScopedTextStorage*>(this);
    Range run;
    // Reads run by reference, so the lookup passed as the argument must fill it. A layer with
    // nothing here still reports its run, with an invalid value.
    const auto answerFrom = [&](const std::shared_ptr<const Attributes>& layer) {
        if (effectiveRange)
            *effectiveRange = runWithinText(run, length());
        return layer ? layer->value(name) : QVariant();
    };
    if (m_settingFont && name == FontAttributeName)
        return answerFrom(m_extraAttributes.valueAtIndex(index, &run));
    // Composition inserts these last, over the layers, so a name found here has one value for the
    // whole text.
    if (m_persistentAttributes) {
        if (const auto it = m_persistentAttributes->constFind(name); it != m_persistentAttributes->constEnd()) {
            if (effectiveRange)
                *effectiveRange = { 0, length() };
            return *it;
        }
    }
    if (const std::shared_ptr<const Attributes>& cached = m_cachedAttributes.valueAtIndex(index, &run))
        return answerFrom(cached);
    if (name == ParagraphStyleAttributeName) {
        // The ensure call below returns at once while styles are being computed, and the layer may
        // still be empty. Composing instead puts in the style from before the edit, or the
        // default.
        if (m_ensuringParagraphStyle)
            return attributesAtIndex(index, effectiveRange).value(name);
        self->ensureParagraphStyleAttributeInRange({ index, 1 });
        const std::shared_ptr<const Attributes>& style = m_paragraphStyleAttributes.valueAtIndex(index, &run);
        const QVariant value = answerFrom(style);
        return value.isValid() ? value : QVariant::fromValue(m_defaultParagraphStyle);
    }
    // Client attributes come from their own layer without composing scope attributes.
    if (name != FontAttributeName && !m_scopesAttributeNames.contains(name)) {
        if (const std::shared_ptr<const Attributes>& extra = m_extraAttributes.valueAtIndex(index, &run))
            return answerFrom(extra);
    }
    return attributesAtIndex(index, effectiveRange).value(name);
}

Attributes ScopedTextStorage::attributesAtIndex(Index index, Range* longestEffectiveRange, Range rangeLimit) const
{
    if (!longestEffectiveRange)
        return attributesAtIndex(index, nullptr);
    checkIndexInLimit(index, rangeLimit);
    Range run;
    const Attributes attributes = attributesAtIndex(index, &run);
    // Neighbours that are cached already hold other attributes: equal ones would share the run.
    const auto extends = [&](Index position, Range* neighbour) {
        if (m_cachedAttributes.valueAtIndex(position))
            return false;
        return attributesAtIndex(position, neighbour) == attributes;
    };
    Index start = run.location;
    Index end = run.end();
    Range neighbour;
    // A neighbour may overshoot the limit: from a run { 10, 5 } with the limit starting at 8, an
    // equal neighbour { 6, 4 } moves start to 6, and the intersection below brings it back to 8.
    while (start > rangeLimit.location && extends(start - 1, &neighbour))
        start = std::min(start - 1, neighbour.location);
    while (end < rangeLimit.end() && extends(end, &neighbour))
        end = std::max(end + 1, neighbour.end());
    *longestEffectiveRange = intersectionRange({ start, end - start }, rangeLimit);
    return attributes;
}

void ScopedTextStorage::enumerateAttributes(Range range, AttributeEnumerationOption options,
    const std::function<void(const Attributes&, Range, bool* stop)>& fn) const
{
    checkRange(range, length());
    if (range.length == 0)
        return;
    auto* self = const_cast<ScopedTextStorage*>(this);
    // Filling the layers for the whole range first saves asking the delegate run by run as
    // attributes are read.
    self->ensureScopeAttributesInRange(range);
    self->ensureParagraphStyleAttributeInRange(range);
    TextStorage::enumerateAttributes(range, options, fn);
}

void ScopedTextStorage::enumerateAttribute(const QString& name, Range range, AttributeEnumerationOption options,
    const std::function<void(const QVariant&, Range, bool* stop)>& fn) const
{
    checkRange(range, length());
    if (range.length == 0)
        return;
    auto* self = const_cast<ScopedTextStorage*>(this);
    if (name == ParagraphStyleAttributeName) {
        self->ensureParagraphStyleAttributeInRange(range);
    } else if (m_scopesAttributeNames.contains(name)) {
        // A key that does not declare the name is passed over, which spares generating its layer
        // here.
        for (const ScopesInfoPtr& info : m_scopesInfo) {
            if (info->scopesAttributesKeysAndPriorities().contains(name))
                self->ensureScopeAttributesInRange(range, *info);
        }
    }
    TextStorage::enumerateAttribute(name, range, options, fn);
}

AttributedStringValue ScopedTextStorage::attributedSubstringFromRange(Range range, bool forceGenerateAttributes) const
{
    checkRange(range, length());
    if (forceGenerateAttributes) {
        auto* self = const_cast<ScopedTextStorage*>(this);
        self->ensureScopeAttributesInRange(range);
        self->ensureParagraphStyleAttributeInRange(range);
        return TextStorage::attributedSubstringFromRange(range);
    }
    // Only what is cached: text never composed gets the defaults.
    AttributedStringValue substring(m_string.substringWithRange(range));
    const Attributes defaults { { ForegroundColorAttributeName, QVariant::fromValue(m_foregroundColor) },
        { FontAttributeName, QVariant::fromValue(m_font) },
        { ParagraphStyleAttributeName, QVariant::fromValue(m_defaultParagraphStyle) } };
    // Pieces come in this storage's positions while the substring starts at zero: for the range {
    // 100, 20 }, a piece { 110, 5 } is set at { 10, 5 }.
    m_cachedAttributes.enumerateValuesInRange(
        range, [&](const std::shared_ptr<const Attributes>& cached, Range piece, Range, bool&) {
            if (piece.length > 0)
                substring.setAttributes(cached ? *cached : defaults, { piece.location - range.location, piece.length });
        });
    return substring;
}

// Merges the keys' layers alone, in the order of m_scopesInfo: a later key's value replaces an
// earlier one's, whatever priorities they declare.
Attributes ScopedTextStorage::scopesAttributesAtIndex(Index index, Range* effectiveRange) const
{
    checkIndex(index);
    auto* self = const_cast<ScopedTextStorage*>(this);
    Attributes attributes;
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        // Asking ahead keeps a forward reader from generating at each position, and clipping keeps
        // the request within the text: at 4500 of 5000 it is 500 long.
        self->ensureScopeAttributesInRange({ index, std::min<Index>(1024, length() - index) }, *info);
        Range run;
        if (const std::shared_ptr<const Attributes>& layer = info->scopesAttributes().valueAtIndex(index, &run))
            attributes.insert(*layer);
        if (effectiveRange)
            *effectiveRange = runWithinText(run, length());
    }
    return attributes;
}

} // namespace qv
