/*
 * Keeps the text and its attribute runs in step and turns edits into batched reports to the layout
 * managers. Each primitive changes the data first and then calls edited(), which merges the edit
 * into the pending records inside its own begin/end pair. When the depth falls back to zero,
 * processEditing() fixes attributes, takes and clears the pending state, and then tells the layout
 * managers. The character record stays in lengths from before the edits while the attribute record
 * is in current coordinates, so the two are merged and read differently.
 */
#include "platform/text/text_storage.h"

#include "platform/call_stack.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"

namespace qv {

TextStorage::TextStorage(QObject* parent)
    : QObject(parent)
{
}

TextStorage::TextStorage(const QString& string, const Attributes& attributes, QObject* parent)
    : QObject(parent)
{
    // The members are filled directly, not through edited(), so construction posts no notification
    // and leaves no edit pending.
    m_string.setString(string);
    m_attributes.replace({ 0, 0 }, string.size(), attributes);
}

TextStorage::~TextStorage()
{
    for (LayoutManager* layoutManager : std::as_const(m_layoutManagers)) {
        layoutManager->setTextStorage(nullptr);
        delete layoutManager;
    }
}

Attributes TextStorage::attributesAtIndex(Index index, Range* effectiveRange) const
{
    checkIndex(index);
    return m_attributes.valueAt(index, effectiveRange);
}

void TextStorage::replaceCharactersInRange(Range range, const QString& string)
{
    // Checked before either member changes, so a bad range throws while text and attributes still
    // agree.
    checkRange(range, length());
    m_string.replaceCharactersInRange(range, string);
    m_attributes.replace(range, string.size());
    // Replacing 3 units with 5 reports the old range of length 3 and a delta of 2.
    edited(EditedCharacters | EditedAttributes, range, string.size() - range.length);
}

void TextStorage::setAttributes(const Attributes& attributes, Range range)
{
    checkRange(range, length());
    m_attributes.setValue(range, attributes);
    edited(EditedAttributes, range, 0);
}

void TextStorage::beginEditing()
{
    ++m_editingDepth;
}

void TextStorage::endEditing()
{
    if (m_editingDepth == 0)
        throw Traced<std::logic_error>("TextStorage::endEditing without beginEditing");
    // A group that recorded nothing ends without notifications or layout work.
    if (--m_editingDepth == 0 && m_editedMask != 0)
        processEditing();
}

// With a record {10, 2} and a pending delta of 3, the record covers 10 to 15 now. An edit of {14,
// 4} gives start 10 and end 18, stored as length 18 - 3 - 10 = 5. If that edit adds 1 unit, the
// delta becomes 4 and the final range is {10, 9}.
Range TextStorage::mergePendingRange(Range record, Index pendingDelta, Range edit)
{
    if (!record.isValid())
        return edit;
    const Index start = std::min(record.location, edit.location);
    const Index end = std::max(record.end() + pendingDelta, edit.end());
    return { start, end - pendingDelta - start };
}

void TextStorage::edited(int editedMask, Range range, Index changeInLength)
{
    beginEditing();
    if (editedMask & EditedCharacters) {
        // Must run before m_changeInLength takes in this edit: the merge needs the delta of the
        // earlier edits alone.
        m_characterRecord = mergePendingRange(m_characterRecord, m_changeInLength, range);
        // The attribute record lives in current coordinates: move it with the edit.
        if (m_attributeRecord.isValid()) {
            Range& a = m_attributeRecord;
            // An edit wholly before the record shifts it, one that overlaps it or inserts at its
            // start grows it, and one after it leaves it alone. For a record {10, 5}, replacing
            // {12, 2} with 5 units gives end 15 + 3 = 18, so {10, 8}.
            if (range.end() <= a.location && range.location < a.location)
                a.location += changeInLength;
            else if (range.location < a.end() || (range.location == a.end() && range.length == 0 && a.length == 0)) {
                const Index start = std::min(a.location, range.location);
                const Index end = std::max(a.end(), range.end()) + changeInLength;
                a = { start, std::max<Index>(0, end - start) };
            }
        }
    }
    if (editedMask & EditedAttributes) {
        // The range as it stands after the edit: the replaced length plus the change.
        const Range edit { range.location, std::max<Index>(0, range.length + changeInLength) };
        m_attributeRecord = m_attributeRecord.isValid() ? unionRange(m_attributeRecord, edit) : edit;
    }
    m_editedMask |= editedMask;
    m_changeInLength += changeInLength;
    endEditing();
}

Range TextStorage::editedRange() const
{
    if (m_editedMask == 0)
        return Range::invalid();
    Range result = Range::invalid();
    // Only the character record needs the delta added; the attribute record is already in current
    // coordinates.
    if (m_characterRecord.isValid())
        result = { m_characterRecord.location, m_characterRecord.length + m_changeInLength };
    if (m_attributeRecord.isValid())
        result = result.isValid() ? unionRange(result, m_attributeRecord) : m_attributeRecord;
    const Index start = std::min(result.location, length());
    return { start, std::min(result.end(), length()) - start };
}

void TextStorage::fixAttributesInRange(Range range)
{
    fixFontAttributeInRange(range);
    fixParagraphStyleAttributeInRange(range);
    fixAttachmentAttributeInRange(range);
}

void TextStorage::processEditing()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.post(TextStorageWillProcessEditingNotification, static_cast<QObject*>(this));
    // Edits made by observers and fixing join the group being processed.
    ++m_editingDepth;
    fixAttributesInRange(editedRange());
    --m_editingDepth;
    center.post(TextStorageDidProcessEditingNotification, static_cast<QObject*>(this));

    // Read again here because fixing may have widened the pending edit.
    const int mask = m_editedMask;
    const Range range = editedRange();
    const Index delta = m_changeInLength;
    // The pending state is copied and cleared before the layout managers run, so an edit made
    // during their calls starts fresh records instead of being merged into this one.
    m_editedMask = 0;
    m_characterRecord = Range::invalid();
    m_attributeRecord = Range::invalid();
    m_changeInLength = 0;
    for (LayoutManager* layoutManager : std::as_const(m_layoutManagers))
        layoutManager->processEditingForTextStorage(this, mask, range, delta, range);
}

void TextStorage::addLayoutManager(LayoutManager* layoutManager)
{
    // A second entry for the same layout manager would be deleted twice by the destructor.
    if (!layoutManager || m_layoutManagers.contains(layoutManager))
        return;
    m_layoutManagers.append(layoutManager);
    layoutManager->setTextStorage(this);
}

void TextStorage::removeLayoutManager(LayoutManager* layoutManager)
{
    // A layout manager that is not in the list keeps whatever storage it has.
    if (m_layoutManagers.removeOne(layoutManager))
        layoutManager->setTextStorage(nullptr);
}

} // namespace qv
