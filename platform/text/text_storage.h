#pragma once

#include "platform/text/attributed_string.h"

#include <QList>
#include <QObject>

namespace qv {

class LayoutManager;

inline const QString TextStorageWillProcessEditingNotification
    = QStringLiteral("NSTextStorageWillProcessEditingNotification");
inline const QString TextStorageDidProcessEditingNotification
    = QStringLiteral("NSTextStorageDidProcessEditingNotification");

// The mutable attributed text that layout managers lay out. Every primitive edit reports itself
// through edited(); edits are gathered into one character record and one attribute record until the
// outermost endEditing(), which runs processEditing() once: the will/did notifications (posted to the
// default notification center with the storage as sender), attribute fixing, then
// processEditingForTextStorage() on every layout manager.
//
// The default primitives keep a QString and attribute runs; a subclass may replace all four and
// processEditing(). The storage owns its layout managers. GUI thread only.
class TextStorage : public QObject, public MutableAttributedString {
    Q_OBJECT
public:
    enum EditMask { EditedAttributes = 1, EditedCharacters = 2 };

    explicit TextStorage(QObject* parent = nullptr);
    explicit TextStorage(const QString& string, const Attributes& attributes = {}, QObject* parent = nullptr);
    ~TextStorage() override;

    // Primitives.
    const TextString& string() const override { return m_string; }
    Attributes attributesAtIndex(Index index, Range* effectiveRange) const override;
    using AttributedString::attributesAtIndex;
    void replaceCharactersInRange(Range range, const QString& string) override;
    using MutableAttributedString::replaceCharactersInRange;
    void setAttributes(const Attributes& attributes, Range range) override;

    // Nested groups: the outermost endEditing() processes the whole group once.
    void beginEditing() override;
    void endEditing() override;
    bool isEditing() const { return m_editingDepth > 0; }

    // Records an edit: range is the range replaced (before the edit), delta the change in length.
    // Outside a group it opens and closes one.
    virtual void edited(int editedMask, Range range, Index changeInLength);
    virtual void processEditing();
    // The pending edit: mask, range in the current text (invalid when nothing is pending) and summed
    // change in length.
    virtual int editedMask() const { return m_editedMask; }
    virtual Range editedRange() const;
    virtual Index changeInLength() const { return m_changeInLength; }

    // Called between the will and did notifications over the edited range. Fonts are not fixed:
    // Qt falls back per glyph.
    virtual void fixAttributesInRange(Range range);
    virtual void fixFontAttributeInRange(Range range) { }
    virtual void fixParagraphStyleAttributeInRange(Range range) { }
    virtual void fixAttachmentAttributeInRange(Range range) { }

    // Called by a layout manager before it reads text to lay out, so that a storage that delays its
    // processing can process pending edits first.
    virtual void layoutManagerWillFillHoles() { }

    // Merges an edit of the current range `edit` into a pending record {f, h} whose length excludes the
    // pending change d (so that adding d at processing time gives the final range):
    // f' = min(f, P), h' = max(f + h + d, P + A) - d - f'. An invalid record becomes the edit.
    static Range mergePendingRange(Range record, Index pendingDelta, Range edit);

    void addLayoutManager(LayoutManager* layoutManager); // takes ownership
    void removeLayoutManager(LayoutManager* layoutManager); // gives ownership back to the caller
    QList<LayoutManager*> layoutManagers() const { return m_layoutManagers; }

private:
    QStringTextString m_string;
    detail::RunArray<Attributes> m_attributes;
    QList<LayoutManager*> m_layoutManagers;
    int m_editingDepth = 0;
    int m_editedMask = 0;
    // Records in the pending text: {location, length before the edits}; the current text covers
    // location .. location + length + delta.
    Range m_characterRecord = Range::invalid();
    Range m_attributeRecord = Range::invalid();
    Index m_changeInLength = 0;
};

} // namespace qv
