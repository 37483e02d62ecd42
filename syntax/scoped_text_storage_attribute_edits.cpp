// Attribute edits: the client layer, fonts, persistent attributes and dropping generated attributes so
// that they are composed again.

#include "platform/freed_memory.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"

#include <QVarLengthArray>

#include <stdexcept>

namespace qv {

namespace {

struct Patch {
    Range range;
    std::shared_ptr<const Attributes> value;
};

// Each run of the layer within range whose dictionary is changed by `change` (a copy of the dictionary,
// empty for a run without object; false when nothing changes), replaced by the changed copy. True when
// a run was replaced.
template <typename Change> bool patchRuns(AttributesRunArray& layer, Range range, Change&& change)
{
    QList<Patch> patches;
    layer.enumerateValuesInRange(
        range, [&](const std::shared_ptr<const Attributes>& value, Range piece, Range run, bool&) {
            if (piece.length == 0)
                return;
            Attributes copy = value ? *value : Attributes {};
            if (change(copy, value != nullptr, range.contains(run)))
                patches.append({ piece, std::make_shared<const Attributes>(std::move(copy)) });
        });
    for (const Patch& patch : std::as_const(patches))
        layer.setValue(patch.value, patch.range);
    return !patches.isEmpty();
}

// Sets name = value on every run of the client layer within range, as patchRuns() would, and answers
// whether a run counted as changed: one lacking the value, or one the range cuts (even when it holds the
// value already). A run that already holds the value keeps its dictionary, and a run that gets one equal
// to the dictionary written or kept just before it shares that one: the layer's values keep their
// identities, which the composed attributes are remembered by, and a base font fixed over an edit whose
// neighbours have it makes no new dictionary.
bool setAttributeInRuns(AttributesRunArray& layer, Range range, const QString& name, const QVariant& value)
{
    bool changed = false;
    QVarLengthArray<Patch, 4> patches;
    std::shared_ptr<const Attributes> before;
    layer.enumerateValuesInRange(
        range, [&](const std::shared_ptr<const Attributes>& current, Range piece, Range run, bool&) {
            if (piece.length == 0)
                return;
            if (current) {
                const auto held = current->constFind(name);
                if (held != current->constEnd() && held.value() == value) {
                    changed = changed || !range.contains(run);
                    before = current;
                    return;
                }
            }
            Attributes copy = current ? *current : Attributes {};
            copy.insert(name, value);
            changed = true;
            if (!before || *before != copy)
                before = std::make_shared<const Attributes>(std::move(copy));
            patches.append({ piece, before });
        });
    for (const Patch& patch : std::as_const(patches))
        layer.setValue(patch.value, patch.range);
    return changed;
}

} // namespace

void ScopedTextStorage::setAttributes(const Attributes& attributes, Range range)
{
    checkRange(range, length());
    if (range.length == 0)
        return;
    Attributes kept = attributes;
    kept.remove(ParagraphStyleAttributeName);
    for (const QString& name : std::as_const(m_scopesAttributeNames))
        kept.remove(name);
    beginEditing();
    willEditAttributesInRange(range);
    m_extraAttributes.setValue(std::make_shared<const Attributes>(std::move(kept)), range);
    m_cachedAttributes.removeRange(range);
    edited(EditedAttributes, range, 0);
    endEditing();
}

void ScopedTextStorage::addAttribute(const QString& name, const QVariant& value, Range range)
{
    if (name.isNull() || !value.isValid())
        throw std::invalid_argument("nil argument");
    checkRange(range, length());
    if (range.length == 0)
        return;
    if (name == ParagraphStyleAttributeName) {
        // A paragraph mostly has the style of the one before it: that dictionary serves again.
        std::shared_ptr<const Attributes> style;
        if (range.location > 0) {
            const std::shared_ptr<const Attributes>& previous
                = m_paragraphStyleAttributes.valueAtIndex(range.location - 1);
            if (previous && previous->size() == 1 && previous->constBegin().key() == name
                && previous->constBegin().value() == value)
                style = previous;
        }
        if (!style)
            style = std::make_shared<const Attributes>(Attributes { { name, value } });
        m_paragraphStyleAttributes.setValue(std::move(style), range);
        patchRuns(m_cachedAttributes, range, [&](Attributes& attributes, bool hasObject, bool) {
            if (!hasObject || attributes.value(name) == value)
                return false;
            attributes.insert(name, value);
            return true;
        });
        return;
    }
    if (m_scopesAttributeNames.contains(name))
        return;
    beginEditing();
    willEditAttributesInRange(range);
    const bool patched = setAttributeInRuns(m_extraAttributes, range, name, value);
    if (name == FontAttributeName) {
        // The base font, fixed over every edited range, is mostly there already: nothing is composed
        // again then.
        if (!patched) {
            endEditing();
            return;
        }
        m_cachedAttributes.removeRange(range);
    } else {
        patchRuns(m_cachedAttributes, range, [&](Attributes& attributes, bool hasObject, bool) {
            if (!hasObject || attributes.value(name) == value)
                return false;
            attributes.insert(name, value);
            return true;
        });
    }
    edited(EditedAttributes, range, 0);
    endEditing();
}

// Unlike adding, removal cannot patch the composed attributes (a layer below may hold the name), so they
// are dropped and composed again; the edit is recorded so that the removal shows at once.
void ScopedTextStorage::removeAttribute(const QString& name, Range range)
{
    checkRange(range, length());
    if (range.length == 0 || m_scopesAttributeNames.contains(name))
        return;
    bool changed = false;
    beginEditing();
    willEditAttributesInRange(range);
    patchRuns(m_extraAttributes, range, [&](Attributes& attributes, bool hasObject, bool) {
        if (!hasObject || !attributes.contains(name))
            return false;
        attributes.remove(name);
        changed = true;
        return true;
    });
    if (changed) {
        m_cachedAttributes.removeRange(range);
        edited(EditedAttributes, range, 0);
    }
    endEditing();
}

void ScopedTextStorage::fixFontAttributeInRange(Range range)
{
    if (m_attributesDisabled)
        return;
    m_settingFont = true;
    beginEditing();
    // Qt substitutes fonts per glyph, so the base font is all there is to fix.
    addAttribute(FontAttributeName, QVariant::fromValue(m_font), range);
    endEditing();
    m_settingFont = false;
}

void ScopedTextStorage::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_fontForFontStyle.clear();
    forgetCompositions();
    fixFontAttributeInRange({ 0, length() });
    invalidateParagraphStyleAttributeInRange({ 0, length() });
}

void ScopedTextStorage::setForegroundColor(const QColor& colour)
{
    m_foregroundColor = colour;
    forgetCompositions();
    addAttribute(ForegroundColorAttributeName, QVariant::fromValue(colour), { 0, length() });
}

void ScopedTextStorage::setPersistentAttributes(const std::optional<Attributes>& attributes)
{
    if (attributes == m_persistentAttributes)
        return;
    beginEditing();
    willEditAttributesInRange({ 0, length() });
    m_persistentAttributes = attributes;
    forgetCompositions();
    m_cachedAttributes.removeAllValues();
    edited(EditedAttributes, { 0, length() }, 0);
    endEditing();
}

Range ScopedTextStorage::paragraphInvalidationRange(Range range)
{
    if (!m_delegate)
        return range;
    Range widened = range;
    m_delegate->scopedTextStorageUpdateParagraphStyleAttributeInRange(*this, range, &widened);
    return intersectionRange(widened, { 0, length() });
}

void ScopedTextStorage::invalidateAllScopesAttributesInRange(Range range)
{
    checkRange(range, length());
    const Range widened = paragraphInvalidationRange(range);
    if (widened.length < length()) {
        willEditAttributesInRange(widened);
        m_cachedAttributes.removeRange(widened);
        m_paragraphStyleAttributes.removeRange(widened);
        for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo))
            info->scopesAttributes().removeRange(widened);
    } else {
        m_cachedAttributes.removeAllValues();
        m_paragraphStyleAttributes.removeAllValues();
        for (const ScopesInfoPtr& info : std::as_const(m_scopesInfo))
            info->scopesAttributes().removeAllValues();
        // As after a theme change: a large text's runs are all freed, and only its visible part's are made
        // again soon.
        if (length() >= LargeTextLength)
            returnFreedMemorySoon();
    }
    beginEditing();
    fixFontAttributeInRange(widened);
    edited(EditedAttributes, widened, 0);
    endEditing();
}

void ScopedTextStorage::invalidateParagraphStyleAttributeInRange(Range range)
{
    beginEditing();
    const Range widened = paragraphInvalidationRange(range);
    willEditAttributesInRange(widened);
    m_paragraphStyleAttributes.removeRange(widened);
    m_cachedAttributes.removeRange(widened);
    edited(EditedAttributes, widened, 0);
    endEditing();
}

} // namespace qv
