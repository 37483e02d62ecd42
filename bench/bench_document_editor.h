/*
 * Implements the document editor interface with one string and no view: setString and
 * performTextChange write it, string() returns it. Setters for other state drop their argument and
 * the getters give fixed empty, zero or false values, so nothing set there reads back.
 */
#pragma once

#include "documents/document_editor_interface.h"

namespace qv::bench {

// An editor that only keeps the text it is given, for benchmarks of what surrounds the editor.
class TextOnlyEditor : public DocumentEditorInterface {
public:
    QWidget* widget() const override { return nullptr; }
    QString string() const override { return m_text; }
    void setString(const QString& text, bool) override { m_text = text; }
    // Offsets count UTF-16 units: on "abcdef", location 2 and length 3 with "X" gives "abXf";
    // length 0 inserts. No history is recorded, so historyCount() stays 0 after edits.
    void performTextChange(Range range, const QString& replacement) override
    {
        m_text.replace(range.location, range.length, replacement);
    }
    void setHistoryName(const QString&) override { }
    qsizetype historyCount() const override { return 0; }
    void markHistoryItemsReadFromFile(qsizetype) override { }
    qsizetype userHistoryIndex() const override { return 0; }
    bool isRestoringHistory() const override { return false; }
    QString grammar() const override { return QString(); }
    void setGrammar(const QString&) override { }
    QList<Breakpoint> breakpoints() const override { return {}; }
    void setBreakpoints(const QList<Breakpoint>&) override { }
    RangeArray selectedRanges() const override { return {}; }
    void setSelectedRanges(const RangeArray&) override { }
    void scrollSelectionToVisible() override { }
    bool isCommentAt(Index) const override { return false; }
    QVariantMap clipboardContext() const override { return {}; }
    void replaceAllWithClipboard() override { }
    void setTabMode(TabMode) override { }
    TabMode guessedTabMode() const override { return {}; }
    void clearUndoHistory() override { }
    void moveToBeginning() override { }

protected:
    // Protected, so a derived editor can reach the text without the overrides.
    QString m_text;
};

} // namespace qv::bench
