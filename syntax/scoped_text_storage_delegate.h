#pragma once

#include "foundation/range_array.h"
#include "platform/range.h"
#include "syntax/scopes_info.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qv {

class ScopedTextStorage;

// The client of a scoped text storage (the editor). The storage calls the required methods without
// asking; only includeVariablesForKey may go unanswered (nullopt). All calls come on the main thread,
// except scopedTextStorageSetScopesAttributes, which a parse thread may call and which must therefore
// only read the scopes, the theme and the client's settings.
class ScopedTextStorageDelegate {
public:
    virtual ~ScopedTextStorageDelegate() = default;

    // False vetoes the replacement, which then changes nothing.
    virtual bool scopedTextStorageShouldReplaceCharactersInRange(
        ScopedTextStorage& storage, Range range, const QString& string)
        = 0;
    // With `invalidationRange`, widens it to whole paragraphs; without, sets the paragraph styles of the
    // range on the storage.
    virtual void scopedTextStorageUpdateParagraphStyleAttributeInRange(
        ScopedTextStorage& storage, Range range, Range* invalidationRange)
        = 0;
    // The ranges whose attributes are to be generated, given the ranges asked for.
    virtual RangeArray scopedTextStorageShouldGenerateAttributesInRanges(
        ScopedTextStorage& storage, const RangeArray& ranges)
        = 0;
    // Fills `attributes` over `range` from the key's scopes (read at `scopesRange`).
    virtual void scopedTextStorageSetScopesAttributes(ScopedTextStorage& storage, AttributesRunArray& attributes,
        const QString& key, Range range, const Scopes& scopes, Range scopesRange)
        = 0;
    // The range whose composed attributes an editing group keeps for comparison.
    virtual Range rangeForMinimizingEditedRangesForScopedTextStorage(ScopedTextStorage& storage) = 0;
    // The processed edit, for the client's layout.
    virtual void processEditingForScopedTextStorage(
        ScopedTextStorage& storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength)
        = 0;
    // A change that needs redisplay only.
    virtual void scopedTextStorageSetNeedsDisplayInRange(ScopedTextStorage& storage, Range range) = 0;
    // The keys' scopes became invalid over range (positions before the edit; change in length).
    virtual void scopedTextStorageDidInvalidateScopesForKeys(
        ScopedTextStorage& storage, const QStringList& keys, Range range, Index changeInLength)
        = 0;
    // Include variables for the key's grammar, or nullopt when the client has none to give.
    virtual std::optional<QVariantMap> scopedTextStorageIncludeVariablesForKey(
        ScopedTextStorage& storage, const QString& key)
    {
        return std::nullopt;
    }
};

} // namespace qv
