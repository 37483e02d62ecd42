// Documentation look-up from the document editor: the word or selection at the caret (menu, Ctrl+I),
// through completion's documentation mode where there is completion, the context menu's item, and the
// Look Up request of a Ctrl+Alt+click on a word. The term and its context are the document's text; they
// reach the documentation side as data only.
#include "editor/document/document_editor.h"

#include "foundation/character_set.h"
#include "foundation/string_words.h"
#include "platform/event.h"
#include "platform/responder.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>
#include <algorithm>
#include <QKeySequence>
#include <QMenu>

namespace qv {

namespace {

constexpr int DocumentationMode = 4;

} // namespace

// Asks the host rather than documentation(), since a host may answer this without making the
// panel. Without a host the answer is no.
bool DocumentEditor::canLookUp() const
{
    return m_host && m_host->canLookUpDocumentation(scopedTextStorage(), latestSelectedRange().location);
}

// Without a text storage, or with a selector that does not compile, nothing matches.
bool DocumentEditor::matchesSyntaxSelector(const QString& selector, Range range) const
{
    ScopedTextStorage* storage = scopedTextStorage();
    if (!storage)
        return false;
    const ScopeSelector::Ptr compiled = ScopeSelector::compile(selector, QStringLiteral("syntax"));
    return compiled && storage->matchesScopeSelector(*compiled, range);
}

// The context holds the full lines the range touches and the range's start counted from the first
// of them: for a line beginning at 120 and a range at 125, "location" is 5. A range outside the
// text is clamped, and a negative length counts as 0.
QVariantMap DocumentEditor::editorContextForRange(Range range)
{
    const Index length = textLength();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Index end = std::clamp<Index>(range.location + std::max<Index>(range.length, 0), start, length);
    const Index firstLine = lineIndexForCharacterIndex(start);
    // Looks at the last character inside the range, so a selection that ends right at the start of
    // the next line does not pull that line in. A range from 10 to 20 asks for the line of 19.
    const Index lastLine = end > start ? lineIndexForCharacterIndex(end - 1) : firstLine;
    const Range first = lineRangeForLineIndex(firstLine);
    const Range last = lineRangeForLineIndex(lastLine);
    const Range lines { first.location, last.location + last.length - first.location };
    QVariantMap context;
    context.insert(QStringLiteral("line"), textInRange(lines));
    context.insert(QStringLiteral("location"), QVariant::fromValue<quint64>(quint64(start - lines.location)));
    if (const ScopedTextStorage* storage = scopedTextStorage()) {
        const QByteArray scope = storage->scopeStringForKey(QStringLiteral("syntax"), start);
        // A null scope is left out of the context, while an empty one is still passed on.
        if (!scope.isNull())
            context.insert(QStringLiteral("scope"), QString::fromUtf8(scope));
    }
    return context;
}

Range DocumentEditor::docsCurrentWordRange()
{
    const Range selected = selectedRange();
    // Without grammar support there is no character set to find a word with. The empty range tells
    // callers that there is no word.
    if (!grammarSupport())
        return { selected.location, 0 };
    return docsWordRangeForRange(selected, grammarSupport()->wordAndVariableCharacterSetForLocation(selected.location));
}

// Where completion is available its own rule decides the word, so that a look-up and completion
// agree on it. Otherwise the range is expanded by the character set, with the whole text as the
// limit.
Range DocumentEditor::docsWordRangeForRange(Range range, const CharacterSet& charset)
{
    const QString all = text();
    if (completionController().isCompletionAvailable())
        return completionController().completionRangeWithString(all, range, charset);
    return expandRange(all, range, charset, { 0, Index(all.size()) });
}

// The look-ups in this file end here, so the context is built in one place. Without a panel it
// only beeps.
void DocumentEditor::lookup(const QString& term, const QVariantMap& completion, Range contextRange, bool isAutolookup)
{
    DocumentationLookup* documentation = m_host ? m_host->documentation() : nullptr;
    if (!documentation) {
        beep();
        return;
    }
    documentation->lookup(term, completion, editorContextForRange(contextRange), true, isAutolookup);
}

void DocumentEditor::lookupSelectedStringInDocs(QObject* sender)
{
    Range range = selectedRange();
    // Only a call from the editor itself takes a non-empty selection literally. Any other sender
    // gets the word found around the selection.
    if (sender != this || range.length == 0)
        range = docsCurrentWordRange();
    if (range.length == 0) {
        beep();
        return;
    }
    lookup(textInRange(range), {}, range, false);
}

// With completion available, this only starts the request: the look-up follows in
// completionDidGenerateRequestedResults(), and the panel shows its loading state until then.
// Otherwise the selection or word is looked up directly.
void DocumentEditor::lookUpSymbolInDocs(QObject*)
{
    if (!canLookUp()) {
        beep();
        return;
    }
    EditorCompletionController& completion = completionController();
    if (completion.isCompletionAvailable()) {
        // The mode must be set before completing, as the completion call below keeps whatever mode
        // it finds.
        completion.setMode(DocumentationMode);
        m_host->documentation()->startFakeLoading();
        completion.completeWithoutChangingMode();
        return;
    }
    lookupSelectedStringInDocs(this);
}

// No value means that completion gave no answer; an empty list is an answer without results, and
// the word itself is then looked up.
void DocumentEditor::completionDidGenerateRequestedResults(const std::optional<QList<CompletionResult>>& results)
{
    DocumentationLookup* documentation = m_host ? m_host->documentation() : nullptr;
    if (!results) {
        // Completion left documentation mode without an answer.
        if (documentation)
            documentation->stopFakeLoading();
        return;
    }
    Range range = selectedRange();
    if (range.length == 0)
        range = completionController().currentCompletionRange();
    const Index length = textLength();
    // A range that does not fit the text becomes an empty one at the selection, which leads to the
    // beep below unless there is a result that inserts nothing.
    if (!range.isValid() || range.location < 0 || range.location + range.length > length)
        range = { std::clamp<Index>(selectedRange().location, 0, length), 0 };
    const QString word = textInRange(range);
    // The first result counts only if it would insert exactly the word in the text. For "size" a
    // first result inserting "size" supplies its identifier, while one inserting "sizeof" is
    // passed over and plain "size" is looked up.
    if (!results->isEmpty() && results->first().stringForInsertion == word) {
        const CompletionResult& first = results->first();
        lookup(first.identifier, first.publicDictionary, range, false);
    } else if (!word.isEmpty()) {
        lookup(word, {}, range, false);
    } else {
        // No look-up follows here, so the loading state must be ended by hand.
        if (documentation)
            documentation->stopFakeLoading();
        beep();
    }
}

void DocumentEditor::performDocumentationLookupForCompletion(const CompletionResult& completion, bool isAutolookup)
{
    const QString term = completion.identifier.isEmpty() ? completion.string : completion.identifier;
    // This range only supplies the context; the term comes from the completion. The selection
    // stands in when completion has no valid range.
    Range range = completionController().currentCompletionRange();
    if (!range.isValid())
        range = selectedRange();
    lookup(term, completion.publicDictionary, range, isAutolookup);
}

QList<QAction*> DocumentEditor::docsContextMenuItems(QMenu* menu)
{
    QList<QAction*> items = Editor::docsContextMenuItems(menu);
    // The item is offered only in code and where a look-up is possible; otherwise the inherited
    // items are returned unchanged.
    if (!canLookUp() || !matchesSyntaxSelector(QStringLiteral("source|text=source"), latestSelectedRange()))
        return items;
    auto* item = new QAction(tr("Look Up in the Docs"), menu);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    Responder::setItemAction(item, QStringLiteral("lookUpSymbolInDocs:"), this);
    items.append(item);
    return items;
}

// The Look Up request at a point: the word under the pointer (or the selection around it) in code is
// selected, marked and looked up; elsewhere the request is left to the caller.
bool DocumentEditor::quickLookAtPoint(QPointF editorPoint)
{
    LayoutManager* lm = layoutManager();
    const Index length = textLength();
    if (!lm || length == 0)
        return false;
    const Index p = std::clamp<Index>(characterIndexForEditorPoint(editorPoint, false), 0, length);
    // A point after the last character gives p equal to the length, which has no glyph. With 50
    // characters, p may be 50 and the glyph of 49 is measured.
    const Index glyphCharacter = std::min(p, length - 1);
    const Range glyphs = lm->glyphRangeForCharacterRange({ glyphCharacter, 1 }, nullptr);
    const QRectF glyphRect
        = lm->boundingRectForGlyphRange(glyphs, textContainer()).translated(textContainerOrigin());
    // The point must be closer than QuickLookDistance to the glyph's left or right edge, and below
    // likewise to its top or bottom edge. This turns away clicks in empty space, for which a
    // character index is found all the same.
    if (std::abs(editorPoint.x() - glyphRect.left()) >= QuickLookDistance
        && std::abs(editorPoint.x() - glyphRect.right()) >= QuickLookDistance)
        return false;
    if (std::abs(editorPoint.y() - glyphRect.top()) >= QuickLookDistance
        && std::abs(editorPoint.y() - glyphRect.bottom()) >= QuickLookDistance)
        return false;
    const QList<Range> selections = selectedRanges();
    Range range { p, 0 };
    // A single non-empty selection is kept if p lies in it or at either end. In all other cases
    // the caret moves to p first, because the look-up methods read the selection.
    if (selections.size() == 1 && selections.first().length > 0 && selections.first().location <= p
        && p <= selections.first().location + selections.first().length) {
        range = selections.first();
    } else {
        setSelectedRange(range);
    }
    if (!canLookUp() || !matchesSyntaxSelector(QStringLiteral("source, meta.tag"), range))
        return false;
    // A bare caret or exactly the current word takes the route through completion. A selection of
    // any other extent is looked up as it stands.
    if (range == Range { p, 0 } || range == docsCurrentWordRange()) {
        lookUpSymbolInDocs(this);
        const Range word = completionController().isCompletionAvailable()
            ? completionController().currentCompletionRange()
            : docsCurrentWordRange();
        // The range was found by completion or the word search, so it is checked against the text
        // before it becomes the selection and gets the find indicator.
        if (word.isValid() && word.location + word.length <= textLength())
            setSelectedRange(word);
        range = selectedRange();
    } else {
        lookupSelectedStringInDocs(this);
    }
    showFindIndicatorForRange(range);
    return true;
}

void DocumentEditor::mouseDown(const Event& event)
{
    // Only these four modifiers are compared, so others, such as Caps Lock, don't prevent a match,
    // while an additional Shift does.
    const std::uint64_t modifiers = event.modifierFlags()
        & (EventModifier::Shift | EventModifier::Control | EventModifier::Option | EventModifier::Command);
    if (modifiers == QuickLookModifiers && event.clickCount() <= 1 && !isTornDown()) {
        ensureEditorEventGrouping();
        // When the request is declined, the event goes on to the ordinary mouse handling below.
        if (quickLookAtPoint(event.location() + QPointF(bandOrigin())))
            return;
    }
    Editor::mouseDown(event);
}

} // namespace qv
