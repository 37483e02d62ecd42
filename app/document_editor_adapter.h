#pragma once

#include "documents/document_editor_interface.h"

#include <memory>

namespace qv {

class Editor;

// A document's text shown in the program's editor view. The editor keeps the text and its history; the
// parts the view does not offer yet (breakpoints, the clipboard context) are kept here.
class DocumentEditorAdapter : public DocumentEditorInterface {
public:
    DocumentEditorAdapter();
    ~DocumentEditorAdapter() override;

    Editor& editor() const { return *m_editor; }

    QWidget* widget() const override;
    const void* notificationSender() const override { return m_editor.get(); }
    QString string() const override;
    void setString(const QString& text, bool clearUndo) override;
    void performTextChange(Range range, const QString& replacement) override;
    void setHistoryName(const QString& name) override;
    qsizetype historyCount() const override;
    void markHistoryItemsReadFromFile(qsizetype from) override;
    qsizetype userHistoryIndex() const override;
    bool isRestoringHistory() const override;
    QString grammar() const override;
    void setGrammar(const QString& scopeName) override;
    QList<Breakpoint> breakpoints() const override { return m_breakpoints; }
    void setBreakpoints(const QList<Breakpoint>& breakpoints) override { m_breakpoints = breakpoints; }
    RangeArray selectedRanges() const override;
    void setSelectedRanges(const RangeArray& ranges) override;
    void scrollSelectionToVisible() override;
    RangeArray mutatedRanges(const RangeArray& ranges, qsizetype from, qsizetype to) const override;
    bool isCommentAt(Index location) const override;
    QVariantMap clipboardContext() const override { return {}; }
    void replaceAllWithClipboard() override;
    void setTabMode(TabMode mode) override;
    TabMode guessedTabMode() const override;
    void clearUndoHistory() override;
    void breakUndoCoalescing() override;
    void addBlockToLastHistoryItem(std::function<void(bool redo)> block) override;
    void moveToBeginning() override;

private:
    std::unique_ptr<Editor> m_editor;
    QList<Breakpoint> m_breakpoints;
};

} // namespace qv
