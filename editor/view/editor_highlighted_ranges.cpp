// Same-token and tag-name highlights: faint rounded boxes under every occurrence of the name at the
// caret, and the editable occurrences that a click selects all at once.
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "foundation/color_extensions.h"
#include "foundation/string_words.h"
#include "platform/event.h"
#include "platform/text/text_container.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {

// Name of the after-event block queued by tokenScopesDidChange; functions below look it up to see
// whether a recomputation is already pending.
const QString TokensNeedUpdateBlock = QStringLiteral("tokensNeedUpdate");
constexpr int FadeFrameMilliseconds = 16;

Editor::KeyEquivalentLookup& keyEquivalentLookup()
{
    static Editor::KeyEquivalentLookup lookup;
    return lookup;
}

QList<Range> validNotCoalesced(const QList<Range>& ranges, Index length)
{
    return RangeArray(ranges).validRangeArray(length, true, false, nullptr).ranges();
}

QRectF pixelAligned(QRectF rect)
{
    const double left = std::round(rect.left());
    const double top = std::round(rect.top());
    return { left, top, std::round(rect.right()) - left, std::round(rect.bottom()) - top };
}

} // namespace

void Editor::setKeyEquivalentLookup(KeyEquivalentLookup lookup)
{
    keyEquivalentLookup() = std::move(lookup);
}

// ---- Finding the ranges ----

QList<Range> Editor::tokensAtIndex(Index index) const
{
    if (!m_textStorage)
        return {};
    const Index length = m_textStorage->length();
    // Looks at the characters on both sides of index, so a caret just after a token still finds
    // it: {4, 2} for 5 in a text of 10, {0, 1} for 0 and {9, 1} for 10.
    const Range around { index > 0 ? index - 1 : 0, (index > 0 ? 1 : 0) + (index < length ? 1 : 0) };
    static const ScopeSelector::Ptr anyToken = ScopeSelector::compile(QStringLiteral("*"), QStringLiteral("token"));
    const ScopeDescriptor token = m_textStorage->firstScopeInRange(around, *anyToken);
    if (token.isNull() || !token.range().touches(index) || !token.name())
        return {};
    const QString name = token.name()->text();
    // A name with .id- in it is looked up from there on, with the part in front replaced:
    // token.variable.id-foo becomes **.id-foo. Other names are used as they are.
    const qsizetype id = name.indexOf(QLatin1String(".id-"));
    const ScopeSelector::Ptr selector
        = ScopeSelector::compile(id >= 0 ? QStringLiteral("**") + name.mid(id) : name, QStringLiteral("token"));
    if (!selector)
        return {};
    const auto found = m_textStorage->applyScopeSelector(*selector, Range { 0, length }, length);
    if (!found)
        return {};
    QList<Range> ranges;
    for (const ScopeDescriptor& d : found->allObjects())
        ranges.append(d.range());
    return validNotCoalesced(ranges, length);
}

// Gives a list when all selections lie at occurrences of one and the same token; nullopt lets
// setHighlightedRangesFromSelection try tags instead. While m_blueFindRanges is set there are no
// token highlights.
std::optional<QList<Range>> Editor::highlightedRangesFromSelectionByTokens() const
{
    if (m_blueFindRanges)
        return std::nullopt;
    const QList<Range> selections = selectedRanges();
    std::optional<QList<Range>> occurrences;
    for (const Range selection : selections) {
        const QList<Range> here = tokensAtIndex(selection.location);
        // A caret may touch the token anywhere, but a non-empty selection has to equal one of the
        // occurrences: selecting part of a name gives no token highlights.
        if (here.isEmpty() || (selection.length > 0 && !here.contains(selection)))
            return std::nullopt;
        if (occurrences && *occurrences != here)
            return std::nullopt;
        occurrences = here;
    }
    if (!occurrences)
        return std::nullopt;
    // Carets at the end of each occurrence, such as {3, 0} and {13, 0} for {0, 3} and {10, 3},
    // give no highlights. The comparison goes by position in the lists, so both have to be in the
    // same order.
    if (selections.size() > 1 && selections.size() == occurrences->size()) {
        bool atEnds = true;
        for (qsizetype i = 0; i < selections.size() && atEnds; ++i)
            atEnds = selections[i] == Range(occurrences->at(i).end(), 0);
        if (atEnds)
            return std::nullopt; // just after editing every occurrence
    }
    return occurrences;
}

// Handles a single selection at a tag name: it takes the ranges that
// rangeForStringScopeOrMatchingBracket collects there and accepts them only if they meet both that
// tag and the selection.
std::optional<QList<Range>> Editor::highlightedRangesFromSelectionByIndentation()
{
    const QList<Range> selections = selectedRanges();
    if (selections.size() != 1 || !m_textStorage)
        return std::nullopt;
    const Index length = m_textStorage->length();
    const Range selection = selections.first();
    Range tested = selection;
    // An empty range holds no character to test, so a caret is widened to its neighbours: {4, 2}
    // at 5 in a longer text, the last character alone at the end, the first at 0; an empty text
    // has neither.
    if (selection.length == 0) {
        if (selection.location > 0)
            tested = { selection.location - 1, selection.location < length ? 2 : 1 };
        else if (length > 0)
            tested = { 0, 1 };
        else
            return std::nullopt;
    }
    static const ScopeSelector::Ptr tagName
        = ScopeSelector::compile(QStringLiteral("entity.name.tag"), QStringLiteral("syntax"));
    const ScopeDescriptor tag = m_textStorage->firstScopeInRange(tested, *tagName);
    if (tag.isNull())
        return std::nullopt;
    const Range probe = selection.location > 0
        ? Range(selection.location - 1, std::min<Index>(2, length - selection.location + 1))
        : Range(0, 1);
    QList<Range> highlights;
    rangeForStringScopeOrMatchingBracket(probe, false, false, &highlights);
    if (highlights.isEmpty())
        return std::nullopt;
    const QList<Range> valid = validNotCoalesced(highlights, length);
    const Range tagRange = tag.range();
    // The two conditions may be met by different ranges. A caret also counts as held when it
    // stands at the edge of a range.
    bool meetsTag = false;
    bool holdsSelection = false;
    for (const Range r : valid) {
        meetsTag = meetsTag || intersectionRange(r, tagRange).length > 0;
        holdsSelection
            = holdsSelection || r.contains(selection) || (selection.length == 0 && r.touches(selection.location));
    }
    if (!meetsTag || !holdsSelection)
        return std::nullopt;
    return valid;
}

// Recomputes now, so a waiting timer is stopped first: its run would repeat this work. Tokens are
// tried before tags, and nullopt from both clears the highlights.
void Editor::setHighlightedRangesFromSelection()
{
    if (m_highlightTimer)
        m_highlightTimer->stop();
    if (m_tornDown)
        return;
    std::optional<QList<Range>> ranges = highlightedRangesFromSelectionByTokens();
    if (!ranges)
        ranges = highlightedRangesFromSelectionByIndentation();
    setHighlightedRanges(ranges);
    // The block still queued for this event would compute the same ranges again, so an empty
    // function is passed under its name.
    if (hasAfterEventBlockForName(TokensNeedUpdateBlock))
        performBlockAfterEvent(TokensNeedUpdateBlock, EditorEventGroupingActivity::Display, {});
}

// Existing highlights are recomputed at once, so boxes of the old caret do not wait for the timer;
// with none shown and no right button down, the work is put off.
void Editor::scheduleHighlightedRangesFromSelection()
{
    const bool rightPress = QGuiApplication::mouseButtons() & Qt::RightButton;
    if (m_highlightedRanges || rightPress) {
        setHighlightedRangesFromSelection();
        return;
    }
    // A token change of this event recomputes them in its display phase, which stops the timer: started
    // now, it would only be stopped again.
    if (hasAfterEventBlockForName(TokensNeedUpdateBlock)
        && willPerformEditorEventGroupingActivity(EditorEventGroupingActivity::Display))
        return;
    if (!m_highlightTimer) {
        m_highlightTimer = new QTimer(this);
        m_highlightTimer->setSingleShot(true);
        connect(m_highlightTimer, &QTimer::timeout, this, [this] { setHighlightedRangesFromSelection(); });
    }
    // Starting a running timer sets it back, so quick changes lead to one recomputation, 100 ms
    // after the last when text was changed; otherwise it runs on the next pass of the event loop.
    m_highlightTimer->start(m_history.hasChangedTextSinceCurrentEvent() ? 100 : 0);
}

void Editor::tokenScopesDidChange()
{
    // The storage's first invalidation of every key, while the editor is set up, changes no token.
    if (!m_isFinishedInstantiating || m_tornDown)
        return;
    performBlockAfterEvent(
        TokensNeedUpdateBlock, EditorEventGroupingActivity::Display, [this] { setHighlightedRangesFromSelection(); });
}

// ---- Setting them ----

void Editor::setHighlightedRanges(std::optional<QList<Range>> ranges)
{
    if (!m_textStorage)
        return;
    const Index length = m_textStorage->length();
    if (ranges) {
        // The count is checked before hidden text is taken out: of two occurrences with one
        // filtered away, the other is still highlighted. A list that ends up empty is turned into
        // nullopt, so m_highlightedRanges is not given an empty list.
        RangeArray valid = RangeArray(*ranges).validRangeArray(length, true, false, nullptr);
        if (valid.count() < (m_allowSingleHighlightedRange ? 1 : 2))
            ranges.reset();
        else
            ranges = valid.minusRanges(m_hiddenRanges.ranges()).ranges();
        if (ranges && ranges->isEmpty())
            ranges.reset();
    }
    m_didSetHighlightedRanges = true;
    if (ranges == m_highlightedRanges)
        return;
    m_highlightedRanges = ranges;

    const qint64 now = FadingLayer::fadeClock();
    const QList<Range> current = ranges.value_or(QList<Range> {});
    // Layers of dropped ranges fade out and are erased by stepLayerFades once done. The target
    // test keeps a fade-out under way from starting over.
    for (auto& [range, layer] : m_highlightedRangeLayers)
        if (!current.contains(range) && layer.targetOpacity() != 0)
            layer.fadeTo(0, qint64(m_highlightedRangesDuration * 1000), now);

    // Whole words repeated (or bracket pairs) can be edited together.
    QList<Range> editable;
    QStringList words;
    QList<QList<Range>> rangesOfWords;
    const QString text = this->text();
    const CharacterSet& wordCharacters = CharacterSet::wordCharacterSet();
    for (const Range range : current) {
        const Range run = rangeOfCharactersFromSet(text, wordCharacters, {}, range);
        if (run.isValid() && run.length > 0) {
            // A run that grows when expanded is part of a longer word, such as foo in foobar, and
            // is not offered for editing.
            if (expandRange(text, run, wordCharacters, { 0, length }) == run) {
                const QString word = text.mid(run.location, run.length);
                qsizetype k = words.indexOf(word);
                if (k < 0) {
                    k = words.size();
                    words.append(word);
                    rangesOfWords.append(QList<Range> {});
                }
                rangesOfWords[k].append(run);
            }
            continue;
        }
        // Both brackets of a pair have to be highlighted. The first one met adds both, and the
        // contains test keeps its partner from adding them again.
        if (range.length == 1 && !editable.contains(range)) {
            const Index partner = closingBracketIndexForBracketAtIndex(range.location, nullptr, true);
            if (partner != NotFound && current.contains(Range(partner, 1))) {
                editable.append(range);
                editable.append(Range(partner, 1));
            }
        }
    }
    for (const QList<Range>& list : std::as_const(rangesOfWords))
        if (list.size() >= (m_allowSingleHighlightedRange ? 1 : 2))
            editable += list;
    m_editableHighlightedRanges = validNotCoalesced(editable, length);

    // The rectangles hold indexes into m_editableHighlightedRanges, which was just replaced; they
    // are cleared here because updateHighlightedRangeLayers can return before it rebuilds them.
    m_editableHighlightedRangesClickableRects.clear();
    m_editableHighlightedRangesToolTipRects.clear();
    updateHighlightedRangeLayers(true);
}

// Shows one range, or none for an invalid one, through setHighlightedRanges with the minimum count
// lowered to 1. Without animation the fade is cut to 0.001 s, which is 1 ms. Both members are put
// back afterwards.
void Editor::setSingleHighlightedRange(Range range, bool animate)
{
    const bool allowed = std::exchange(m_allowSingleHighlightedRange, true);
    const double duration = m_highlightedRangesDuration;
    if (!animate)
        m_highlightedRangesDuration = 0.001;
    setHighlightedRanges(range.isValid() ? std::optional<QList<Range>>(QList<Range> { range }) : std::nullopt);
    m_highlightedRangesDuration = duration;
    m_allowSingleHighlightedRange = allowed;
}

// After an edit the ranges may no longer fit the text, so everything goes at once without fading.
// Frames are marked for redrawing before the layers holding them are cleared.
void Editor::clearHighlightedRangesForTextChange()
{
    if (!m_highlightedRanges && m_highlightedRangeLayers.empty() && m_editableHighlightedRanges.isEmpty())
        return;
    for (const auto& [range, layer] : m_highlightedRangeLayers)
        setNeedsDisplayInRect(layer.frame, true);
    m_highlightedRangeLayers.clear();
    m_highlightedRanges.reset();
    m_editableHighlightedRanges.clear();
    m_editableHighlightedRangesClickableRects.clear();
    m_editableHighlightedRangesToolTipRects.clear();
}

// ---- Layers ----

void Editor::updateHighlightedRangeLayers(bool animate)
{
    // Brings layers and click rectangles in line with the current layout of the visible text.
    // Without highlighted ranges a layer may still be fading out, so both have to be absent to
    // leave here.
    if ((!m_highlightedRanges && m_highlightedRangeLayers.empty()) || !m_textStorage)
        return;
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    if (!lm || !container)
        return;
    const QRectF extended = extendedVisibleRect();
    const Range visible = rangeInRect(extended, true);
    const QList<Range> current = m_highlightedRanges.value_or(QList<Range> {});
    const QPointF origin = textContainerOrigin();
    const qint64 now = FadingLayer::fadeClock();
    const bool dark = isDarkTheme();

    m_highlightedRangesCoveredRect = extended;
    if (m_preferences && m_preferences->highlightTokens() && visible.isValid()) {
        QList<Range> laidOut;
        for (const Range r : current)
            if (r.location <= visible.end() && r.end() >= visible.location)
                laidOut.append(r);
        // Layers that are fading out get a new frame too while visible, so they stay on their text
        // when the layout moves.
        for (const auto& [range, layer] : m_highlightedRangeLayers)
            if (!current.contains(range) && intersectionRange(range, visible).length > 0)
                laidOut.append(range);
        const RangeArray editable(m_editableHighlightedRanges);
        for (const Range range : std::as_const(laidOut)) {
            if (range.length == 0)
                continue;
            const Range glyphs = lm->glyphRangeForCharacterRange(range, nullptr);
            QRectF united;
            for (const QRectF& r : lm->rectArrayForGlyphRange(glyphs, Range::invalid(), container))
                united = united.united(pixelAligned(r).translated(origin));
            if (united.isEmpty())
                continue;
            // An existing layer keeps its opacity, so a range highlighted again during its
            // fade-out is not reset; a new layer starts at 0.
            auto [it, made] = m_highlightedRangeLayers.try_emplace(range);
            FadingLayer& layer = it->second;
            if (made)
                layer.setOpacity(0);
            const QRectF before = layer.frame;
            layer.cornerRadius = defaultBezierRadius();
            layer.color = dark ? QColor::fromRgbF(1, 1, 1, 0.05) : QColor::fromRgbF(0, 0, 0, 0.05);
            layer.contents = QImage();
            if (current.size() > 1 && editable.intersectsRange(range))
                layer.contents = underlineImageForGlyphRange(glyphs, united);
            layer.frame = united;
            const bool isCurrent = current.contains(range);
            if (isCurrent && (animate || made) && layer.targetOpacity() != 1)
                layer.fadeTo(1, animate ? qint64(m_highlightedRangesDuration * 1000) : 0, now);
            setNeedsDisplayInRect(before.united(united), true);
        }
    }

    // Clickable rectangles, whether or not the boxes are shown: the part of each visible editable range
    // below its baseline.
    m_editableHighlightedRangesClickableRects.clear();
    m_editableHighlightedRangesToolTipRects.clear();
    if (visible.isValid()) {
        const QString text = this->text();
        for (qsizetype i = 0; i < m_editableHighlightedRanges.size(); ++i) {
            const Range range = m_editableHighlightedRanges[i];
            if (intersectionRange(range, visible).length == 0)
                continue;
            const Range glyphs = lm->glyphRangeForCharacterRange(range, nullptr);
            QRectF box = pixelAligned(lm->boundingRectForGlyphRange(glyphs, container)).translated(origin);
            const double baseline = lm->baselineOffsetForGlyphAtIndex(glyphs.location);
            // Leaves the strip below the baseline: with top 100, bottom 118 and a baseline of 14
            // the box runs from 114 to 118. The min keeps the top from passing the bottom.
            box.setTop(std::min(box.bottom(), box.top() + baseline));
            m_editableHighlightedRangesClickableRects.append({ i, box });
            // The stored number is the position of the rectangle just appended. Ranges without a
            // word character, such as brackets, get no tool tip.
            if (rangeOfCharacterFromSet(text, CharacterSet::wordCharacterSet(), {}, range).isValid())
                m_editableHighlightedRangesToolTipRects.append(m_editableHighlightedRangesClickableRects.size() - 1);
        }
    }
    startHighlightFadeTimerIfNeeded();
}

// Draws the underline into an image of the box's size in device pixels: a 40 by 18 box at ratio 2
// gives 80 by 36. An empty frame gives a null image.
QImage Editor::underlineImageForGlyphRange(Range glyphs, QRectF frame)
{
    EditorLayoutManager* lm = editorLayoutManager();
    if (!lm)
        return {};
    const double ratio = devicePixelRatioF();
    QImage image((frame.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before the painter opens, so that it draws in logical units; the translation then puts
    // the box's corner at the image's origin.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-frame.topLeft());
    const bool drawing = std::exchange(m_drawingHighlightedRanges, true);
    lm->drawCustomUnderlineForGlyphRange(painter, glyphs, textContainerOrigin());
    m_drawingHighlightedRanges = drawing;
    return image;
}

void Editor::startHighlightFadeTimerIfNeeded()
{
    if (!m_highlightFadeTimer) {
        m_highlightFadeTimer = new QTimer(this);
        m_highlightFadeTimer->setInterval(FadeFrameMilliseconds);
        connect(m_highlightFadeTimer, &QTimer::timeout, this, [this] { stepLayerFades(); });
    }
    // Started even when nothing fades; stepLayerFades then stops it at its next tick.
    if (!m_highlightFadeTimer->isActive())
        m_highlightFadeTimer->start();
}

void Editor::stepLayerFades()
{
    const qint64 now = FadingLayer::fadeClock();
    bool fading = false;
    for (auto it = m_highlightedRangeLayers.begin(); it != m_highlightedRangeLayers.end();) {
        FadingLayer& layer = it->second;
        const bool running = layer.isFading(now);
        // A layer that has just faded out is marked for redrawing one last time before it is
        // erased, so its box does not stay on screen.
        if (running || layer.targetOpacity() == 0)
            setNeedsDisplayInRect(layer.frame, true);
        if (!running && layer.targetOpacity() == 0) {
            it = m_highlightedRangeLayers.erase(it);
            continue;
        }
        fading = fading || running;
        ++it;
    }
    // The call stands left of ||, so it runs even when fading is already true; the other way round
    // it would be skipped while a box fades.
    fading = stepFindDimLayerFades(now) || fading;
    if (!fading && m_highlightFadeTimer)
        m_highlightFadeTimer->stop();
}

void Editor::drawHighlightedRangeLayers(QPainter& painter, QRectF rect) const
{
    const qint64 now = FadingLayer::fadeClock();
    for (const auto& [range, layer] : m_highlightedRangeLayers) {
        if (!layer.frame.intersects(rect))
            continue;
        const double opacity = layer.opacityAt(now);
        if (opacity <= 0)
            continue;
        painter.save();
        painter.setOpacity(opacity);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(layer.frame, layer.cornerRadius, layer.cornerRadius);
        painter.fillPath(box, layer.color);
        if (!layer.contents.isNull())
            painter.drawImage(layer.frame.topLeft(), layer.contents);
        painter.restore();
    }
}

// ---- Editing every occurrence ----

QString Editor::editHighlightedRangeWordLabelStringForWord(const QString& word, QString* keyEquivalent) const
{
    // With keyEquivalent the key goes there and stays out of the label; without it the label
    // carries the key: Edit "count" (Ctrl+E) for a key of Ctrl+E.
    QString label = QStringLiteral("Edit \"%1\"").arg(word);
    const QString key
        = keyEquivalentLookup() ? keyEquivalentLookup()(QStringLiteral("performTextFinderAction:"), 1003) : QString();
    if (keyEquivalent)
        *keyEquivalent = key;
    else if (!key.isEmpty())
        label += QStringLiteral(" (%1)").arg(key);
    return label;
}

QString Editor::toolTipForEditableHighlightedRangeAtPoint(QPointF point) const
{
    for (const qsizetype k : m_editableHighlightedRangesToolTipRects) {
        if (!m_editableHighlightedRangesClickableRects.value(k).second.contains(point))
            continue;
        // The label names the word of the first clickable rectangle.
        const Range first = m_editableHighlightedRanges.value(m_editableHighlightedRangesClickableRects.first().first);
        return editHighlightedRangeWordLabelStringForWord(textInRange(first), nullptr);
    }
    return {};
}

bool Editor::editSelectedHighlightedRangeWord()
{
    return editHighlightedRangeWordAndAllowingSingleWord(true);
}

// With nothing clickable, a word that occurs once can still qualify: highlights are recomputed
// with the minimum lowered to 1. Clickable rectangles are made for visible ranges, so an editable
// word out of view does not count.
bool Editor::editHighlightedRangeWordAndAllowingSingleWord(bool allowSingleWord)
{
    if (m_editableHighlightedRangesClickableRects.isEmpty() && allowSingleWord) {
        const bool allowed = std::exchange(m_allowSingleHighlightedRange, true);
        try {
            setHighlightedRangesFromSelection();
        } catch (...) {
            m_allowSingleHighlightedRange = allowed;
            throw;
        }
        m_allowSingleHighlightedRange = allowed;
    }
    if (m_editableHighlightedRangesClickableRects.isEmpty())
        return false;
    const Range first = m_editableHighlightedRanges.value(m_editableHighlightedRangesClickableRects.first().first);
    editHighlightedRangeWord(textInRange(first));
    return true;
}

// Selects the editable ranges whose text equals word, case included. occurrences is a separate
// list, so it outlasts the clearing of the one it was gathered from.
void Editor::editHighlightedRangeWord(const QString& word)
{
    if (word.isEmpty())
        return;
    QList<Range> occurrences;
    for (const Range r : std::as_const(m_editableHighlightedRanges))
        if (textInRange(r) == word)
            occurrences.append(r);
    if (occurrences.isEmpty())
        return;
    for (const auto& [range, layer] : m_highlightedRangeLayers)
        setNeedsDisplayInRect(layer.frame, true);
    m_highlightedRangeLayers.clear();
    setSelectedRanges(occurrences);
    m_highlightedRanges.reset();
    m_editableHighlightedRanges.clear();
    m_editableHighlightedRangesClickableRects.clear();
    m_editableHighlightedRangesToolTipRects.clear();
    // While this is set, highlightedRangesFromSelectionByTokens returns nothing, so the new
    // selections do not bring the token boxes back.
    m_blueFindRanges = occurrences;
    setNeedsDisplay();
}

bool Editor::selectEditableHighlightedRangesWithMouseEvent(const Event& event)
{
    if (event.clickCount() != 1 || m_editableHighlightedRangesClickableRects.isEmpty())
        return false;
    // The rectangles are in the editor's coordinates, the event's location in the visible band's.
    const QPointF point = event.location() + QPointF(bandOrigin());
    for (const auto& [index, rect] : std::as_const(m_editableHighlightedRangesClickableRects)) {
        if (!rect.contains(point))
            continue;
        const Range range = m_editableHighlightedRanges.value(index);
        // A single character may be a bracket or a one-letter word; without a partner it is
        // treated as a word.
        const Index partner = range.length == 1 ? closingBracketIndexForBracketAtIndex(range.location, nullptr, true) : NotFound;
        if (partner != NotFound) {
            const Index from = std::min(range.location, partner);
            const Index to = std::max(range.location, partner);
            // Covers both brackets: 4 and 9 give {4, 6}.
            setSelectedRange({ from, to + 1 - from });
            scrollRangeToVisible({ partner < range.location ? partner : range.end(), 0 });
        } else {
            editHighlightedRangeWord(textInRange(range));
        }
        // editHighlightedRangeWord clears the list this loop walks, so the loop must not go on
        // after it.
        return true;
    }
    return false;
}

bool Editor::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The position gets the same shift as a click before it is compared with the rectangles.
        // An empty tip leaves the event to TextView.
        const QString tip = toolTipForEditableHighlightedRangeAtPoint(QPointF(help->pos() + bandOrigin()));
        if (!tip.isEmpty()) {
            QToolTip::showText(help->globalPos(), tip, this);
            return true;
        }
    }
    return TextView::event(event);
}

bool Editor::isDarkTheme() const
{
    // An invalid background counts as light.
    const QColor background = themeColors().background;
    return background.isValid() && ColorExtensions::isDark(background);
}

} // namespace qv
