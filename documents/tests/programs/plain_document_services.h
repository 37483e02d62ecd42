/*
 * Stands in for the two things a Document is given from outside, an editor and language services,
 * so that a program can save documents without showing a window. The save program installs both
 * through Document's static setters, then puts each version straight into the editor's text, from
 * where string() hands it out. Nothing else here holds state: the other setters drop their
 * argument and the getters give empty or zero values.
 */
#pragma once

#include "documents/document_editor_interface.h"
#include "documents/document_language_services.h"

namespace qv::test {

// An editor that only keeps its text, and no languages: enough for a document that saves.
class PlainEditor : public DocumentEditorInterface {
public:
    QWidget* widget() const override { return nullptr; }
    QString string() const override { return text; }
    void setString(const QString& string, bool) override { text = string; }
    // Edits in place without recording history: on "abcd", location 1 and length 2 with "X" leave
    // "aXd".
    void performTextChange(Range range, const QString& replacement) override
    {
        text.replace(range.location, range.length, replacement);
    }
    void setHistoryName(const QString&) override { }
    // Stays at zero however often the text changes, and so does userHistoryIndex(), so the two
    // always agree on an empty history.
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
    TabMode tabMode() const override { return {}; }
    TabMode guessedTabMode() const override { return {}; }
    std::optional<TabMode> indentationTabMode() const override { return std::nullopt; }
    void clearUndoHistory() override { }
    void moveToBeginning() override { }

    // Public so that a program can replace the contents directly. Such an assignment notifies
    // nobody, which is why the save program calls updateChangeCount() itself.
    QString text;
};

// Knows no language, so each lookup comes back false or empty whatever the file. It is installed
// by address, and the save program declares it before the document so that it is destroyed after
// it.
class NoLanguages : public DocumentLanguageServices {
public:
    bool hasLanguage(const QString&) const override { return false; }
    QString languageGrammar(const QString&) const override { return {}; }
    QString languageRunCommand(const QString&) const override { return {}; }
    QString languageCompilerFlags(const QString&) const override { return {}; }
    QStringList languageFileExtensions(const QString&) const override { return {}; }
    QString languageUUIDForFileExtension(const QString&) const override { return {}; }
    QString languageUUIDForGrammarName(const QString&) const override { return {}; }
    QStringList grammarNamesForFileContents(const QString&) const override { return {}; }
    QString grammarScopeNameForName(const QString&) const override { return {}; }
    QStringList grammarNamesForFileExtension(const QString&, const QString&) const override { return {}; }
};

} // namespace qv::test
