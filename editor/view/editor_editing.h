/*
 * Presents one live editor to the editing commands through the host interface they are written
 * against. Nearly every call is forwarded straight to the editor, so text, selections, history and
 * tab settings are read fresh each time and no second copy can fall out of step. The one helper it
 * owns is the indentation scope provider, built over the editor's scoped text storage.
 */
#pragma once

#include "editor/editing/editor_editing_host.h"
#include "editor/editing/storage_indentation_scopes.h"
#include "editor/view/editor.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>

namespace qv {

// The editing commands' view of an editor: its text, selections and history, and what the language's
// grammar support says at a location (deterministic indentation, comment markers).
class EditorEditing : public EditorEditingHost {
public:
    // Dereferences the storage pointer, so the editor must already have a scoped text storage;
    // run() in the commands file tests this before building one. The editor is held by reference
    // and has to outlive this object.
    explicit EditorEditing(Editor& editor)
        : m_editor(editor)
        , m_scopes(*editor.scopedTextStorage())
    {
    }

    Editor& editor() const { return m_editor; }
    QString text() const override { return m_editor.text(); }
    // Goes through the storage pointer on each call, so it is usable only while the editor still
    // has its storage, unlike a QString already taken from text().
    const TextString& string() const override { return m_editor.scopedTextStorage()->string(); }
    EditorHistory& history() override { return m_editor.history(); }
    // The editor carries its selection through the change itself.
    void performTextChange(Range range, const QString& replacement) override
    {
        m_editor.performTextChangeInRange(range, replacement);
    }
    QList<Range> selectedRanges() const override { return m_editor.selectedRanges(); }
    void setSelectedRanges(const QList<Range>& ranges) override { m_editor.setSelectedRanges(ranges); }
    EditorHistoryHost& selectionHost() override { return m_editor; }
    EditorPerSelectionState& perSelectionState() override { return m_editor.performingMultipleSelectionsState(); }
    void setInsertSnippetAlignIndentLevel(Index level) override { m_editor.setInsertSnippetAlignIndentLevel(level); }
    EditorTabMode tabMode() const override { return { m_editor.tabMode().usesSpaces, m_editor.tabMode().width }; }
    const IndentationScopeProvider& scopes() const override { return m_scopes; }
    bool deterministicIndentationAtIndex(Index index) const override;
    bool autoIndentWhileTyping() const override;
    QString lineCommentMarker(Index index) const override;
    std::pair<QString, QString> blockCommentMarkers(Index index) const override;
    // The small prompt sheet on the editor's window.
    void promptForString(const QString& placeholder, const QString& button,
        const std::function<void(const QString&)>& completion) override;
    bool isEditable() const override { return m_editor.isEditable(); }
    void beep() override { QApplication::beep(); }
    void beginStorageEditing() override { m_editor.beginStorageEditing(); }
    void endStorageEditing() override { m_editor.endStorageEditing(); }
    void scrollSelectionToVisible() override { m_editor.scrollSelectionToVisible(); }

private:
    Editor& m_editor;
    StorageIndentationScopes m_scopes;
};

} // namespace qv
