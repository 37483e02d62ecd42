/*
 * Sets up a text view whose text lives in a scoped storage, answers that storage's callbacks, and
 * takes everything apart again in a fixed order. An edit enters through performTextChangeInRange,
 * which hands it to m_history; the storage in turn asks m_history before it replaces characters.
 * After an edit the storage calls processEditingForScopedTextStorage, which moves the hidden
 * ranges, then the layout manager, then the views that depend on line numbers. Colours and init
 * blocks are shared by the editors of the process, while prepareForDealloc undoes what initEditor
 * tied together for one editor.
 */
#include "editor/view/editor.h"
#include "editor/view/editor_accessible.h"

#include "editor/annotations/editor_annotation_state.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_spelling.h"
#include "editor/view/editor_text_operations.h"
#include "editor/view/editor_tokenizable_document.h"
#include "editor/view/editor_typesetter.h"
#include "editor/view/editor_view_manager.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "preferences/color_controller.h"
#include "preferences/syntax_colorer.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QFontMetricsF>
#include <QTimer>

#include <vector>

namespace qv {

namespace {

// A function-local static is built on the first call, so a block can be added even from the static
// set-up of another source file, whatever order those run in.
std::vector<Editor::InitBlock>& initBlocks()
{
    static std::vector<Editor::InitBlock> blocks;
    return blocks;
}

Editor::ThemeColorsProvider& themeColorsProvider()
{
    static Editor::ThemeColorsProvider provider;
    return provider;
}

// The pointer is atomic so that it can be set on one thread while another reads it to colour text.
// It does not own the controller, which must outlive its use here; null stands for
// ColorController::shared().
std::atomic<ColorController*>& syntaxColorController()
{
    static std::atomic<ColorController*> controller { nullptr };
    return controller;
}

} // namespace

// Empty blocks are dropped here because initEditor calls each block without a test, and calling an
// empty std::function throws. Editors that already exist are not touched: a block runs at the end
// of initEditor.
void Editor::addInitBlock(InitBlock block)
{
    if (block)
        initBlocks().push_back(std::move(block));
}

void Editor::setThemeColorsProvider(ThemeColorsProvider provider)
{
    themeColorsProvider() = std::move(provider);
}

void Editor::setSyntaxColorController(ColorController* controller)
{
    syntaxColorController() = controller;
}

// The provider wins when one is set; setting an empty one brings back the colours of the shared
// controller.
EditorThemeColors Editor::themeColors()
{
    if (const ThemeColorsProvider& provider = themeColorsProvider())
        return provider();
    ColorController& controller = ColorController::shared();
    return { controller.currentBackgroundColor(), controller.currentForegroundColor(), controller.currentCaretColor(),
        controller.currentSelectionColor(), controller.currentInvisiblesColor(),
        controller.currentLineHighlightColor() };
}

Editor::Editor(QRectF frame, QWidget* parent)
    : TextView(frame, nullptr, parent)
    , m_history(*this)
    , m_completionController(std::make_unique<EditorCompletionController>())
    , m_textFinder(std::make_unique<EditorTextFinder>())
{
    initEditor();
}

Editor::~Editor()
{
    // The destructor body runs before the members are destroyed, so the teardown can still use
    // them. If prepareForDealloc was called earlier, this second call returns at once.
    prepareForDealloc();
}

void Editor::initEditor()
{
    // The comma expression gives the static a value to hold; its initialiser runs once per
    // process, so the commands are registered with the first editor and not again with later ones.
    static const bool registered = (registerEditingCommands(), true);
    Q_UNUSED(registered);
    EditorAccessible::install();
    // Work that set-up requests waits for the end of the first event.
    beginEditorEventGrouping();
    m_showsRulerView = true;
    m_historyItemPropertiesToSave = { QStringLiteral("selectedRanges"), QStringLiteral("latestSelection"),
        QStringLiteral("marks"), QStringLiteral("keyboardSelectionMovingEdges"), QStringLiteral("selectionAffinity") };
    configureTextView();
    configureLayoutManager();

    // The view's own storage is remembered before replaceTextStorage below moves the layout
    // manager to the scoped storage. prepareForDealloc needs it to hand the layout manager back.
    m_plainStorage = TextView::textStorage();
    m_textStorage = std::make_unique<ScopedTextStorage>();
    m_textStorage->setDelegate(this);
    m_textStorage->setResolvesHolesInBackground(true);
    m_textStorage->installStringProxy(this, StringProxySelector::RangeOfComposedCharacterSequenceAtIndex);
    m_grammarSupport = std::make_unique<EditorGrammarSupport>(*m_textStorage);
    m_tabMode = { false, 4 };
    m_lines = LineTable();
    m_linesLastUpdatedHistoryIndex = 0;
    if (LayoutManager* lm = layoutManager())
        lm->replaceTextStorage(m_textStorage.get());

    // The empty document starts with one caret at 0, which is not announced.
    m_selection.restoreRanges({ Range(0, 0) });
    m_notifiedSelectedRanges = m_selection.ranges();
    TextView::setSelectedRanges(m_selection.ranges(), SelectionAffinity::Downstream, false);
    m_didSetSelectedRanges = false;
    m_textOperations = std::make_unique<EditorTextOperations>(*this);
    m_breakpointList = std::make_unique<EditorBreakpoints>(*this);
    m_breakpointList->setChangeHandler([this] { didChangeBreakpoints(); });
    connect(this, &Editor::annotationMarkersNeedUpdate, this, [this] {
        if (EditorViewManager* manager = viewManager())
            manager->updateScrollMarkers();
    });
    m_insertSnippetAlignIndentLevel = -1;
    setMaxSize(maxSize());
    // Moves without a button must arrive too: the cursor changes over clickable words.
    setMouseTracking(true);

    m_preferences = new EditorPreferences(nullptr, this);
    m_preferences->setEditor(this);
    m_syntaxHighlighting = m_preferences->syntaxHighlightingEnabled();
    setGrammar(QStringLiteral("text.plain"));
    m_spelling = std::make_unique<EditorSpelling>(*this);
    setSelectedTextAttributes({ { BackgroundColorAttributeName, QColor(Qt::gray) } });
    m_colorsChangedObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) { colorThemeChanged(); });
    // The observer above hears only changes from now on, so the present theme is applied by hand
    // once.
    colorThemeChanged();
    // A copy: an init block may register further blocks, which run for later editors.
    const std::vector<InitBlock> blocks = initBlocks();
    for (const InitBlock& block : blocks)
        block(*this);
}

void Editor::configureTextView()
{
    setTextContainerInset(QSizeF(0, 4));
    if (TextContainer* container = textContainer()) {
        container->setWidthTracksTextView(false);
        container->setHeightTracksTextView(false);
    }
    setHorizontallyResizable(false);
    setVerticallyResizable(false);
    setMinSize(QSizeF(0, 0));
}

void Editor::configureLayoutManager()
{
    // The view's own layout manager gives way to the editor's, which hides text and draws placeholders.
    LayoutManager* plain = layoutManager();
    TextContainer* container = textContainer();
    // The cast keeps a second call from replacing an editor layout manager that is already in
    // place; such a call only sets the delegate, hidden ranges and layout mode below again.
    if (plain && container && !dynamic_cast<EditorLayoutManager*>(plain)) {
        TextStorage* storage = plain->textStorage();
        // Both the container and the storage let go of the old layout manager before it is
        // deleted, or they would keep a dangling pointer. The storage is read first, while the old
        // manager can still name it.
        plain->releaseTextContainer(container);
        if (storage)
            storage->removeLayoutManager(plain);
        delete plain;
        auto* lm = new EditorLayoutManager;
        if (storage)
            storage->addLayoutManager(lm);
        lm->addTextContainer(container);
    }
    if (EditorLayoutManager* lm = editorLayoutManager()) {
        lm->setDelegate(this);
        // The generator gets the address of the member, not a copy, so it sees later changes to
        // the hidden ranges. The pointer must be cleared before the editor goes, which
        // prepareForDealloc does.
        lm->editorGlyphGenerator().setHiddenRanges(&m_hiddenRanges);
        lm->setAllowsNonContiguousLayout(true);
    }
}

// Null when there is no layout manager or it is of another kind, so callers test the result before
// using it.
EditorLayoutManager* Editor::editorLayoutManager() const
{
    return dynamic_cast<EditorLayoutManager*>(layoutManager());
}

// Builds the manager on first use, and only while the parent is an EditorContainerView; elsewhere
// the result is null unless a manager was set. After teardown has begun none is built. Callers
// must therefore expect null.
EditorViewManager* Editor::viewManager() const
{
    if (!m_viewManager && !m_tornDown && !m_makingViewManager && qobject_cast<EditorContainerView*>(parentWidget())) {
        auto* self = const_cast<Editor*>(this);
        // While the manager builds the views, the editor has none yet.
        m_makingViewManager = true;
        auto manager = std::make_unique<EditorViewManager>(self);
        m_makingViewManager = false;
        self->m_viewManager = std::move(manager);
        // The views are updated only after the manager is stored, so code that asks for
        // viewManager() during the update finds this one.
        self->m_viewManager->updateViews();
    }
    return m_viewManager.get();
}

void Editor::prepareForDealloc()
{
    if (m_tornDown)
        return;
    // Set before anything is taken down, so that a nested call returns at once and viewManager()
    // cannot build a new manager halfway through.
    m_tornDown = true;
    InsertionPointBlinker::shared().deactivate(this);
    removeEventGroupingObservers();
    QObject::disconnect(m_applicationStateConnection);
    m_colorsChangedObserver.reset();
    m_eventGrouping.clear();
    if (m_tokenizeTimer)
        m_tokenizeTimer->stop();
    m_tokenizerRun.reset();
    m_isTokenizing = false;
    m_eventGrouping.setActivity(EditorEventGroupingActivity::None);
    EditorLintController::shared().unregisterDocument(this);
    // Every breakpoint's removal is announced before the editor goes.
    if (m_breakpointList && m_textStorage)
        m_breakpointList->setBreakpoints(std::nullopt);
    m_historyItemPropertiesToSave.clear();
    m_spelling.reset();
    if (m_preferences)
        m_preferences->setEditor(nullptr);
    // The storage drops its scopes while the delegate is still set, then loses the delegate and
    // the string proxy, both of which point at this editor.
    if (m_textStorage) {
        m_textStorage->removeAllScopesKeys();
        m_textStorage->setDelegate(nullptr);
        m_textStorage->removeStringProxy(this, StringProxySelector::RangeOfComposedCharacterSequenceAtIndex);
    }
    if (m_viewManager)
        m_viewManager->removeViewsFromSuperviews();
    m_viewManager.reset();
    if (m_annotationState) {
        // values() returns a list of its own, so the loop stays valid even if removing a view
        // changes the table.
        for (EditorAnnotationView* view : m_annotationState->views.values())
            removeAnnotationView(view);
    }
    // The layout manager goes back to the view's own storage, which owns it until the view goes, before the
    // scoped storage (which deletes the layout managers it holds) is dropped. That storage lays the text out
    // once more when the view goes, after this editor's own parts: the layout manager no longer asks the
    // editor, nor reads its hidden ranges.
    if (EditorLayoutManager* lm = editorLayoutManager()) {
        if (lm->delegate() == this)
            lm->setDelegate(nullptr);
        lm->editorGlyphGenerator().setHiddenRanges(nullptr);
    }
    if (LayoutManager* lm = layoutManager())
        lm->replaceTextStorage(m_plainStorage.data());
    // The grammar support was built with a reference to the scoped storage, so it has to go before
    // that storage does.
    m_grammarSupport.reset();
    if (m_textStorage) {
        m_textStorage->prepareForDealloc();
        m_textStorage.reset();
    }
}

void Editor::setCompletionController(std::unique_ptr<EditorCompletionController> controller)
{
    // Null resets to a fresh default controller, so callers need not handle an empty one.
    m_completionController = controller ? std::move(controller) : std::make_unique<EditorCompletionController>();
}

void Editor::setTextFinder(std::unique_ptr<EditorTextFinder> finder)
{
    m_textFinder = finder ? std::move(finder) : std::make_unique<EditorTextFinder>();
}

void Editor::setViewManager(std::unique_ptr<EditorViewManager> manager)
{
    // After a null here, the next viewManager() call builds a manager again, provided the parent
    // is an EditorContainerView and teardown has not begun.
    m_viewManager = std::move(manager);
}

void Editor::performTextChangeInRange(Range range, const QString& replacement)
{
    if (!m_textStorage)
        return;
    ensureEditorEventGrouping();
    m_history.performTextChange(range, replacement);
}

// ---- EditorHistoryHost ----

namespace {
// Counts the KeyPath objects alive at the moment, so they can nest: with two alive the depth is 2,
// and when the inner one ends the remaining 1 still marks the outer one. Both counters serve the
// whole process and are plain integers, so they belong to a single thread.
int keyPathDepth = 0;
qint64 keyPathCopies = 0;
} // namespace

Editor::KeyPath::KeyPath()
{
    ++keyPathDepth;
}

Editor::KeyPath::~KeyPath()
{
    --keyPathDepth;
}

qint64 Editor::wholeTextCopiesOnKeyPath()
{
    return keyPathCopies;
}

QString Editor::text() const
{
    Q_ASSERT_X(keyPathDepth == 0, "Editor::text", "a typed key or a paint copies the whole text");
    // Where assertions are compiled out, the copy is still made and counted here, which lets
    // wholeTextCopiesOnKeyPath() report it.
    keyPathCopies += keyPathDepth > 0 ? 1 : 0;
    return m_textStorage ? m_textStorage->string().substringWithRange({ 0, m_textStorage->length() }) : QString();
}

QString Editor::textInRange(Range range) const
{
    return m_textStorage ? m_textStorage->string().substringWithRange(range) : QString();
}

Index Editor::textLength() const
{
    return m_textStorage ? m_textStorage->length() : 0;
}

void Editor::replaceCharactersInStorage(Range range, const QString& replacement)
{
    if (m_textStorage)
        m_textStorage->replaceCharactersInRange(range, replacement);
}

void Editor::beginStorageEditing()
{
    if (m_textStorage)
        m_textStorage->beginEditing();
}

void Editor::endStorageEditing()
{
    if (!m_textStorage)
        return;
    // If the storage still reports editing after this, an enclosing group is open and the snapping
    // waits for its end, because the hidden ranges may move again until then.
    m_textStorage->endEditing();
    // The hidden ranges have followed the group's edits now: the selections set inside it snap to them.
    if (!m_textStorage->isEditing() && !m_hiddenRanges.isEmpty()) {
        const QList<Range> current = selectedRanges();
        if (m_selection.setRanges(current, nullptr, selectionSnapping(hiddenRangesForSelection())))
            notifySelectionChange();
    }
}

bool Editor::shouldChangeText(Range range, const QString& replacement)
{
    return shouldChangeTextInRange(range, &replacement);
}

// Runs while the storage still holds the old text, so the range counts in old positions. Replacing
// {5, 3} with one character, for instance, will shift what follows by 1 - 3 = -2. Anchors,
// annotations and breakpoints need those old positions to work out where they end up.
void Editor::textWillChange(Range range, const QString& replacement)
{
    ensureEditorEventGrouping();
    followScrollAnchorBeforeTextChange(range, replacement.size());
    updateAnnotationsBeforeEdit(range, replacement);
    clearHighlightedRangesForTextChange();
    if (m_breakpointList)
        m_breakpointList->updateBreakpointsBeforeTextChange(range, replacement);
}

void Editor::didChangeText()
{
    // The order of the tests matters: text() copies the whole document, so it is reached only when
    // both a bound string and a handler exist.
    TextView::didChangeText();
    // A bound value follows the text only while one is held.
    if (m_bindingString && m_bindingHandler && *m_bindingString != text()) {
        // The new value is stored before the handler runs. If the handler leads back here with the
        // same text, the comparison finds no difference and the round ends.
        m_bindingString = text();
        m_bindingHandler(*m_bindingString);
    }
    NotificationCenter::defaultCenter().post(EditorDidChangeTextNotification, this);
    tokenize();
}

QVariantMap Editor::historyProperties() const
{
    // While the cache holds a value it is returned as it stands, so code that changes the
    // selection, its moving edges, its affinity or the marks must clear it, or the history would
    // record old values.
    if (!m_historyPropertiesCache) {
        QVariantMap properties { { QStringLiteral("selectedRanges"), QVariant::fromValue(selectedRanges()) },
            { QStringLiteral("latestSelection"), latestSelection() },
            { QStringLiteral("keyboardSelectionMovingEdges"), QVariant::fromValue(keyboardSelectionMovingEdges()) },
            { QStringLiteral("selectionAffinity"), int(selectionAffinity()) } };
        // Without marks the key is left out, and restoreHistoryProperties leaves a property alone
        // when its key is missing.
        if (m_marks)
            properties.insert(QStringLiteral("marks"), QVariant::fromValue(marks()));
        m_historyPropertiesCache = std::move(properties);
    }
    return *m_historyPropertiesCache;
}

void Editor::restoreHistoryProperties(const QVariantMap& properties)
{
    // The core setter resets the moving edges, so they come back after the ranges.
    const auto it = properties.constFind(QStringLiteral("selectedRanges"));
    if (it != properties.constEnd())
        setSelectedRanges(it->value<QList<Range>>());
    if (properties.contains(QStringLiteral("latestSelection")))
        setLatestSelection(properties.value(QStringLiteral("latestSelection")).toLongLong());
    if (properties.contains(QStringLiteral("marks")))
        setMarks(properties.value(QStringLiteral("marks")).value<QList<Range>>());
    if (properties.contains(QStringLiteral("keyboardSelectionMovingEdges")))
        setKeyboardSelectionMovingEdges(
            properties.value(QStringLiteral("keyboardSelectionMovingEdges")).value<QList<int>>());
}

// ---- ScopedTextStorageDelegate ----

bool Editor::scopedTextStorageShouldReplaceCharactersInRange(ScopedTextStorage&, Range range, const QString& string)
{
    // The history has the say on each replacement the storage asks about, including one that did
    // not start in performTextChangeInRange.
    return m_history.storageShouldReplaceCharacters(range, string);
}

void Editor::scopedTextStorageUpdateParagraphStyleAttributeInRange(
    ScopedTextStorage& storage, Range range, Range* invalidationRange)
{
    updateParagraphStyleAttributeInRange(storage, range, invalidationRange);
}

RangeArray Editor::scopedTextStorageShouldGenerateAttributesInRanges(ScopedTextStorage&, const RangeArray& ranges)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm)
        return ranges;
    // What the layout manager is laying out or generating now is wanted whole: one request answers the
    // lines of a newly shown screen instead of one per line (or a window that grows by lone requests).
    RangeArray wanted = ranges;
    if (const Range processing = lm->processingRange(); processing.location != NotFound)
        wanted = wanted.unionRange(processing);
    // Hidden text is left out only during layout. For a request {100, 20} while {0, 500} is
    // processed and {200, 50} is hidden, the storage is told to generate {0, 200} and {250, 250}.
    if (lm->isPerformingLayout() && !m_hiddenRanges.isEmpty())
        wanted = wanted.minusRanges(m_hiddenRanges.ranges());
    return wanted;
}

void Editor::scopedTextStorageSetScopesAttributes(
    ScopedTextStorage&, AttributesRunArray& attributes, const QString&, Range range, const Scopes& scopes, Range scopesRange)
{
    // With highlighting off the range still gets a value, an empty attribute set, and the scopes
    // are not looked at.
    if (!m_syntaxHighlighting) {
        attributes.setValue(std::make_shared<const Attributes>(), range);
        return;
    }
    // The atomic is read once into a local, so the test and the use below see the same pointer
    // even if it is changed meanwhile.
    ColorController* controller = syntaxColorController();
    SyntaxColorer::addAttributesToRunArray(
        attributes, range, &scopes, scopesRange, false, controller ? *controller : ColorController::shared());
}

Range Editor::rangeForMinimizingEditedRangesForScopedTextStorage(ScopedTextStorage& storage)
{
    return { 0, storage.length() };
}

void Editor::processEditingForScopedTextStorage(
    ScopedTextStorage& storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm)
        return;
    if (editedCharRange.isValid() && m_textFinder)
        m_textFinder->noteClientStringWillChange();
    // The hidden ranges follow the edit before glyphs are generated for it.
    if (editedCharRange.isValid()) {
        // While the flag is set, relayout of hidden ranges is put off and gathered in
        // m_pendingHiddenRangesRelayout. The layout manager has not heard of the edit yet, and its
        // glyphs still match the old text.
        m_deferHiddenRangesRelayout = true;
        hiddenRangesInvalidateRange(editedCharRange, changeInLength);
        m_deferHiddenRangesRelayout = false;
    }
    if (editedCharRange.isValid() || editedAttrsRange.isValid())
        lm->processEditingForScopedTextStorage(&storage, editedCharRange, editedAttrsRange, changeInLength);
    if (!m_pendingHiddenRangesRelayout.isEmpty()) {
        // The pending set is emptied before the relayout starts, so ranges added during it are
        // kept for the next round instead of being lost.
        const RangeArray pending = std::exchange(m_pendingHiddenRangesRelayout, RangeArray());
        relayoutHiddenRanges(pending);
    }
    if (editedCharRange.isValid())
        updateNonContiguousEstimates();
    // Views of lines that no longer exist go at once.
    if (editedCharRange.isValid() && m_annotationState && !m_annotationState->views.isEmpty()) {
        // Line indexes start at 0: when the text shrinks from 10 lines to 7, the views at 7, 8 and
        // 9 are handled. keys() is a separate list, so the table may change inside the loop.
        const Index count = numberOfLines();
        for (const Index line : m_annotationState->views.keys()) {
            if (line >= count)
                layoutAnnotationsForLineIndex(line, false, true, false);
        }
    }
}

void Editor::scopedTextStorageSetNeedsDisplayInRange(ScopedTextStorage&, Range range)
{
    if (LayoutManager* lm = layoutManager())
        lm->invalidateDisplayForCharacterRange(range);
}

void Editor::scopedTextStorageDidInvalidateScopesForKeys(
    ScopedTextStorage&, const QStringList& keys, Range range, Index changeInLength)
{
    if (m_grammarSupport)
        m_grammarSupport->invalidateFromLocation(range.location);
    if (keys.contains(QStringLiteral("token")))
        tokenScopesDidChange();
    // New scopes of the filtering key change what stays visible (edits are handled on the text-change road).
    if (m_filterScopeSelector && changeInLength == 0 && keys.contains(m_filterScopeSelector->key()))
        hiddenRangesInvalidateRange(range, 0);
    // Sent last, so listeners find the grammar support, tokens and hidden ranges already brought
    // up to date.
    Q_EMIT scopesInvalidated(keys, range, changeInLength);
}

// Needed after each character edit because the text length and the line count both feed the
// estimate. Layout is non-contiguous, so the layout manager relies on estimates for text it has
// not laid out yet.
void Editor::updateNonContiguousEstimates()
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage)
        return;
    if (EditorLayoutManager* editorLM = editorLayoutManager())
        editorLM->updateNonContiguousOffsetPerLineEstimate(
            lineHeightInPoints(), m_textStorage->length(), numberOfLines());
}

} // namespace qv
