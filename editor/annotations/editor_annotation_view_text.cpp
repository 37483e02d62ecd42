// Composing the annotation view's text. Collapsed, the text is one clipped line: per shown annotation its
// icon, a blank, the first line of its message, its visible buttons, perhaps " …", and three blanks;
// what does not fit becomes a count of the hidden annotations with one icon per kind. Icon-only shows
// just that count and icons. Expanded, every annotation starts a line and shows its whole message with
// the explanations of its actions, wrapped at word boundaries.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "preferences/editor_preferences.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QSet>

#include <cmath>

namespace qv {

namespace {

constexpr char16_t Ellipsis = 0x2026;
// A no-break space gives line wrapping no place to break, so the icon of a second or later
// annotation stays on one line with the start of its message.
constexpr char16_t NoBreakSpace = 0x00A0;

// Tests one character at a time, so a CR LF pair gives two hits; a caller that counts lines has to
// join the pair itself, as updateString does.
bool isLineTerminator(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85;
}

// Every font of `text` becomes `font`, keeping bold and italic.
void convertToFont(AttributedStringValue& text, const QFont& font)
{
    if (text.length() == 0)
        return;
    // The runs are collected first and written afterwards, because changing the font during the
    // enumeration would alter the runs being walked. A run without a font takes the new font as it
    // is.
    QList<std::pair<Range, QFont>> runs;
    text.enumerateAttribute(FontAttributeName, { 0, text.length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool*) {
            QFont converted = font;
            if (value.canConvert<QFont>()) {
                const QFont old = value.value<QFont>();
                converted.setBold(old.bold());
                converted.setItalic(old.italic());
            }
            runs.append({ range, converted });
        });
    for (const auto& [range, converted] : std::as_const(runs))
        text.addAttribute(FontAttributeName, converted, range);
}

// Gives null when the character carries no attachment, and also when the attachment's cell is of
// another type. insertOverflowSummary relies on this to count annotations by their icons.
AnnotationIconCell* iconCellAt(const AttributedString& text, Index index)
{
    const auto attachment = text.attribute(AttachmentAttributeName, index, nullptr).value<TextAttachmentPointer>();
    return attachment ? dynamic_cast<AnnotationIconCell*>(attachment->attachmentCell()) : nullptr;
}

} // namespace

// The working state of one pass through updateString, handed on to appendActions and
// fitCollapsedText. The positions in it are indexes into the text as composed, so they go stale
// once that text is cut or extended.
struct EditorAnnotationView::Composition {
    AttributedStringValue text;
    QFont font;
    bool collapsed = true;
    bool iconOnly = false;
    bool hidden = false; // content of the current annotation is not shown
    // Each marker covers two characters, the blank and the ellipsis. They are appended in
    // ascending order, which lets fitCollapsedText delete them from the last to the first without
    // shifting those still to come.
    QList<Range> ellipsisMarkers;
    // Lies behind the last annotation's message and buttons, but before its three trailing blanks
    // and before an ellipsis added for the text as a whole.
    Index endOfContent = 0;
    QList<Index> iconPositions;

    Attributes fontOnly() const { return { { FontAttributeName, font } }; }
    void append(const QString& string) { text.appendAttributedString(AttributedStringValue(string, fontOnly())); }
    void append(const QString& string, const Attributes& extra)
    {
        Attributes attributes = fontOnly();
        attributes.insert(extra);
        text.appendAttributedString(AttributedStringValue(string, attributes));
    }
};

// A font size of zero or less leaves the system font at its own size, since Qt accepts only
// positive point sizes.
QFont EditorAnnotationView::viewFont() const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (m_fontSize > 0)
        font.setPointSizeF(m_fontSize);
    return font;
}

// Measures the icon and its blank in the layout when both are in the storage. Otherwise it
// estimates: with a font size of 10, the icon counts as 12 wide and the advance of the blank is
// added.
double EditorAnnotationView::iconAndBlankWidth(Index iconPosition)
{
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    if (storage && lm && iconPosition + 2 <= storage->length()) {
        const QVector<QRectF> rects
            = lm->rectArrayForCharacterRange({ iconPosition, 2 }, Range::invalid(), textContainer());
        if (!rects.isEmpty())
            return rects.first().width();
    }
    const QFontMetricsF metrics(viewFont());
    return m_fontSize * 1.2 + metrics.horizontalAdvance(QChar(iconPosition == 0 ? u' ' : NoBreakSpace));
}

// Replaces the whole text within one editing pair, so the storage handles it as a single change.
// Paragraph styles not contained in the new text are lost, which is why applyParagraphStyles runs
// after this in updateString.
void EditorAnnotationView::setComposedText(const AttributedStringValue& text)
{
    TextStorage* storage = textStorage();
    if (!storage)
        return;
    storage->beginEditing();
    storage->setAttributedString(text);
    storage->endEditing();
}

// Works in a fixed order: compose the text, put it in the storage, style its paragraphs, then fit
// it. The later steps measure the laid-out storage and so need the earlier ones done. A nested
// call returns at once and leaves m_stringNeedsUpdate as it was.
void EditorAnnotationView::updateString()
{
    if (m_updatingString)
        return;
    // Has to be cleared on each way out below, the early return for no annotations included; left
    // set, it would turn every later update into a no-op.
    m_updatingString = true;
    m_stringNeedsUpdate = false;
    m_truncated = false;
    ++m_compositionCount;
    if (m_annotations.isEmpty()) {
        setComposedText(AttributedStringValue());
        m_updatingString = false;
        return;
    }

    Composition c;
    c.font = viewFont();
    c.collapsed = !m_expanded;
    const Editor* owner = editor();
    const EditorPreferences* preferences = owner ? owner->preferences() : nullptr;
    // Without an editor or its preferences the view shows messages. An exclusive annotation also
    // overrides the icon-only preference.
    c.iconOnly = c.collapsed && preferences && preferences->diagnosticsIconOnly() && !hasExclusiveAnnotation();
    const QList<EditorAnnotationPtr> shown = shownAnnotations();
    const double iconSize = m_fontSize * 1.2;

    // Collapsed, the line is never wrapped (it is clipped); expanded, it wraps at the view's width.
    if (TextContainer* container = textContainer())
        container->setSize(
            { c.collapsed ? TextContainer::LargeDimension : bounds().width(), TextContainer::LargeDimension });

    for (qsizetype k = 0; k < shown.size(); ++k) {
        const EditorAnnotationPtr& annotation = shown.at(k);
        const Index start = c.text.length();
        // Icon and blank.
        auto icon = std::make_shared<TextAttachment>(std::make_unique<AnnotationIconCell>(annotation, iconSize));
        c.iconPositions.append(c.text.length());
        c.append(QString(QChar(AttachmentCharacter)),
            { { AttachmentAttributeName, QVariant::fromValue(TextAttachmentPointer(icon)) } });
        c.append(QString(QChar(k == 0 ? u' ' : NoBreakSpace)));
        // The same width that the icon and blank take up, so further lines begin under the
        // message: a font size of 10 and a blank 3 wide give 12 + 3 = 15.
        const double indent = iconSize + QFontMetricsF(c.font).horizontalAdvance(QChar(k == 0 ? u' ' : NoBreakSpace));

        // Message: the first line collapsed, all of it expanded (further lines under the first).
        AttributedStringValue message(annotation->string());
        convertToFont(message, c.font);
        const QString& plain = message.qString();
        // For "ab\r\ncd" contentsEnd becomes 2 and lineEnd 4, so there is more to show. For "ab\n"
        // lineEnd equals the size: the terminator is cut when collapsed, but nothing counts as
        // hidden.
        qsizetype contentsEnd = 0;
        while (contentsEnd < plain.size() && !isLineTerminator(plain.at(contentsEnd).unicode()))
            ++contentsEnd;
        if (contentsEnd < plain.size()) {
            qsizetype lineEnd = contentsEnd + 1;
            // Taken as one terminator; otherwise "ab\r\n" would seem to have a second line and get
            // a needless ellipsis.
            if (plain.at(contentsEnd) == u'\r' && lineEnd < plain.size() && plain.at(lineEnd) == u'\n')
                ++lineEnd;
            // Settled before the deletion below, which changes the message that this string was
            // taken from.
            const bool more = lineEnd < plain.size();
            if (c.collapsed)
                message.deleteCharactersInRange({ contentsEnd, plain.size() - contentsEnd });
            if (more) {
                if (!c.collapsed) {
                    // Both indents are set because each terminator starts a new paragraph, whose
                    // first line would otherwise begin under the icon. The message's own first
                    // line is left out and gets its hanging indent in applyParagraphStyles.
                    ParagraphStyle style;
                    style.firstLineHeadIndent = indent;
                    style.headIndent = indent;
                    message.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style),
                        { lineEnd, message.length() - lineEnd });
                } else {
                    c.hidden = true;
                    m_truncated = true;
                }
            }
        }
        c.text.appendAttributedString(message);

        const bool hasDuplicates = appendActions(c, annotation, indent);

        // Something is hidden: an ellipsis now unless the view can expand to show it.
        if (hasDuplicates || (c.hidden && c.collapsed)) {
            if (!canExpand()) {
                // Recorded before the append, so the range begins at the blank. Clearing c.hidden
                // afterwards lets the next annotation start afresh; when the view can expand, the
                // flag instead carries over to the last annotation, which then gets one ellipsis
                // for the whole text.
                c.ellipsisMarkers.append({ c.text.length(), 2 });
                c.append(QStringLiteral(" ") + QChar(Ellipsis));
                c.hidden = false;
            }
        }
        if (k == shown.size() - 1) {
            c.endOfContent = c.text.length();
            if (c.hidden && c.ellipsisMarkers.isEmpty()) {
                c.ellipsisMarkers.append({ c.text.length(), 2 });
                c.append(QStringLiteral(" ") + QChar(Ellipsis));
            }
        }
        // The attribute sets this gap apart from blanks inside a message, so that a cut made here
        // by insertOverflowSummary adds no ellipsis.
        c.append(QStringLiteral("   "), { { SpacingAttributeName, true } });
        if (!c.collapsed && k != m_annotations.size() - 1)
            c.append(QStringLiteral("\n"));
        // Collapsed, the annotation also takes over the last of the three blanks before its icon:
        // with start at 12 the range begins at 11. Expanded, the character before the icon is a
        // line break and stays with the previous annotation.
        const Index from = k == 0 ? 0 : (c.collapsed ? start - 1 : start);
        c.text.addAttribute(AnnotationAttributeName, QVariant::fromValue(annotation), { from, c.text.length() - from });
    }

    // Icon-only: the count and one icon per kind say it all.
    setComposedText(c.text);
    // Needs the text in the storage already, since it walks the stored styles and measures the
    // last icon there.
    applyParagraphStyles(shown.last(), c.iconPositions.last());
    if (c.collapsed)
        fitCollapsedText(c);
    setBackgroundColor(backgroundColorForAnnotation(highestPriorityAnnotation()));
    m_updatingString = false;
}

// Adds the annotation's buttons and, when expanded, their explanations. What is left out when
// collapsed is reported in two ways: c.hidden is set for explanations and blocks, and the result
// is true when buttons were dropped for sharing a title.
bool EditorAnnotationView::appendActions(Composition& c, const EditorAnnotationPtr& annotation, double indent)
{
    const QList<EditorAnnotationActionPtr> actions = annotation->actions();
    // Collapsed, a title that several text buttons share shows none of them.
    QList<AttributedStringValue> duplicateTitles;
    // With the text buttons "Fix", "Fix" and "Show", "Fix" lands in duplicateTitles and "Show"
    // alone gets a button. Actions with an image, without a title or with visibility 1 or 2 do not
    // make a title a duplicate.
    if (c.collapsed) {
        QList<AttributedStringValue> seen;
        for (const EditorAnnotationActionPtr& action : actions) {
            if (action->visibility == 1 || action->visibility == 2 || !action->image.isNull() || !action->title)
                continue;
            if (seen.contains(*action->title)) {
                if (!duplicateTitles.contains(*action->title))
                    duplicateTitles.append(*action->title);
            } else {
                seen.append(*action->title);
            }
        }
    }
    // Asks for a blank before the first button and after an explanation; buttons that follow one
    // another directly stand without one.
    bool needsBlank = true;
    for (const EditorAnnotationActionPtr& action : actions) {
        const bool hasTitle = action->title.has_value();
        const bool hasImage = !action->image.isNull();
        // There is nothing to draw for such an action on the collapsed line, but one with a block
        // still counts as hidden content.
        if (!hasTitle && !hasImage && c.collapsed) {
            if (action->block)
                c.hidden = true;
            continue;
        }
        if (c.collapsed && hasTitle && duplicateTitles.contains(*action->title))
            continue;
        Index explanationStart = NotFound;
        if (action->informativeString && action->informativeString->length() > 0) {
            if (!c.collapsed) {
                AttributedStringValue explanation(*action->informativeString);
                convertToFont(explanation, c.font);
                c.append(QStringLiteral("\n"));
                explanationStart = c.text.length();
                c.text.appendAttributedString(explanation);
                // Ties the explanation's characters to their action; the button appended
                // afterwards lies outside this range.
                c.text.addAttribute(ActionAttributeName, QVariant::fromValue(action),
                    { explanationStart, c.text.length() - explanationStart });
                needsBlank = true;
            } else if (action->visibility != 3) {
                c.hidden = true;
            }
        }
        // Expanded, an action with a title or an image gets its button whatever its visibility.
        // Collapsed, only the values 0 and 3 do. An image takes the place of the title.
        if ((hasTitle || hasImage) && !(c.collapsed && action->visibility != 0 && action->visibility != 3)) {
            auto cell = std::make_unique<AnnotationButtonCell>(
                annotation, action, hasImage ? QString() : action->plainTitle(), action->image);
            cell->setMaxWidthPointSizeFactor(12);
            // The button keeps a plain pointer to this view, so it must not be clicked once the
            // view is gone.
            cell->setAction([this](ButtonTextAttachmentCell* clicked) { buttonAttachmentCellClicked(clicked); });
            if (needsBlank)
                c.append(QStringLiteral(" "));
            c.text.appendAttributedString(ButtonTextAttachmentCell::attributedStringWithButtonCell(std::move(cell)));
            c.text.addAttribute(FontAttributeName, c.font, { c.text.length() - 1, 1 });
            needsBlank = false;
        }
        // Applied after the button has been appended, so that the explanation, the blank and the
        // button share one indent. The line break before them is not covered.
        if (explanationStart != NotFound) {
            ParagraphStyle style;
            style.firstLineHeadIndent = indent;
            style.headIndent = indent;
            c.text.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style),
                { explanationStart, c.text.length() - explanationStart });
        }
    }
    return !duplicateTitles.isEmpty();
}

// Completes the paragraph styles of the stored text with wrapping, right padding and line height,
// while indents set during composition are kept. The styles are collected first and written back
// in one edit, so the enumeration does not meet its own changes.
void EditorAnnotationView::applyParagraphStyles(const EditorAnnotationPtr&, Index lastIconPosition)
{
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    if (!storage || !lm || storage->length() == 0)
        return;
    const QFont font = viewFont();
    const double lastIndent = iconAndBlankWidth(lastIconPosition);
    // Lines as high as the editor's, the text centred in them.
    const double d = lm->defaultLineHeightForFont(font);
    const double r = d > 0 ? m_lineHeight / d : 1;
    // Differences of less than one percent are ignored: 16.1 against a natural 16 gives 1.006 and
    // leaves the lines alone. A natural height of zero yields the ratio 1 and no adjustment.
    const bool adjustHeight = m_lineHeight > 0 && (r >= 1.01 || r <= 0.99);
    const double p = devicePixelRatioF() >= 2 ? 2 : 1;
    const double extra = std::max(m_lineHeight - d, 0.0) * 0.5;
    QList<std::pair<Range, ParagraphStyle>> runs;
    storage->enumerateAttribute(ParagraphStyleAttributeName, { 0, storage->length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool*) {
            ParagraphStyle style
                = value.canConvert<ParagraphStyle>() ? value.value<ParagraphStyle>() : ParagraphStyle();
            style.lineBreakMode = ParagraphStyle::LineBreakMode::ByWordWrapping;
            // An indent of zero means the composition set none. Only wrapped lines move in; the
            // first line keeps starting at the left with its icon.
            if (m_expanded && style.headIndent == 0)
                style.headIndent = lastIndent;
            style.tailIndent = -rightPadding();
            if (adjustHeight) {
                // Half of the surplus goes into the line height and half into the spacing, rounded
                // to device pixels. For a height of 19 and a natural 16, extra is 1.5: at pixel
                // ratio 2 this gives 17.5 + 1.5, at ratio 1 it gives 18 + 2. A smaller editor line
                // height makes extra 0 and does not squeeze the text.
                style.minimumLineHeight = std::round((d + extra) * p) / p;
                style.maximumLineHeight = style.minimumLineHeight;
                style.lineSpacing = std::max(std::round(extra * p) / p, 0.0);
            }
            runs.append({ range, style });
        });
    storage->beginEditing();
    for (const auto& [range, style] : std::as_const(runs))
        storage->addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style), range);
    storage->endEditing();
}

// Finds the character at the right end of the first line and, when text continues beyond it,
// shortens the text. The first round may just merge the ellipses; the next measures again and
// either finds that the text fits or inserts the summary.
void EditorAnnotationView::fitCollapsedText(Composition& c)
{
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    if (!storage || !lm || !container)
        return;
    const double pad = container->lineFragmentPadding();
    for (int round = 0; round < 4; ++round) {
        Index f = 1;
        if (!c.iconOnly) {
            const Index length = storage->length();
            const QPointF probe(bounds().right() - 2 * pad - 1, 2 * pad + 1);
            const Index glyph = lm->glyphIndexForPoint(probe - textContainerOrigin(), container);
            const Index character = lm->characterIndexForGlyphAtIndex(glyph);
            // At most one character lies beyond the edge, so the text counts as fitting. With a
            // length of 40, character 38 ends here, while 37 goes on with f = 38.
            if (character + 2 >= length)
                return;
            f = character + 1;
        }
        m_truncated = true;
        if (!c.ellipsisMarkers.isEmpty()) {
            // One ellipsis at the end of the content replaces those inside it, then fit again.
            AttributedStringValue text(*storage);
            Attributes attributes = c.fontOnly();
            // The ellipsis takes the annotation of the character before it, so it belongs to the
            // last annotation shown.
            if (c.endOfContent > 0)
                attributes.insert(
                    AnnotationAttributeName, text.attribute(AnnotationAttributeName, c.endOfContent - 1, nullptr));
            text.insertAttributedString(
                AttributedStringValue(QStringLiteral(" ") + QChar(Ellipsis), attributes), c.endOfContent);
            // The insertion at endOfContent does not move markers before it. A marker at
            // endOfContent itself, say {20, 2}, now covers the new ellipsis, and the old one,
            // shifted to 22, is the one that stays.
            for (qsizetype m = c.ellipsisMarkers.size() - 1; m >= 0; --m)
                text.deleteCharactersInRange(c.ellipsisMarkers.at(m));
            // The ranges no longer match the text. Clearing them also makes the next round pass on
            // to the summary instead of coming back here.
            c.ellipsisMarkers.clear();
            setComposedText(text);
            continue;
        }
        insertOverflowSummary(c, f);
        return;
    }
}

// Replaces the end of the text with the summary at the rightmost place where it fits, and expects
// f to be at least 1. Returns false with the storage unchanged when no place is wide enough.
bool EditorAnnotationView::insertOverflowSummary(Composition& c, Index f)
{
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    const QFontMetricsF metrics(c.font);
    const double iconWidth = m_fontSize * 1.2;
    // Annotations whose icons lie at or after this position count as hidden. It moves left on each
    // recount, because the summary grows with the annotations it covers.
    Index cut = f;
    const Index last = f - 1;
    // The leftmost position tried, and also the distance within which an icon before the cut is
    // swallowed: f = 30 gives 5, f = 3 gives 2, and the icon-only f = 1 gives 0.
    const Index keep = std::min<Index>(f - 1, 5);
    const Index end = storage->length();
    const TextString& string = storage->string();

    for (int restart = 0; restart < 64; ++restart) {
        // The hidden annotations and one icon per kind of them.
        AttributedStringValue summary;
        Index hiddenCount = 0;
        QSet<QString> kinds;
        AttributedStringValue icons;
        for (Index i = std::max<Index>(cut, 0); i < end; ++i) {
            AnnotationIconCell* icon = iconCellAt(*storage, i);
            if (!icon)
                continue;
            ++hiddenCount;
            if (kinds.contains(icon->kind()))
                continue;
            kinds.insert(icon->kind());
            icons.appendAttributedString(storage->attributedSubstringFromRange({ i, 1 }));
        }
        QString lead;
        // Three hidden annotations of two kinds give "  +3" and two icons, or just "3" and the
        // icons when icon-only; a single one in icon-only mode has no number. With none hidden the
        // summary stays empty and an ellipsis alone can mark the cut.
        if (hiddenCount > 0) {
            if (!c.iconOnly)
                lead = QStringLiteral("  +%1").arg(hiddenCount);
            else if (hiddenCount > 1)
                lead = QString::number(hiddenCount);
            summary.appendAttributedString(AttributedStringValue(lead, c.fontOnly()));
            summary.appendAttributedString(icons);
            summary.appendAttributedString(AttributedStringValue(QStringLiteral(" "), c.fontOnly()));
        }
        // Worked out from font metrics because the summary is not laid out yet. Two icons at a
        // font size of 10 add 24 to the width of the lead and the closing blank.
        const double summaryWidth = summary.length() == 0
            ? 0.0
            : metrics.horizontalAdvance(lead + QStringLiteral(" ")) + icons.length() * iconWidth;
        const double ellipsisWidth = metrics.horizontalAdvance(QChar(Ellipsis));

        bool ellipsisPrefixed = false;
        bool recount = false;
        for (Index i = last; i >= keep && i >= 0; --i) {
            const Index span = last - i + 1;
            // Avoids starting the summary right after a blank. The leftmost position is exempt, as
            // the last one left to try.
            if (i > keep && i > 0 && string.characterAtIndex(i - 1) == u' ')
                continue;
            const QVector<QRectF> rects = lm->rectArrayForCharacterRange({ i, span }, Range::invalid(), container);
            if (rects.isEmpty())
                continue;
            const double available = bounds().right() - (rects.first().left() + textContainerOrigin().x());
            if (summaryWidth + (ellipsisPrefixed ? ellipsisWidth : 0) > available)
                continue;
            // An annotation whose icon would be covered, or would stand within keep characters
            // before the summary, is counted as hidden too. With i = 20, keep = 5 and an icon at
            // 17, cut becomes 17 and the summary is rebuilt to include it.
            if (i < cut) {
                Index firstIcon = NotFound;
                for (Index j = std::max<Index>(i - keep, 0); j < f; ++j) {
                    if (iconCellAt(*storage, j)) {
                        firstIcon = j;
                        break;
                    }
                }
                if (firstIcon != NotFound) {
                    cut = std::min(i, firstIcon);
                    recount = true;
                    break;
                }
            }
            const Index pos = i < cut ? i : cut;
            // Cutting into a message needs an ellipsis; cutting at an attachment or in the gap
            // between annotations does not. Once chosen, the ellipsis stays for the positions
            // further left, and its width is part of the check above.
            if (!ellipsisPrefixed && pos < end) {
                const bool attachment = string.characterAtIndex(pos) == AttachmentCharacter;
                const bool spacing = storage->attribute(SpacingAttributeName, pos, nullptr).toBool();
                if (!attachment && !spacing) {
                    ellipsisPrefixed = true;
                    if (summaryWidth + ellipsisWidth > available)
                        continue;
                }
            }
            AttributedStringValue replacement = summary;
            if (ellipsisPrefixed) {
                Attributes attributes = c.fontOnly();
                if (pos < end)
                    attributes.insert(
                        AnnotationAttributeName, storage->attribute(AnnotationAttributeName, pos, nullptr));
                replacement.insertAttributedString(AttributedStringValue(QString(QChar(Ellipsis)), attributes), 0);
            }
            AttributedStringValue text(*storage);
            text.replaceCharactersInRange({ pos, end - pos }, replacement);
            setComposedText(text);
            return true;
        }
        // Without a recount, the positions down to keep have been tried for this summary, and
        // another pass would give the same result.
        if (!recount)
            return false;
    }
    return false;
}

} // namespace qv
