/*
 * Presents a host text storage with some ranges replaced, without changing the host.
 * m_modifications holds the replacements in host coordinates, sorted by location; m_current is the
 * edited copy, or null while the host itself is shown. Both are made by build() on the first read,
 * from the list that a subclass hook supplies. After that a host edit arrives through the
 * notification, and updateCurrentStringWithInvalidatedRange repairs the touched part and reports
 * the change in this storage's coordinates. invalidate() rebuilds the whole and reports the
 * difference it finds by comparison.
 */
#include "editor/support/modified_text_storage.h"

#include "platform/notification_center.h"

#include <algorithm>

namespace qv {

namespace {

// Stable, so insertions at one location keep their given order; build() and the update path, which
// apply the list from opposite ends, then place them alike.
void sortByLocation(QList<TextModification>& modifications)
{
    std::stable_sort(modifications.begin(), modifications.end(),
        [](const TextModification& a, const TextModification& b) { return a.range.location < b.range.location; });
}

Index deltaOf(const TextModification& modification)
{
    return modification.replacement.length() - modification.range.length;
}

bool sameAttributesAt(const AttributedString& a, Index i, const AttributedString& b, Index j)
{
    return a.attributesAtIndex(i, nullptr) == b.attributesAtIndex(j, nullptr);
}

} // namespace

ModifiedTextStorage::ModifiedTextStorage(TextStorage* host, QObject* parent)
    : TextStorage(parent)
{
    if (!host) {
        m_ownHost = std::make_unique<TextStorage>();
        host = m_ownHost.get();
    }
    setHostTextStorage(host);
}

ModifiedTextStorage::~ModifiedTextStorage() = default;

void ModifiedTextStorage::setHostTextStorage(TextStorage* host)
{
    m_host = host;
    m_hostObserver = NotificationCenter::defaultCenter().addObserver(TextStorageDidProcessEditingNotification,
        static_cast<QObject*>(host), [this](const Notification&) { hostDidProcessEditing(); });
    // Built when first read, so that a subclass's hooks take part.
    m_modifications.clear();
    m_current.reset();
    m_built = false;
}

Attributes ModifiedTextStorage::attributesAtIndex(Index index, Range* effectiveRange) const
{
    return currentString().attributesAtIndex(index, effectiveRange);
}

// The reference points into m_current or the host and is outdated by the next rebuild, which is
// why invalidate() copies the text first.
const AttributedString& ModifiedTextStorage::currentString() const
{
    if (!m_built)
        build();
    if (m_current)
        return *m_current;
    return *m_host;
}

void ModifiedTextStorage::build() const
{
    auto* self = const_cast<ModifiedTextStorage*>(this);
    // m_built is still false during this call, so an override must read the host and not this
    // storage, whose read would start build() again.
    m_modifications = self->modifiedRangesAndReplacementAttributedStrings();
    sortByLocation(m_modifications);
    m_built = true;
    if (m_modifications.isEmpty()) {
        m_current.reset();
        self->willUseModifiedString(*m_host);
        return;
    }
    m_current = std::make_unique<AttributedStringValue>(*m_host);
    self->willBuildModifiedString(*m_current);
    // From the last to the first, so that the host coordinates of the earlier ones still hold.
    for (auto it = m_modifications.crbegin(); it != m_modifications.crend(); ++it)
        m_current->replaceCharactersInRange(it->range, it->replacement);
    self->willUseModifiedString(*m_current);
}

// Converts the list for applying from first to last: each range counts the earlier replacements as
// done. Over "abcdef", {1,1} replaced by "XY" and {4,1} by nothing come out as {1,1} and {5,1},
// since the first adds one character.
QList<TextModification> ModifiedTextStorage::modifications() const
{
    if (!m_built)
        build();
    QList<TextModification> list;
    Index shift = 0;
    for (const TextModification& modification : std::as_const(m_modifications)) {
        list.append({ { modification.range.location + shift, modification.range.length }, modification.replacement });
        shift += deltaOf(modification);
    }
    return list;
}

// ---- reporting ----

void ModifiedTextStorage::invalidate()
{
    const AttributedStringValue old(currentString());
    invalidateWithOldString(old, true);
}

void ModifiedTextStorage::invalidateWithOldString(const AttributedString& o, bool rebuild)
{
    if (rebuild) {
        m_built = false;
        m_current.reset();
    }
    const AttributedString& n = currentString();
    const Index on = o.length();
    const Index nn = n.length();
    const Index shorter = std::min(on, nn);
    // p counts the leading characters equal in text and attributes, prefix those equal in text
    // alone, so the stretch from p to prefix needs just an attribute edit; s and suffix do the
    // same from the end. From "abXcd" to "abYYcd" in one style, prefix and suffix are both 2 and
    // the edit is {2,1} with a change of +1.
    Index p = 0;
    Index prefix = 0;
    while (prefix < shorter && o.string().characterAtIndex(prefix) == n.string().characterAtIndex(prefix)) {
        if (p == prefix && sameAttributesAt(o, prefix, n, prefix))
            ++p;
        ++prefix;
    }
    if (on == nn && p == nn)
        return;
    Index s = 0;
    Index suffix = 0;
    while (suffix < shorter - p
        && o.string().characterAtIndex(on - 1 - suffix) == n.string().characterAtIndex(nn - 1 - suffix)) {
        if (s == suffix && sameAttributesAt(o, on - 1 - suffix, n, nn - 1 - suffix))
            ++s;
        ++suffix;
    }
    suffix = std::min(suffix, shorter - prefix);
    beginEditing();
    if (p < prefix)
        edited(EditedAttributes, { p, prefix - p }, 0);
    if (s < suffix)
        edited(EditedAttributes, { on - suffix, suffix - s }, 0);
    // Reported last: the attribute ranges above are positions in the old text, and a change in
    // length would move the tail.
    if (on != nn || prefix + suffix != nn)
        edited(EditedCharacters | EditedAttributes, { prefix, on - prefix - suffix }, nn - on);
    endEditing();
}

// ---- host edits ----

void ModifiedTextStorage::hostDidProcessEditing()
{
    if (!m_host)
        return;
    const Index delta = m_host->changeInLength();
    const Range edited = m_host->editedRange();
    if (!edited.isValid())
        return;
    // The host gives the range after its edit; taking delta off its length gives the range before.
    // Typing 3 characters over 1 at position 5 arrives as {5,3} with delta 2 and becomes {5,1}.
    m_hostEdit = HostEdit { m_host->editedMask(), { edited.location, edited.length - delta }, delta };
    beginEditing();
    updateCurrentStringWithInvalidatedRange(invalidationRangeForEditedRange(edited, delta), delta);
    endEditing();
    m_hostEdit.reset();
}

const AttributedString& ModifiedTextStorage::updateCurrentStringWithInvalidatedRange(Range r, Index d)
{
    if (!m_built) {
        // Nothing has been shown yet: build it whole.
        build();
        return currentString();
    }
    Range old(r.location, r.length - d);
    // Every modification the edit touches is recomputed with it.
    QList<TextModification> kept;
    Index removedDelta = 0;
    for (const TextModification& m : std::as_const(m_modifications)) {
        // A pure insertion has no length, so it also counts as touched when it sits at either edge
        // of the edit.
        const bool touches = m.range.length == 0 ? m.range.location >= old.location && m.range.location <= old.end()
                                                 : m.range.location < old.end() && m.range.end() > old.location;
        const bool inside = m.range.location >= old.location && m.range.end() <= old.end();
        if (touches || inside) {
            // Grows the range over the whole modification, as part of a replacement cannot be
            // recomputed. An old range {5,1} and a modification at {4,3} give {4,3}; with d = 2
            // the range to fetch from the host, r, is then {4,5}.
            const Index start = std::min(old.location, m.range.location);
            const Index end = std::max(old.end(), m.range.end());
            old = { start, end - start };
            removedDelta += deltaOf(m);
        } else {
            kept.append(m);
        }
    }
    r = { old.location, old.length + d };
    // Kept modifications ahead of the edit shift what is shown, and those behind it move by d in
    // the host. If one ahead adds 3 characters and a dropped one took away 2, old {4,3} is shown
    // at {7,1}.
    Index before = 0;
    for (TextModification& m : kept) {
        if (m.range.location < old.location)
            before += deltaOf(m);
        else
            m.range.location += d;
    }
    const Range shown(old.location + before, old.length + removedDelta);
    QList<TextModification> added;
    for (TextModification& m : modifiedRangesAndReplacementAttributedStringsForRange(r)) {
        if (m.range.location >= r.location && m.range.end() <= r.end())
            added.append(std::move(m));
    }
    sortByLocation(added);
    m_modifications = kept + added;
    sortByLocation(m_modifications);

    beginEditing();
    if (!m_current) {
        if (added.isEmpty()) {
            // Still the host itself: its own edit as it stands.
            if (m_hostEdit)
                edited(m_hostEdit->mask, m_hostEdit->range, m_hostEdit->delta);
            else
                edited(EditedCharacters | EditedAttributes, old, d);
        } else {
            // Now modified: the host's edit, then the modifications over the host's text, in one group.
            edited(EditedCharacters | EditedAttributes, old, d);
            auto modified = std::make_unique<AttributedStringValue>(*m_host);
            willBuildModifiedString(*modified);
            Index shift = 0;
            for (const TextModification& m : std::as_const(m_modifications)) {
                // Works forward, unlike build(), because each edited() call names a position as it
                // is at that moment, after the replacements before it.
                const Range at(m.range.location + shift, m.range.length);
                modified->replaceCharactersInRange(at, m.replacement);
                edited(EditedCharacters | EditedAttributes, at, deltaOf(m));
                shift += deltaOf(m);
            }
            m_current = std::move(modified);
            willUseModifiedString(*m_current);
        }
        endEditing();
        return currentString();
    }
    const bool attributesOnly
        = d == 0 && removedDelta == 0 && added.isEmpty() && m_hostEdit && m_hostEdit->mask == EditedAttributes;
    if (shown.length > 0 || r.length > 0) {
        // Puts the host's text back for the touched part, so that the new replacements below can
        // go over it. m_current is kept from here on even if no modification remains.
        m_current->replaceCharactersInRange(shown, m_host->attributedSubstringFromRange(r));
        edited(attributesOnly ? EditedAttributes : EditedCharacters | EditedAttributes, shown, r.length - shown.length);
    }
    Index shift = before;
    for (const TextModification& m : std::as_const(added)) {
        const Range at(m.range.location + shift, m.range.length);
        m_current->replaceCharactersInRange(at, m.replacement);
        edited(EditedCharacters | EditedAttributes, at, deltaOf(m));
        shift += deltaOf(m);
    }
    endEditing();
    return currentString();
}

// ---- ranges ----

Range ModifiedTextStorage::convertRangeFromHostTextStorage(Range range, RangeMutationPolicy policy) const
{
    for (const TextModification& m : modifications()) {
        if (!range.isValid())
            break;
        range = rangeAfterEdit(range, m.range, m.replacement.length(), policy);
    }
    return range.isValid() ? range : Range::invalid();
}

// Undoes the replacements from last to first, with the two lengths swapped. In the example at
// modifications() the shown text is "aXYcdf", and its c at {3,1} goes back to {2,1} in the host.
Range ModifiedTextStorage::convertRangeToHostTextStorage(Range range, RangeMutationPolicy policy) const
{
    const QList<TextModification> list = modifications();
    for (auto it = list.crbegin(); it != list.crend() && range.isValid(); ++it)
        range = rangeAfterEdit(range, { it->range.location, it->replacement.length() }, it->range.length, policy);
    return range.isValid() ? range : Range::invalid();
}

} // namespace qv
