#pragma once

#include "documents/document_editor_interface.h"

#include <memory>

namespace qv {

class Document;
class DocumentEditor;
class DocumentEditorHostAdapter;
class Editor;
class EditorContainerView;

// A document's text shown in the program's editor view. The editor keeps the text, its history and its
// breakpoints; the parts the view does not offer yet (the clipboard context) are kept here.
class DocumentEditorAdapter : public DocumentEditorInterface {
public:
    DocumentEditorAdapter();
    // The editor of the document's window, linked to the document.
    explicit DocumentEditorAdapter(Document& document);
    ~DocumentEditorAdapter() override;

    DocumentEditor& documentEditor() const;
    void editorBarDidLoad(EditorBar* bar) override;
    // A save: the changes of the current event are counted before the document marks itself saved.
    void breakUndoCoalescing() override;

    Editor& editor() const { return *m_editor; }

    // The editor's container: the scroll view, the gutter and the editor, which takes its focus.
    QWidget* widget() const override;
    const void* notificationSender() const override { return m_editor.get(); }
    QString string() const override;
    Index length() const override;
    UTF8String utf8String() const override;
    UTF8StringSnapshot utf8Snapshot() const override;
    void setString(const QString& text, bool clearUndo) override;
    // A template's text as a snippet: its placeholders and caret marker resolved, the history afresh.
    void loadPreset(const QString& text) override;
    void performTextChange(Range range, const QString& replacement) override;
    void setHistoryName(const QString& name) override;
    qsizetype historyCount() const override;
    void markHistoryItemsReadFromFile(qsizetype from) override;
    qsizetype userHistoryIndex() const override;
    bool isRestoringHistory() const override;
    QString grammar() const override;
    void setGrammar(const QString& scopeName) override;
    QList<Breakpoint> breakpoints() const override;
    void setBreakpoints(const QList<Breakpoint>& breakpoints) override;
    void setKeepsBreakpoints(bool keeps) override;
    RangeArray selectedRanges() const override;
    void setSelectedRanges(const RangeArray& ranges) override;
    void scrollSelectionToVisible() override;
    void jumpToRange(Range range, bool highlight, bool center, bool flashAnnotations) override;
    RangeArray mutatedRanges(const RangeArray& ranges, qsizetype from, qsizetype to) const override;
    bool isCommentAt(Index location) const override;
    QVariantMap clipboardContext() const override { return {}; }
    void replaceAllWithClipboard() override;
    void setTabMode(TabMode mode) override;
    TabMode tabMode() const override;
    TabMode guessedTabMode() const override;
    std::optional<TabMode> indentationTabMode() const override;
    void clearUndoHistory() override;
    void addBlockToLastHistoryItem(std::function<void(bool redo)> block) override;
    void moveToBeginning() override;
    bool print() override;

private:
    class ChangeGuard;
    // Asks the document before each change to the text (gone after the editor).
    std::unique_ptr<ChangeGuard> m_changeGuard;
    std::unique_ptr<DocumentEditorHostAdapter> m_host;
    // The editor sits in a container that gives it its scroll view and gutter (gone after the editor).
    std::unique_ptr<EditorContainerView> m_container;
    std::unique_ptr<Editor> m_editor;
};

} // namespace qv
