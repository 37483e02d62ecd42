#pragma once

#include "foundation/range_mutation_policy.h"
#include "platform/observer_token.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_storage.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace qv {

// One replaced stretch of a host text: the host range and the text shown in its place.
struct TextModification {
    Range range;
    AttributedStringValue replacement;
};

// A read-only text storage that shows another storage (its host) with some ranges replaced. Subclasses
// say which ranges and by what; the storage follows the host's edits, reports its own edits to its
// layout managers, and converts ranges between its text and the host's.
//
// The hooks answer modifications in host coordinates, not overlapping; the storage keeps them sorted.
// modifications() lists them so that each range is in the text the earlier ones leave. GUI thread only.
class ModifiedTextStorage : public TextStorage {
    Q_OBJECT
public:
    // Without a host, an empty storage of its own.
    explicit ModifiedTextStorage(TextStorage* host = nullptr, QObject* parent = nullptr);
    ~ModifiedTextStorage() override;

    TextStorage* hostTextStorage() const { return m_host; }
    void setHostTextStorage(TextStorage* host);

    const TextString& string() const override { return currentString().string(); }
    Attributes attributesAtIndex(Index index, Range* effectiveRange) const override;
    using TextStorage::attributesAtIndex;
    // Edits of the storage itself are ignored: edit the host.
    void replaceCharactersInRange(Range, const QString&) override { }
    using TextStorage::replaceCharactersInRange;
    void setAttributes(const Attributes&, Range) override { }

    // The host's text with every modification applied (the host itself when there are none).
    const AttributedString& currentString() const;
    bool currentStringIsHost() const
    {
        currentString();
        return m_current == nullptr;
    }
    QList<TextModification> modifications() const;

    // Forgets and rebuilds the text, reporting what changed.
    void invalidate();
    void invalidateWithOldString(const AttributedString& oldString, bool rebuildCurrentString);
    void invalidateRange(Range hostRange) { updateCurrentStringWithInvalidatedRange(hostRange, 0); }
    // Brings the text up to date for a host edit: range in the host after the edit, its change in length.
    const AttributedString& updateCurrentStringWithInvalidatedRange(Range hostRange, Index changeInLength);

    // Ranges between this text and the host's; a range the policy drops comes back invalid.
    Range convertRangeToHostTextStorage(Range range, RangeMutationPolicy policy) const;
    Range convertRangeFromHostTextStorage(Range range, RangeMutationPolicy policy) const;

protected:
    virtual QList<TextModification> modifiedRangesAndReplacementAttributedStrings() { return {}; }
    virtual QList<TextModification> modifiedRangesAndReplacementAttributedStringsForRange(Range) { return {}; }
    virtual void willBuildModifiedString(MutableAttributedString&) { }
    virtual void willUseModifiedString(const AttributedString&) { }
    // The host range whose modifications are recomputed after a host edit.
    virtual Range invalidationRangeForEditedRange(Range range, Index) { return range; }

private:
    void hostDidProcessEditing();
    void build() const;

    QPointer<TextStorage> m_host;
    std::unique_ptr<TextStorage> m_ownHost;
    mutable std::unique_ptr<AttributedStringValue> m_current; // null while the host itself is shown
    mutable bool m_built = false;
    mutable QList<TextModification> m_modifications; // sorted by host location, host coordinates
    ObserverToken m_hostObserver;
    struct HostEdit {
        int mask;
        Range range; // before the edit
        Index delta;
    };
    std::optional<HostEdit> m_hostEdit; // while a host edit is being followed
};

} // namespace qv
