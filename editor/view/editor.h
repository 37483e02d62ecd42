#pragma once

#include "editor/annotations/editor_annotation.h"
#include "editor/editing/editor_per_selection.h"
#include "editor/events/editor_event_grouping.h"
#include "editor/events/editor_event_grouping_hub.h"
#include "editor/grammar/editor_grammar_support.h"
#include "editor/history/editor_history.h"
#include "editor/lines/line_table.h"
#include "editor/view/editor_breakpoints.h"
#include "editor/view/editor_neighbours.h"
#include "editor/view/editor_scroll_markers.h"
#include "editor/view/editor_scroll_position.h"
#include "editor/view/fading_layer.h"
#include "editor/view/hidden_ranges.h"
#include "editor/view/insertion_points.h"
#include "editor/view/scroll_marker.h"
#include "editor/view/selection_model.h"
#include "platform/observer_token.h"
#include "platform/text/layout_manager_delegate.h"
#include "platform/text/text_view.h"
#include "preferences/editor_preferences.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scoped_text_storage_string.h"
#include "syntax/tokenizers/tokenizer.h"

#include <QDateTime>
#include <QMap>
#include <QMetaObject>
#include <QPointer>

class QAction;
class QMenu;
class QTimer;
class QPainterPath;
class QUrl;
class QDragEnterEvent;
class QDropEvent;
class QPrinter;

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace qv {

class ScopedTextStorage;
class ColorController;
class BracketDepthIndex;
class EditorSpelling;
class EditorTextOperations;
class EditorTokenizableDocument;
class EditorLayoutManager;
class EditorScrollView;
class ClipView;
class ScopeSelector;
class EditorIndentationCommands;
class EditorPlaceholderCell;
class EditorPrintPanelViewController;
struct EditorTabMode;
struct EditorTokenizerRun;
class EditorAnnotationView;
struct EditorAnnotationState;

inline const QString EditorDidFinishInstantiatingNotification
    = QStringLiteral("EditorDidFinishInstantiatingNotification");
inline const QString EditorDidChangeTextNotification = QStringLiteral("EditorDidChangeTextNotification");
inline const QString EditorFirstResponderDidChangeNotification
    = QStringLiteral("EditorFirstResponderDidChangeNotification");
inline const QString EditorWillJumpNotification = QStringLiteral("EditorWillJumpNotification");
// Marks the flash of a bracket without partner (a temporary attribute, with a red background).
inline const QString EditorBracketMismatchAttribute = QStringLiteral("EditorBracketMismatchAttribute");
inline const QString EditorDidChangeSelectionNotification = QStringLiteral("EditorDidChangeSelectionNotification");

// Indentation style: spaces or tabs, and the width of one level.
struct TabMode {
    bool usesSpaces = false;
    quint64 width = 4;
    friend bool operator==(const TabMode&, const TabMode&) = default;
};

// One tokenizer's share of an editor's tokens. The scopes are compared by identity when applied: only a
// new list replaces the tokenizer's scopes in the text storage.
struct EditorTokenizerResult {
    QList<Token> tokens;
    std::shared_ptr<const QList<ScopePtr>> scopes;
    bool noResult = false; // the tokenizer gave no answer: its earlier scopes stay
};

// Orders ranges by location, then length.
struct RangeLocationLess {
    bool operator()(Range a, Range b) const
    {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    }
};

// The colours of the current theme that the editor takes on.
struct EditorThemeColors {
    QColor background;
    QColor foreground;
    QColor caret;
    QColor selection;
    QColor invisibles;
    QColor lineHighlight;
};

// The text view of the program: documents, the console and small code fields are built on it. It keeps
// its text in a scoped text storage, every change of the text in its history, and defers the work that
// edits and selection changes request to fixed phases at the end of each event (its event group).
//
// Set-up opens the first event group; the group ends at the end of the first event (or, outside event
// dispatch, on the next pass of the event loop). prepareForDealloc() tears the editor down; afterwards it
// has no text storage and ignores event and colour notifications. GUI thread only.
class Editor : public TextView,
               public EditorHistoryHost,
               public ScopedTextStorageDelegate,
               public StringProxyTarget,
               public EditorPreferencesClient,
               public EditorEventGroupingClient,
               public LayoutManagerDelegate,
               public ScrollMarkerViewDelegate {
    Q_OBJECT
public:
    using InitBlock = std::function<void(Editor&)>;
    using AfterEventBlock = EditorEventGrouping::Block;

    // Runs at the end of every editor's set-up, in registration order.
    static void addInitBlock(InitBlock block);
    // Where editors read the theme's colours (the shared colour controller unless replaced).
    using ThemeColorsProvider = std::function<EditorThemeColors()>;
    static void setThemeColorsProvider(ThemeColorsProvider provider);
    static EditorThemeColors themeColors();
    // The colour controller whose theme colours the text's scopes (the shared one unless replaced; null
    // restores it). Read on parse threads too, so it is set before editors exist and outlives them.
    static void setSyntaxColorController(ColorController* controller);

    // Where editors get their tokenizers on the first run after a reset (the enabled built-in ones unless
    // replaced; an empty function restores them).
    using TokenizerFactory = std::function<QList<std::shared_ptr<Tokenizer>>(const Editor&)>;
    static void setTokenizerFactory(TokenizerFactory factory);

    explicit Editor(QRectF frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);
    ~Editor() override;

    // Tears down observers and companions; may be called early, and only the first call acts.
    virtual void prepareForDealloc();
    bool isTornDown() const { return m_tornDown; }

    // -- Accessors --
    ScopedTextStorage* scopedTextStorage() const { return m_textStorage.get(); }
    EditorPreferences* preferences() const { return m_preferences; }
    EditorHistory& history() { return m_history; }
    const EditorHistory& history() const { return m_history; }
    Editor* editor() { return this; }
    virtual QObject* document() const { return nullptr; }
    // What the C-family tokenizer and completion parse under: the document's file (empty when it has
    // none), its name for messages, and its extra compile flags once the user has confirmed them.
    virtual QString documentFilePath() const { return {}; }
    virtual QString documentDisplayName() const { return {}; }
    virtual QString additionalCompileFlags() const { return {}; }
    bool showsRulerView() const { return m_showsRulerView; }
    void setShowsRulerView(bool shows) { m_showsRulerView = shows; }
    QStringList historyItemPropertiesToSave() const { return m_historyItemPropertiesToSave; }
    bool isProgrammaticTextChange() const { return m_history.isProgrammaticTextChange(); }
    void setIsProgrammaticTextChange(bool on) { m_history.setProgrammaticTextChange(on); }
    Index insertSnippetAlignIndentLevel() const { return m_insertSnippetAlignIndentLevel; }
    void setInsertSnippetAlignIndentLevel(Index level) { m_insertSnippetAlignIndentLevel = level; }

    EditorCompletionController& completionController() const { return *m_completionController; }
    void setCompletionController(std::unique_ptr<EditorCompletionController> controller);
    EditorTextFinder& textFinder() const { return *m_textFinder; }
    void setTextFinder(std::unique_ptr<EditorTextFinder> finder);
    // Made on first use for an editor placed in an EditorContainerView; else null unless installed.
    EditorViewManager* viewManager() const;
    void setViewManager(std::unique_ptr<EditorViewManager> manager);

    // The only way the text changes: opens an event group, then records and applies the change.
    virtual void performTextChangeInRange(Range range, const QString& replacement);

    // -- Event grouping --
    void addEventGroupingObservers();
    void removeEventGroupingObservers();
    bool isObservingEventGrouping() const { return m_observingEventGrouping; }
    void beginEditorEventGrouping() override;
    void ensureEditorEventGrouping();
    // Called at the start of a full end of a group; documents turn the event's history into change counts.
    virtual void willEndEditorEventGrouping() { }
    void endEditorEventGrouping() override;
    bool endEditorEventGroupingIfNeeded();
    void viewManagerDidLayout() { m_needsToRestoreScrollPosition = true; }
    // `activity` is 2, 3 or 4; an empty block cancels the name.
    void performBlockAfterEvent(const QString& name, EditorEventGroupingActivity activity, AfterEventBlock block);
    bool hasAfterEventBlockForName(const QString& name) const { return m_eventGrouping.hasBlockForName(name); }
    bool willPerformEditorEventGroupingActivity(EditorEventGroupingActivity activity) const
    {
        return m_eventGrouping.willPerformActivity(activity);
    }
    EditorEventGroupingActivity eventGroupingActivity() const { return m_eventGrouping.activity(); }
    std::uint64_t eventCounter() const { return m_history.eventCounter(); }
    bool isFinishedInstantiating() const { return m_isFinishedInstantiating; }
    Index preEventUserHistoryIndex() const { return m_preEventUserHistoryIndex; }
    Index preEventUserHistoryCount() const { return m_preEventUserHistoryCount; }
    QVariantMap preEventHistoryProperties() const { return m_preEventHistoryProperties; }
    bool didSetSelectedRanges() const { return m_didSetSelectedRanges; }
    // The scroll position is restored between the second and third end phases.
    // Moves the clip view to the stored scroll position when one is pending.
    virtual void restoreScrollPosition();
    virtual void scrollSelectionToVisible();

    // -- Line table (0-based line indexes) --
    const LineTable& lines();
    Index numberOfLines();
    Index lineLocationForLineIndex(Index lineIndex);
    Range lineRangeForLineIndex(Index lineIndex);
    Index lineIndexForCharacterIndex(Index characterIndex);
    Index lineIndexForCharacterIndex(Index characterIndex, Range lineIndexes);
    void jumpToRange(Range range, bool highlight, bool center, bool flashAnnotations);
    void jumpToRange(
        Range range, bool select, bool highlight, bool center, bool centerIfScrolled, bool flashAnnotations);
    QDateTime lastVisibilityChangeDate() const { return m_lastVisibilityChangeDate; }
    virtual void scrollRangeToCenterVertically(Range range);

    // -- Settings and text --
    void preferenceChanged(const QString& name, const QVariant& value) override;
    void setFont(const QFont& font) override;
    QFont font() const;
    TabMode tabMode() const { return m_tabMode; }
    virtual void setTabMode(TabMode mode);
    // The tab mode the text's indentation suggests; `current` when the text says nothing.
    virtual TabMode guessTabModeInRange(Range range, bool examineEntireRange) const;
    // The same guess over the whole text; none when no line's indentation decides it.
    std::optional<TabMode> indentationTabMode() const;
    void setString(const QString& string) { setString(string, true); }
    void setString(const QString& string, bool clearUndo);
    void loadPreset(const QString& preset);
    // -- Snippets (editor_snippets.cpp) --
    // Inserts a snippet: "<#text#>" placeholders stay as placeholder tokens, "<|text|>" selects its text,
    // "<||>" and "<##>" leave carets, and the snippet's indentation is fitted to its place. Answers the
    // range the inserted text covers, or Range::invalid() when nothing changed.
    virtual Range insertSnippet(const QString& snippet, Range replacementRange);
    // A tab mode of width 0 is guessed from the snippet.
    Range insertSnippet(const QString& snippet, Range replacementRange, TabMode tabModeOfSnippet, bool resolve);
    // Turns the selection token pairs in range into selections; answers the range without the tokens.
    Range resolveSelectionTokensInRange(Range range);
    // The text with selection tokens for the current selections (inserting it as a snippet restores them).
    QString stringByAddingSelectionTokens() const;
    // Replaces a placeholder by its text, expanded as a snippet.
    void expandEditorPlaceholderCell(const EditorPlaceholderCell* cell);
    // The range extended over the following text that the replacement repeats.
    Range fudgeReplacementRange(Range range, const QString& replacement);
    virtual qreal lineHeightInPoints() const;
    void updateNonContiguousEstimates();
    void setEditable(bool editable) override;
    virtual bool showsBorder() const { return false; }
    bool shouldDrawInsertionPoint() const override { return false; }
    // Layout options that the editor's layout manager draws with.
    bool antialiasesFonts() const { return m_antialiasesFonts; }
    bool smoothsFonts() const { return m_smoothsFonts; }
    bool showsInvisibles() const { return m_showsInvisibles; }
    bool wrapsLines() const { return m_wrapsLines; }

    // -- Editing commands --
    // Tab: completion first, then placeholders, and otherwise each selection is indented.
    void insertTab(QObject* sender) override;
    // Return: a line break at each selection, the new line indented as the language and the line above
    // say.
    void insertNewline(QObject* sender) override;
    // The Tab key's placeholder step for one selection: true when it selected a placeholder. An editor
    // without placeholder tokens has none.
    virtual bool selectPlaceholderForTab(Range selection) { return false; }
    void moveToBeginningOfIndentation(QObject* sender);

    // -- Per-selection runs and the text operations (editor_text_operations.cpp) --
    EditorPerSelectionState& performingMultipleSelectionsState() { return m_perSelectionState; }
    // Runs `block` once per selection; `options` are EditorPerSelectionOption bits.
    void performBlockPerSelectedRange(int options, const std::function<void(const QList<Range>&)>& block);
    bool performMultipleSelectionsReplication(const EditorReplicationInfo& info);
    // Runs a command; the per-selection ones once for each selection.
    void doCommandBySelector(const QString& selector) override;
    EditorTextOperations& textOperations() const { return *m_textOperations; }
    // The hidden range (folded text or a placeholder token) around index, or an invalid range; sets
    // `placeholder` when it is drawn as a token.
    virtual Range enclosingHiddenRange(Index index, bool* placeholder) const;

    // -- Grammar --
    QString grammar() const { return m_grammar; }
    virtual void setGrammar(const QString& grammarName);
    virtual void addScopesForGrammarName(const QString& grammarName);
    virtual void syntaxMenuItemClicked(const QString& grammarName);
    // The grammar support per location (null after teardown).
    EditorGrammarSupport* grammarSupport() const { return m_grammarSupport.get(); }

    // -- Spelling (editor_spelling.h; null after teardown) --
    EditorSpelling* spelling() const { return m_spelling.get(); }

    // -- Colours and font size --
    void setBackgroundColor(QColor color) override;
    void setTextColor(QColor color) override;
    QColor findBarBackgroundColor() const { return m_findBarBackgroundColor; }
    QColor invisiblesColor() const { return m_invisiblesColor; }
    virtual void colorThemeChanged();
    // While highlighted ranges are drawn, text in an editable one is underlined (see
    // editableRangeUnderlineAttributes); otherwise the attributes pass unchanged.
    Attributes highlightedRangesTemporaryAttributes(
        const Attributes& attributes, Index characterIndex, Range* effectiveRange) const;
    QList<Range> editableHighlightedRanges() const { return m_editableHighlightedRanges; }
    void setEditableHighlightedRanges(QList<Range> ranges) { m_editableHighlightedRanges = std::move(ranges); }
    bool isDrawingHighlightedRanges() const { return m_drawingHighlightedRanges; }
    void setDrawingHighlightedRanges(bool drawing) { m_drawingHighlightedRanges = drawing; }
    void increaseFontSize(QObject* sender);
    // Opens the scopes panel for the scopes under the caret (of the character before it) or the latest
    // selection, or closes it when it is open for this window.
    void showColorScope(QObject* sender);
    // The scopes that enclose the range in every key that colours text, as the scopes panel lists them.
    QList<ScopeDescriptor> colorScopesForRange(Range range) const;
    void decreaseFontSize(QObject* sender);

    // -- Selection model (editor_selection.cpp): any number of selections, the latest one primary --
    using TextView::setSelectedRanges;
    // Validates the ranges, moves their ends out of hidden text and composed characters, chooses the
    // latest selection and announces the change once, at the end of the event.
    void setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting) override;
    // The stored ranges, first carried through the text changes recorded since they were stored.
    QList<Range> selectedRanges() const override;
    void setSelectedRanges(const QList<Range>& ranges) override { TextView::setSelectedRanges(ranges); }
    // The latest selection, not the first one.
    Range selectedRange() const override { return latestSelectedRange(); }
    SelectionAffinity selectionAffinity() const override;
    Index latestSelection() const override;
    void setLatestSelection(Index index) override;
    Range latestSelectedRange() const;
    Index latestSelectedRangeMovingEdge() const;
    QList<int> keyboardSelectionMovingEdges() const override { return m_selection.movingEdges(); }
    void setKeyboardSelectionMovingEdges(const QList<int>& edges) override { m_selection.setMovingEdges(edges); }
    // Sets the ranges and gives each the moving edge that follows from the previous selections.
    void setSelectedRangesAndSetMovingEdges(const QList<Range>& ranges);
    // While a mouse drag adds a selection, the selections of the press join every list set.
    void setAdditiveSelectedRanges(std::optional<QList<Range>> ranges) { m_additiveSelectedRanges = std::move(ranges); }
    // The mouse button is down in the editor (a press sets it, the release clears it).
    bool isSelectionMouseDown() const { return m_selectionMouseDown; }
    void setSelectionMouseDown(bool down);
    QList<Range> marks() const;
    void setMarks(const QList<Range>& marks);
    // The text the editor does not show, sorted; selections never end inside it. None by default.
    virtual QList<HiddenTextRange> hiddenRangesForSelection() const;
    void notifySelectionChange();
    // Posts EditorDidChangeSelectionNotification and refreshes what follows the selection.
    virtual void noteSelectionChangedWithOldRanges(const QList<Range>& oldRanges);
    void deferSuperSetSelectedRangesWithAffinity(SelectionAffinity affinity);
    void undeferSuperSetSelectedRanges();
    // Line ranges of the insertion points, for the current-line highlight.
    QList<Range> highlightedLinesForSelectedRanges() const { return m_highlightedLinesForSelectedRanges; }

    // -- The run in progress, as typing, Tab and Return read it --
    // The number of selections of the run in progress (0 outside a run) and the index of the current call.
    qsizetype performingSelectionCount() const
    {
        return m_perSelectionState.selections ? m_perSelectionState.selections->size() : 0;
    }
    qsizetype performingSelectionIndex() const { return m_perSelectionState.currentSelectionIndex(); }
    // The auto-close decision of the run's first selection, replayed at the others (nullopt: not decided yet).
    std::optional<QVariantMap> firstAutoclose() const;
    void setFirstAutoclose(const QVariantMap& record) { m_perSelectionState.firstAutoclose = record; }

    // -- Typing and special keys (editor_typing.cpp) --
    void keyDown(const Event& event) override;
    void tabKeyPressedWithEvent(const Event& event);
    void returnKeyPressedWithEvent(const Event& event);
    void escapeKeyPressedWithEvent(const Event& event);
    // Escape: hands a key press to escapeKeyPressedWithEvent, else clears find results or extra selections.
    void cancelOperation(QObject* sender) override;
    // Shows completions; sent by another object during an Escape key, it handles the Escape instead.
    void complete(QObject* sender) override;
    // The range typing replaces: the marked text when the caret stands at its end.
    Range rangeForUserTextChangeConsideringMarkedRange();
    void insertText(const QString& text, Range replacementRange) override;
    using TextView::insertText;
    // Inserts at one range: decides bracket and quote pairing, stepping over closers and re-indenting.
    void singleInsertText(const QString& text, Range replacementRange);
    // Auto-indent while typing: the level a line ought to have, re-indenting lines, wrapping in braces.
    Index autoIndentLevelForLineStartingAtIndex(Index lineStart);
    void autoIndentRange(Range range);
    void braceRangeAndAutoIndent(Range range);
    // Replaces the placeholder over `range` by its text; false when no placeholder lies exactly there.
    virtual bool expandPlaceholderAtRange(Range range);
    // The characters a visible placeholder covers may be selected by Tab (the visible part of the text).
    virtual Range visibleCharacterRange();

    // -- Brackets (editor_brackets.cpp): partners, highlighting, auto-closing, structural selection --
    // The partner of the bracket at index (NotFound when none); `isValidSourceBracket` is set when it is a
    // known bracket outside strings and comments.
    // The search reads the whole text; `nearOnly` keeps it to a few thousand characters around the bracket,
    // for the highlights that follow every click, key and caret move.
    Index closingBracketIndexForBracketAtIndex(Index index, bool* isValidSourceBracket = nullptr, bool nearOnly = false);
    // Flashes the partner when it is in view; with `beep`, marks and beeps at a bracket without one. A
    // partner past the parsed text outside the view is looked for again once the background parse is there.
    void highlightClosingBracketForBracketAtIndex(Index index, bool beep = true);
    // The string to insert after a typed opener, or nullopt; may widen `range` (the text it replaces).
    std::optional<QString> autoCloseStringCheckingMultipleSelections(const QString& string, Range* range);
    bool shouldReplaceBracketForInsertionAtIndex(Index index);
    // The string, comment, bracket pair or block around range, or NotFound; `highlights` gets the delimiters.
    Range rangeForStringScopeOrMatchingBracket(Range range, bool atEdge, bool force, QList<Range>* highlights);
    Range selectionRangeForProposedRange(Range proposedRange, SelectionGranularity granularity) const override;
    void showFindIndicatorForRange(Range range) override;
    void showFindIndicatorForRanges(const QList<Range>& ranges, bool prioritize);
    void beep() override;

    // -- Insertion points (editor_insertion_points.cpp) --
    void updateInsertionPointStateAndRestartTimer(bool restart) override;
    void updateInsertionPointsAndResetVisibility(bool reset);
    QString activeInsertionPointStyle() const;
    bool insertionPointIsVisuallyOnCharacter() const;
    const InsertionPoints& insertionPoints() const { return *m_insertionPoints; }
    // The insertion index nearest a point of the editor; a unit that counts as one character is never split.
    Index characterIndexForEditorPoint(QPointF point, bool forInsertionPoint);
    // Paints the carets over the text (called by the drawing pass).
    void drawInsertionPoints(QPainter& painter, QRectF rect);

    // -- Input methods (editor_input_method.cpp) --
    void setMarkedText(const AttributedString& text, Range selectedRange, Range replacementRange) override;
    using TextView::setMarkedText;
    void unmarkText() override;
    bool ignoreUnmarkText() const { return m_ignoreUnmarkText > 0 || performingSelectionCount() > 1; }
    // The marked range and its counterparts at the other selections.
    QList<Range> markedRanges() const;
    bool shouldDrawMarkedTextBackground() const;

    // -- EditorHistoryHost --
    // The whole text as one QString: a copy that grows with the file, for commands over the whole text.
    // A typed key and a paint never ask for it (they read string() or textInRange()): debug builds assert
    // that, and wholeTextCopiesOnKeyPath() counts the copies made there in any build.
    QString text() const override;
    static qint64 wholeTextCopiesOnKeyPath();
    // Marks the handling of a typed key or a paint while it lives (main thread; scopes nest).
    class KeyPath {
    public:
        KeyPath();
        ~KeyPath();
        KeyPath(const KeyPath&) = delete;
        KeyPath& operator=(const KeyPath&) = delete;
    };
    QString textInRange(Range range) const override;
    Index textLength() const override;
    void replaceCharactersInStorage(Range range, const QString& replacement) override;
    void beginStorageEditing() override;
    void endStorageEditing() override;
    bool shouldChangeText(Range range, const QString& replacement) override;
    void textWillChange(Range range, const QString& replacement) override;
    void didChangeText() override;
    QVariantMap historyProperties() const override;
    void restoreHistoryProperties(const QVariantMap& properties) override;
    int affinityOfSelection() const override { return int(selectionAffinity()); }
    void setAffinityOfSelection(int affinity) override
    {
        setSelectedRanges(selectedRanges(), SelectionAffinity(affinity), false);
    }

    // -- StringProxyTarget: with blank indentation as one unit, a level's blanks are one character --
    Range rangeOfComposedCharacterSequenceAtIndex(Index index) const override;

    // -- ScopedTextStorageDelegate --
    bool scopedTextStorageShouldReplaceCharactersInRange(
        ScopedTextStorage& storage, Range range, const QString& string) override;
    void scopedTextStorageUpdateParagraphStyleAttributeInRange(
        ScopedTextStorage& storage, Range range, Range* invalidationRange) override;
    RangeArray scopedTextStorageShouldGenerateAttributesInRanges(
        ScopedTextStorage& storage, const RangeArray& ranges) override;
    void scopedTextStorageSetScopesAttributes(ScopedTextStorage& storage, AttributesRunArray& attributes,
        const QString& key, Range range, const Scopes& scopes, Range scopesRange) override;
    Range rangeForMinimizingEditedRangesForScopedTextStorage(ScopedTextStorage& storage) override;
    void processEditingForScopedTextStorage(
        ScopedTextStorage& storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength) override;
    void scopedTextStorageSetNeedsDisplayInRange(ScopedTextStorage& storage, Range range) override;
    void scopedTextStorageDidInvalidateScopesForKeys(
        ScopedTextStorage& storage, const QStringList& keys, Range range, Index changeInLength) override;

    // -- Semantic tokens (their scopes live under the "token" scopes key) --

    // Asks for a run 0.1 s after the last request.
    void tokenize();
    // Removes the current tokenizers' token scopes, forgets the tokenizers and asks for a run.
    void resetTokenizers();
    // The tokenizers of the last run; empty before the first run after a reset.
    QList<std::shared_ptr<Tokenizer>> tokenizers() const;
    bool isTokenizing() const { return m_isTokenizing; }
    // Every tokenizer's tokens and scopes, concatenated in tokenizer order.
    struct AllTokens {
        QList<Token> tokens;
        QList<ScopePtr> scopes;
    };
    AllTokens allTokens() const;
    // Answers at once, or, while a run is under way, when it ends (also when it is dropped).
    void getTokens(std::function<void(const AllTokens&)> handler);

    // -- Layout: hidden ranges, the line filter and the fixed line height (editor_hidden_ranges.cpp) --
    EditorLayoutManager* editorLayoutManager() const;
    const HiddenRanges& hiddenRanges() const { return m_hiddenRanges; }
    const RangeArray& hiddenRangesExcludingAttachmentCells() const { return m_hiddenRanges.excludingAttachmentCells(); }
    EditorPlaceholderCell* hiddenRangesAttachmentCellAtCharacterIndex(Index index) const;
    // Throws a RangeException unless index lies in the text.
    Range hiddenRangeEnclosingCharacterIndex(Index index, EditorPlaceholderCell** cell = nullptr) const;
    void hiddenRangesEnumerateAttachmentCellsInRange(Range range, bool reverse,
        const std::function<void(Index characterIndex, EditorPlaceholderCell* cell, Range hiddenRange, bool& stop)>& fn)
        const;
    QString lineFilter() const { return m_lineFilter; }
    void setLineFilter(const QString& filter);
    std::shared_ptr<const ScopeSelector> filterScopeSelector() const { return m_filterScopeSelector; }
    void setFilterScopeSelector(std::shared_ptr<const ScopeSelector> selector);
    // Ranges that no filter hides (empty: none).
    QList<Range> unfilterableRanges() const { return m_unfilterableRanges; }
    void setUnfilterableRanges(const QList<Range>& ranges);
    void setLineFilter(
        const QString& filter, std::shared_ptr<const ScopeSelector> selector, const QList<Range>& unfilterableRanges);
    void filterChanged();
    // Brings the hidden ranges up to date for a change: range in the text after it, its change in length.
    void hiddenRangesInvalidateRange(Range range, Index changeInLength);
    virtual Range hiddenRangesInvalidationRangeForEditedRange(Range range, Index changeInLength);
    // Computes the hidden ranges inside range from scratch (subclasses add their own).
    virtual void getHiddenRanges(RangeArray* ranges, QList<PlaceholderCellPointer>* cells, Range range);
    // The multiplier of the font's default line height that the "lineHeight" setting gives.
    double effectiveLineHeight() const;
    static double effectiveLineHeightWithFont(
        const QFont& font, double lineHeightPreference, const LayoutManager* layoutManager);
    static double roundedToHalfPoint(double value) { return std::round(value * 2) / 2; }
    QRectF insetRectForLineHeight(QRectF rect) const { return rect; }
    bool layoutManagerShouldSetLineFragmentRect(LayoutManager* layoutManager, QRectF* lineFragmentRect,
        QRectF* lineFragmentUsedRect, double* baselineOffset, TextContainer* container, Range glyphRange) override;
    std::optional<bool> layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(
        LayoutManager* layoutManager, Index characterIndex) override;
    std::optional<QRectF> layoutManagerBoundingBoxForControlGlyphAtIndex(LayoutManager* layoutManager, Index glyphIndex,
        TextContainer* container, QRectF proposedLineFragment, QPointF glyphPosition, Index characterIndex) override;
    std::optional<Attributes> layoutManagerShouldUseTemporaryAttributes(LayoutManager* layoutManager,
        const Attributes& attributes, bool forDrawingToScreen, Index characterIndex, Range* effectiveRange) override;

    // -- Annotations (editor/annotations/): kept on the text through edits, underlined, and shown in one
    // view per line laid over the text. Layout is lazy: requests outside a drawing pass only mark the
    // line for redisplay, and nothing is laid out while a layout group is open. --
    // The annotations in insertion order (the tie-break between annotations of one type).
    QList<EditorAnnotationPtr> annotations() const;
    void addAnnotation(const EditorAnnotationPtr& annotation, Range range);
    // Gives the annotation the range clipped to the text; an annotation functionally equal to one already
    // shown takes that one's place without a new layout.
    void insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index, Range range);
    // The position in insertion order (as in annotations()), or -1; without copying the list.
    qsizetype indexOfAnnotation(const EditorAnnotationPtr& annotation) const;
    // What removeAnnotation(previous) and insertAnnotation(annotation, previous's index, range) do, in one
    // step: an annotation that no view shows is swapped for the new one in its place, so that a pass
    // replacing thousands of its annotations moves none of the others.
    void replaceAnnotation(const EditorAnnotationPtr& previous, const EditorAnnotationPtr& annotation, Range range);
    // Marks the annotation for removal; it leaves the set when its line is laid out next.
    void removeAnnotation(const EditorAnnotationPtr& annotation, bool animate = true);
    void removeAllAnnotations();
    // The edit rules, run by the text-change road before the storage changes: `affectedRange` is the range
    // about to be replaced.
    void updateAnnotationsBeforeEdit(Range affectedRange, const QString& replacement);
    // The range to give a diagnostic reported at `proposedRange` about the source text `code` (may be
    // empty); Range::invalid() when it lies in a placeholder.
    Range annotationRangeWithProposedRange(
        Range proposedRange, const EditorAnnotation& annotation, const QString& code);
    void jumpToAnnotation(const EditorAnnotationPtr& annotation);
    void callAttentionToAnnotation(const EditorAnnotationPtr& annotation);
    void performAnnotationFix(const EditorAnnotationActionPtr& fix, const EditorAnnotationPtr& annotation, bool select);
    // The temporary attributes to draw with at characterIndex: the underline of the annotation chosen there.
    Attributes annotationTemporaryAttributes(const Attributes& attributes, Index characterIndex, Range* effectiveRange);
    double additionalRightMarginForAnnotationsWithoutLineWrap() const;
    EditorAnnotationPtr highlightedLineAnnotation() const;
    void setHighlightedLineAnnotation(const EditorAnnotationPtr& annotation);
    // Identity towards the lint controller.
    virtual bool isActiveForLinting() const;
    // A text this long, shown but not yet painted, has its automatic lint and its symbol list wait for
    // the first paint (afterFirstPaint()): the copy, the scan and the threads they start would delay it.
    static constexpr Index LargeTextLength = 1'000'000;
    bool waitsForFirstPaint() const { return !hasPainted() && isVisible() && textLength() >= LargeTextLength; }
    // A per-process counter, made on first use (never an address: it may reach tools).
    virtual QString lintIdentifier();
    // A copy of the text, kept until the next change.
    virtual QString stringForLinting();
    QStringList disabledDiagnosticsUUIDs() const;
    void setDisabledDiagnosticsUUIDs(const QStringList& uuids);
    QString ignoredDiagnostics() const;
    void setIgnoredDiagnostics(const QString& ignored);
    // Layout (editor_annotation_layout.cpp).
    void beginAnnotationLayoutGrouping();
    virtual void endAnnotationLayoutGrouping();
    bool isAnnotationLayoutGrouping() const;
    // Holds the scroll markers' updates across several groups (a long answer applied a batch at a
    // time through the event loop): they are rebuilt once, when the last hold ends.
    void beginHoldingAnnotationMarkers();
    void endHoldingAnnotationMarkers();
    void layoutAnnotationsForLineIndex(Index lineIndex, bool animate, bool layoutImmediately, bool scrolling);
    void layoutAnnotationsInRect(QRectF rect, bool layoutImmediately, bool scrolling);
    void reallyRemoveAnnotations(const QList<EditorAnnotationPtr>& annotations);
    void removeAnnotationView(EditorAnnotationView* view);
    void toggleAnnotationViewExpanded(EditorAnnotationView* view);
    // The view of each line that has one.
    QMap<Index, EditorAnnotationView*> annotationViews() const;
    QList<Index> annotationLayoutLines() const;

    // -- Visible rect and visible ranges (editor_visible_ranges.cpp) --
    QRectF visibleRect() const override;
    // The visible rect less what scrollers, the gutter and the find bar cover.
    QRectF visibleRectUnobscured() const;
    RangeArray visibleRangesForDrawing(bool forDrawing);
    Range visibleRangeForDrawing(bool forDrawing);
    // Drawing: every character with a glyph in rect; otherwise only wholly visible lines
    // ({NotFound, 0} when none is left).
    Range rangeInRect(QRectF rect, bool forDrawing);
    RangeArray rangesInRect(QRectF rect, bool forDrawing);
    RangeArray rangesByRemovingLineFragmentsVerticallyClippedByRect(QRectF containerRect, const RangeArray& ranges);
    // Whether a caret at `position` stands on a wholly visible line, well inside the visible width (so
    // that the visible ranges hold it), found without hit-testing every visible line.
    bool isInsertionPointWellInsideVisibleText(Index position);

    // -- Drawing pass and current-line highlights (editor_drawing.cpp) --
    bool isDrawing() const { return m_drawing; }
    void viewWillDraw() override;
    void displayWillUpdate(const QRegion& region) override;
    void resolveHolesBeforeDrawing();
    // The characters whose holes drawing resolves first (invalid when nothing is shown).
    Range rangeToResolveBeforeDrawing();
    void drawRect(QPainter& painter, QRectF rect) override;
    void paintEvent(QPaintEvent* event) override;
    void drawViewBackgroundInRect(QPainter& painter, QRectF rect) override;
    void updateHighlightedLines();
    // The current-line highlights by line index (editor coordinates), painted behind the text.
    const QMap<Index, QRectF>& highlightedLineRects() const { return m_highlightedLineRects; }
    QRectF highlightedLinesCoveredRect() const { return m_highlightedLinesCoveredRect; }
    // The visible rect grown by its own size on every side.
    QRectF extendedVisibleRect() const;

    // -- Sizing and paragraph styles (editor_sizing.cpp) --
    void setMaxSize(QSizeF size) override;
    void setConstrainedFrameSize(QSizeF size) override;
    void setFrameSize(QSizeF size) override;
    // The bounds' size, as wide as the widest line when lines do not wrap.
    QSizeF usageSize() const;
    // The far corner of the used text after laying out the visible area.
    QSizeF realUsageSize();
    void updateParagraphStyleAttributeInRange(ScopedTextStorage& storage, Range range, Range* invalidationRange);
    // The head indent of wrapped lines of a paragraph beginning with `leading`.
    static double wrappedLineHeadIndent(QStringView leading, Index tabWidth, double level, double xAdvance);

    // -- Scrolling and scroll positions (editor_scrolling.cpp) --
    EditorScrollView* scrollView() const;
    void setScrollView(EditorScrollView* scrollView);
    EditorScrollPosition scrollPosition() const { return m_scrollPosition; }
    void setScrollPosition(const EditorScrollPosition& position);
    bool needsToRestoreScrollPosition() const { return m_needsToRestoreScrollPosition; }
    void configureScrollViewNotifications();
    virtual void scrollViewDidScroll();
    void scrollViewDidScrollPreventingDiscontinuity();
    void scrollViewWillStartLiveScroll();
    void scrollViewDidEndLiveScroll();
    int isLiveScrolling() const { return m_isLiveScrolling; }
    bool isImplicitLiveScrollSession() const { return m_implicitLiveScrollSession; }
    void beginImplicitLiveScrollSessionIfNeeded();
    void restartImplicitLiveScrollSessionTimer();
    QRectF extendedRectForPreparingContent() const;
    void prepareContentInRect(QRectF rect) override;
    void scrollRangeToVisible(Range range) override;
    void performScrollRangeToVisible(Range range);
    Index visibleSelection();
    bool isSelectionVisible() { return visibleSelection() != NotFound; }
    void scrollPoint(QPointF point) override;
    QPointF currentScrollPoint() const;
    void relativeScrollPoint(QPointF delta);
    bool scrollRectToVisible(QRectF rect) override;
    void scrollToBeginningOfDocument(QObject* sender) override;
    void scrollToEndOfDocument(QObject* sender) override;
    void scrollRangeToTopVertically(Range range);
    void scrollRangeToBottomVertically(Range range);
    QRectF constrainClipViewBounds(QRectF proposedBounds, QRectF constrainedBounds) { return constrainedBounds; }
    // The visible document rect (the clip view's bounds) in editor coordinates.
    QRectF documentVisibleRectInEditor() const;
    // Asked by the scroll view before its scroll bars follow the clip view; false vetoes that.
    virtual bool reflectScrolledClipView(ClipView*) { return true; }
    // Before a change of the text: the first change of an event records where the view stands, and the
    // scroll anchor moves with the text after the change (one inside the replaced text stays within it).
    void followScrollAnchorBeforeTextChange(Range range, Index replacementLength);

    // -- Highlighted ranges (editor_highlighted_ranges.cpp): every occurrence of the token at the caret --
    // The occurrences of the "token" scope at an insertion index (empty: none).
    QList<Range> tokensAtIndex(Index index) const;
    std::optional<QList<Range>> highlightedRangesFromSelectionByTokens() const;
    // A tag name and its partner.
    std::optional<QList<Range>> highlightedRangesFromSelectionByIndentation();
    void setHighlightedRangesFromSelection();
    // Fewer than two ranges (one while single ranges are allowed) clear the highlights.
    void setHighlightedRanges(std::optional<QList<Range>> ranges);
    void setSingleHighlightedRange(Range range, bool animate);
    std::optional<QList<Range>> highlightedRanges() const { return m_highlightedRanges; }
    // Lays out the boxes and the clickable rectangles of the visible area.
    void updateHighlightedRangeLayers(bool animate);
    const std::map<Range, FadingLayer, RangeLocationLess>& highlightedRangeLayers() const
    {
        return m_highlightedRangeLayers;
    }
    // Per editable range shown: its index among the editable ranges and its rectangle (editor coordinates).
    const QList<QPair<qsizetype, QRectF>>& editableHighlightedRangesClickableRects() const
    {
        return m_editableHighlightedRangesClickableRects;
    }
    QRectF highlightedRangesCoveredRect() const { return m_highlightedRangesCoveredRect; }
    double highlightedRangesDuration() const { return m_highlightedRangesDuration; }
    bool didSetHighlightedRanges() const { return m_didSetHighlightedRanges; }
    // The occurrences selected by editing a highlighted word, drawn as find matches until the selection
    // differs from them.
    std::optional<QList<Range>> blueFindRanges() const { return m_blueFindRanges; }
    // `Edit "word"`, with the bound key in parentheses unless `keyEquivalent` receives it.
    QString editHighlightedRangeWordLabelStringForWord(const QString& word, QString* keyEquivalent) const;
    QString toolTipForEditableHighlightedRangeAtPoint(QPointF point) const;
    bool editSelectedHighlightedRangeWord();
    bool editHighlightedRangeWordAndAllowingSingleWord(bool allowSingleWord);
    void editHighlightedRangeWord(const QString& word);
    // A single click on an editable range selects every occurrence (or a bracket's block); true when it hit.
    bool selectEditableHighlightedRangesWithMouseEvent(const Event& event);
    // How the key bound to a command is found (selector, tag) -> the key as the desktop writes it
    // ("Ctrl+E"), empty for none; the program installs it from its key bindings, none by default.
    using KeyEquivalentLookup = std::function<QString(const QString& selector, int tag)>;
    static void setKeyEquivalentLookup(KeyEquivalentLookup lookup);
    bool isDarkTheme() const;
    double defaultBezierRadius() const { return lineHeightInPoints() / 5; }

    // -- Find matches (editor_find_drawing.cpp): filled rounded outlines over the text --
    // Draws the blue ranges when set, else the text finder's incremental matches.
    void drawTextFinderRangesInRect(QPainter& painter, QRectF rect);
    void drawTextFinderRanges(QPainter& painter, const QList<Range>& ranges, bool blue, QRectF rect);
    // One rounded outline per range visible in rect, in editor coordinates.
    QPainterPath bezierWithCharacterRanges(const QList<Range>& ranges, QRectF rect, double radius);
    // The dimming above the first and below the last of several selections while matches show: top and
    // bottom, absent while hidden; hidden ones fade out before they go.
    const std::optional<std::array<FadingLayer, 2>>& findDimLayers() const { return m_findDimLayers; }
    const QList<FadingLayer>& fadingFindDimLayers() const { return m_fadingFindDimLayers; }
    // Lightens a very dark background instead of darkening it.
    static QColor findDimColor(const QColor& background, bool dark);

    // -- Scroll markers (editor_scroll_markers.cpp) --
    // The marks beside the scroller: find matches while a search shows some, else annotations,
    // breakpoints and the selections of a multiple selection. Empty while the setting is off.
    std::vector<ScrollMarker> markersForScrollMarkerView(ScrollMarkerView* view) override;
    // The annotations and breakpoints that get marks: the editor's own unless a subclass says otherwise.
    virtual QList<EditorMarkerAnnotation> scrollMarkerAnnotations() const;
    virtual QList<EditorMarkerBreakpoint> scrollMarkerBreakpoints() const;
    // The place of a character along the document, as a fraction of documentHeight.
    double scrollMarkerPositionForCharacterIndex(Index index, double documentHeight);
    // Set by the find machinery when it changes the selection: the change is then not reported to the
    // text finder as the user's own.
    bool didDoFindSelectionChange() const { return m_didDoFindSelectionChange; }
    void setDidDoFindSelectionChange(bool did) { m_didDoFindSelectionChange = did; }

    // -- Breakpoints in the text and the highlighted line (editor_breakpoints.cpp) --
    EditorBreakpoints& breakpointList() const { return *m_breakpointList; }
    std::optional<QList<Breakpoint>> breakpoints() const;
    void setBreakpoints(const std::optional<QList<Breakpoint>>& breakpoints);
    void toggleBreakpoint(QObject* sender);
    // The gutter redraws and the scroll markers update (subclasses that show them override).
    virtual void didChangeBreakpoints();

    // -- Mouse handling (editor_mouse.cpp) --
    void mouseDown(const Event& event) override;
    void mouseMoved(const Event& event);
    // Selects (single click) or expands (double click) the placeholder under the mouse; true when handled.
    bool selectEditorPlaceholderCellWithMouseEvent(const Event& event);
    bool isMouseDown() const { return m_mouseDown; }
    // The editor's first responder click that must not change its selections.
    void setBecomeFirstResponderMouseEventToIgnore(std::uint64_t eventNumber) { m_ignoredMouseEvent = eventNumber; }
    // The entry of `masks` the modifier flags select (Shift, Control, Option, Command compared exactly).
    static std::optional<std::uint64_t> matchingMultipleSelectionsMask(
        std::uint64_t modifierFlags, const QVariantList& masks);
    // The modifiers that start a column selection by dragging ("ColumnSelectionModifierFlags", Option).
    static std::uint64_t columnSelectionModifierFlags();
    // The ranges a column rectangle (text-container coordinates) covers, one per line.
    QList<Range> columnRangesInRect(QRectF rect, bool includeNewlines);

    // -- Context menu and menu validation (editor_context_menu.cpp) --
    QMenu* menuForEvent(const Event& event) override;
    virtual QList<QAction*> otherPriorityMenuItems(QMenu* menu);
    virtual QList<QAction*> otherLowPriorityMenuItems(QMenu* menu);
    virtual QList<QAction*> debuggingContextMenuItems(QMenu*) { return {}; }
    virtual QList<QAction*> docsContextMenuItems(QMenu*) { return {}; }
    virtual QList<QAction*> sourceEditingContextMenuItems(QMenu* menu);
    // The language name the web search puts before the text (none by default).
    virtual QString webSearchLanguageName(Index location) const;
    static QUrl webSearchUrl(const QString& languageName, const QString& text);
    void performGoogleSearchFromContextMenu(QObject* sender);
    void copySelectedLink(QObject* sender);
    // Enables the item and sets its title and check state; false when it is disabled.
    bool validateMenuItem(QAction* item);
    void undo(QObject* sender);
    void redo(QObject* sender);

    // -- Pasteboard, paste distribution and drops (editor_pasteboard.cpp) --
    bool writeSelectionToPasteboard(Pasteboard& pasteboard, const QStringList& types) override;
    bool readSelectionFromPasteboard(Pasteboard& pasteboard, const QString& type) override;
    QStringList writablePasteboardTypes() const override;
    QStringList readablePasteboardTypes() const override;
    // The context of each non-empty selection: its tab mode, missing indentation and grammar scope.
    virtual QList<QVariantMap> editorContextInfoForWritingSelectionToPasteboard();
    void copyWithColors(QObject* sender);
    // Copy and cut work on every non-empty selection.
    void copy(QObject* sender) override;
    void cut(QObject* sender) override;
    void paste(QObject* sender) override;
    void pasteAndPreserveFormatting(QObject* sender);
    bool isCopyingWithColors() const { return m_copyingWithColors; }
    // The clip of the selection being processed (empty without the editor's clips).
    QString stringFromPasteboard(Pasteboard& pasteboard);
    // The string becomes the clip of every selection processed.
    bool writeString(const QString& string, Pasteboard& pasteboard);
    bool prepareForDragOperation(const DraggingInfo& info) override;
    // Moves the text of range to the insertion point `to` as one undoable change named "Drag"; false, with
    // nothing changed, when either half is refused.
    bool moveTextInRange(Range range, Index to);
    // A clip re-indented for the insertion point (converted from its own tab mode); `offsets` of carets in
    // it follow.
    QString reindentedPasteString(QString clip, Index location, EditorTabMode clipMode, QList<Index>* offsets);

    // -- Reveal, accessibility, the value binding and printing (editor_reveal.cpp) --
    // Scrolls range into view and draws attention to it (a caret bounces, the others dim).
    void highlightSelectedRange(Range range);
    Index accessibilityLineForIndex(Index index) { return lineIndexForCharacterIndex(index) + 1; }
    QString accessibilityLabel() const;
    void updateAccessibleName();
    std::optional<QString> bindingString() const { return m_bindingString; }
    // The bound value's setter: replaces the text unless the value is unchanged.
    void setBindingString(const std::optional<QString>& string);
    void setStringWithoutNotifyingBoundObject(const QString& string);
    // Told of the text after each event that changed it while a binding string is held.
    void setBindingHandler(std::function<void(const QString&)> handler) { m_bindingHandler = std::move(handler); }
    // Shows the print dialog with the editor's print options and prints the text as they set it.
    void print(QObject* sender);
    // How the print dialog is run: it may set up the printer and answers whether to print (a modal
    // print dialog with the options as a tab unless replaced; an empty function restores it).
    using PrintPanelRunner = std::function<bool(QPrinter& printer, EditorPrintPanelViewController& options)>;
    static void setPrintPanelRunner(PrintPanelRunner runner);

Q_SIGNALS:
    // Emitted once for each scopes-key invalidation the storage reports (range as before the edit).
    void scopesInvalidated(const QStringList& keys, Range range, Index changeInLength);
    // The annotations changed in a way the scroll markers show.
    void annotationMarkersNeedUpdate();

protected:
    // Tool tips of editable highlighted words.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Moving into a window (or out of every window).
    virtual void viewDidMoveToWindow();
    // Keeps the editor's own ranges while the layout manager carries the inherited selection through an edit.
    void layoutManagerDidProcessEditing(int editMask, Range newCharRange, Index delta) override;
    // Applies a font to the text (the "font" setting's effect), without touching the setting.
    void applyFont(const QFont& font);
    // A column drag and the end of every click (editor_mouse.cpp); the middle button drags a column too.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void updateColumnSelection(QPointF containerPoint);
    void finishClick();
    // Text dragged within the editor moves as one change (editor_pasteboard.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // One attempt of a bracket highlight; `serial` is the request's, `attempt` counts its waits for the parse.
    void highlightClosingBracket(Index index, bool beep, quint64 serial, int attempt);
    // Announces a change to the annotations' markers, or notes it while they are held.
    void annotationMarkersChanged();
    EditorTabMode guessTabModeOfText(Range range, bool examineEntireRange, EditorTabMode current) const;
    friend class EditorTokenizableDocument;

    void initEditor();
    // Hands the layout settings among the editor's preferences to its layout manager.
    void applyLayoutPreference(const QString& name, const QVariant& value);
    void relayoutHiddenRanges(const RangeArray& ranges);
    void startTokenizing();
    void tokenizerAnswered(const std::shared_ptr<EditorTokenizerRun>& run, int position,
        std::optional<QList<Token>> tokens, std::optional<QList<ScopePtr>> scopes, bool noResult);
    void setTokens(const QList<EditorTokenizerResult>& results);
    void removeUndesiredExistingTokens(const Tokenizer& tokenizer);
    void didFinishTokenizing();
    std::vector<ScrollMarker> buildScrollMarkers();
    Index existingIndentLevelForLine(Index lineStart, Index length);
    Range resolveSelectionTokensInRange(Range range, QList<Range>* resolvedSelections);
    void alignSnippet(Range inserted, Index lineStart, EditorIndentationCommands& commands);
    void scheduleHighlightedRangesFromSelection();
    void tokenScopesDidChange();
    void clearHighlightedRangesForTextChange();
    QImage underlineImageForGlyphRange(Range glyphs, QRectF frame);
    void startHighlightFadeTimerIfNeeded();
    void stepLayerFades();
    void drawHighlightedRangeLayers(QPainter& painter, QRectF rect) const;
    void redrawGlyphs(QPainter& painter, const QList<Range>& ranges, const QColor& color);
    void showFindDimLayers();
    void hideFindDimLayers();
    bool stepFindDimLayerFades(qint64 now);
    void drawFindDimLayers(QPainter& painter, QRectF rect) const;
    // The highlights of annotated lines behind the text, each as opaque as its view (editor/annotations/).
    void drawAnnotationLineHighlights(QPainter& painter, QRectF rect);
    static void registerEditingCommands();
    void configureTextView();
    void configureLayoutManager();
    void ensureEditorEventGroupingEnds();
    void runFullEndOfEventGroup();
    UTF8StringLineTableText lineText() const;

    std::unique_ptr<ScopedTextStorage> m_textStorage;
    std::unique_ptr<EditorGrammarSupport> m_grammarSupport;
    std::shared_ptr<BracketDepthIndex> m_bracketDepthIndex; // made on first use, for auto-closing
    QPointer<TextStorage> m_plainStorage; // the view's own storage, which takes the layout manager back
    EditorHistory m_history;
    EditorPreferences* m_preferences = nullptr; // child object
    std::unique_ptr<EditorCompletionController> m_completionController;
    std::unique_ptr<EditorTextFinder> m_textFinder;
    std::unique_ptr<EditorSpelling> m_spelling;
    std::unique_ptr<EditorViewManager> m_viewManager;
    std::unique_ptr<EditorAnnotationState> m_annotationState; // made on first use
    EditorAnnotationState& annotationState();
    void layoutAnnotationView(EditorAnnotationView* view, Index lineIndex, bool animate, bool scrolling, bool created,
        bool live, const QList<EditorAnnotationPtr>& removed, std::optional<QDateTime> startDate);
    ObserverToken m_colorsChangedObserver;

    bool m_tornDown = false;
    bool m_showsRulerView = true;
    QStringList m_historyItemPropertiesToSave;
    TabMode m_tabMode;
    QString m_grammar;
    mutable qreal m_effectiveLineHeight = 0;
    Index m_insertSnippetAlignIndentLevel = -1;
    bool m_antialiasesFonts = true;
    bool m_smoothsFonts = true;
    bool m_showsInvisibles = false;
    // The "syntaxHighlightingEnabled" setting, read by parse threads while they colour scopes.
    std::atomic<bool> m_syntaxHighlighting { false };
    bool m_wrapsLines = false;
    QColor m_findBarBackgroundColor;
    QColor m_invisiblesColor;
    QList<Range> m_editableHighlightedRanges;
    bool m_drawingHighlightedRanges = false;

    // Event grouping.
    EditorEventGrouping m_eventGrouping;
    bool m_observingEventGrouping = false;
    QMetaObject::Connection m_applicationStateConnection;
    bool m_endTimerPending = false;
    bool m_isFinishedInstantiating = false;
    bool m_didSetSelectedRanges = false;
    bool m_didDeferSuperSetSelectedRanges = false;
    bool m_needsToRestoreScrollPosition = false;
    Index m_preEventUserHistoryIndex = 0;
    Index m_preEventUserHistoryCount = 0;
    QVariantMap m_preEventHistoryProperties;
    mutable std::optional<QVariantMap> m_historyPropertiesCache; // dropped by every selection change

    // Per-selection runs and the text operations' state.
    EditorPerSelectionState m_perSelectionState;
    std::unique_ptr<EditorTextOperations> m_textOperations;

    // Semantic tokens.
    std::unique_ptr<EditorTokenizableDocument> m_tokenizableDocument;
    std::optional<QList<std::shared_ptr<Tokenizer>>> m_tokenizers; // absent until the first run after a reset
    QList<EditorTokenizerResult> m_tokens;
    std::shared_ptr<EditorTokenizerRun> m_tokenizerRun;
    QTimer* m_tokenizeTimer = nullptr; // child object
    bool m_isTokenizing = false;
    QList<std::function<void(const AllTokens&)>> m_tokenCompletionHandlers;

    // Layout, drawing and scrolling.
    HiddenRanges m_hiddenRanges;
    QString m_lineFilter;
    std::shared_ptr<const ScopeSelector> m_filterScopeSelector;
    QList<Range> m_unfilterableRanges;
    bool m_deferHiddenRangesRelayout = false;
    RangeArray m_pendingHiddenRangesRelayout;
    bool m_drawing = false;
    // The gutter's band marked with the display cycle's region, painted in the same pass (editor coordinates).
    QRegion m_gutterBandMarked;
    QMap<Index, QRectF> m_highlightedLineRects;
    QRectF m_highlightedLinesCoveredRect;
    QPointer<EditorScrollView> m_scrollView;
    mutable bool m_makingViewManager = false;
    EditorScrollPosition m_scrollPosition;
    EditorScrollPosition m_preLiveScrollingPosition;
    int m_isLiveScrolling = 0;
    bool m_implicitLiveScrollSession = false;
    int m_preventingScrollingDiscontinuity = 0;
    bool m_inScrollViewDidScroll = false;
    QRectF m_clipViewBounds;
    QTimer* m_implicitLiveScrollTimer = nullptr; // child object
    std::optional<std::uint64_t> m_scrollAnchorEventCounter; // the event whose first change set the anchor
    ObserverToken m_clipBoundsObserver;
    ObserverToken m_liveScrollStartObserver;
    ObserverToken m_liveScrollEndObserver;
    // Typing, brackets, insertion points and input methods.
    std::unique_ptr<InsertionPoints> m_insertionPoints = std::make_unique<InsertionPoints>();
    QList<Range> m_findIndicatorRanges;
    QList<Range> m_priorityFindIndicatorRanges;
    Index m_findIndicatorHistoryIndex = 0; // the history index the waiting find-indicator ranges belong to
    // Counts the bracket highlights asked for: a highlight waiting for the parse gives up on a later one.
    quint64 m_bracketHighlightSerial = 0;
    int m_ignoreUnmarkText = 0;
    // Inside escapeKeyPressedWithEvent: the editor's own cancelOperation and complete act directly.
    bool m_handlingEscape = false;
    // The selections when a composition began at the latest of several.
    std::optional<QList<Range>> m_compositionSelections;
    qsizetype m_compositionLatest = 0;
    void restoreCompositionSelections();
    // Ends the marked text for a commit: answers the marked range the commit replaces, invalid without
    // marked text, or {NotFound, 1} when the composition's selections came back and each takes the commit.
    Range takeCompositionForCommit();
    bool m_insertionPointsSuppressed = true;

    // Selection model.
    void fixSelectedRanges() const;
    SelectionSnapping selectionSnapping(const QList<HiddenTextRange>& hidden) const;
    SelectionModel m_selection;
    Index m_selectedRangesHistoryIndex = 0;
    QList<Range> m_notifiedSelectedRanges { Range(0, 0) };
    qsizetype m_notifiedLatestSelection = 0;
    std::optional<QList<Range>> m_additiveSelectedRanges;
    std::optional<QList<Range>> m_marks;
    Index m_marksHistoryIndex = 0;
    SelectionAffinity m_deferSuperSetSelectedRangesAffinity = SelectionAffinity::Downstream;
    std::optional<SelectionAffinity> m_mouseDownAffinity;
    bool m_selectionMouseDown = false;
    bool m_layoutManagerProcessingEdit = false;
    QList<Range> m_highlightedLinesForSelectedRanges;

    bool m_didDoFindSelectionChange = false;

    // Highlighted ranges.
    std::optional<QList<Range>> m_highlightedRanges;
    std::map<Range, FadingLayer, RangeLocationLess> m_highlightedRangeLayers;
    QList<QPair<qsizetype, QRectF>> m_editableHighlightedRangesClickableRects;
    QList<qsizetype> m_editableHighlightedRangesToolTipRects; // clickable rectangles that show a tool tip
    QRectF m_highlightedRangesCoveredRect;
    bool m_allowSingleHighlightedRange = false;
    double m_highlightedRangesDuration = 0.3;
    bool m_didSetHighlightedRanges = false;
    std::optional<QList<Range>> m_blueFindRanges;
    QTimer* m_highlightTimer = nullptr; // child object
    QTimer* m_highlightFadeTimer = nullptr; // child object
    std::optional<std::array<FadingLayer, 2>> m_findDimLayers;
    QList<FadingLayer> m_fadingFindDimLayers;
    // Breakpoints, mouse, menus, pasteboard, binding.
    std::unique_ptr<EditorBreakpoints> m_breakpointList;
    bool m_mouseDown = false;
    std::uint64_t m_ignoredMouseEvent = 0;
    bool m_ignoreFocusingMouseDown = false;
    std::optional<QPointF> m_columnAnchor; // a column selection is being dragged from here
    bool m_columnIncludesNewlines = false;
    bool m_copyingWithColors = false;
    std::optional<Range> m_movingDraggedRange; // the text a drag from this editor carries
    bool m_pasteAndPreserveFormatting = false;
    std::optional<QString> m_bindingString;
    std::function<void(const QString&)> m_bindingHandler;

    // Line table.
    LineTable m_lines;
    Index m_linesLastUpdatedHistoryIndex = 0;
    Index m_lastFoundLineIndex = 0; // the line lineIndexForCharacterIndex answered last
    QDateTime m_lastVisibilityChangeDate;
    bool m_wasVisible = false;
};

} // namespace qv
