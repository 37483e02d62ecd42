// Settings, edits, line fragments, metrics and processing ranges of the editor's layout manager.
#include "editor/view/editor_layout_manager.h"

#include "editor/view/editor.h"
#include "editor/view/editor_typesetter.h"
#include "editor/view/editor_view_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace qv {

// Keeps the layout state that an editor needs on top of the general LayoutManager. An edit enters
// through processEditingForScopedTextStorage, and the record of the widest unwrapped line is
// shifted or rescanned as the edit passes through. Laying out lines then comes back through
// setLineFragmentRect, which updates that record, raises the layout counter and tells the view
// manager when the width changed. The rect queries compare the counter before and after asking, to
// notice layout that happened meanwhile. Glyph and character indexes are treated as equal:
// numberOfGlyphs() serves as the text length.
EditorLayoutManager::EditorLayoutManager()
    : m_glyphGenerator(new EditorGlyphGenerator)
{
    m_glyphGenerator->setLayoutManager(this);
    setGlyphGenerator(m_glyphGenerator);
    setTypesetter(std::make_unique<EditorTypesetter>());
    setUsesFontLeading(false);
}

EditorLayoutManager::~EditorLayoutManager()
{
    delete m_glyphGenerator;
}

Editor* EditorLayoutManager::editor() const
{
    // Null both when there is no text view and when the view is not an Editor, so callers test the
    // result.
    return qobject_cast<Editor*>(firstTextView());
}

GlyphGenerator& EditorLayoutManager::glyphGenerator() const
{
    return *m_glyphGenerator;
}

// Like the setters after it, this does not compare with the old value: setting the same value
// again still drops the layouts.
void EditorLayoutManager::setShowInvisibles(bool show)
{
    m_showInvisibles = show;
    invalidateLayout();
}

void EditorLayoutManager::setInvisiblesMode(qint64 mode)
{
    m_invisiblesMode = mode;
    invalidateLayout();
}

void EditorLayoutManager::setInvisiblesColor(QColor color)
{
    m_invisiblesColor = color;
    invalidateLayout();
}

void EditorLayoutManager::setSmoothsFonts(bool smooths)
{
    m_smoothsFonts = smooths;
    invalidateLayout();
}

void EditorLayoutManager::setAntialiasesFonts(bool antialiases)
{
    m_antialiasesFonts = antialiases;
    invalidateLayout();
}

void EditorLayoutManager::setUsesSpacesIndentation(bool uses)
{
    m_usesSpacesIndentation = uses;
    invalidateLayout();
}

// The flag also decides whether setLineFragmentRect and processEditingForTextStorage maintain the
// widest-line record; while lines wrap they leave it alone.
void EditorLayoutManager::setWrapLines(bool wrap)
{
    m_wrapLines = wrap;
    invalidateLayout();
}

QString EditorLayoutManager::decodeInvisibleCharacters(const QString& characters)
{
    // The text is read as the inside of a quoted JSON string; a quote that is not escaped is
    // escaped first so that it stands for itself.
    QString escaped = characters;
    // The backslash before a quote is doubled first, then every quote gets a backslash of its own.
    // So \" ends up as \\\" and decodes to a backslash and a quote. In the opposite order the
    // backslash just put before a plain quote would be doubled, and that quote would end the JSON
    // string.
    escaped.replace(QLatin1String("\\\""), QLatin1String("\\\\\""));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    // Wrapped in an array because a JSON document in Qt holds an array or an object at its top
    // level, not a bare string.
    const QByteArray json = QStringLiteral("[\"%1\"]").arg(escaped).toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Text that is not valid inside a JSON string comes back unchanged: a single backslash, for
    // example, escapes the closing quote and makes the parse fail.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty()
        || !document.array().first().isString())
        return characters;
    return document.array().first().toString();
}

void EditorLayoutManager::setInvisibleCharacters(const QString& characters)
{
    m_invisibleChars = decodeInvisibleCharacters(characters);
    invalidateLayout();
}

void EditorLayoutManager::invalidateLayout()
{
    // These settings change how lines are laid out and drawn, never which glyphs are hidden nor where
    // paragraphs break: the paragraphs stay, their layouts go.
    if (textStorage())
        invalidateLayoutForCharacterRange({ 0, numberOfGlyphs() }, nullptr);
    invalidateDisplay();
}

void EditorLayoutManager::invalidateDisplay()
{
    if (TextView* view = firstTextView())
        view->setNeedsDisplay();
}

void EditorLayoutManager::colorThemeChanged()
{
    setTemporaryAttributes({}, { 0, numberOfGlyphs() });
}

// ---- edits ----

void EditorLayoutManager::processEditingForScopedTextStorage(
    TextStorage* storage, Range editedCharRange, Range editedAttrsRange, Index changeInLength)
{
    // Raised only while the edit is handed on, so code called from there can ask
    // isTextStorageProcessEditing().
    m_textStorageProcessEditing = true;
    // An invalid character range means that only attributes changed. No index moves then, so the
    // call goes straight to the base class with a change of 0 and skips the widest-line
    // bookkeeping.
    if (!editedCharRange.isValid()) {
        LayoutManager::processEditingForTextStorage(
            storage, TextStorage::EditedAttributes, editedAttrsRange, 0, editedAttrsRange);
    } else {
        // One range covers both kinds of change. Characters {10, 3} with attributes {5, 20} are
        // reported as {5, 20}.
        const Range range
            = editedAttrsRange.isValid() ? unionRange(editedCharRange, editedAttrsRange) : editedCharRange;
        processEditingForTextStorage(
            storage, TextStorage::EditedCharacters | TextStorage::EditedAttributes, range, changeInLength, range);
    }
    m_textStorageProcessEditing = false;
    m_performingLayout = false;
    // Done after the flags are lowered, so the caret update does not see an edit in progress.
    if (TextView* view = firstTextView())
        view->updateInsertionPointStateAndRestartTimer(false);
}

void EditorLayoutManager::processEditingForTextStorage(
    TextStorage* storage, int editMask, Range newCharRange, Index delta, Range invalidated)
{
    bool widestGone = false;
    if ((editMask & TextStorage::EditedCharacters) && newCharRange.isValid() && !m_wrapLines) {
        // The edited range as it was before the edit: replacing 2 characters with 5 at index 10
        // reports {10, 5} and a delta of 3, which gives {10, 2}.
        const Range oldRange { newCharRange.location, newCharRange.length - delta };
        // An edit wholly before the widest line only shifts it: with the line at {100, 40},
        // inserting 3 characters at 20 moves it to {103, 40}. An insertion at 100 itself has an
        // empty old range inside the line, so it counts as an edit of that line and leads to a
        // rescan. An edit after the line changes nothing here.
        if (m_noWrapMaxXGlyphRange.location >= oldRange.end() && !oldRange.intersects(m_noWrapMaxXGlyphRange)
            && oldRange.length + m_noWrapMaxXGlyphRange.length > 0
            && !(oldRange.length == 0 && m_noWrapMaxXGlyphRange.contains(oldRange.location)))
            m_noWrapMaxXGlyphRange.location += delta;
        else if (oldRange.intersects(m_noWrapMaxXGlyphRange) || m_noWrapMaxXGlyphRange.contains(oldRange.location))
            widestGone = true;
    }
    LayoutManager::processEditingForTextStorage(storage, editMask, newCharRange, delta, invalidated);
    // The widest line was edited: its paragraph is laid out again later; until then the widest of the
    // other laid-out lines counts.
    if (widestGone)
        rescanWidestLine();
}

// ---- line fragments ----

void EditorLayoutManager::setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect)
{
    ++m_layoutCounter;
    if (!m_wrapLines) {
        // Remembered so that the views are updated only if the width really changes in the end.
        const double before = m_noWrapMaxX;
        // The tail indent is taken off the used edge: a used right edge of 500 with an indent of
        // -20 counts as 520.
        const double x = usedRect.right() - typesetter().currentParagraphStyle().tailIndent;
        // With equal widths the line laid out last takes the record.
        if (x >= m_noWrapMaxX) {
            m_noWrapMaxX = x;
            m_noWrapMaxXGlyphRange = glyphRange;
        } else if (m_noWrapMaxXGlyphRange.intersects(glyphRange)
            || (m_noWrapMaxXGlyphRange.location >= glyphRange.end()
                && m_noWrapMaxXGlyphRange.location >= numberOfGlyphs())) {
            // The widest line got narrower or is gone. The paragraph being laid out holds no fragments
            // until it is done, so the widest laid-out fragment is another line.
            m_noWrapMaxX = x;
            m_noWrapMaxXGlyphRange = glyphRange;
            // The new width stands unless a wider line is found. If the record was 500 and this
            // line now ends at 300, another fragment ending at 420 takes over. A fragment that
            // overlaps this line's own glyphs is refused, since it would be an outdated one.
            QRectF used;
            Range glyphs;
            if (widestLaidOutLineFragment(&used, &glyphs) && used.right() > m_noWrapMaxX
                && !glyphs.intersects(glyphRange)) {
                m_noWrapMaxX = used.right();
                m_noWrapMaxXGlyphRange = glyphs;
            }
        }
        if (m_noWrapMaxX != before) {
            if (Editor* e = editor(); e && e->viewManager())
                e->viewManager()->updateViews();
        }
    }
    LayoutManager::setLineFragmentRect(fragmentRect, glyphRange, usedRect);
}

// Starts again from zero. If no line is laid out, the record stays at 0 with an empty range, and
// the next line that setLineFragmentRect receives with a right edge of 0 or more takes it.
void EditorLayoutManager::rescanWidestLine()
{
    const double before = m_noWrapMaxX;
    m_noWrapMaxX = 0;
    m_noWrapMaxXGlyphRange = { 0, 0 };
    QRectF used;
    Range glyphs;
    if (widestLaidOutLineFragment(&used, &glyphs) && used.right() > 0) {
        m_noWrapMaxX = used.right();
        m_noWrapMaxXGlyphRange = glyphs;
    }
    if (m_noWrapMaxX != before) {
        if (Editor* e = editor(); e && e->viewManager())
            e->viewManager()->updateViews();
    }
}

void EditorLayoutManager::setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer* container)
{
    ++m_layoutCounter;
    // A width of 0 means no extra line: both rects are cleared and the delegate is not asked.
    if (fragmentRect.width() == 0) {
        fragmentRect = QRectF();
        usedRect = QRectF();
    }
    if (LayoutManagerDelegate* d = delegate(); d && !fragmentRect.isNull()) {
        // A baseline offset of -1000 marks the extra fragment for the delegate.
        double baseline = -1000;
        // The delegate works on copies, so its changes count only when it returns true.
        QRectF rect = fragmentRect, used = usedRect;
        if (d->layoutManagerShouldSetLineFragmentRect(
                this, &rect, &used, &baseline, container, { numberOfGlyphs(), 0 })) {
            fragmentRect = rect;
            usedRect = used;
        }
    }
    LayoutManager::setExtraLineFragmentRect(fragmentRect, usedRect, container);
}

// Walks outward one fragment at a time until it meets a fragment without width or an end of the
// text. With laid-out fragments {0, 20} and {20, 20}, the range {25, 5} grows to {20, 10}, then to
// {0, 30}, and forward to {0, 40}.
Range EditorLayoutManager::effectiveLaidOutRangeForRange(Range range)
{
    Range g = glyphRangeForCharacterRange(range, nullptr);
    const Index count = numberOfGlyphs();
    while (g.location > 0) {
        Range fragment;
        const QRectF rect = lineFragmentRectForGlyphAtIndex(g.location - 1, &fragment, true);
        if (rect.width() < 0.1)
            break;
        g = { fragment.location, g.end() - fragment.location };
    }
    while (g.end() < count) {
        Range fragment;
        const QRectF rect = lineFragmentRectForGlyphAtIndex(g.end(), &fragment, true);
        // A fragment that does not reach past the current end would keep the loop running forever,
        // so it ends the walk too.
        if (rect.width() < 0.1 || fragment.end() <= g.end())
            break;
        g.length = fragment.end() - g.location;
    }
    return characterRangeForGlyphRange(g, nullptr);
}

QRectF EditorLayoutManager::boundingRectForGlyphRange(Range glyphRange, TextContainer* container)
{
    const quint64 counter = m_layoutCounter;
    const QRectF rect = LayoutManager::boundingRectForGlyphRange(glyphRange, container);
    // A changed counter means that line fragments were set during the first call, so the rect is
    // asked for once more. There is no further check after the second answer.
    return counter == m_layoutCounter ? rect : LayoutManager::boundingRectForGlyphRange(glyphRange, container);
}

QVector<QRectF> EditorLayoutManager::rectArrayForCharacterRange(
    Range characterRange, Range withinSelected, TextContainer* container)
{
    const quint64 counter = m_layoutCounter;
    const QVector<QRectF> rects = LayoutManager::rectArrayForCharacterRange(characterRange, withinSelected, container);
    return counter == m_layoutCounter
        ? rects
        : LayoutManager::rectArrayForCharacterRange(characterRange, withinSelected, container);
}

// ---- metrics ----

double EditorLayoutManager::defaultLineHeightForFont(const QFont& font) const
{
    // A negative value means that nothing is cached yet. A single font is remembered, so
    // alternating between two fonts measures each time.
    if (m_lineHeightValue < 0 || !(font == m_lineHeightFont)) {
        m_lineHeightFont = font;
        m_lineHeightValue = LayoutManager::defaultLineHeightForFont(font);
    }
    return m_lineHeightValue;
}

double EditorLayoutManager::defaultBaselineOffsetForFont(const QFont& font) const
{
    if (m_baselineValue < 0 || !(font == m_baselineFont)) {
        // The capital X is centred vertically in the line (y down: the glyph's box lies above its
        // bottom, which sits at the baseline unless the glyph reaches below it).
        const QRectF x = QFontMetricsF(font).tightBoundingRect(QStringLiteral("X"));
        const double h = defaultLineHeightForFont(font);
        m_baselineFont = font;
        m_baselineValue = (h - x.height()) / 2 + x.height() - x.bottom();
    }
    return m_baselineValue;
}

Index EditorLayoutManager::glyphsPerLineEstimateFor(Index textLength, Index numberOfLines)
{
    // Short texts get a fixed estimate, which also keeps a line count of 0 away from the division
    // below.
    if (numberOfLines < 31)
        return 64;
    // The average line length, rounded to a multiple of 5: 4200 characters in 100 lines give 42,
    // then 8.4, then 8, so 40. An average of 2 gives 0, which is why the caller passes at least 1
    // to the base class.
    return Index(std::round(double(textLength) / double(numberOfLines) / 5.0)) * 5;
}

void EditorLayoutManager::updateNonContiguousOffsetPerLineEstimate(double offset, Index length, Index lines)
{
    const double o = offset == 0 ? 14.0 : offset;
    const Index g = glyphsPerLineEstimateFor(length, lines);
    // Unchanged estimates are not handed to the base class again.
    if (o == m_lineOffset && g == m_glyphsPerLine)
        return;
    m_lineOffset = o;
    m_glyphsPerLine = g;
    setGlyphsPerLineEstimate(std::max<Index>(1, g), o);
}

// ---- processing ranges ----

void EditorLayoutManager::setProcessing(bool processing, Range range)
{
    if (processing) {
        m_processingRanges.append(range);
        return;
    }
    // The same range can be on the stack more than once, so the latest entry goes. The range must
    // equal the one that was added; an unknown range is ignored.
    const qsizetype i = m_processingRanges.lastIndexOf(range);
    if (i >= 0)
        m_processingRanges.removeAt(i);
}

Range EditorLayoutManager::processingRange() const
{
    // Without an entry on the stack the location is NotFound, even if a part is being typeset.
    if (m_processingRanges.isEmpty())
        return { NotFound, 0 };
    // The result is one range that also covers the gaps: {10, 5} and {30, 5} give {10, 25}.
    Range all = m_processingRanges.first();
    for (const Range r : m_processingRanges)
        all = unionRange(all, r);
    // The part being laid out may reach past what layout was asked for (it took the row of the part before
    // it): its attributes are wanted at once, not one character after another beyond that end.
    if (const Range part = typesettingRange(); part.location != NotFound)
        all = unionRange(all, part);
    return all;
}

void EditorLayoutManager::invalidateDisplayForCharacterRange(Range range)
{
    if (m_ignoreInvalidateDisplay)
        return;
    const Index length = numberOfGlyphs();
    // An empty range at the end of the text has something to repaint only if there is an extra
    // line there.
    if (range.length == 0 && range.location == length && extraLineFragmentRect().isEmpty())
        return;
    LayoutManager::invalidateDisplayForCharacterRange(range);
}

} // namespace qv
