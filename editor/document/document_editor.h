#pragma once

#include "editor/document/document_editor_host.h"
#include "editor/view/editor.h"
#include "platform/event.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QRegularExpression;

namespace qv {

class CharacterSet;
class EditorBar;
class LabelEditorBarItem;
class PopUpButtonEditorBarItem;
class SymbolList;

// The editor of a document window: the document's face towards the rest of the program. It turns its own
// undo history into the document's change count, answers for the document's language and lint settings,
// offers the document's lines and symbols to quick navigation, keeps the symbol list in step with the text,
// fills the editor bar (symbol pop-up, indentation pop-up, selection label) and looks up documentation.
// The document is reached through its host, which the editor does not own. GUI thread, except the two
// quick-navigation generators, which read snapshots taken on the GUI thread.
class DocumentEditor : public Editor {
    Q_OBJECT
public:
    // The symbol list is rebuilt this long after the first invalidation.
    static constexpr int SymbolRebuildDelayMs = 500;
    // A Look Up request further than this from the character under the pointer is not the editor's.
    static constexpr double QuickLookDistance = 30;
    // The modifiers of the click that looks up the word under the pointer (Ctrl+Alt).
    static constexpr std::uint64_t QuickLookModifiers = EventModifier::Command | EventModifier::Option;

    explicit DocumentEditor(QRectF frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);
    ~DocumentEditor() override;

    // -- The document (document_editor.cpp) --
    DocumentEditorHost* host() const { return m_host; }
    // Connects the document and registers the "line" and "symbols" quick-navigation providers.
    void setHost(DocumentEditorHost* host);
    QObject* document() const override;
    // The document is closing: the editor leaves the lint controller and quick navigation.
    void documentWillClose();
    void prepareForDealloc() override;
    QString currentLanguageUUID() const;
    // Passes the uuid on only when it differs.
    void setCurrentLanguageUUID(const QString& uuid);
    // The file's path, or the display name for an untitled document.
    QString filePathForCompletion() const;
    QString documentFilePath() const override;
    QString documentDisplayName() const override;
    QString additionalCompileFlags() const override;
    bool isActiveForLinting() const override;
    QString lintIdentifier() override;

    // -- Editing hooks --
    void setTabMode(TabMode mode) override;
    // The same grammar again does nothing; another is given to the console too and rebuilds the symbols.
    void setGrammar(const QString& grammarName) override;
    // A grammar chosen from the grammar menu is written to the file's attributes.
    void syntaxMenuItemClicked(const QString& grammarName) override;
    QList<QVariantMap> editorContextInfoForWritingSelectionToPasteboard() override;
    // Over the whole text of a document never saved, the document reads the clipboard itself.
    void paste(QObject* sender) override;
    void willEndEditorEventGrouping() override;
    // Reports the changes of the event so far to the document (before a save, so that they are not
    // counted after it); the end of the event reports only what follows.
    void reportHistoryMovementSoFar();
    void preferenceChanged(const QString& name, const QVariant& value) override;
    void colorThemeChanged() override;
    void scrollViewDidScroll() override;
    void noteSelectionChangedWithOldRanges(const QList<Range>& oldRanges) override;
    void endAnnotationLayoutGrouping() override;

    // -- Breakpoints and menus --
    // No during a run without the debugger.
    bool breakpointsEnabled() const;
    // Sets the document's breakpoints without writing them back to the file.
    void setBreakpointsFromDocument(const std::optional<QList<Breakpoint>>& breakpoints);
    void didChangeBreakpoints() override;
    QList<QAction*> debuggingContextMenuItems(QMenu* menu) override;
    QList<QAction*> docsContextMenuItems(QMenu* menu) override;

    // -- Quick navigation --
    // Whether a query asks for lines ("l", "Line", "ln 12", "12", "li12"; not "label").
    static bool isLineQuery(const QString& query);

    // -- Editor bar (document_editor_bar.cpp) --
    EditorBar* editorBar() const;
    // Fills the bar: a flexible space, the symbol pop-up, the indentation pop-up and the selection label.
    void setEditorBar(EditorBar* bar);
    LabelEditorBarItem* selectionItem() const;
    PopUpButtonEditorBarItem* tabPopUpItem() const;
    PopUpButtonEditorBarItem* symbolPopUpItem() const;
    SymbolList* symbolList() const;
    bool scheduledUpdateSymbols() const { return m_scheduledUpdateSymbols; }
    int symbolRebuildCount() const { return m_symbolRebuildCount; }
    void updateTabPopUpItem();
    // A menu tag: 100 spaces, 101 tabs, another a width.
    void tabPopUpDidClick(int tag);
    void symbolPopUpDidClick();
    void symbolPopUpWillPopUp();
    void symbolPopUpDidPopDown();
    void willInvalidateSymbolList();
    void updateSymbols();
    void updateSymbolListSelection();

    // Where symbol-list builds take the grammar support (the grammar controller's unless replaced; an empty
    // function restores it).
    static void setSymbolGrammarSupportProvider(std::function<QList<QVariantMap>()> provider);

    enum class ConversionAnswer { Convert, DontConvert, Cancel };
    // How the indentation conversion question is asked (a window-modal message box unless replaced).
    using ConversionQuestion = std::function<void(
        QWidget* window, const QString& message, const QString& informativeText, std::function<void(ConversionAnswer)>)>;
    static void setConversionQuestion(ConversionQuestion question);

    // -- Selection label (selection_label.cpp) --
    static QString selectionLabelStringForEditor(Editor& editor);
    QString selectionLabelString() { return selectionLabelStringForEditor(*this); }
    void updateSelectionLabel();
    // The indexes, among the sorted selections, of those wholly above and wholly below the visible ranges.
    static void selectionIndexesOutsideVisibleRanges(const QList<Range>& selections, const QList<Range>& visible,
        Index textLength, QList<qsizetype>* above, QList<qsizetype>* below);

    // -- Documentation look-up (documentation_lookup.cpp) --
    // "line" (the lines of the range), "location" (in that text) and "scope" (the "syntax" scopes there).
    QVariantMap editorContextForRange(Range range);
    Range docsCurrentWordRange();
    Range docsWordRangeForRange(Range range, const CharacterSet& charset);
    void lookupSelectedStringInDocs(QObject* sender);
    void lookUpSymbolInDocs(QObject* sender);
    // A completion result as documentation mode reads it.
    struct CompletionResult {
        QString identifier;
        QString string;
        QString stringForInsertion;
        QVariantMap publicDictionary;
    };
    // Completion's answer in documentation mode (nullopt when the mode was left).
    void completionDidGenerateRequestedResults(const std::optional<QList<CompletionResult>>& results);
    void performDocumentationLookupForCompletion(const CompletionResult& completion, bool isAutolookup);
    // The Look Up request at a point of the editor (the modifier-click); false when the editor left it.
    bool quickLookAtPoint(QPointF editorPoint);
    void mouseDown(const Event& event) override;
    // Whether some documentation source can look a symbol up.
    bool canLookUp() const;

Q_SIGNALS:
    // The symbol list installed a build (tests wait for it).
    void symbolsUpdated();

private:
    void registerSearchProviders();
    void reportHistoryMovement();
    void initializeTabPopUp();
    void setTabModeFromMenu(TabMode requested);
    void convertIndentation(TabMode from, TabMode to);
    void lookup(const QString& term, const QVariantMap& completion, Range contextRange, bool isAutolookup);
    bool matchesSyntaxSelector(const QString& selector, Range range) const;

    QPointer<EditorBar> m_editorBar;
    QPointer<LabelEditorBarItem> m_selectionItem;
    QPointer<PopUpButtonEditorBarItem> m_tabPopUpItem;
    QPointer<PopUpButtonEditorBarItem> m_symbolPopUpItem;
    QPointer<SymbolList> m_symbolList;
    QMenu* m_tabMenu = nullptr; // child object
    bool m_scheduledUpdateSymbols = false;
    int m_symbolRebuildCount = 0;
    QTimer* m_symbolTimer = nullptr; // child object
    bool m_symbolSelectionScheduled = false;
    DocumentEditorHost* m_host = nullptr;
    bool m_settingBreakpointsFromDocument = false;
    std::vector<ObserverToken> m_observers;
    struct ReportedPoint {
        std::uint64_t eventCounter = 0;
        Index userHistoryIndex = 0;
        Index userHistoryCount = 0;
    };
    std::optional<ReportedPoint> m_reportedEvent;
};

} // namespace qv
