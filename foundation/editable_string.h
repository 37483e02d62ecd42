#pragma once

#include "foundation/range_mutation_policy.h"
#include "foundation/string_search_options.h"
#include "platform/range.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

// A text that logs every replacement made through it, so that ranges of the text before the edits can
// be carried to the edited text (rangeForOriginalRange) and back (originalRangeForRange), each under a
// mutation policy. Named tracked ranges follow the edits lazily, and saved states let a series of edits
// be rolled back. Used from one thread.
class EditableString {
public:
    // Policy of the plain mappings: partial overlaps are trimmed, ranges inside an edit become invalid.
    static constexpr RangeMutationPolicy DefaultPolicy = RangeMutation::Trim | RangeMutation::InsideInvalid;

    EditableString();
    // Edits a copy of `text`.
    explicit EditableString(const QString& text);
    // Edits `target` itself, which must outlive this object.
    explicit EditableString(QString* target);
    EditableString(const EditableString&) = delete;
    EditableString& operator=(const EditableString&) = delete;

    const QString& string() const { return *m_target; }
    Index length() const { return m_target->size(); }
    char16_t characterAt(Index index) const;

    // Replaces and logs; throws RangeException for a range outside the text.
    void replaceCharactersInRange(Range range, QStringView replacement);

    Range rangeForOriginalRange(Range range, RangeMutationPolicy policy = DefaultPolicy) const;
    Range originalRangeForRange(Range range, RangeMutationPolicy policy = DefaultPolicy) const;
    QList<Range> rangesForOriginalRanges(const QList<Range>& ranges, RangeMutationPolicy policy = DefaultPolicy) const;
    QList<Range> originalRangesForRanges(const QList<Range>& ranges, RangeMutationPolicy policy = DefaultPolicy) const;

    // Calls `visit` with the stretches of `range` (of the edited text) that come unchanged from the text
    // before the edits, in ascending order, or descending with Backwards.
    void enumerateRangesOfOriginalCharactersInRange(
        Range range, StringSearchOptions options, const std::function<void(Range, bool& stop)>& visit) const;
    bool rangeContainsNewCharacters(Range range) const;

    // The union of the logged edits in the edited text; Range::invalid() with no edits.
    Range editedRange() const;
    Index editCount() const { return Index(m_edits.size()); }

    // ---- Tracked ranges ----

    void setTrackedRange(Range range, const QString& key, RangeMutationPolicy policy);
    // nullopt removes the key.
    void setTrackedRanges(const std::optional<QList<Range>>& ranges, const QString& key, RangeMutationPolicy policy);
    // The first tracked range of the key, brought up to date; Range::invalid() for an unknown key.
    Range trackedRangeForKey(const QString& key);
    std::optional<QList<Range>> trackedRangesForKey(const QString& key);
    // Maps `ranges` through the edits from `lastEdit` on; false when there were none to apply.
    bool updateTrackedRanges(QList<Range>& ranges, Index& lastEdit, RangeMutationPolicy policy) const;
    // Brings every tracked range up to date and empties the log, so that later mappings start from the
    // current text. Saved states are dropped: they refer to the emptied log.
    void commitEditing();

    // ---- Saved states ----

    void saveState();
    // Undoes the edits made since the newest saved state and restores its tracked ranges.
    void restoreState();
    void discardSavedState();

private:
    struct Edit {
        Range replaced; // in the text as it was just before this edit
        Index newLength;
    };
    struct Tracked {
        QList<Range> ranges;
        Index lastEdit = 0;
        RangeMutationPolicy policy;
    };
    using TrackedMap = QHash<QString, Tracked>;
    struct SavedState {
        Index editCount;
        TrackedMap tracked;
    };

    Range mapForward(Range range, RangeMutationPolicy policy, Index fromEdit) const;

    QString m_own;
    QString* m_target;
    std::vector<Edit> m_edits;
    TrackedMap m_tracked;
    std::vector<SavedState> m_savedStates;
    // The replaced texts of the edits made since the first saved state, oldest first.
    QStringList m_affectedStrings;
};

} // namespace qv
