#pragma once

#include <QAccessibleWidget>

namespace qv {

class Editor;

// What assistive technologies see of an editor: an editable text with its characters, its caret and its
// selections, through Qt's accessible text interface. Text is read in the pieces asked for, never whole,
// except for a request without boundary. GUI thread only.
class EditorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit EditorAccessible(Editor* editor);

    // Makes every editor answer with this interface; once per process.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    using QAccessibleWidget::text;
    QString textBeforeOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    QString textAfterOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    QString textAtOffset(
        int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset, int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    Editor* editor() const;
    // The unit of the boundary type that holds offset: [start, end).
    void unitAt(int offset, QAccessible::TextBoundaryType boundaryType, int* start, int* end) const;
};

} // namespace qv
