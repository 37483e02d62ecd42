#pragma once

#include "find/finder/text_finder_client.h"

#include <QPointer>

namespace qv {

class Editor;

// An editor as its finder sees it: every answer is read from the editor at the moment of the call, and a
// replacement goes through the editor's own text change, so that its history records it like typing.
// The client never owns the editor; once the editor is gone every answer is empty and every command does
// nothing.
class EditorTextFinderClient final : public TextFinderClient {
public:
    explicit EditorTextFinderClient(Editor* editor);
    ~EditorTextFinderClient() override;

    Editor* editor() const;
    void setEditor(Editor* editor);

    std::optional<QString> string() const override;
    // The selection made last, which need not be the first in the text.
    std::optional<Range> firstSelectedRange() const override;
    std::optional<QList<Range>> selectedRanges() const override;
    bool canSetSelectedRanges() const override;
    bool setSelectedRanges(const QList<Range>& ranges) override;
    bool scrollRangeToVisible(Range range) override;
    bool isEditable() const override;
    std::optional<bool> shouldReplaceCharactersInRanges(const QList<Range>& ranges, const QStringList& strings) override;
    bool replaceCharactersInRange(Range range, const QString& string) override;
    void didReplaceCharacters() override;
    std::optional<QObject*> contentViewAtIndex(Index index, Range* effectiveCharacterRange) const override;
    // Folded text is never searched, whatever the matching type.
    std::optional<RangeArray> searchRangesForMatchingType(const TextFinder& finder, TextFinderMatchingType type,
        const QString& string, const RangeArray& proposedRanges) const override;
    bool showFindIndicatorForRange(const TextFinder& finder, Range range) override;
    // Selecting all occurrences goes to the editor's own all-occurrences editing first.
    std::optional<bool> shouldPerformTextFinderAction(const TextFinder& finder, int action) override;

private:
    QPointer<Editor> m_editor;
    bool m_batchOpen = false;
};

} // namespace qv
