// Attributes: composed lazily from the layers (each key's scope attributes, the client layer, paragraph
// styles) by priority and cached per run.

#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"

#include <QVarLengthArray>

namespace qv {

namespace {

// Lone one-character requests in a row widen the generated window up to this shift.
constexpr quint64 MaximumWindowShift = 20;

// The composed attributes are a cache of what is read. Drawing and layout read the visible band again and
// again; a walk over the whole of a large text (scrolling through it, colouring it all after a theme
// change) would leave a composition for each of its runs, as many as the layers hold together. Past
// this many runs, the cache keeps only the characters within the margin of the stretch composed last.
constexpr qsizetype MaximumCachedAttributeRuns = 1 << 16;
constexpr Index CachedAttributesMargin = 1 << 14;

// Empties the runs outside the kept stretch widened by the margin, once the array holds more than
// maximumRuns runs.
void boundRuns(AttributesRunArray& runs, Range kept, Index margin, qsizetype maximumRuns, Index length)
{
    if (runs.runCount() <= maximumRuns)
        return;
    const Index start = std::max<Index>(0, kept.location - margin);
    const Index end = std::min(length, kept.end() + margin);
    if (end < length)
        runs.removeRange({ end, RunArrayEnd - end });
    if (start > 0)
        runs.removeRange({ 0, start });
}

// Callers leave the cache whole while an editing group keeps a copy of it as it was before: the group's
// report composes stretches again to compare them with the copy.
void boundCachedAttributes(AttributesRunArray& cache, Range composed, Index length)
{
    boundRuns(cache, composed, CachedAttributesMargin, MaximumCachedAttributeRuns, length);
}

// A key's scope attributes are derived from its scopes and the theme, and generated again wherever they
// are missing: a large text keeps them only around the stretch generated last, as it keeps the composed
// attributes. A generation is clipped to what would be kept: this much before the asked range, and
// ScopeAttributesAhead after it (readers mostly walk forwards).
constexpr qsizetype MaximumScopeAttributeRuns = 1 << 16;
constexpr Index ScopeAttributesBehind = 1 << 16;
constexpr Index ScopeAttributesAhead = 1 << 18;

// The stretch a generation for the range is clipped to.
Range scopeAttributesBand(Range range)
{
    const Index start = std::max<Index>(0, range.location - ScopeAttributesBehind);
    return { start, range.end() + ScopeAttributesAhead - start };
}

// Pre-generation walks a long range in windows of this size, so that neither the scope attributes nor the
// composed ones of the whole range are held at once.
constexpr Index PregenerationWindow = 1 << 16;

std::shared_ptr<const Attributes> emptyAttributes()
{
    static const auto empty = std::make_shared<const Attributes>();
    return empty;
}

// The smallest range covering every run of the layer without object inside the range; invalid when none.
Range rangeWithoutObjects(const AttributesRunArray& layer, Range range)
{
    Range covered = Range::invalid();
    layer.enumerateValuesInRange(
        range, [&covered](const std::shared_ptr<const Attributes>& value, Range piece, Range, bool&) {
            if (!value && piece.length > 0)
                covered = covered.isValid() ? unionRange(covered, piece) : piece;
        });
    return covered;
}

void fillRunsWithoutObjects(AttributesRunArray& layer, Range range, const std::shared_ptr<const Attributes>& value)
{
    QList<Range> empty;
    layer.enumerateValuesInRange(
        range, [&empty](const std::shared_ptr<const Attributes>& v, Range piece, Range, bool&) {
            if (!v && piece.length > 0)
                empty.append(piece);
        });
    for (Range piece : std::as_const(empty))
        layer.setValue(value, piece);
}

} // namespace

Attributes ScopedTextStorage::attributesAtIndex(Index index, Range* effectiveRange) const
{
    if (index < 0 || index >= length())
        throw RangeException(index, length());
    Range run;
    if (m_settingFont) {
        // Font fixing reads the client layer only, so that it forces no generation.
        const std::shared_ptr<const Attributes>& extra = m_extraAttributes.valueAtIndex(index, &run);
        if (effectiveRange)
            *effectiveRange = { run.location, std::min(run.end(), length()) - run.location };
        return extra ? *extra : Attributes {};
    }
    const std::shared_ptr<const Attributes>* cached = &m_cachedAttributes.valueAtIndex(index, &run);
    if (!*cached)
        cached = &composedAttributesAtIndex(index, &run);
    if (effectiveRange)
        *effectiveRange = { run.location, std::min(run.end(), length()) - run.location };
    return **cached;
}

void ScopedTextStorage::getAttributeRuns(Range range, std::vector<AttributeRun>& runs) const
{
    checkRange(range, length());
    if (m_settingFont) {
        AttributedString::getAttributeRuns(range, runs);
        return;
    }
    // As attributesAtIndex() walked from the start, without copying each answer on its way out.
    for (Index position = range.location; position < range.end();) {
        Range run;
        const std::shared_ptr<const Attributes>& cached = m_cachedAttributes.valueAtIndex(position, &run);
        if (!cached) {
            position = appendComposedRuns(position, range, runs);
            continue;
        }
        const Index end = std::min(run.end(), range.end());
        runs.push_back({ { position, end - position }, *cached });
        position = end;
    }
}

struct ScopedTextStorage::LayerValues {
    // Pointers into the layers: composing writes to no layer.
    QVarLengthArray<const std::shared_ptr<const Attributes>*, 8> values;
    // Each layer's run holding the index read last.
    QVarLengthArray<Range, 8> runs;
    Range stretch;
    std::size_t identities = 0;
};

bool ScopedTextStorage::readLayerValues(Index index, LayerValues& layers, bool keepRuns) const
{
    const qsizetype count = m_attributes.size();
    const qsizetype keys = m_scopesInfo.size();
    // A walk from stretch to stretch over layers left unchanged reads again only the layers whose run ended.
    keepRuns = keepRuns && layers.values.size() == count;
    if (!keepRuns) {
        layers.values.resize(count);
        layers.runs.resize(count);
    }
    layers.stretch = { 0, RunArrayEnd };
    layers.identities = 0;
    bool lacking = false;
    for (qsizetype i = 0; i < count; ++i) {
        if (!keepRuns || !layers.runs[i].contains(index))
            layers.values[i] = &m_attributes[i]->valueAtIndex(index, &layers.runs[i]);
        const std::shared_ptr<const Attributes>& value = *layers.values[i];
        layers.stretch = intersectionRange(layers.stretch, layers.runs[i]);
        layers.identities = qHashMulti(layers.identities, value.get());
        // The keys' layers come first, the paragraph styles' last; a key that gives no attributes
        // generates none.
        if (!value && !lacking) {
            if (i < keys)
                lacking = !m_scopesInfo[i]->scopesAttributesKeysAndPriorities().isEmpty();
            else if (i == count - 1)
                lacking = !m_ensuringParagraphStyle;
        }
    }
    layers.stretch = intersectionRange(layers.stretch, { 0, length() });
    return lacking;
}

void ScopedTextStorage::generateLayerValuesAtIndex(Index index) const
{
    auto* self = const_cast<ScopedTextStorage*>(this);
    self->schedulePacking();
    self->ensureParagraphStyleAttributeInRange({ index, 1 });
    for (const ScopesInfoPtr& info : m_scopesInfo)
        self->ensureScopeAttributesInRange({ index, 1 }, *info);
}

std::shared_ptr<const Attributes> ScopedTextStorage::composition(const LayerValues& layers, Index index) const
{
    // The same layer values always compose alike (the values never change; what else goes into the
    // result clears the list), except while paragraph styles are computed, when the old text's style at
    // the index stands in.
    const bool remembered = !m_ensuringParagraphStyle;
    const std::size_t slot = layers.identities % CompositionSlots;
    QVarLengthArray<std::shared_ptr<const Attributes>, 8> held;
    for (const std::shared_ptr<const Attributes>* value : layers.values)
        held.append(*value);
    if (remembered && !m_compositions.empty()) {
        const Composition& c = m_compositions[slot];
        if (c.attributes
            && std::equal(c.layers.begin(), c.layers.end(), layers.values.begin(), layers.values.end(),
                [](const std::shared_ptr<const Attributes>& a, const std::shared_ptr<const Attributes>* b) {
                    return a == *b;
                }))
            return c.attributes;
        // A layer generated again (the edited line's scope attributes) mostly holds dictionaries equal to
        // the ones it held: equal values compose as the last composition did, without a new dictionary.
        const Composition& last = m_compositions[CompositionSlots];
        if (last.attributes
            && std::equal(last.layers.begin(), last.layers.end(), held.begin(), held.end(),
                [](const std::shared_ptr<const Attributes>& a, const std::shared_ptr<const Attributes>& b) {
                    return a == b || (a && b && *a == *b);
                })) {
            std::shared_ptr<const Attributes> composed = last.attributes;
            m_compositions[slot] = { QList<std::shared_ptr<const Attributes>>(held.begin(), held.end()), composed };
            return composed;
        }
    }
    auto* self = const_cast<ScopedTextStorage*>(this);
    Attributes attributes = composeAttributes(held.data());
    if (const auto style = attributes.constFind(FontStyleAttributeName); style != attributes.constEnd()) {
        const int fontStyle = style->toInt();
        if (fontStyle & ~FontStyleUnderline) {
            const QVariant base = attributes.value(FontAttributeName);
            attributes.insert(
                FontAttributeName, self->fontWithFontStyle(base.isValid() ? base.value<QFont>() : m_font, fontStyle));
        }
        if (fontStyle & FontStyleUnderline)
            attributes.insert(UnderlineStyleAttributeName, int(UnderlineStyleSingle));
    }
    if (!attributes.contains(ForegroundColorAttributeName))
        attributes.insert(ForegroundColorAttributeName, QVariant::fromValue(m_foregroundColor));
    // Read while paragraph styles are computed: the style the text had before the edit stands in.
    if (m_ensuringParagraphStyle && !attributes.contains(ParagraphStyleAttributeName)) {
        QVariant style;
        if (m_preEditedCachedAttributes) {
            if (const std::shared_ptr<const Attributes>& before = m_preEditedCachedAttributes->valueAtIndex(index))
                style = before->value(ParagraphStyleAttributeName);
        }
        attributes.insert(
            ParagraphStyleAttributeName, style.isValid() ? style : QVariant::fromValue(m_defaultParagraphStyle));
    }
    if (m_persistentAttributes)
        attributes.insert(*m_persistentAttributes);
    auto composed = std::make_shared<const Attributes>(std::move(attributes));
    if (remembered) {
        // The slots, and after them the last composition made.
        if (m_compositions.empty())
            m_compositions.resize(CompositionSlots + 1);
        m_compositions[slot] = { QList<std::shared_ptr<const Attributes>>(held.begin(), held.end()), composed };
        m_compositions[CompositionSlots] = m_compositions[slot];
    }
    return composed;
}

const std::shared_ptr<const Attributes>& ScopedTextStorage::composedAttributesAtIndex(Index index, Range* run) const
{
    LayerValues layers;
    // Generation is asked for only where a layer has nothing yet: where every layer holds a value it
    // would return without doing anything.
    if (readLayerValues(index, layers)) {
        generateLayerValuesAtIndex(index);
        readLayerValues(index, layers);
    }
    m_cachedAttributes.setValue(composition(layers, index), layers.stretch);
    if (!m_preEditedCachedAttributes)
        boundCachedAttributes(m_cachedAttributes, layers.stretch, length());
    return m_cachedAttributes.valueAtIndex(layers.stretch.location, run);
}

Index ScopedTextStorage::appendComposedRuns(Index position, Range range, std::vector<AttributeRun>& runs) const
{
    if (m_ensuringParagraphStyle) {
        // Compositions then depend on the text before the edit: one at a time, as asked.
        Range run;
        const std::shared_ptr<const Attributes>& composed = composedAttributesAtIndex(position, &run);
        const Index end = std::min(run.end(), range.end());
        runs.push_back({ { position, end - position }, *composed });
        return end;
    }
    // Each stretch composed in turn, as attributesAtIndex() would compose them one after another, but
    // cached in one write. A stretch starts where the one before ends: some layer's run ends there.
    QVarLengthArray<std::pair<Index, std::shared_ptr<const Attributes>>, 32> pending;
    Index pendingStart = position, pendingEnd = position;
    const auto write = [&] {
        if (pending.isEmpty())
            return;
        m_cachedAttributes.setValues(pendingStart, std::span(pending.constData(), std::size_t(pending.size())));
        pending.clear();
        if (!m_preEditedCachedAttributes)
            boundCachedAttributes(m_cachedAttributes, { pendingStart, pendingEnd - pendingStart }, length());
    };
    LayerValues layers;
    for (bool keepRuns = false;; keepRuns = true) {
        if (readLayerValues(position, layers, keepRuns)) {
            // Generating may read composed attributes: it sees the stretches composed so far.
            write();
            generateLayerValuesAtIndex(position);
            readLayerValues(position, layers);
        }
        std::shared_ptr<const Attributes> composed = composition(layers, position);
        const Range stretch = layers.stretch;
        if (pending.isEmpty())
            pendingStart = pendingEnd = stretch.location;
        pending.append({ stretch.end() - pendingEnd, composed });
        pendingEnd = stretch.end();
        if (stretch.end() >= range.end()) {
            write();
            runs.push_back({ { position, range.end() - position }, *composed });
            return range.end();
        }
        Range next;
        const std::shared_ptr<const Attributes>& following = m_cachedAttributes.valueAtIndex(stretch.end(), &next);
        if (!following) {
            runs.push_back({ { position, stretch.end() - position }, *composed });
            position = stretch.end();
            continue;
        }
        // The stretch joins the composed run after it where they are equal.
        const Index end = std::min(
            m_cachedAttributes.valuesEqual(following, composed) ? next.end() : stretch.end(), range.end());
        write();
        runs.push_back({ { position, end - position }, *composed });
        return end;
    }
}

// The layers' values merged by priority: a value from an earlier layer gives way to a later layer's
// unless the earlier layers declare a higher priority for the name; a scope colour equal to the default
// text colour neither blocks a later layer nor overrides an earlier one.
Attributes ScopedTextStorage::composeAttributes(const std::shared_ptr<const Attributes>* values) const
{
    Attributes merged;
    const qsizetype layers = m_attributes.size();
    const QVariant defaultColour = QVariant::fromValue(m_foregroundColor);
    for (qsizetype i = 0; i < layers; ++i) {
        if (!values[i])
            continue;
        // The first layer with values is taken whole (shared, not copied key by key).
        if (merged.isEmpty()) {
            merged = *values[i];
            continue;
        }
        for (auto it = values[i]->begin(); it != values[i]->end(); ++it) {
            const QString& name = it.key();
            if (!merged.contains(name)) {
                merged.insert(name, it.value());
                continue;
            }
            const bool colour = name == ForegroundColorAttributeName;
            int m = std::numeric_limits<int>::min();
            for (qsizetype j = 0; j < i; ++j) {
                m = std::max(m, m_attributesKeysAndPriorities[j].value(name, 0));
                if (colour && m > 0 && values[j] && values[j]->value(name) == defaultColour)
                    m = 0;
            }
            const int p = m_attributesKeysAndPriorities[i].value(name, 0);
            if (m > p || (colour && m > 0 && it.value() == defaultColour))
                continue;
            merged.insert(name, it.value());
        }
    }
    return merged;
}

void ScopedTextStorage::ensureScopeAttributesInRange(Range range, ScopesInfo& info)
{
    AttributesRunArray& layer = info.scopesAttributes();
    Range run;
    if (layer.valueAtIndex(range.location, &run) && run.contains(range))
        return;
    if (info.scopesAttributesKeysAndPriorities().isEmpty())
        return;
    if (!m_delegate) {
        fillRunsWithoutObjects(layer, range, emptyAttributes());
        return;
    }
    RangeArray wanted = m_delegate->scopedTextStorageShouldGenerateAttributesInRanges(*this, RangeArray { range });
    if (wanted.count() == 1 && wanted.at(0).length == 1) {
        // Character-by-character readers: each lone request in a row doubles the window.
        const quint64 shift = std::min(++m_ensureScopesAttributesSuccessiveCallsCount, MaximumWindowShift);
        const Index start = std::max<Index>(0, range.location - (Index(2) << shift));
        const Index end = std::min(range.location + (Index(16) << shift), length());
        wanted = RangeArray { { std::min(start, length()), std::max<Index>(0, end - std::min(start, length())) } };
    } else {
        m_ensureScopesAttributesSuccessiveCallsCount = 0;
    }
    // What a layer could not keep is not generated.
    const Range band = scopeAttributesBand(range);
    wanted = wanted.intersectRanges(RangeArray { band });
    info.setAttributesBand(band);

    RangeArray holes;
    for (const ScopesHole& hole : info.holes())
        holes.append(hole.range);
    QList<Range> pieces;
    for (Range r : wanted) {
        Index from = r.location;
        for (const ScopesHole& hole : info.holes()) {
            if (hole.range.length == 0 && hole.range.location > from && hole.range.location < r.end()) {
                pieces.append({ from, hole.range.location - from });
                from = hole.range.location;
            }
        }
        pieces.append({ from, r.end() - from });
    }
    for (Range piece : std::as_const(pieces)) {
        RangeArray { piece }.enumerateIntersectionRanges(holes, [&](Range part, bool insideHole, bool&) {
            const Range missing = rangeWithoutObjects(layer, part);
            if (!missing.isValid())
                return;
            if (insideHole) {
                layer.setValue(emptyAttributes(), missing);
                return;
            }
            Index scopesLocation = missing.location;
            for (const ScopesHole& hole : info.holes())
                if (hole.range.end() <= missing.location)
                    scopesLocation -= hole.delta;
            m_delegate->scopedTextStorageSetScopesAttributes(*this, layer, info.key(), missing, info.scopes(),
                { std::max<Index>(0, scopesLocation), missing.length });
        });
    }
    boundScopeAttributes(info);
}

void ScopedTextStorage::boundScopeAttributes(ScopesInfo& info)
{
    const Range band = info.attributesBand();
    if (band.isValid() && !m_preEditedCachedAttributes)
        boundRuns(info.scopesAttributes(), band, 0, MaximumScopeAttributeRuns, length());
}

void ScopedTextStorage::ensureScopeAttributesInRange(Range range)
{
    for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo))
        ensureScopeAttributesInRange(range, *info);
}

void ScopedTextStorage::ensureParagraphStyleAttributeInRange(Range range)
{
    if (m_ensuringParagraphStyle)
        return;
    m_ensuringParagraphStyle = true;
    Range missing = rangeWithoutObjects(m_paragraphStyleAttributes, range);
    if (missing.isValid()) {
        if (m_delegate) {
            const RangeArray answer
                = m_delegate->scopedTextStorageShouldGenerateAttributesInRanges(*this, RangeArray { missing });
            if (!answer.isEmpty())
                missing = unionRange(missing, answer.enclosingRange());
            m_delegate->scopedTextStorageUpdateParagraphStyleAttributeInRange(*this, missing, nullptr);
        } else {
            static const auto defaults = std::make_shared<const Attributes>(
                Attributes { { ParagraphStyleAttributeName, QVariant::fromValue(defaultParagraphStyle()) } });
            fillRunsWithoutObjects(m_paragraphStyleAttributes, range, defaults);
        }
    }
    m_ensuringParagraphStyle = false;
}

QFont ScopedTextStorage::fontWithFontStyle(const QFont& font, int fontStyle)
{
    const bool base = font == m_font;
    if (base) {
        if (const auto cached = m_fontForFontStyle.constFind(fontStyle); cached != m_fontForFontStyle.constEnd())
            return *cached;
    }
    QFont styled = font;
    if (fontStyle & FontStyleBold)
        styled.setBold(true);
    if (fontStyle & FontStyleItalic)
        styled.setItalic(true);
    if (base)
        m_fontForFontStyle.insert(fontStyle, styled);
    return styled;
}

void ScopedTextStorage::generateCachedAttributesInRange(Range range) const
{
    if (range.length <= 0)
        return;
    auto* self = const_cast<ScopedTextStorage*>(this);
    RangeArray remaining { intersectionRange(range, { 0, length() }) };
    for (const ScopesInfoPtr& info : m_scopesInfo) {
        // A key that gives no attributes leaves them the same, stale or not.
        if (info->scopesAttributesKeysAndPriorities().isEmpty())
            continue;
        RangeArray holes;
        for (const ScopesHole& hole : info->holes())
            holes.append(hole.range);
        remaining = remaining.minusRanges(holes);
        if (remaining.isEmpty())
            return;
    }
    for (Range part : remaining) {
        for (Index from = part.location; from < part.end();) {
            const Range window { from, std::min(PregenerationWindow, part.end() - from) };
            self->ensureScopeAttributesInRange(window);
            self->ensureParagraphStyleAttributeInRange(window);
            Index position = window.location;
            while (position < window.end()) {
                Range run;
                attributesAtIndex(position, &run);
                position = std::max(run.end(), position + 1);
            }
            from = std::max(position, window.end());
        }
    }
}

void ScopedTextStorage::invalidateCachedAttributesInRange(Range range, const ScopesInfo*)
{
    if (range.length > 0)
        m_cachedAttributes.removeRange(range);
}

} // namespace qv
