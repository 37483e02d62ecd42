#include "platform/text/layout_manager.h"

#include "platform/text/detail/shaped_paragraph.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextLayout>
#include <cmath>

namespace qv {

using detail::LineFragment;
using detail::Paragraph;
using detail::ShapedParagraph;

namespace {

QFont fontIn(const Attributes& attributes)
{
    const auto it = attributes.constFind(FontAttributeName);
    if (it != attributes.constEnd() && it->canConvert<QFont>())
        return it->value<QFont>();
    return LayoutManager::defaultFont();
}

QColor colorIn(const Attributes& attributes, const QString& name, const QColor& fallback = {})
{
    const auto it = attributes.constFind(name);
    if (it != attributes.constEnd() && it->canConvert<QColor>())
        return it->value<QColor>();
    return fallback;
}

// Rounds a rect outward to whole device pixels, so that adjacent selection rects meet.
QRectF alignedToPixels(QRectF rect)
{
    const double left = std::floor(rect.left()), top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

LayoutManager::LayoutManager()
    : m_typesetter(std::make_unique<Typesetter>())
    , m_glyphKinds(OrdinaryGlyph)
{
    m_typesetter->m_layoutManager = this;
    m_offsetPerLine = defaultLineHeightForFont(defaultFont());
}

LayoutManager::~LayoutManager()
{
    if (m_textStorage)
        m_textStorage->removeLayoutManager(this);
    if (m_container)
        m_container->setLayoutManager(nullptr);
}

QFont LayoutManager::defaultFont()
{
    return QGuiApplication::font();
}

// ---- objects and settings ----

void LayoutManager::replaceTextStorage(TextStorage* storage)
{
    if (storage == m_textStorage)
        return;
    if (m_textStorage)
        m_textStorage->removeLayoutManager(this);
    if (storage)
        storage->addLayoutManager(this);
}

void LayoutManager::setTextStorage(TextStorage* storage)
{
    m_textStorage = storage;
    rebuildAll();
}

void LayoutManager::addTextContainer(TextContainer* container)
{
    if (m_container.get() == container)
        return;
    if (m_container)
        m_container->setLayoutManager(nullptr);
    m_container.reset(container);
    if (container)
        container->setLayoutManager(this);
    textContainerChangedGeometry(container);
}

void LayoutManager::releaseTextContainer(TextContainer* container)
{
    if (m_container.get() != container)
        return;
    m_container.release()->setLayoutManager(nullptr);
}

QList<TextContainer*> LayoutManager::textContainers() const
{
    return m_container ? QList<TextContainer*> { m_container.get() } : QList<TextContainer*> {};
}

TextView* LayoutManager::firstTextView() const
{
    return m_container ? m_container->textView() : nullptr;
}

GlyphGenerator& LayoutManager::glyphGenerator() const
{
    return m_glyphGenerator ? *m_glyphGenerator : GlyphGenerator::sharedGlyphGenerator();
}

void LayoutManager::setGlyphGenerator(GlyphGenerator* generator)
{
    m_glyphGenerator = generator;
    rebuildAll();
}

void LayoutManager::setTypesetter(std::unique_ptr<Typesetter> typesetter)
{
    m_typesetter = typesetter ? std::move(typesetter) : std::make_unique<Typesetter>();
    m_typesetter->m_layoutManager = this;
    rebuildAll();
}

bool LayoutManager::hasNonContiguousLayout() const
{
    return m_allowsNonContiguousLayout;
}

void LayoutManager::setUsesFontLeading(bool uses)
{
    if (uses == m_usesFontLeading)
        return;
    m_usesFontLeading = uses;
    invalidateLayoutForCharacterRange({ 0, numberOfGlyphs() }, nullptr);
}

void LayoutManager::setGlyphsPerLineEstimate(Index glyphsPerLine, double offsetPerLineEstimate)
{
    m_glyphsPerLine = std::max<Index>(1, glyphsPerLine);
    m_offsetPerLine = offsetPerLineEstimate;
    // Paragraphs not laid out take the new estimate.
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p)) {
        if (!m_paragraphs.at(p).laidOut)
            m_paragraphs.setHeight(p, estimatedHeight(m_paragraphs.at(p).length));
    }
}

double LayoutManager::defaultLineHeightForFont(const QFont& font) const
{
    const QFontMetricsF metrics(font);
    return metrics.ascent() + metrics.descent() + (m_usesFontLeading ? std::max(0.0, metrics.leading()) : 0);
}

double LayoutManager::defaultBaselineOffsetForFont(const QFont& font) const
{
    return QFontMetricsF(font).ascent();
}

double LayoutManager::containerWidth() const
{
    return m_container ? m_container->size().width() : TextContainer::LargeDimension;
}

bool LayoutManager::wraps() const
{
    return m_container && m_container->wrapsLines();
}

double LayoutManager::estimatedHeight(Index length) const
{
    if (!wraps())
        return m_offsetPerLine;
    return m_offsetPerLine * double(std::max<Index>(1, (length + m_glyphsPerLine - 1) / m_glyphsPerLine));
}

// ---- glyphs ----

Index LayoutManager::numberOfGlyphs() const
{
    return m_textStorage ? m_textStorage->length() : 0;
}

Glyph LayoutManager::glyphAtIndex(Index glyphIndex, bool* isValid) const
{
    const bool valid = isValidGlyphIndex(glyphIndex);
    if (isValid)
        *isValid = valid;
    return valid ? m_glyphKinds.valueAt(glyphIndex) : OrdinaryGlyph;
}

bool LayoutManager::isNullGlyph(Index index) const
{
    return m_glyphKinds.runCount() > 1 || m_glyphKinds.valueAt(0) != OrdinaryGlyph
        ? m_glyphKinds.valueAt(index) == NullGlyph
        : false;
}

GlyphProperty LayoutManager::propertyForGlyphAtIndex(Index glyphIndex) const
{
    if (!isValidGlyphIndex(glyphIndex))
        throw RangeException(glyphIndex, numberOfGlyphs());
    if (isNullGlyph(glyphIndex))
        return GlyphProperty::Null;
    const TextString& string = m_textStorage->string();
    if (Typesetter::isControlCharacter(string.characterAtIndex(glyphIndex)))
        return GlyphProperty::ControlCharacter;
    if (string.rangeOfComposedCharacterSequenceAtIndex(glyphIndex).location != glyphIndex)
        return GlyphProperty::NonBaseCharacter;
    return GlyphProperty::None;
}

Range LayoutManager::glyphRangeForCharacterRange(Range range, Range* actual) const
{
    const Index length = numberOfGlyphs();
    const Index start = std::clamp<Index>(range.location, 0, length);
    const Range result { start, std::clamp<Index>(range.end(), start, length) - start };
    if (actual)
        *actual = result;
    return result;
}

Range LayoutManager::characterRangeForGlyphRange(Range range, Range* actual) const
{
    return glyphRangeForCharacterRange(range, actual);
}

void LayoutManager::insertGlyphs(const Glyph* glyphs, Index length, Index glyphIndex, Index characterIndex)
{
    Index i = 0;
    while (i < length) {
        Index j = i + 1;
        while (j < length && glyphs[j] == glyphs[i])
            ++j;
        const Range range { characterIndex + i, j - i };
        if (range.end() <= m_glyphKinds.length()) {
            Range current;
            if (m_glyphKinds.valueAt(range.location, &current) != glyphs[i] || !current.contains(range))
                m_glyphKinds.setValue(range, glyphs[i]);
        }
        i = j;
    }
}

const AttributedString& LayoutManager::attributedString() const
{
    return *m_textStorage;
}

// ---- paragraphs and edits ----

std::vector<Paragraph> LayoutManager::segment(Range range, bool* endsWithBreak)
{
    std::vector<Paragraph> paragraphs;
    const QString text = m_textStorage->string().substringWithRange(range);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const Index n = text.size();
    const bool anyNull = m_glyphKinds.runCount() > 1 || (n > 0 && m_glyphKinds.valueAt(0) == NullGlyph);
    Index paragraphStart = 0;
    auto close = [&](Index end) {
        Paragraph paragraph;
        paragraph.length = end - paragraphStart;
        paragraph.height = estimatedHeight(paragraph.length);
        paragraph.id = m_nextParagraphId++;
        paragraphs.push_back(std::move(paragraph));
        paragraphStart = end;
    };
    for (Index i = 0; i < n; ++i) {
        const char16_t c = units[i];
        const bool null = anyNull && isNullGlyph(range.location + i);
        if (!null && !Typesetter::isControlCharacter(c))
            continue;
        const ControlCharacterAction action = m_typesetter->actionForControlCharacterAtIndex(range.location + i);
        if (action != ControlCharacterAction::ParagraphBreak && action != ControlCharacterAction::ContainerBreak)
            continue;
        // CR LF is one terminator: the paragraph ends after the LF.
        if (c == u'\r' && i + 1 < n && units[i + 1] == u'\n' && !(anyNull && isNullGlyph(range.location + i + 1)))
            continue;
        close(i + 1);
    }
    *endsWithBreak = paragraphStart == n;
    if (paragraphStart < n)
        close(n);
    return paragraphs;
}

void LayoutManager::rebuildAll()
{
    m_paragraphs.clear();
    m_shaped.clear();
    m_shapedIndex.clear();
    m_shapedOrder.clear();
    m_widestUsedWidth = 0;
    m_glyphKinds = detail::RunArray<Glyph>(OrdinaryGlyph);
    m_temporaryAttributes = detail::RunArray<Attributes>();
    const Index length = numberOfGlyphs();
    if (m_textStorage) {
        m_glyphKinds.replace({ 0, 0 }, length, OrdinaryGlyph);
        m_temporaryAttributes.replace({ 0, 0 }, length, Attributes());
        Index glyphIndex = 0, characterIndex = 0;
        glyphGenerator().generateGlyphsForGlyphStorage(*this, length, &glyphIndex, &characterIndex);
        bool endsWithBreak = true;
        m_paragraphs.replace(m_paragraphs.begin(), 0, segment({ 0, length }, &endsWithBreak));
        m_segmentedParagraphCount += quint64(m_paragraphs.count());
    }
    updateExtraLineFragment();
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

void LayoutManager::resegment(Range oldRange, Index delta)
{
    const Index oldLength = m_paragraphs.length();
    m_glyphKinds.replace(oldRange, oldRange.length + delta, OrdinaryGlyph);
    // Take the paragraphs around the edit, one character wider on both sides to catch joins and CR LF.
    const Index from = std::max<Index>(0, oldRange.location - 1);
    const Index to = std::min(oldLength, oldRange.end() + 1);
    Position first = m_paragraphs.isEmpty() ? m_paragraphs.begin() : m_paragraphs.findByIndex(from);
    Position p = first;
    qsizetype count = 0;
    Index oldEnd = first.start;
    while (!m_paragraphs.isEnd(p) && (p.start < to || count == 0)) {
        oldEnd = p.start + m_paragraphs.at(p).length;
        dropShaped(m_paragraphs.at(p).id);
        ++count;
        m_paragraphs.advance(p);
    }
    Index newEnd = std::max(oldEnd + delta, oldRange.end() + delta);
    Index glyphIndex = first.start, characterIndex = first.start;
    glyphGenerator().generateGlyphsForGlyphStorage(*this, newEnd - first.start, &glyphIndex, &characterIndex);
    bool endsWithBreak = true;
    std::vector<Paragraph> items = segment({ first.start, newEnd - first.start }, &endsWithBreak);
    // A removed break joins the last new paragraph with the one after it.
    while (!endsWithBreak && !m_paragraphs.isEnd(p)) {
        newEnd += m_paragraphs.at(p).length;
        dropShaped(m_paragraphs.at(p).id);
        ++count;
        m_paragraphs.advance(p);
        items = segment({ first.start, newEnd - first.start }, &endsWithBreak);
    }
    m_segmentedParagraphCount += quint64(items.size());
    m_paragraphs.replace(first, count, std::move(items));
    m_lastResegmentedStart = first.start;
}

void LayoutManager::processEditingForTextStorage(
    TextStorage* storage, int editMask, Range newCharRange, Index delta, Range)
{
    if (storage != m_textStorage || !newCharRange.isValid())
        return;
    const double oldHeight = usedRectForTextContainer(m_container.get()).height();
    Index firstChanged = newCharRange.location;
    Index changedEnd = newCharRange.end();
    if (editMask & TextStorage::EditedCharacters) {
        const Range oldRange { newCharRange.location, newCharRange.length - delta };
        m_temporaryAttributes.replace(oldRange, newCharRange.length, Attributes());
        resegment(oldRange, delta);
        firstChanged = m_lastResegmentedStart;
    } else {
        Range actual;
        invalidateLayoutForCharacterRange(newCharRange, &actual);
        firstChanged = actual.location;
        changedEnd = actual.end();
    }
    updateExtraLineFragment();
    const double newHeight = usedRectForTextContainer(m_container.get()).height();
    if (newHeight != oldHeight)
        invalidateDisplayForCharacterRange(
            { firstChanged, numberOfGlyphs() - std::min(firstChanged, numberOfGlyphs()) });
    else {
        const Index start = std::min(firstChanged, numberOfGlyphs());
        const Range paragraphs = m_textStorage->string().paragraphRangeForRange(
            { start, std::clamp<Index>(changedEnd, start, numberOfGlyphs()) - start });
        invalidateDisplayForCharacterRange(paragraphs);
    }
    if (TextView* view = firstTextView())
        view->layoutManagerDidProcessEditing(editMask, newCharRange, delta);
}

void LayoutManager::invalidateGlyphsForCharacterRange(Range range, Index changeInLength, Range* actual)
{
    if (!m_textStorage)
        return;
    const Range oldRange { range.location, std::max<Index>(0, range.length) };
    resegment(oldRange, changeInLength);
    updateExtraLineFragment();
    if (actual)
        *actual = m_textStorage->string().paragraphRangeForRange(
            glyphRangeForCharacterRange({ range.location, range.length + changeInLength }, nullptr));
    invalidateDisplayForCharacterRange({ m_lastResegmentedStart, numberOfGlyphs() - m_lastResegmentedStart });
}

void LayoutManager::unlayParagraph(const Position& position)
{
    Paragraph& paragraph = m_paragraphs.at(position);
    paragraph.laidOut = false;
    paragraph.fragments.clear();
    dropShaped(paragraph.id);
}

void LayoutManager::invalidateLayoutForCharacterRange(Range range, Range* actual)
{
    if (m_paragraphs.isEmpty()) {
        if (actual)
            *actual = { 0, 0 };
        return;
    }
    Position p = m_paragraphs.findByIndex(range.location);
    const Index start = p.start;
    Index end = start;
    while (!m_paragraphs.isEnd(p) && (p.start < range.end() || end == start)) {
        unlayParagraph(p);
        end = p.start + m_paragraphs.at(p).length;
        m_paragraphs.advance(p);
    }
    if (actual)
        *actual = { start, end - start };
    invalidateDisplayForCharacterRange({ start, end - start });
}

void LayoutManager::textContainerChangedGeometry(TextContainer*)
{
    m_widestUsedWidth = 0;
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p)) {
        Paragraph& paragraph = m_paragraphs.at(p);
        if (paragraph.laidOut || wraps())
            m_paragraphs.setHeight(p, estimatedHeight(paragraph.length));
        paragraph.laidOut = false;
        paragraph.fragments.clear();
    }
    m_shaped.clear();
    m_shapedIndex.clear();
    m_shapedOrder.clear();
    updateExtraLineFragment();
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

QList<Index> LayoutManager::paragraphLengths() const
{
    QList<Index> lengths;
    for (auto p = m_paragraphs.begin(); !m_paragraphs.isEnd(p); m_paragraphs.advance(p))
        lengths.append(m_paragraphs.at(p).length);
    return lengths;
}

bool LayoutManager::isParagraphLaidOut(Index index) const
{
    if (m_paragraphs.isEmpty())
        return true;
    return m_paragraphs.at(m_paragraphs.findByIndex(index)).laidOut;
}

// ---- layout ----

void LayoutManager::fillHoles()
{
    if (m_textStorage)
        m_textStorage->layoutManagerWillFillHoles();
}

void LayoutManager::layoutParagraphAt(const Position& position)
{
    if (!m_allowsNonContiguousLayout) {
        // Contiguous layout: everything before the paragraph is laid out first.
        for (Position p = m_paragraphs.begin(); !m_paragraphs.isEnd(p) && p.start < position.start;) {
            if (!m_paragraphs.at(p).laidOut) {
                const Index start = p.start;
                m_typesetter->layoutCharactersInRange({ start, m_paragraphs.at(p).length }, this, NotFound);
                p = m_paragraphs.findByIndex(start);
            }
            m_paragraphs.advance(p);
        }
    }
    const Index start = position.start;
    const Position current = m_paragraphs.findByIndex(start);
    m_typesetter->layoutCharactersInRange({ start, m_paragraphs.at(current).length }, this, NotFound);
}

void LayoutManager::setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect)
{
    const Position& p = m_typesetPosition;
    LineFragment fragment;
    fragment.rect = fragmentRect.translated(0, -p.top);
    fragment.usedRect = usedRect.translated(0, -p.top);
    fragment.glyphRange = { glyphRange.location - p.start, glyphRange.length };
    fragment.baselineOffset = m_typesetBaseline;
    fragment.contentsEnd = m_typesetContentsEnd;
    fragment.line = m_typesetLine;
    m_typesetFragments.push_back(fragment);
}

void LayoutManager::finishParagraphLayout(std::unique_ptr<ShapedParagraph> shaped, double height)
{
    Paragraph& paragraph = m_paragraphs.at(m_typesetPosition);
    paragraph.fragments = std::move(m_typesetFragments);
    m_typesetFragments.clear();
    paragraph.laidOut = true;
    for (const LineFragment& fragment : paragraph.fragments)
        m_widestUsedWidth = std::max(m_widestUsedWidth, fragment.usedRect.right());
    const bool heightChanged = paragraph.height != height;
    m_paragraphs.setHeight(m_typesetPosition, height);
    storeShaped(paragraph.id, std::move(shaped));
    if (heightChanged) {
        if (TextView* view = firstTextView())
            view->layoutManagerDidChangeUsedRect();
    }
    ++m_paragraphLayoutCount;
}

void LayoutManager::storeShaped(quint64 id, std::shared_ptr<ShapedParagraph> shaped)
{
    dropShaped(id);
    m_shapedOrder.push_front(id);
    m_shapedIndex.insert(id, m_shapedOrder.begin());
    m_shaped.insert(id, std::move(shaped));
    while (m_shapedOrder.size() > std::size_t(ShapedParagraphCacheSize)) {
        const quint64 oldest = m_shapedOrder.back();
        m_shapedOrder.pop_back();
        m_shapedIndex.remove(oldest);
        m_shaped.remove(oldest);
    }
}

void LayoutManager::dropShaped(quint64 id)
{
    const auto it = m_shapedIndex.find(id);
    if (it == m_shapedIndex.end())
        return;
    m_shapedOrder.erase(*it);
    m_shapedIndex.erase(it);
    m_shaped.remove(id);
}

ShapedParagraph* LayoutManager::shaped(const Position& position)
{
    const quint64 id = m_paragraphs.at(position).id;
    auto it = m_shapedIndex.find(id);
    if (it == m_shapedIndex.end()) {
        // Dropped from the cache (or never laid out): shape it again.
        m_typesetter->layoutCharactersInRange({ position.start, m_paragraphs.at(position).length }, this, NotFound);
        it = m_shapedIndex.find(id);
        if (it == m_shapedIndex.end())
            return nullptr;
    }
    m_shapedOrder.splice(m_shapedOrder.begin(), m_shapedOrder, *it);
    return m_shaped.value(id).get();
}

LayoutManager::Position LayoutManager::ensureParagraph(Index index, bool withoutAdditionalLayout)
{
    if (!withoutAdditionalLayout)
        fillHoles();
    Position p = m_paragraphs.findByIndex(index);
    if (!withoutAdditionalLayout && !m_paragraphs.at(p).laidOut) {
        layoutParagraphAt(p);
        p = m_paragraphs.findByIndex(index);
    }
    return p;
}

void LayoutManager::ensureLaidOutBetween(double top, double bottom)
{
    fillHoles();
    for (int pass = 0; pass < 2 && !m_paragraphs.isEmpty(); ++pass) {
        bool changed = false;
        Position p = m_paragraphs.findByY(top);
        bool first = true;
        while (!m_paragraphs.isEnd(p) && (first || p.top < bottom)) {
            first = false;
            if (!m_paragraphs.at(p).laidOut) {
                const Index start = p.start;
                const double before = m_paragraphs.at(p).height;
                layoutParagraphAt(p);
                p = m_paragraphs.findByIndex(start);
                changed = changed || m_paragraphs.at(p).height != before;
            }
            m_paragraphs.advance(p);
        }
        if (!changed)
            break;
    }
}

const LineFragment* LayoutManager::fragmentFor(const Position& position, Index index) const
{
    const Paragraph& paragraph = m_paragraphs.at(position);
    if (paragraph.fragments.empty())
        return nullptr;
    const Index relative = index - position.start;
    auto it = std::upper_bound(paragraph.fragments.begin(), paragraph.fragments.end(), relative,
        [](Index value, const LineFragment& f) { return value < f.glyphRange.location; });
    if (it != paragraph.fragments.begin())
        --it;
    return &*it;
}

double LayoutManager::xForIndex(const Position& position, const LineFragment& fragment, Index index)
{
    ShapedParagraph* s = shaped(position);
    if (!s)
        return 0;
    const Index relative = std::clamp<Index>(index - position.start, 0, Index(s->charToDisplay.size()) - 1);
    return s->layout.lineAt(fragment.line).cursorToX(s->charToDisplay[std::size_t(relative)]);
}

void LayoutManager::ensureLayoutForCharacterRange(Range range)
{
    if (m_paragraphs.isEmpty())
        return;
    fillHoles();
    Position p = m_paragraphs.findByIndex(range.location);
    bool first = true;
    while (!m_paragraphs.isEnd(p) && (first || p.start < range.end())) {
        first = false;
        if (!m_paragraphs.at(p).laidOut) {
            const Index start = p.start;
            layoutParagraphAt(p);
            p = m_paragraphs.findByIndex(start);
        }
        m_paragraphs.advance(p);
    }
}

void LayoutManager::ensureLayoutForBoundingRect(QRectF rect, TextContainer*)
{
    ensureLaidOutBetween(rect.top(), rect.bottom());
}

void LayoutManager::ensureLayoutForTextContainer(TextContainer*)
{
    ensureLayoutForCharacterRange({ 0, numberOfGlyphs() });
}

// ---- line fragments ----

void LayoutManager::setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer*)
{
    const double bottom = m_paragraphs.height();
    m_extraRect = fragmentRect.isNull() ? QRectF() : fragmentRect.translated(0, -bottom);
    m_extraUsedRect = usedRect.isNull() ? QRectF() : usedRect.translated(0, -bottom);
}

void LayoutManager::updateExtraLineFragment()
{
    const Index length = numberOfGlyphs();
    bool needed = length == 0;
    if (!needed) {
        const char16_t last = m_textStorage->string().characterAtIndex(length - 1);
        needed = Typesetter::isControlCharacter(last) && !isNullGlyph(length - 1)
            && m_typesetter->actionForControlCharacterAtIndex(length - 1) == ControlCharacterAction::ParagraphBreak;
    }
    if (!needed) {
        setExtraLineFragmentRect(QRectF(), QRectF(), nullptr);
        return;
    }
    QFont font = defaultFont();
    if (TextView* view = firstTextView())
        font = fontIn(view->typingAttributes());
    else if (length > 0)
        font = fontIn(m_textStorage->attributesAtIndex(length - 1, nullptr));
    const double height = defaultLineHeightForFont(font);
    const double padding = m_container ? m_container->lineFragmentPadding() : 0;
    const double y = m_paragraphs.height();
    setExtraLineFragmentRect(QRectF(0, y, containerWidth(), height), QRectF(padding, y, 1, height), m_container.get());
}

QRectF LayoutManager::extraLineFragmentRect() const
{
    return m_extraRect.isNull() ? QRectF() : m_extraRect.translated(0, m_paragraphs.height());
}

QRectF LayoutManager::extraLineFragmentUsedRect() const
{
    return m_extraUsedRect.isNull() ? QRectF() : m_extraUsedRect.translated(0, m_paragraphs.height());
}

TextContainer* LayoutManager::extraLineFragmentTextContainer() const
{
    return m_extraRect.isNull() ? nullptr : m_container.get();
}

const LineFragment* LayoutManager::fragmentForGlyph(Index glyphIndex, Range* effective, bool without, Position* position)
{
    if (m_paragraphs.isEmpty()) {
        if (effective)
            *effective = { 0, 0 };
        return nullptr;
    }
    const Index index = std::clamp<Index>(glyphIndex, 0, numberOfGlyphs() - 1);
    const Position p = ensureParagraph(index, without);
    const LineFragment* fragment = fragmentFor(p, index);
    if (effective) {
        // Not laid out (and not to be): the whole paragraph, so that walks advance.
        *effective = fragment ? Range{ p.start + fragment->glyphRange.location, fragment->glyphRange.length }
                              : Range{ p.start, m_paragraphs.at(p).length };
    }
    *position = p;
    return fragment;
}

QRectF LayoutManager::lineFragmentRectForGlyphAtIndex(Index glyphIndex, Range* effective, bool without)
{
    Position p;
    const LineFragment* fragment = fragmentForGlyph(glyphIndex, effective, without, &p);
    return fragment ? absolute(p, fragment->rect) : QRectF();
}

QRectF LayoutManager::lineFragmentUsedRectForGlyphAtIndex(Index glyphIndex, Range* effective, bool without)
{
    Position p;
    const LineFragment* fragment = fragmentForGlyph(glyphIndex, effective, without, &p);
    return fragment ? absolute(p, fragment->usedRect) : QRectF();
}

double LayoutManager::baselineOffsetForGlyphAtIndex(Index glyphIndex)
{
    if (m_paragraphs.isEmpty())
        return defaultBaselineOffsetForFont(defaultFont());
    const Index index = std::clamp<Index>(glyphIndex, 0, numberOfGlyphs() - 1);
    const Position p = ensureParagraph(index, false);
    const LineFragment* fragment = fragmentFor(p, index);
    return fragment ? fragment->baselineOffset : 0;
}

TextContainer* LayoutManager::textContainerForGlyphAtIndex(Index glyphIndex, Range* effective, bool)
{
    if (effective)
        *effective = { 0, numberOfGlyphs() };
    return m_container.get();
}

QPointF LayoutManager::locationForGlyphAtIndex(Index glyphIndex)
{
    if (m_paragraphs.isEmpty())
        return {};
    const Index index = std::clamp<Index>(glyphIndex, 0, numberOfGlyphs() - 1);
    const Position p = ensureParagraph(index, false);
    shaped(p);
    const LineFragment* fragment = fragmentFor(p, index);
    if (!fragment)
        return {};
    return { xForIndex(p, *fragment, glyphIndex) - fragment->rect.x(), fragment->baselineOffset };
}

QRectF LayoutManager::usedRectForTextContainer(TextContainer*)
{
    const double padding = m_container ? m_container->lineFragmentPadding() : 0;
    double width = wraps() ? containerWidth() : std::max(m_widestUsedWidth, 2 * padding);
    double height = m_paragraphs.height();
    if (!m_extraRect.isNull()) {
        height += m_extraRect.height();
        if (!wraps())
            width = std::max(width, extraLineFragmentUsedRect().right());
    }
    return QRectF(0, 0, width, height);
}

Range LayoutManager::glyphRangeForTextContainer(TextContainer* container)
{
    // One container holds every glyph: no layout is needed to know that.
    return container == m_container.get() ? Range { 0, numberOfGlyphs() } : Range { 0, 0 };
}

Range LayoutManager::glyphRangeForBoundingRect(QRectF rect, TextContainer* container)
{
    ensureLaidOutBetween(rect.top(), rect.bottom());
    return glyphRangeForBoundingRectWithoutAdditionalLayout(rect, container);
}

Range LayoutManager::glyphRangeForBoundingRectWithoutAdditionalLayout(QRectF rect, TextContainer*)
{
    if (m_paragraphs.isEmpty() || rect.bottom() < 0 || rect.top() >= m_paragraphs.height())
        return { rect.top() >= m_paragraphs.height() ? numberOfGlyphs() : 0, 0 };
    const Index length = numberOfGlyphs();
    Index start = NotFound, end = 0;
    for (Position p = m_paragraphs.findByY(rect.top()); !m_paragraphs.isEnd(p) && p.top <= rect.bottom();
         m_paragraphs.advance(p)) {
        const Paragraph& paragraph = m_paragraphs.at(p);
        if (!paragraph.laidOut) {
            start = std::min(start, p.start);
            end = std::max(end, p.start + paragraph.length);
            continue;
        }
        for (const LineFragment& fragment : paragraph.fragments) {
            const QRectF r = absolute(p, fragment.rect);
            if (r.bottom() <= rect.top() || r.top() > rect.bottom())
                continue;
            // The first line is cut at the rect's left edge, the last at its right edge, so that a
            // narrow rect over a very long line covers only the glyphs under it.
            if (start == NotFound)
                start = glyphAtX(p, fragment, rect.left(), false);
            end = glyphAtX(p, fragment, rect.right(), true);
        }
    }
    if (start == NotFound)
        return { std::min(length, m_paragraphs.findByY(rect.top()).start), 0 };
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    return { start, end - start };
}

Index LayoutManager::glyphAtX(const Position& p, const LineFragment& fragment, double x, bool after) const
{
    const Index fragmentStart = p.start + fragment.glyphRange.location;
    const Index fragmentEnd = fragmentStart + fragment.glyphRange.length;
    // Only a paragraph still shaped is cut: this query never lays out.
    const std::shared_ptr<ShapedParagraph> shaped = m_shaped.value(m_paragraphs.at(p).id);
    if (!shaped || fragment.glyphRange.length == 0)
        return after ? fragmentEnd : fragmentStart;
    const QTextLine line = shaped->layout.lineAt(fragment.line);
    const int display = line.xToCursor(x, QTextLine::CursorOnCharacter);
    Index index
        = p.start + shaped->displayToChar[std::size_t(std::clamp(display, 0, int(shaped->displayToChar.size()) - 1))];
    if (after) {
        if (x >= line.x() + line.naturalTextWidth())
            return fragmentEnd;
        index = m_textStorage->string().rangeOfComposedCharacterSequenceAtIndex(std::min(index, fragmentEnd - 1)).end();
    } else if (x <= line.x()) {
        return fragmentStart;
    }
    return std::clamp(index, fragmentStart, fragmentEnd);
}

void LayoutManager::enumerateLineFragmentsForGlyphRange(
    Range range, const std::function<void(QRectF, QRectF, TextContainer*, Range, bool*)>& fn)
{
    if (m_paragraphs.isEmpty())
        return;
    ensureLayoutForCharacterRange(range);
    bool stop = false;
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && !stop;
         m_paragraphs.advance(p)) {
        if (p.start >= range.end() && !(range.length == 0 && p.start == range.location))
            break;
        const Paragraph& paragraph = m_paragraphs.at(p);
        for (const LineFragment& fragment : paragraph.fragments) {
            const Range glyphs { p.start + fragment.glyphRange.location, fragment.glyphRange.length };
            if (glyphs.end() <= range.location || (glyphs.location >= range.end() && range.length > 0))
                continue;
            fn(absolute(p, fragment.rect), absolute(p, fragment.usedRect), m_container.get(), glyphs, &stop);
            if (stop)
                break;
        }
    }
}

// ---- rects and hit testing ----

QRectF LayoutManager::boundingRectForGlyphRange(Range range, TextContainer* container)
{
    const Index length = numberOfGlyphs();
    if (range.length == 0) {
        // The caret box: zero width, as tall as its fragment.
        if (range.location >= length && !m_extraRect.isNull()) {
            const QRectF extra = extraLineFragmentRect();
            return QRectF(extraLineFragmentUsedRect().left(), extra.top(), 0, extra.height());
        }
        if (length == 0)
            return QRectF();
        const Index index = std::min(range.location, length - 1);
        const Position p = ensureParagraph(index, false);
        shaped(p);
        const LineFragment* fragment = fragmentFor(p, index);
        if (!fragment)
            return QRectF();
        const QRectF rect = absolute(p, fragment->rect);
        return QRectF(xForIndex(p, *fragment, std::min(range.location, length)), rect.top(), 0, rect.height());
    }
    QRectF result;
    for (const QRectF& r : rectArrayForGlyphRange(range, Range::invalid(), container))
        result = result.isNull() ? r : result.united(r);
    return result;
}

QVector<QRectF> LayoutManager::rectArrayForCharacterRange(Range range, Range, TextContainer*)
{
    QVector<QRectF> rects;
    const Index length = numberOfGlyphs();
    if (range.length == 0) {
        const QRectF caret = boundingRectForGlyphRange(range, m_container.get());
        if (!caret.isNull() || length == 0)
            rects.append(caret);
        return rects;
    }
    range = glyphRangeForCharacterRange(range, nullptr);
    ensureLayoutForCharacterRange(range);
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && p.start < range.end();
         m_paragraphs.advance(p)) {
        if (!shaped(p))
            continue;
        const std::vector<LineFragment> fragments = m_paragraphs.at(p).fragments;
        for (const LineFragment& fragment : fragments) {
            const Index fragmentStart = p.start + fragment.glyphRange.location;
            const Index fragmentEnd = fragmentStart + fragment.glyphRange.length;
            if (fragmentEnd <= range.location || fragmentStart >= range.end())
                continue;
            const QRectF rect = absolute(p, fragment.rect);
            const double x1 = xForIndex(p, fragment, std::max(range.location, fragmentStart));
            const bool continues = range.end() > fragmentEnd
                || (range.end() == fragmentEnd && p.start + fragment.contentsEnd < fragmentEnd);
            const double x2 = continues ? rect.right() : xForIndex(p, fragment, std::min(range.end(), fragmentEnd));
            rects.append(QRectF(std::min(x1, x2), rect.top(), std::abs(x2 - x1), rect.height()));
        }
    }
    return rects;
}

QVector<QRectF> LayoutManager::rectArrayForGlyphRange(Range range, Range selected, TextContainer* container)
{
    return rectArrayForCharacterRange(range, selected, container);
}

std::optional<LayoutManager::Hit> LayoutManager::hitTest(QPointF point, bool betweenCharacters)
{
    ensureLaidOutBetween(point.y(), point.y());
    Hit hit;
    hit.position = ensureParagraph(m_paragraphs.findByY(point.y()).start, false);
    ShapedParagraph* s = shaped(hit.position);
    const Paragraph& paragraph = m_paragraphs.at(hit.position);
    if (!s || paragraph.fragments.empty())
        return std::nullopt;
    const double y = point.y() - hit.position.top;
    auto it = std::find_if(paragraph.fragments.begin(), paragraph.fragments.end(),
        [y](const LineFragment& f) { return y < f.rect.bottom(); });
    hit.fragment = it == paragraph.fragments.end() ? paragraph.fragments.back() : *it;
    const int display = s->layout.lineAt(hit.fragment.line)
                            .xToCursor(point.x(),
                                betweenCharacters ? QTextLine::CursorBetweenCharacters : QTextLine::CursorOnCharacter);
    hit.index
        = hit.position.start + s->displayToChar[std::size_t(std::clamp(display, 0, int(s->displayToChar.size()) - 1))];
    hit.fragmentStart = hit.position.start + hit.fragment.glyphRange.location;
    hit.fragmentEnd = hit.fragmentStart + hit.fragment.glyphRange.length;
    hit.contentsEnd = hit.position.start + hit.fragment.contentsEnd;
    return hit;
}

Index LayoutManager::glyphIndexForPoint(QPointF point, TextContainer*, double* fraction)
{
    if (fraction)
        *fraction = 0;
    if (numberOfGlyphs() == 0)
        return 0;
    const std::optional<Hit> hit = hitTest(point, false);
    if (!hit)
        return m_paragraphs.findByY(point.y()).start;
    const Position& p = hit->position;
    // Right of the line's contents: the fragment's last glyph (its terminator, if any), all the way through.
    if (point.x() >= xForIndex(p, hit->fragment, hit->contentsEnd) || hit->fragmentEnd == hit->fragmentStart) {
        if (fraction)
            *fraction = 1.0;
        return std::max(hit->fragmentStart, hit->fragmentEnd - 1);
    }
    const TextString& string = m_textStorage->string();
    Index index = std::clamp(hit->index, hit->fragmentStart, std::max(hit->fragmentStart, hit->fragmentEnd - 1));
    const Range cluster = string.rangeOfComposedCharacterSequenceAtIndex(index);
    index = cluster.location;
    if (fraction) {
        const double x1 = xForIndex(p, hit->fragment, cluster.location);
        const double x2 = xForIndex(p, hit->fragment, cluster.end());
        *fraction = x2 > x1 ? std::clamp((point.x() - x1) / (x2 - x1), 0.0, 1.0) : (point.x() >= x1 ? 1.0 : 0.0);
    }
    return index;
}

double LayoutManager::fractionOfDistanceThroughGlyphForPoint(QPointF point, TextContainer* container)
{
    double fraction = 0;
    glyphIndexForPoint(point, container, &fraction);
    return fraction;
}

Index LayoutManager::characterIndexForPoint(QPointF point, TextContainer*, double* fraction)
{
    if (fraction)
        *fraction = 0;
    const Index length = numberOfGlyphs();
    if (length == 0)
        return 0;
    if (point.y() >= m_paragraphs.height() && !m_extraRect.isNull()) {
        ensureLaidOutBetween(point.y(), point.y());
        if (point.y() >= m_paragraphs.height())
            return length;
    }
    const std::optional<Hit> hit = hitTest(point, true);
    if (!hit)
        return m_paragraphs.findByY(point.y()).start;
    const Position& p = hit->position;
    Index index = std::clamp(hit->index, hit->fragmentStart, hit->contentsEnd);
    // Right of everything on the line: its last insertion point. The shaper stops before a wrapped
    // line's trailing space; the caret after it (upstream of the wrap) belongs here.
    if (point.x() > xForIndex(p, hit->fragment, hit->contentsEnd))
        index = hit->contentsEnd;
    if (fraction) {
        // Share of the way from the insertion point at or before x to the next one.
        const TextString& string = m_textStorage->string();
        const double x = xForIndex(p, hit->fragment, index);
        Index other = index;
        if (point.x() >= x && index < hit->contentsEnd)
            other = string.rangeOfComposedCharacterSequenceAtIndex(index).end();
        else if (point.x() < x && index > hit->fragmentStart)
            other = string.rangeOfComposedCharacterSequenceAtIndex(index - 1).location;
        const double xOther = xForIndex(p, hit->fragment, other);
        const double x1 = std::min(x, xOther), x2 = std::max(x, xOther);
        *fraction = x2 > x1 ? std::clamp((point.x() - x1) / (x2 - x1), 0.0, 1.0) : 0.0;
    }
    return index;
}

Index LayoutManager::getLineFragmentInsertionPointsForCharacterAtIndex(
    Index characterIndex, bool, bool, QVector<double>* positions, QVector<Index>* characterIndexes)
{
    const Index length = numberOfGlyphs();
    if (length == 0)
        return 0;
    const Index index = std::clamp<Index>(characterIndex, 0, length - 1);
    const Position p = ensureParagraph(index, false);
    ShapedParagraph* s = shaped(p);
    const LineFragment* fragment = fragmentFor(p, index);
    if (!s || !fragment)
        return 0;
    const LineFragment copy = *fragment;
    const TextString& string = m_textStorage->string();
    Index count = 0;
    Index i = p.start + copy.glyphRange.location;
    const Index end = p.start + copy.contentsEnd;
    while (true) {
        if (positions)
            positions->append(xForIndex(p, copy, i));
        if (characterIndexes)
            characterIndexes->append(i);
        ++count;
        if (i >= end)
            break;
        i = std::min(end, string.rangeOfComposedCharacterSequenceAtIndex(i).end());
    }
    return count;
}

// ---- temporary attributes ----

void LayoutManager::addTemporaryAttribute(const QString& name, const QVariant& value, Range range)
{
    addTemporaryAttributes({ { name, value } }, range);
}

void LayoutManager::addTemporaryAttributes(const Attributes& added, Range range)
{
    range = glyphRangeForCharacterRange(range, nullptr);
    std::vector<std::pair<Range, Attributes>> runs;
    m_temporaryAttributes.forEach(range, [&](Range run, const Attributes& attributes) {
        Attributes merged = attributes;
        for (auto it = added.constBegin(); it != added.constEnd(); ++it)
            merged.insert(it.key(), it.value());
        runs.emplace_back(run, merged);
    });
    for (const auto& [run, attributes] : runs)
        m_temporaryAttributes.setValue(run, attributes);
    invalidateDisplayForCharacterRange(range);
}

void LayoutManager::setTemporaryAttributes(const Attributes& attributes, Range range)
{
    range = glyphRangeForCharacterRange(range, nullptr);
    m_temporaryAttributes.setValue(range, attributes);
    invalidateDisplayForCharacterRange(range);
}

void LayoutManager::removeTemporaryAttribute(const QString& name, Range range)
{
    range = glyphRangeForCharacterRange(range, nullptr);
    std::vector<std::pair<Range, Attributes>> runs;
    m_temporaryAttributes.forEach(range, [&](Range run, const Attributes& attributes) {
        if (attributes.contains(name)) {
            Attributes reduced = attributes;
            reduced.remove(name);
            runs.emplace_back(run, reduced);
        }
    });
    for (const auto& [run, attributes] : runs)
        m_temporaryAttributes.setValue(run, attributes);
    if (!runs.empty())
        invalidateDisplayForCharacterRange(range);
}

Attributes LayoutManager::temporaryAttributesAtCharacterIndex(Index index, Range* effective) const
{
    if (index < 0 || index >= m_temporaryAttributes.length()) {
        if (effective)
            *effective = { index, 0 };
        return {};
    }
    return m_temporaryAttributes.valueAt(index, effective);
}

QVariant LayoutManager::temporaryAttribute(const QString& name, Index index, Range* effective) const
{
    return temporaryAttributesAtCharacterIndex(index, effective).value(name);
}

// ---- display ----

void LayoutManager::invalidateDisplayForCharacterRange(Range range)
{
    TextView* view = firstTextView();
    if (!view || !m_textStorage)
        return;
    const Index length = numberOfGlyphs();
    double top = m_paragraphs.height();
    double bottom = top;
    if (!m_paragraphs.isEmpty() && range.location < length) {
        const Position first = m_paragraphs.findByIndex(range.location);
        const Position last = m_paragraphs.findByIndex(std::max(range.location, range.end() - 1));
        top = first.top;
        bottom = last.top + m_paragraphs.at(last).height;
    }
    if (range.end() >= length) {
        const QRectF extra = extraLineFragmentRect();
        bottom = std::max(bottom, extra.isNull() ? bottom : extra.bottom());
        // Text that got shorter leaves its old lines below: redraw to the bottom of the view.
        bottom = std::max(bottom, view->bounds().bottom() - view->textContainerOrigin().y());
    }
    const QPointF origin = view->textContainerOrigin();
    view->setNeedsDisplayInRect(
        QRectF(-origin.x(), top, view->bounds().width(), bottom - top).translated(origin), true);
}

// ---- drawing ----

Attributes LayoutManager::attributesForDrawingAtIndex(Index index, Range* effective, bool toScreen)
{
    Range storageRun, temporaryRun;
    Attributes attributes = m_textStorage->attributesAtIndex(index, &storageRun);
    const Attributes& temporary = m_temporaryAttributes.valueAt(index, &temporaryRun);
    for (auto it = temporary.constBegin(); it != temporary.constEnd(); ++it)
        attributes.insert(it.key(), it.value());
    Range run = intersectionRange(storageRun, temporaryRun);
    if (m_delegate) {
        Range delegateRun { index, 1 };
        if (auto answer
            = m_delegate->layoutManagerShouldUseTemporaryAttributes(this, attributes, toScreen, index, &delegateRun)) {
            attributes = *answer;
            if (delegateRun.contains(index))
                run = intersectionRange(run, delegateRun);
            else
                run = { index, 1 };
        }
    }
    if (run.length <= 0)
        run = { index, 1 };
    if (effective)
        *effective = run;
    return attributes;
}

void LayoutManager::drawBackgroundForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!m_textStorage)
        return;
    range = glyphRangeForCharacterRange(range, nullptr);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (Index position = range.location; position < range.end();) {
        Range run;
        const Attributes attributes = attributesForDrawingAtIndex(position, &run);
        const Index end = std::min(run.end(), range.end());
        const QColor background = colorIn(attributes, BackgroundColorAttributeName);
        if (background.isValid()) {
            for (const QRectF& rect :
                rectArrayForCharacterRange({ position, end - position }, Range::invalid(), m_container.get()))
                painter.fillRect(alignedToPixels(rect.translated(origin)), background);
        }
        position = end;
    }
    if (TextView* view = firstTextView()) {
        QColor color = colorIn(view->selectedTextAttributes(), BackgroundColorAttributeName,
            view->palette().color(QPalette::Active, QPalette::Highlight));
        if (!view->hasFocus())
            color = view->palette().color(QPalette::Inactive, QPalette::Highlight);
        for (const Range selected : view->selectedRangesForLayoutManager()) {
            const Range visible = intersectionRange(selected, { range.location, std::max<Index>(range.length, 1) });
            if (selected.length == 0 || visible.length == 0)
                continue;
            for (const QRectF& rect : rectArrayForCharacterRange(visible, selected, m_container.get()))
                painter.fillRect(alignedToPixels(rect.translated(origin)), color);
        }
    }
    painter.restore();
}

void LayoutManager::drawGlyphsForGlyphRange(QPainter& painter, Range range, QPointF origin)
{
    if (!m_textStorage || m_paragraphs.isEmpty())
        return;
    range = glyphRangeForCharacterRange(range, nullptr);
    if (range.length == 0)
        return;
    ensureLayoutForCharacterRange(range);
    painter.save();
    for (Position p = m_paragraphs.findByIndex(range.location); !m_paragraphs.isEnd(p) && p.start < range.end();
         m_paragraphs.advance(p)) {
        // Held here: drawing cells may shape other paragraphs and push this one out of the cache.
        std::shared_ptr<ShapedParagraph> keep = shaped(p) ? m_shaped.value(m_paragraphs.at(p).id) : nullptr;
        if (!keep)
            continue;
        const std::vector<LineFragment> fragments = m_paragraphs.at(p).fragments;
        const QPointF paragraphOrigin = origin + QPointF(0, p.top);
        for (const LineFragment& fragment : fragments) {
            const Range fragmentRange { p.start + fragment.glyphRange.location, fragment.glyphRange.length };
            const Range drawn = intersectionRange(fragmentRange, range);
            if (drawn.length == 0)
                continue;
            const QTextLine line = keep->layout.lineAt(fragment.line);
            for (Index position = drawn.location; position < drawn.end();) {
                Range run;
                const Attributes attributes = attributesForDrawingAtIndex(position, &run);
                const Index end = std::min(run.end(), drawn.end());
                const int d0 = keep->charToDisplay[std::size_t(position - p.start)];
                const int d1 = keep->charToDisplay[std::size_t(end - p.start)];
                if (d1 > d0) {
                    painter.setPen(colorIn(attributes, ForegroundColorAttributeName, Qt::black));
                    for (const QGlyphRun& glyphs : line.glyphRuns(d0, d1 - d0))
                        painter.drawGlyphRun(paragraphOrigin, glyphs);
                }
                const int underline = attributes.value(UnderlineStyleAttributeName).toInt();
                if (underline != 0) {
                    drawUnderlineForGlyphRange(painter, { position, end - position }, underline,
                        fragment.rect.height() - fragment.baselineOffset, absolute(p, fragment.rect), fragmentRange,
                        origin);
                }
                const auto attachment = attributes.value(AttachmentAttributeName).value<TextAttachmentPointer>();
                if (attachment && attachment->attachmentCell()) {
                    for (Index i = position; i < end; ++i) {
                        if (m_textStorage->string().characterAtIndex(i) != AttachmentCharacter)
                            continue;
                        // The cell's frame is relative to its place on the baseline, y up.
                        const QPointF position(xForIndex(p, fragment, i) - fragment.rect.x(), fragment.baselineOffset);
                        const QRectF relative = attachment->attachmentCell()->cellFrameForTextContainer(
                            m_container.get(), absolute(p, fragment.rect), position, i);
                        const double baseline = p.top + fragment.rect.top() + fragment.baselineOffset;
                        const QRectF frame(fragment.rect.x() + position.x() + relative.x(),
                            baseline - relative.y() - relative.height(), relative.width(), relative.height());
                        showAttachmentCell(painter, attachment->attachmentCell(), frame.translated(origin), i);
                    }
                }
                position = end;
            }
        }
    }
    painter.restore();
}

void LayoutManager::drawUnderlineForGlyphRange(QPainter& painter, Range range, int underlineType, double baselineOffset,
    QRectF fragmentRect, Range, QPointF origin)
{
    if (range.length == 0 || underlineType == UnderlineStyleNone)
        return;
    Range run;
    const Attributes attributes = attributesForDrawingAtIndex(range.location, &run);
    const QColor color = colorIn(
        attributes, UnderlineColorAttributeName, colorIn(attributes, ForegroundColorAttributeName, Qt::black));
    const QFontMetricsF metrics(fontIn(attributes));
    const QRectF box = boundingRectForGlyphRange(range, m_container.get());
    const double thickness = std::max(1.0, metrics.lineWidth()) * (underlineType == UnderlineStyleThick ? 2 : 1);
    const double y = fragmentRect.bottom() - baselineOffset + std::max(1.0, metrics.underlinePos());
    painter.fillRect(QRectF(box.left(), y, box.width(), thickness).translated(origin), color);
    if (underlineType == UnderlineStyleDouble)
        painter.fillRect(QRectF(box.left(), y + 2 * thickness, box.width(), thickness).translated(origin), color);
}

void LayoutManager::showAttachmentCell(QPainter& painter, TextAttachmentCell* cell, QRectF rect, Index characterIndex)
{
    if (cell)
        cell->drawWithFrame(painter, rect, firstTextView(), characterIndex, this);
}

} // namespace qv
