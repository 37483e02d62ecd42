// The document editor's bar: the symbol pop-up that follows the caret, the indentation pop-up with its
// conversion, the selection label, and the rebuilding of the symbol list.
#include "editor/document/document_editor.h"

#include "controls/editor_bar.h"
#include "controls/symbol_kind_image.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/grammar/editor_grammar_support.h"
#include "editor/symbols/symbol_list.h"
#include "editor/view/editor_editing.h"
#include "syntax/scoped_text_storage.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qv {

namespace {

// The two mode tags share one integer with the width entries, whose tag is the width itself, and
// with the headings, whose tag is 0. They must therefore stay clear of every width the menu
// offers.
constexpr int SpacesTag = 100;
constexpr int TabsTag = 101;

// One question for the whole program, shared by all editors. It stays empty until
// setConversionQuestion() fills it, and setTabModeFromMenu() then uses the message box instead.
DocumentEditor::ConversionQuestion& conversionQuestion()
{
    static DocumentEditor::ConversionQuestion question;
    return question;
}

// A window-modal box (application-modal without a window) with Convert, Don't Convert and Cancel.
void askWithMessageBox(QWidget* window, const QString& message, const QString& informativeText,
    std::function<void(DocumentEditor::ConversionAnswer)> answer)
{
    auto* box = new QMessageBox(window);
    // The box deletes itself when it closes, so nothing may hold on to it after the answer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(message);
    box->setInformativeText(informativeText);
    QPushButton* convert = box->addButton(QObject::tr("Convert"), QMessageBox::AcceptRole);
    QPushButton* dontConvert = box->addButton(QObject::tr("Don't Convert"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(convert);
    box->setEscapeButton(cancel);
    // Everything but the first two buttons counts as Cancel, so closing the box with Escape
    // changes nothing.
    QObject::connect(box, &QMessageBox::finished, box, [box, convert, dontConvert, answer] {
        const QAbstractButton* clicked = box->clickedButton();
        answer(clicked == convert  ? DocumentEditor::ConversionAnswer::Convert
                : clicked == dontConvert ? DocumentEditor::ConversionAnswer::DontConvert
                                         : DocumentEditor::ConversionAnswer::Cancel);
    });
    // With a window, open() returns at once and the answer comes later; without one, exec()
    // returns only after the answer. Callers must not rely on either order.
    if (window) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->exec();
    }
}

// A heading can be neither chosen nor checked and sits at level 0. The choices below it are
// checkable and indented by one level.
QAction* addTabMenuEntry(QMenu& menu, const QString& title, int tag, bool heading)
{
    auto* action = menu.addAction(title);
    QFont font;
    font.setPointSizeF(11);
    action->setFont(font);
    action->setData(tag);
    action->setEnabled(!heading);
    action->setCheckable(!heading);
    action->setProperty(SymbolMenuIndentationLevelProperty, heading ? 0 : 1);
    return action;
}

// When this is empty, updateSymbols() falls back to the default grammar support sources.
std::function<QList<QVariantMap>()>& symbolGrammarSupportProvider()
{
    static std::function<QList<QVariantMap>()> provider;
    return provider;
}

} // namespace

// Applies to all editors from their next updateSymbols() on; lists that are already built stay as
// they are. An empty function brings the default sources back.
void DocumentEditor::setSymbolGrammarSupportProvider(std::function<QList<QVariantMap>()> provider)
{
    symbolGrammarSupportProvider() = std::move(provider);
}

void DocumentEditor::setConversionQuestion(ConversionQuestion question)
{
    conversionQuestion() = std::move(question);
}

EditorBar* DocumentEditor::editorBar() const
{
    return m_editorBar;
}

LabelEditorBarItem* DocumentEditor::selectionItem() const
{
    return m_selectionItem;
}

PopUpButtonEditorBarItem* DocumentEditor::tabPopUpItem() const
{
    return m_tabPopUpItem;
}

PopUpButtonEditorBarItem* DocumentEditor::symbolPopUpItem() const
{
    return m_symbolPopUpItem;
}

SymbolList* DocumentEditor::symbolList() const
{
    return m_symbolList;
}

// Takes effect once: a null bar or a second bar is ignored, so the items and connections below are
// made a single time. The order of the addItem() calls is the order in the bar: space, symbols,
// indentation, selection.
void DocumentEditor::setEditorBar(EditorBar* bar)
{
    if (!bar || m_editorBar)
        return;
    m_editorBar = bar;
    bar->addItem(EditorBarItem::flexibleSpaceItem());

    auto* symbols = new PopUpButtonEditorBarItem;
    symbols->setObjectName(QStringLiteral("symbolPopUpItem"));
    m_symbolPopUpItem = symbols;
    // Before opening, the pop-up selects the symbol at the caret; after closing, the title is
    // worked out again, since the caret may have moved or the choice may have been dropped.
    connect(symbols, &PopUpButtonEditorBarItem::willPopUp, this, [this] { symbolPopUpWillPopUp(); });
    connect(symbols, &PopUpButtonEditorBarItem::didPopDown, this, [this] { symbolPopUpDidPopDown(); });
    symbols->setAction([this](QAction*) { symbolPopUpDidClick(); });
    symbols->setHideCheckMarks(true);
    EditorBarTextAttributes attributes = EditorBarTextAttributes::smallSystemFont();
    attributes.truncatesTail = true;
    symbols->setAttributes(attributes);
    symbols->setString(tr("Symbol"));
    m_symbolList = new SymbolList(this);
    // The rows come from the symbol list itself. symbolPopUpDidClick() relies on this when it uses
    // the selected row as an index into symbols().
    symbols->setPopUpList(m_symbolList->popUp());
    bar->addItem(symbols);

    initializeTabPopUp();

    auto* selection = new LabelEditorBarItem;
    selection->setObjectName(QStringLiteral("selectionItem"));
    selection->setAttributes(EditorBarTextAttributes::smallSystemFont());
    selection->setRightMargin(13);
    m_selectionItem = selection;
    bar->addItem(selection);

    // Changes of other scope keys don't touch the symbols. The rebuild is scheduled at most once,
    // but each affected range is passed on, even while a rebuild is already waiting.
    connect(this, &Editor::scopesInvalidated, this, [this](const QStringList& keys, Range range, Index change) {
        if (!keys.contains(QStringLiteral("syntax")))
            return;
        willInvalidateSymbolList();
        if (m_symbolList)
            m_symbolList->invalidateAffectedRange(range, change);
    });
    connect(this, &Editor::annotationMarkersNeedUpdate, this, [this] {
        willInvalidateSymbolList();
        if (m_symbolList)
            m_symbolList->invalidateAnnotations();
    });
    // Needed here because a theme set before the bar existed could not reach it. The call also
    // schedules the first build of the symbol list, which now exists.
    colorThemeChanged();
    updateSelectionLabel();
}

// Does its own part only for what exists already, so it can run before setEditorBar(). The symbol
// list is invalidated over the whole text, not just a part.
void DocumentEditor::colorThemeChanged()
{
    Editor::colorThemeChanged();
    if (m_editorBar)
        m_editorBar->setBackgroundColor(themeColors().background);
    willInvalidateSymbolList();
    if (m_symbolList)
        m_symbolList->invalidateAffectedRange({ 0, textLength() }, 0);
}

// ---- Indentation pop-up

void DocumentEditor::initializeTabPopUp()
{
    if (!m_editorBar)
        return;
    PopUpButtonEditorBarItem* item = PopUpButtonEditorBarItem::withIndependentMenu();
    item->setObjectName(QStringLiteral("tabPopUpItem"));
    m_tabPopUpItem = item;
    item->setAction([this](QAction* chosen) {
        if (chosen)
            tabPopUpDidClick(chosen->data().toInt());
    });
    item->setAttributes(EditorBarTextAttributes::smallSystemFont());
    m_tabMenu = new QMenu(this);
    // Tag 0 marks a heading: updateTabPopUpItem() skips it and tabPopUpDidClick() ignores it.
    QAction* heading = addTabMenuEntry(*m_tabMenu, tr("Indent Using"), 0, true);
    addTabMenuEntry(*m_tabMenu, tr("Tabs"), TabsTag, false);
    addTabMenuEntry(*m_tabMenu, tr("Spaces"), SpacesTag, false);
    m_tabMenu->addSeparator();
    QAction* size = addTabMenuEntry(*m_tabMenu, tr("Size"), 0, true);
    // A width serves as its own tag, so an entry added here works without further code as long as
    // it differs from SpacesTag and TabsTag.
    for (int width : { 2, 3, 4, 6, 8 })
        addTabMenuEntry(*m_tabMenu, QString::number(width), width, false);
    for (QAction* title : { heading, size })
        title->setProperty("gray", true);
    item->setTabMenu(m_tabMenu);
    // Runs before the item joins the bar, so the title and check marks are right from the start.
    updateTabPopUpItem();
    m_editorBar->addItem(item);
}

void DocumentEditor::updateTabPopUpItem()
{
    if (!m_tabPopUpItem || !m_tabMenu)
        return;
    const TabMode mode = tabMode();
    // Four spaces give "Spaces: 4", tabs of width 8 give "Tabs: 8". The width is shown even when
    // the menu has no entry for it, such as 5; then no width is checked.
    m_tabPopUpItem->setString(
        QStringLiteral("%1: %2").arg(mode.usesSpaces ? tr("Spaces") : tr("Tabs")).arg(mode.width));
    for (QAction* entry : m_tabMenu->actions()) {
        const int tag = entry->data().toInt();
        // The separator has no data, which also reads as 0, so it is skipped along with the
        // headings.
        if (tag == 0)
            continue;
        entry->setChecked(tag == SpacesTag ? mode.usesSpaces
                : tag == TabsTag           ? !mode.usesSpaces
                                           : quint64(tag) == mode.width);
    }
}

// Each entry changes one half of the mode and keeps the other: with tabs of width 4, choosing
// Spaces requests 4 spaces, and choosing 8 requests tabs of width 8.
void DocumentEditor::tabPopUpDidClick(int tag)
{
    const TabMode current = tabMode();
    TabMode requested = current;
    if (tag == SpacesTag)
        requested.usesSpaces = true;
    else if (tag == TabsTag)
        requested.usesSpaces = false;
    else if (tag > 0)
        requested.width = quint64(tag);
    else
        return;
    setTabModeFromMenu(requested);
}

// Asks only when the text's indentation seems to differ from the requested mode. An unchanged mode
// does nothing, and a mode the text already follows is set directly.
void DocumentEditor::setTabModeFromMenu(TabMode requested)
{
    const TabMode current = tabMode();
    if (requested == current)
        return;
    // Only the tab width changes: nothing in the text to convert.
    if (!current.usesSpaces && !requested.usesSpaces) {
        setTabMode(requested);
        return;
    }
    // The guess is compared with the request, not with the current mode. If the text looks like 2
    // spaces while the mode is 4, requesting 2 spaces needs no question. For tabs the width is
    // left out of the comparison, as the characters in the text are the same at any width.
    const TabMode guess = guessTabModeInRange({ 0, textLength() }, true);
    if (guess.usesSpaces == requested.usesSpaces && (!requested.usesSpaces || guess.width == requested.width)) {
        setTabMode(requested);
        return;
    }
    const QString target = requested.usesSpaces ? tr("%1 spaces").arg(requested.width) : tr("tabs");
    const QString message = tr("Would you like to convert the existing indentation in this document to %1?").arg(target);
    const QString informative = tr("You can still use the new indentation setting without converting.");
    // The answer may come long after this method has returned, when the editor is gone or torn
    // down.
    const QPointer<DocumentEditor> self(this);
    auto answer = [self, current, requested](ConversionAnswer choice) {
        if (!self || self->isTornDown())
            return;
        switch (choice) {
        case ConversionAnswer::Convert:
            // Converts from the mode that was current when the question was asked, which the
            // lambda captured.
            self->convertIndentation(current, requested);
            break;
        case ConversionAnswer::DontConvert:
            self->setTabMode(requested);
            break;
        case ConversionAnswer::Cancel:
            break;
        }
    };
    const ConversionQuestion& question = conversionQuestion();
    if (question)
        question(window(), message, informative, std::move(answer));
    else
        askWithMessageBox(isVisible() ? window() : nullptr, message, informative, std::move(answer));
}

// Rewrites every line's existing indentation levels in the new mode (no re-indentation) through the
// text-change road, and attaches the mode to the last recorded item: undoing the conversion brings back
// the old text and the old mode, redoing it both new ones.
void DocumentEditor::convertIndentation(TabMode from, TabMode to)
{
    // The history's size before the conversion shows afterwards whether it recorded an item of its
    // own.
    const std::size_t before = history().history().size();
    {
        EditorEditing host(*this);
        EditorIndentation indentation(host);
        EditorIndentationCommands(host, indentation)
            .convertIndentationInRange({ 0, textLength() }, { from.usesSpaces, from.width }, { to.usesSpaces, to.width });
    }
    // The mode is set even if no line had indentation to convert.
    setTabMode(to);
    const auto& items = history().history();
    // Without a new item there is nothing to attach to. A block on an older item would change the
    // mode when some unrelated edit is undone.
    if (items.size() <= before)
        return;
    const QPointer<DocumentEditor> self(this);
    // The history calls the block while it changes the text, when the layout must not be touched: the
    // mode follows at the end of the event.
    items.back()->addBlock([self, from, to](bool beforeChange, bool redo) {
        // Acts on the call before the change only, so the mode is queued once per undo or redo.
        // After a conversion from tabs of width 4 to 2 spaces, undo queues the tabs and redo the 2
        // spaces.
        if (!beforeChange || !self)
            return;
        const TabMode mode = redo ? to : from;
        self->ensureEditorEventGrouping();
        self->performBlockAfterEvent(QStringLiteral("restoreConvertedTabMode"),
            EditorEventGroupingActivity::SelectionAndState, [self, mode] {
                // Checked again, because this runs later than the check above and the editor may
                // have gone in between.
                if (self)
                    self->setTabMode(mode);
            });
    });
}

// ---- Symbol pop-up

void DocumentEditor::symbolPopUpDidClick()
{
    if (!m_symbolList || !m_symbolPopUpItem)
        return;
    const int index = m_symbolPopUpItem->selectedItemIndex();
    const auto& symbols = m_symbolList->symbols();
    // The list may be absent or shorter than the row index suggests, so the index is checked
    // before it is used.
    if (index < 0 || !symbols || index >= symbols->size())
        return;
    bool isAnnotation = false;
    const Range range = m_symbolList->rangeForSymbolIndex(index, &isAnnotation);
    const Index length = textLength();
    if (isAnnotation) {
        // The list is rebuilt with a delay, so its ranges can lag behind the text. In a text of
        // 100 characters, a range at 90 with length 20 is cut to length 10.
        const Index start = std::clamp<Index>(range.location, 0, length);
        jumpToRange({ start, std::clamp<Index>(range.length, 0, length - start) }, false, true, true);
        return;
    }
    // A symbol selects its whole line, unlike an annotation, which selects its own range.
    // updateSymbolListSelection() recognizes such a whole-line selection.
    const Index start = std::clamp<Index>(range.location, 0, length);
    jumpToRange(lineRangeForLineIndex(lineIndexForCharacterIndex(start)), false, true, false);
}

void DocumentEditor::symbolPopUpWillPopUp()
{
    if (!m_symbolList || !m_symbolPopUpItem)
        return;
    const Index index = m_symbolList->symbolIndexAtLocation(latestSelectedRange().location, true);
    // With no symbol at the caret, the first row is selected.
    m_symbolPopUpItem->setSelectedItemIndex(index == NotFound ? 0 : int(index));
}

void DocumentEditor::symbolPopUpDidPopDown()
{
    updateSymbolListSelection();
}

void DocumentEditor::updateSymbolListSelection()
{
    if (!m_symbolList || !m_symbolPopUpItem || isTornDown())
        return;
    // Keeps the old title while the list is out of date. The callback in updateSymbols() calls
    // this method again once the list is built.
    if (m_symbolList->isInvalid() && m_symbolPopUpItem->popUpList())
        return;
    const Range latest = latestSelectedRange();
    Index location = latest.location;
    // A selection of exactly one line, as a jump to a symbol leaves it, is judged by its middle,
    // because the line may begin before the symbol does. A line at 40 with length 20 is looked up
    // at 50.
    if (latest == lineRangeForLineIndex(lineIndexForCharacterIndex(latest.location)) && latest.length > 0)
        location = latest.location + latest.length / 2;
    const Index index = m_symbolList->symbolIndexAtLocation(location, false);
    // The title comes from the list's records: the pop-up makes rows only for those it shows.
    const QString title = index == NotFound ? QString() : m_symbolList->titleForSymbolIndex(index);
    m_symbolPopUpItem->setString(title.isEmpty() ? tr("Symbol") : title);
}

// ---- Rebuilding the symbol list

void DocumentEditor::willInvalidateSymbolList()
{
    // A waiting rebuild is not pushed back by further changes, so steady typing can't hold it off:
    // it comes SymbolRebuildDelayMs after the first of them.
    if (m_scheduledUpdateSymbols || !m_symbolList)
        return;
    if (!m_symbolTimer) {
        m_symbolTimer = new QTimer(this);
        m_symbolTimer->setSingleShot(true);
        m_symbolTimer->setInterval(SymbolRebuildDelayMs);
        connect(m_symbolTimer, &QTimer::timeout, this, &DocumentEditor::updateSymbols);
    }
    m_symbolTimer->start();
    m_scheduledUpdateSymbols = true;
}

void DocumentEditor::updateSymbols()
{
    // A large text's first screen comes first. Still scheduled meanwhile, so nothing schedules it again.
    if (waitsForFirstPaint()) {
        afterFirstPaint([self = QPointer<DocumentEditor>(this)] {
            if (self)
                self->updateSymbols();
        });
        return;
    }
    // Cleared before the early return and the build. Otherwise a return here would block later
    // rebuilds for good, and a change during the build could not schedule the next one.
    m_scheduledUpdateSymbols = false;
    ScopedTextStorage* storage = scopedTextStorage();
    if (!m_symbolList || !storage || isTornDown())
        return;
    QList<SymbolListAnnotation> annotations;
    for (const EditorAnnotationPtr& annotation : this->annotations()) {
        // Annotations on their way out would otherwise stay in the pop-up until the next rebuild.
        if (annotation->isMarkedForRemoval())
            continue;
        SymbolListAnnotation entry;
        entry.range = annotation->range();
        entry.string = annotation->plainString();
        if (const auto image = annotation->image())
            entry.image = image->icon();
        entry.persistence = int(annotation->persistence());
        annotations.append(std::move(entry));
    }
    QList<QVariantMap> support;
    // A provider that is set replaces the default sources entirely, even when it returns an empty
    // list.
    if (const auto& provider = symbolGrammarSupportProvider()) {
        support = provider();
    } else if (const EditorGrammarSupport::Sources sources = EditorGrammarSupport::defaultSources(); sources.entries) {
        // Support files are read only for what they add to the symbol list.
        for (const GrammarSupportEntryPtr& entry : sources.entries()) {
            // The entry's "keys" tell whether its file has a symbolList. Only then is the entry
            // completed; the others go in with the dictionary they already have.
            const bool fileHasSymbols
                = entry->dictionary.value(QStringLiteral("keys")).toStringList().contains(QStringLiteral("symbolList"));
            support.append(fileHasSymbols && sources.complete ? sources.complete(entry)->dictionary : entry->dictionary);
        }
    }
    // Counts builds that are started, whether or not their callback ever runs.
    ++m_symbolRebuildCount;
    const QPointer<DocumentEditor> self(this);
    m_symbolList->buildSymbols(*storage, support, annotations, [self] {
        if (!self || !self->m_symbolList)
            return;
        // The title is updated before the signal, so receivers of symbolsUpdated() find it
        // current.
        self->updateSymbolListSelection();
        Q_EMIT self->symbolsUpdated();
    });
}

} // namespace qv
