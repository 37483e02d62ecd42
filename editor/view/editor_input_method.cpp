// Input-method compositions with several selections: the preedit shows at the latest selection only
// (an input method composes in one place), and its commit is typed at every selection.
#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

void Editor::setMarkedText(const AttributedString& text, Range selectedRange, Range replacementRange)
{
    if (text.length() == 0 && ignoreUnmarkText())
        return;
    // The input method cannot tell whether it composes at several places: the composition stays at the
    // latest selection, and the commit (insertText) goes to all of them.
    const QList<Range> selections = selectedRanges();
    if (selections.size() > 1 && text.length() > 0 && !hasMarkedText()) {
        m_compositionSelections = selections;
        m_compositionLatest = latestSelection();
        ++m_ignoreUnmarkText;
        setSelectedRange(latestSelectedRange());
        --m_ignoreUnmarkText;
    }
    TextView::setMarkedText(text, selectedRange, replacementRange);
    if (!hasMarkedText() && m_compositionSelections)
        restoreCompositionSelections();
}

void Editor::unmarkText()
{
    if (ignoreUnmarkText())
        return;
    TextView::unmarkText();
}

void Editor::restoreCompositionSelections()
{
    if (!m_compositionSelections)
        return;
    // The composition's text is gone again, so the selections of its start hold as they were.
    const QList<Range> selections = *m_compositionSelections;
    const qsizetype latest = m_compositionLatest;
    m_compositionSelections.reset();
    ++m_ignoreUnmarkText;
    setSelectedRanges(selections);
    setLatestSelection(latest);
    --m_ignoreUnmarkText;
}

Range Editor::takeCompositionForCommit()
{
    if (!hasMarkedText())
        return Range::invalid();
    // The commit replaces the composition, which the input method already ended: it is not reset.
    const Range marked = markedRange();
    if (LayoutManager* lm = layoutManager()) {
        lm->removeTemporaryAttribute(UnderlineStyleAttributeName, marked);
        const Attributes attributes = markedTextAttributes();
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            lm->removeTemporaryAttribute(it.key(), marked);
    }
    setMarkedCharRange(Range::invalid());
    if (!m_compositionSelections)
        return marked;
    // Composed at the latest of several selections: its text goes, and the commit is typed at all of them.
    ++m_ignoreUnmarkText;
    performTextChangeInRange(marked, QString());
    --m_ignoreUnmarkText;
    restoreCompositionSelections();
    return Range(NotFound, 1);
}

QList<Range> Editor::markedRanges() const
{
    if (!hasMarkedText())
        return {};
    const Range marked = markedRange();
    const QList<Range> selections = selectedRanges();
    QList<Range> ranges { marked };
    if (selections.size() < 2)
        return ranges;
    const Range first = selections.first();
    if (!(marked.location <= first.end() && first.location <= marked.end()))
        return ranges;
    const Index insetLeft = marked.location - first.location;
    const Index insetRight = first.end() - marked.end();
    const Index length = m_textStorage ? m_textStorage->length() : 0;
    const QString firstText = m_textStorage ? m_textStorage->string().substringWithRange(first) : QString();
    for (qsizetype i = 1; i < selections.size(); ++i) {
        const Range s = selections[i];
        if (s.length != first.length || (s.length > 0 && m_textStorage->string().substringWithRange(s) != firstText))
            continue;
        const Index start = std::max<Index>(0, s.location + insetLeft);
        const Index end = std::max(start, s.end() - insetRight);
        const Index limit = i + 1 < selections.size() ? selections[i + 1].location : length;
        if (end <= limit)
            ranges.append({ start, end - start });
    }
    return ranges;
}

bool Editor::shouldDrawMarkedTextBackground() const
{
    const Range marked = markedRange();
    if (!hasMarkedText() || marked.length == 0 || marked.length >= 2 || !m_textStorage)
        return false;
    return !QChar(m_textStorage->characterAtIndex(marked.location)).isLetter();
}

} // namespace qv
