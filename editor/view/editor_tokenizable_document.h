#pragma once

#include "editor/view/editor.h"

namespace qv {

class Editor;

// What the editor's tokenizers read of it. A separate object so that the editor's own names (its text
// storage, its grammar) keep their meaning.
class EditorTokenizableDocument : public TokenizableDocument {
public:
    explicit EditorTokenizableDocument(Editor& editor)
        : m_editor(editor)
    {
    }

    ScopedTextStorage* textStorage() const override;
    QList<std::shared_ptr<Tokenizer>> tokenizers() const override;
    void setTokenizers(QList<std::shared_ptr<Tokenizer>> tokenizers) override;
    QString grammarName() const override;
    QString filePath() const override;
    QString fullDisplayName() const override;
    QString additionalCompileFlags() const override;

private:
    Editor& m_editor;
};

// One tokenizer run: the tokenizers it started with, the answers gathered so far and the history count
// the text had when it started.
struct EditorTokenizerRun {
    QList<std::shared_ptr<Tokenizer>> tokenizers;
    QList<EditorTokenizerResult> results;
    QList<bool> pending;
    int pendingCount = 0;
    Index historyIndex = 0;
};

} // namespace qv
