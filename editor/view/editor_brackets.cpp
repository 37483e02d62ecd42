// The editor's brackets: partners and their flash, auto-closing, the structure a double click selects,
// and find indicators postponed to the display phase while the text changes.
#include "editor/view/auto_close.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/editor.h"
#include "editor/view/structural_selection.h"
#include "foundation/character_set.h"
#include "platform/text/layout_manager.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QTimer>

namespace qv {

namespace {

const QString ShowFindIndicatorBlock = QStringLiteral("showFindIndicator");

BracketMatcher::GrammarSupportAt grammarSupportOf(EditorGrammarSupport* support)
{
    return [support](Index location) {
        return support ? support->grammarSupportDictionaryForLocation(location) : QVariantMap();
    };
}

} // namespace

Index Editor::closingBracketIndexForBracketAtIndex(Index index, bool* isValidSourceBracket, bool nearOnly)
{
    if (isValidSourceBracket)
        *isValidSourceBracket = false;
    if (!m_textStorage)
        return NotFound;
    const BracketMatcher::Match match = BracketMatcher(*m_textStorage, grammarSupportOf(m_grammarSupport.get()))
                                            .partnerOfBracketAtIndex(index,
                                                nearOnly ? BracketMatcher::SearchLimit : BracketMatcher::WholeText);
    if (isValidSourceBracket)
        *isValidSourceBracket = match.isValidSourceBracket;
    return match.partner;
}

void Editor::highlightClosingBracketForBracketAtIndex(Index index, bool beep)
{
    highlightClosingBracket(index, beep, ++m_bracketHighlightSerial, 0);
}

void Editor::highlightClosingBracket(Index index, bool beep, quint64 serial, int attempt)
{
    if (!m_textStorage || !m_preferences || !m_preferences->highlightClosingBrackets())
        return;
    if (performingSelectionCount() > 100 || index < 0 || index >= m_textStorage->length())
        return;
    if (!QStringLiteral("()[]{}").contains(QChar(m_textStorage->characterAtIndex(index))))
        return;
    // The flash shows a partner in view: showing one out of view would scroll the caret's line away.
    const RangeArray visible = visibleRangesForDrawing(false);
    // The view is parsed for its paint; text past it that is not parsed yet waits for the background parse,
    // rather than being parsed here, in the key or click that asked. Without a background parse, or after
    // a while of waiting for it, the search parses what it reads.
    const Range view = visible.isEmpty()
        ? Range(index, 1)
        : Range(visible.at(0).location, visible.at(visible.count() - 1).end() - visible.at(0).location);
    constexpr int Attempts = 100;
    constexpr int AttemptMilliseconds = 50;
    const Range parsable = attempt < Attempts && m_textStorage->resolvesHolesInBackground()
        ? unionRange(view, { index, 1 })
        : Range(0, BracketMatcher::WholeText);
    const BracketMatcher matcher(*m_textStorage, grammarSupportOf(m_grammarSupport.get()));
    BracketMatcher::Match match;
    if (beep) {
        match = matcher.partnerOfBracketAtIndex(index, BracketMatcher::SearchLimit, parsable);
    } else if (!visible.isEmpty()) {
        // Without a mismatch to report, the search ends at the view's edge: a partner beyond it would not be
        // shown, and reaching it would parse text nobody looks at, in the key that typed the bracket.
        const bool opening = QStringLiteral("([{").contains(QChar(m_textStorage->characterAtIndex(index)));
        const Index reach
            = opening ? visible.at(visible.count() - 1).end() - index - 1 : index - visible.at(0).location;
        if (reach > 0)
            match = matcher.partnerOfBracketAtIndex(index, std::min(reach, BracketMatcher::SearchLimit), parsable);
    }
    if (match.undecided) {
        // Asked again while the text is the same and the caret still beside the bracket (the moves ask before
        // they move it), unless another bracket was asked about since.
        const Index historyIndex = m_history.historyIndex();
        QTimer::singleShot(AttemptMilliseconds, this, [this, index, beep, serial, attempt, historyIndex] {
            const QList<Range> selections = selectedRanges();
            const bool beside = selections.size() == 1 && selections.first().length == 0
                && (selections.first().location == index || selections.first().location == index + 1);
            if (serial == m_bracketHighlightSerial && historyIndex == m_history.historyIndex() && beside)
                highlightClosingBracket(index, beep, serial, attempt + 1);
        });
        return;
    }
    const Index partner = match.partner;
    if (partner != NotFound) {
        const QList<HiddenTextRange> hidden = hiddenRangesForSelection();
        const bool folded = std::any_of(
            hidden.cbegin(), hidden.cend(), [partner](const HiddenTextRange& h) { return h.range.contains(partner); });
        if (!folded && visible.containsRange({ partner, 1 }, false))
            showFindIndicatorForRange({ partner, 1 });
        return;
    }
    if (!beep)
        return;
    if (!m_textStorage->matchesScopeSelector(
            BracketMatcher::selector(
                QStringLiteral("source -string -comment -punctuation.definition.case-pattern.shell")),
            { index, 1 }))
        return;
    // An overlay: the storage's own colours (from scopes) stay as they are.
    if (LayoutManager* lm = layoutManager()) {
        lm->addTemporaryAttributes({ { EditorBracketMismatchAttribute, true },
                                       { BackgroundColorAttributeName, QColor::fromRgbF(1.0, 0.2, 0.2, 0.66) } },
            { index, 1 });
        QTimer::singleShot(250, this, [this] {
            LayoutManager* manager = layoutManager();
            if (!manager || !m_textStorage)
                return;
            const Index length = m_textStorage->length();
            for (Index i = 0; i < length;) {
                Range run;
                const QVariant mark = manager->temporaryAttribute(EditorBracketMismatchAttribute, i, &run);
                if (run.length <= 0)
                    break;
                if (mark.isValid()) {
                    manager->removeTemporaryAttribute(EditorBracketMismatchAttribute, run);
                    manager->removeTemporaryAttribute(BackgroundColorAttributeName, run);
                }
                i = run.end();
            }
        });
    }
    this->beep();
}

void Editor::beep()
{
    QApplication::beep();
}

std::optional<QVariantMap> Editor::firstAutoclose() const
{
    // A decision without an answer is still recorded (it holds the typed string), so empty means undecided.
    const QVariantMap& record = m_perSelectionState.firstAutoclose;
    return record.isEmpty() ? std::nullopt : std::optional(record);
}

std::optional<QString> Editor::autoCloseStringCheckingMultipleSelections(const QString& string, Range* range)
{
    if (!m_textStorage)
        return std::nullopt;
    if (!m_bracketDepthIndex)
        m_bracketDepthIndex = std::make_shared<BracketDepthIndex>();
    const AutoCloser closer(*m_textStorage, grammarSupportOf(m_grammarSupport.get()), m_bracketDepthIndex.get());
    const auto decideAlone = [&](Range* r) { return closer.autoCloseString(string, r); };
    if (performingSelectionCount() < 2)
        return decideAlone(range);
    if (performingSelectionIndex() == 0 || !firstAutoclose()) {
        Range adjusted = *range;
        const std::optional<QString> answer = decideAlone(&adjusted);
        setFirstAutoclose(AutoCloseReplay::record(string, *range, adjusted, answer, *m_textStorage));
        if (answer)
            *range = adjusted;
        return answer;
    }
    return AutoCloseReplay::replay(*firstAutoclose(), string, range, *m_textStorage, decideAlone);
}

bool Editor::shouldReplaceBracketForInsertionAtIndex(Index index)
{
    if (!m_textStorage)
        return false;
    return AutoCloser(*m_textStorage, grammarSupportOf(m_grammarSupport.get())).shouldReplaceBracketAtIndex(index);
}

Range Editor::rangeForStringScopeOrMatchingBracket(Range range, bool atEdge, bool force, QList<Range>* highlights)
{
    if (!m_textStorage)
        return Range::invalid();
    Index limit = m_textStorage->length();
    if (!force) {
        if (LayoutManager* lm = layoutManager())
            limit = lm->glyphRangeForBoundingRect(visibleRect().translated(-textContainerOrigin()), textContainer())
                        .end();
    }
    // The highlight that follows the selection looks near it only; the command reads the whole text.
    const StructuralSelection structure(
        *m_textStorage, [this, force](Index i) { return closingBracketIndexForBracketAtIndex(i, nullptr, !force); });
    return structure.rangeAround(range, atEdge, limit, highlights);
}

Range Editor::selectionRangeForProposedRange(Range proposedRange, SelectionGranularity granularity) const
{
    if (!m_textStorage || granularity != SelectionGranularity::Word || proposedRange.length != 0
        || proposedRange.location >= m_textStorage->length())
        return TextView::selectionRangeForProposedRange(proposedRange, granularity);
    auto* self = const_cast<Editor*>(this);
    const StructuralSelection structure(
        *m_textStorage, [self](Index i) { return self->closingBracketIndexForBracketAtIndex(i); });
    const bool variables = m_preferences && m_preferences->includeVariableCharsInWordSelectionGranularity();
    const CharacterSet words = variables && m_grammarSupport
        ? m_grammarSupport->wordAndVariableCharacterSetForLocation(proposedRange.location)
        : CharacterSet::wordCharacterSet();
    return structure.doubleClickRange(
        proposedRange.location, [&words](QChar c) { return words.contains(c.unicode()); });
}

void Editor::showFindIndicatorForRange(Range range)
{
    if (!m_history.hasChangedText())
        TextView::showFindIndicatorForRange(range);
    else
        showFindIndicatorForRanges({ range }, false);
}

void Editor::showFindIndicatorForRanges(const QList<Range>& ranges, bool prioritize)
{
    if (!willPerformEditorEventGroupingActivity(EditorEventGroupingActivity::Display)) {
        for (Range r : ranges)
            TextView::showFindIndicatorForRange(r);
        return;
    }
    // The ranges waiting so far are brought up to the present, so that all follow the later edits alike.
    const Index now = m_history.historyIndex();
    const auto policy = RangeMutationPolicy::fromInt(0x8089);
    m_findIndicatorRanges = m_history.mutatedRanges(m_findIndicatorRanges, policy, m_findIndicatorHistoryIndex, now);
    m_priorityFindIndicatorRanges
        = m_history.mutatedRanges(m_priorityFindIndicatorRanges, policy, m_findIndicatorHistoryIndex, now);
    m_findIndicatorHistoryIndex = now;
    (prioritize ? m_priorityFindIndicatorRanges : m_findIndicatorRanges) += ranges;
    performBlockAfterEvent(ShowFindIndicatorBlock, EditorEventGroupingActivity::Display, [this, policy] {
        QList<Range> ranges
            = m_priorityFindIndicatorRanges.isEmpty() ? m_findIndicatorRanges : m_priorityFindIndicatorRanges;
        ranges = m_history.mutatedRanges(ranges, policy, m_findIndicatorHistoryIndex, m_history.historyIndex());
        m_priorityFindIndicatorRanges.clear();
        m_findIndicatorRanges.clear();
        for (Range r : std::as_const(ranges))
            TextView::showFindIndicatorForRange(r);
    });
}

} // namespace qv
