#pragma once

#include "editor/view/editor_text_operations.h"

namespace qv {

// Backspace, Delete and the word deletions. Backspace in leading white space removes an indentation
// level, inside an empty pair both characters, at a placeholder the whole token; hidden text is stepped
// over; a composed character sequence (an emoji, a letter with combining marks) goes as one. Word
// deletions go through the kill ring, so each deleted word becomes an entry.
class EditorDeletion {
public:
    explicit EditorDeletion(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    void deleteBackward(QObject* sender);
    void deleteForward();
    void deleteWord(bool forward);

private:
    void deleteRange(Range range);

    EditorTextOperations& m_operations;
    Editor& m_editor;
};

} // namespace qv
