#include "platform/text/typesetter.h"

#include "platform/text/attributed_string.h"
#include "platform/text/detail/shaped_paragraph.h"
#include "platform/text/layout_manager.h"
#include "platform/text/run_styles.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {

namespace {

constexpr char16_t ZeroWidthSpace = 0x200B;
constexpr char16_t LineSeparator = 0x2028;
constexpr char16_t Spacer = 0x00A0;
constexpr double DefaultTabInterval = 28;

QFont fontOf(const Attributes& attributes)
{
    const auto it = attributes.constFind(FontAttributeName);
    if (it != attributes.constEnd() && it->canConvert<QFont>())
        return it->value<QFont>();
    return LayoutManager::defaultFont();
}

} // namespace

namespace detail {

// What shapes a run of characters, read from its attributes.
struct RunShape {
    Attributes attributes; // keeps the identity
    QFont font;
    // The font for runs of printable ASCII drawn without shaping (when ligatures are off).
    QFont unshapedFont;
    double kern = 0;
    bool withoutLigatures = false;
};

// The shapes of the attribute dictionaries met lately. Colour runs come and go many times a line, and
// from line to line, while a storage hands out the same few shared dictionaries: each is read once.
// Shapes handed out stay valid until the next trim().
class RunShapes {
public:
    const RunShape& of(const Attributes& attributes)
    {
        const void* identity = sharedIdentity(attributes);
        if (const auto known = m_byIdentity.constFind(identity); known != m_byIdentity.constEnd())
            return **known;
        auto shape = std::make_unique<RunShape>();
        shape->attributes = attributes;
        shape->font = fontOf(attributes);
        shape->unshapedFont = shape->font;
        shape->unshapedFont.setStyleStrategy(QFont::PreferNoShaping);
        shape->kern = attributes.value(KernAttributeName).toDouble();
        shape->withoutLigatures
            = attributes.contains(LigatureAttributeName) && attributes.value(LigatureAttributeName).toInt() == 0;
        m_byIdentity.insert(identity, shape.get());
        m_shapes.push_back(std::move(shape));
        return *m_shapes.back();
    }
    // Forgets them all once there are many (text whose every run has a dictionary of its own).
    void trim()
    {
        if (m_shapes.size() > Kept) {
            m_byIdentity.clear();
            m_shapes.clear();
        }
    }

private:
    static constexpr std::size_t Kept = 256;
    QHash<const void*, const RunShape*> m_byIdentity;
    std::vector<std::unique_ptr<RunShape>> m_shapes;
};

} // namespace detail

Typesetter::Typesetter() = default;
Typesetter::~Typesetter() = default;

ControlCharacterAction Typesetter::actionForControlCharacterAtIndex(Index characterIndex)
{
    LayoutManager* lm = m_layoutManager;
    if (lm && lm->glyphAtIndex(characterIndex) == NullGlyph)
        return ControlCharacterAction::ZeroAdvancement;
    const char16_t c = lm && lm->textStorage() ? lm->textStorage()->string().characterAtIndex(characterIndex) : u' ';
    switch (c) {
    case u'\t':
        return ControlCharacterAction::HorizontalTab;
    case u'\n':
    case u'\r':
    case 0x2029:
        return ControlCharacterAction::ParagraphBreak;
    case 0x2028:
    case 0x85:
    case 0x0C:
        return ControlCharacterAction::LineBreak;
    default:
        return ControlCharacterAction::ZeroAdvancement;
    }
}

QRectF Typesetter::boundingBoxForControlGlyphAtIndex(
    Index glyphIndex, TextContainer* container, QRectF proposed, QPointF glyphPosition, Index characterIndex)
{
    if (m_layoutManager && m_layoutManager->delegate()) {
        if (auto box = m_layoutManager->delegate()->layoutManagerBoundingBoxForControlGlyphAtIndex(
                m_layoutManager, glyphIndex, container, proposed, glyphPosition, characterIndex))
            return *box;
    }
    return { glyphPosition, QSizeF(0, proposed.height()) };
}

double Typesetter::baselineOffsetInLayoutManager(LayoutManager* layoutManager, Index glyphIndex) const
{
    Range range;
    const QRectF fragment = layoutManager->lineFragmentRectForGlyphAtIndex(glyphIndex, &range, true);
    return fragment.height() - layoutManager->baselineOffsetForGlyphAtIndex(glyphIndex);
}

Range Typesetter::layoutCharactersInRange(Range range, LayoutManager* lm, Index maximumNumberOfLineFragments)
{
    m_layoutManager = lm;
    auto& table = lm->m_paragraphs;
    if (table.isEmpty()) {
        lm->updateExtraLineFragment();
        return { 0, 0 };
    }
    auto position = table.findByIndex(range.location);
    const Index first = position.start;
    Index end = first;
    // Laying out a paragraph may ask for another's layout (its attributes are generated, say).
    const Range outerTypesetting = lm->m_typesettingRange;
    while (true) {
        const Index length = table.at(position).length;
        lm->m_typesetPosition = position;
        lm->m_typesetFragments.clear();
        lm->m_typesettingRange = { position.start, length };
        layoutParagraph(position.start, length, position.top);
        lm->m_typesettingRange = outerTypesetting;
        if (lm->endPartAtItsLastRow(position)) {
            // Now shorter: the part after it begins with the row it handed on.
            position = table.findByIndex(position.start);
            end = position.start + table.at(position).length;
        } else {
            end = position.start + length;
        }
        if (end >= range.end() || end >= table.length())
            break;
        position = table.findByIndex(end);
    }
    if (end >= table.length())
        lm->updateExtraLineFragment();
    return { first, end - first };
}

namespace {

bool isPrintableAscii(char16_t c)
{
    return c >= 0x20 && c <= 0x7e;
}

bool isCombiningMark(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff)
        || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe20 && c <= 0xfe2f);
}

} // namespace

void Typesetter::layoutParagraph(Index start, Index length, double top)
{
    LayoutManager* lm = m_layoutManager;
    const TextStorage& storage = *lm->textStorage();
    TextContainer* container = lm->m_container.get();
    const double containerWidth = lm->containerWidth();
    const double padding = container ? container->lineFragmentPadding() : 0;
    const bool wraps = lm->wraps();
    const QString text = storage.string().substringWithRange({ start, length });
    // The paragraph's attribute runs, asked for at once (the buffer is taken while in use, in case laying
    // out asks for another paragraph's layout).
    std::vector<AttributeRun> attributeRuns = std::move(m_attributeRuns);
    attributeRuns.clear();
    if (length > 0)
        storage.getAttributeRuns({ start, length }, attributeRuns);
    const Attributes firstAttributes = length == 0 ? Attributes()
        : attributeRuns.empty()                    ? storage.attributesAtIndex(start, nullptr)
                                                   : attributeRuns.front().attributes;
    m_currentStyle = ParagraphStyle::fromAttributes(firstAttributes);
    const QFont baseFont = fontOf(firstAttributes);
    const double defaultHeight = lm->defaultLineHeightForFont(baseFont);

    auto shaped = std::make_unique<detail::ShapedParagraph>();
    shaped->charToDisplay.resize(std::size_t(length) + 1);
    shaped->displayToChar.reserve(std::size_t(length) + 1);
    // Every character gives at most one display unit: the string is written in place and cut to size
    // at the end (a paragraph laid out again on every key walks thousands of characters).
    QString display(qsizetype(length), Qt::Uninitialized);
    char16_t* const shown = reinterpret_cast<char16_t*>(display.data());
    int shownLength = 0;
    double tallestCell = 0;

    // Glyph kinds are runs: the run at hand answers for the characters up to its end.
    const bool anyNull = lm->m_glyphKinds.runCount() > 1 || lm->m_glyphKinds.valueAt(0) != OrdinaryGlyph;
    Index kindRunEnd = 0;
    bool kindRunNull = false;
    const auto isNull = [&](Index index) {
        if (!anyNull)
            return false;
        if (index >= kindRunEnd) {
            Range kindRun;
            kindRunNull = lm->m_glyphKinds.valueAt(index, &kindRun) == NullGlyph;
            kindRunEnd = std::max(kindRun.end(), index + 1);
        }
        return kindRunNull;
    };

    // Stretches of the display string shaped alike (font and letter spacing); the most common one
    // becomes the layout's own font, the others format ranges.
    struct Stretch {
        int start = 0;
        int end = 0;
        QFont font;
        double kern = 0;
    };
    std::vector<Stretch> stretches;
    // Every character a printable ASCII one (or a tab) drawn without shaping: one glyph each.
    bool unshapedAscii = true;

    // Attribute runs of the paragraph, walked alongside the characters.
    std::unique_ptr<detail::RunShapes> runShapes = std::move(m_runShapes);
    if (runShapes)
        runShapes->trim();
    else
        runShapes = std::make_unique<detail::RunShapes>();
    auto nextRun = attributeRuns.cbegin();
    Range run { start, 0 };
    const Attributes* runAttributes = nullptr;
    const detail::RunShape* shape = nullptr;
    const QFont* runFont = &baseFont;
    bool shapingSkipped = false;
    double runKern = 0;
    int runDisplayStart = 0;
    auto flushRun = [&](int displayEnd) {
        if (displayEnd > runDisplayStart) {
            Stretch* last = stretches.empty() ? nullptr : &stretches.back();
            if (last && last->end == runDisplayStart && last->kern == runKern && last->font == *runFont)
                last->end = displayEnd;
            else
                stretches.push_back({ runDisplayStart, displayEnd, *runFont, runKern });
            unshapedAscii = unshapedAscii && shapingSkipped;
        }
        runDisplayStart = displayEnd;
    };
    std::vector<QTextLayout::FormatRange> spacers;
    auto addSpacer = [&](double width, const QFont& font) {
        flushRun(shownLength);
        QTextLayout::FormatRange range;
        range.start = shownLength;
        range.length = 1;
        range.format.setFont(font, QTextCharFormat::FontPropertiesAll);
        range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        range.format.setFontLetterSpacing(width - QFontMetricsF(font).horizontalAdvance(QChar(Spacer)));
        spacers.push_back(range);
        shown[shownLength++] = Spacer;
        runDisplayStart = shownLength;
        unshapedAscii = false;
    };
    // The paragraph's terminator (LF, CR LF, ...) is left out of the display string: it has no width and
    // nothing to shape. Its characters map to the display string's end, and that end to its start.
    Index terminatorStart = length;
    while (terminatorStart > 0 && isControlCharacter(text.at(terminatorStart - 1).unicode())) {
        const ControlCharacterAction action = actionForControlCharacterAtIndex(start + terminatorStart - 1);
        if (action != ControlCharacterAction::ParagraphBreak && action != ControlCharacterAction::ContainerBreak)
            break;
        --terminatorStart;
    }

    const QRectF proposed(0, top, containerWidth, defaultHeight);
    for (Index i = 0; i < length; ++i) {
        const Index index = start + i;
        if (index >= run.end()) {
            flushRun(shownLength);
            if (nextRun != attributeRuns.cend() && nextRun->range.location == index && nextRun->range.length > 0) {
                run = nextRun->range;
                runAttributes = &nextRun->attributes;
                ++nextRun;
            } else {
                // A storage whose runs leave a gap: asked at the index itself.
                attributeRuns.push_back({ {}, storage.attributesAtIndex(index, &run) });
                run = intersectionRange(run, { index, start + length - index });
                if (run.length <= 0)
                    run = { index, 1 };
                runAttributes = &attributeRuns.back().attributes;
                nextRun = attributeRuns.cend();
            }
            shape = &runShapes->of(*runAttributes);
            runFont = &shape->font;
            runKern = shape->kern;
            shapingSkipped = false;
        }
        const char16_t c = text.at(i).unicode();
        // Without ligatures, only printable ASCII skips shaping (which makes ligatures); other text,
        // and a character that a combining mark follows, is shaped so that marks still compose.
        if (shape->withoutLigatures) {
            const bool skip = (isPrintableAscii(c) || c == u'\t')
                && !(i + 1 < length && isCombiningMark(text.at(i + 1).unicode()));
            if (skip != shapingSkipped) {
                flushRun(shownLength);
                shapingSkipped = skip;
                runFont = skip ? &shape->unshapedFont : &shape->font;
            }
        }
        shaped->charToDisplay[std::size_t(i)] = shownLength;
        if (i >= terminatorStart)
            continue;
        const bool null = isNull(index);
        if (!null && !isControlCharacter(c)) {
            if (c == AttachmentCharacter && runAttributes->contains(AttachmentAttributeName)) {
                const auto attachment = runAttributes->value(AttachmentAttributeName).value<TextAttachmentPointer>();
                if (attachment && attachment->attachmentCell()) {
                    const QRectF frame = attachment->attachmentCell()->cellFrameForTextContainer(
                        container, proposed, QPointF(), index);
                    tallestCell = std::max(tallestCell, frame.height());
                    shaped->displayToChar.push_back(int(i));
                    addSpacer(frame.width(), *runFont);
                    continue;
                }
            }
            shaped->displayToChar.push_back(int(i));
            shown[shownLength++] = c;
            // The printable ASCII that follows in the same attribute run and glyph-kind run takes the
            // same way one character after another: taken here without the questions above.
            const Index stretchEnd
                = std::min({ run.end() - start, terminatorStart, anyNull ? kindRunEnd - start : length });
            while (i + 1 < stretchEnd) {
                const char16_t next = text.at(i + 1).unicode();
                if (!isPrintableAscii(next))
                    break;
                if (shape->withoutLigatures
                    && !(shapingSkipped && !(i + 2 < length && isCombiningMark(text.at(i + 2).unicode()))))
                    break;
                ++i;
                shaped->charToDisplay[std::size_t(i)] = shownLength;
                shaped->displayToChar.push_back(int(i));
                shown[shownLength++] = next;
            }
            continue;
        }
        switch (actionForControlCharacterAtIndex(index)) {
        case ControlCharacterAction::HorizontalTab:
            shaped->displayToChar.push_back(int(i));
            shown[shownLength++] = u'\t';
            break;
        case ControlCharacterAction::ParagraphBreak:
        case ControlCharacterAction::ContainerBreak:
            shaped->displayToChar.push_back(int(i));
            shown[shownLength++] = ZeroWidthSpace;
            unshapedAscii = false;
            break;
        case ControlCharacterAction::LineBreak:
            shaped->displayToChar.push_back(int(i));
            shown[shownLength++] = LineSeparator;
            unshapedAscii = false;
            break;
        case ControlCharacterAction::Whitespace: {
            const QRectF box = boundingBoxForControlGlyphAtIndex(index, container, proposed, QPointF(), index);
            if (box.width() >= 0.01) {
                shaped->displayToChar.push_back(int(i));
                addSpacer(box.width(), *runFont);
            }
            break;
        }
        case ControlCharacterAction::ZeroAdvancement:
            break;
        }
    }
    display.truncate(shownLength);
    flushRun(shownLength);
    shaped->charToDisplay[std::size_t(length)] = shownLength;
    shaped->displayToChar.push_back(int(terminatorStart));

    // The layout's font is that of the longest stretch without letter spacing; the other stretches (and
    // the spacers) are format ranges.
    QFont layoutFont = baseFont;
    const Stretch* longest = nullptr;
    for (const Stretch& stretch : stretches) {
        if (stretch.kern == 0 && (!longest || stretch.end - stretch.start > longest->end - longest->start))
            longest = &stretch;
    }
    if (longest)
        layoutFont = longest->font;
    QList<QTextLayout::FormatRange> formats;
    auto spacer = spacers.begin();
    for (const Stretch& stretch : stretches) {
        for (; spacer != spacers.end() && spacer->start < stretch.start; ++spacer)
            formats.append(*spacer);
        if (stretch.font == layoutFont && stretch.kern == 0)
            continue;
        QTextLayout::FormatRange range;
        range.start = stretch.start;
        range.length = stretch.end - stretch.start;
        range.format.setFont(stretch.font, QTextCharFormat::FontPropertiesAll);
        if (stretch.kern != 0) {
            range.format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
            range.format.setFontLetterSpacing(stretch.kern);
        }
        formats.append(range);
    }
    for (; spacer != spacers.end(); ++spacer)
        formats.append(*spacer);
    shaped->unshapedAscii = unshapedAscii && spacers.empty()
        && std::all_of(stretches.begin(), stretches.end(), [](const Stretch& s) { return s.kern == 0; });

    // Qt breaks a whole paragraph one way: the delegate's word-break answer at its start decides.
    bool byWord = m_currentStyle.lineBreakMode != ParagraphStyle::LineBreakMode::ByCharWrapping;
    if (wraps && byWord && lm->delegate()) {
        if (auto answer = lm->delegate()->layoutManagerShouldBreakLineByWordBeforeCharacterAtIndex(lm, start))
            byWord = *answer;
    }
    const ParagraphStyle& style = m_currentStyle;
    // A part of a long paragraph (laid out on its own) keeps the spacing and first-line indent to the
    // paragraph's own ends.
    bool partAfterAnother = false;
    auto previous = lm->m_typesetPosition;
    if (lm->m_paragraphs.retreat(previous))
        partAfterAnother = lm->m_paragraphs.at(previous).continues;
    const bool partBeforeAnother = lm->m_paragraphs.at(lm->m_typesetPosition).continues;
    const double tailRoom
        = style.tailIndent <= 0 ? -style.tailIndent : std::max(0.0, containerWidth - style.tailIndent);
    const auto lineWidth = [&](double indent) {
        return wraps ? std::max(1.0, containerWidth - 2 * padding - indent - tailRoom) : 1e9;
    };
    detail::ShapedParagraph::Inputs& inputs = shaped->inputs;
    inputs.display = display;
    inputs.font = layoutFont;
    inputs.formats = formats;
    inputs.wrapMode = !wraps ? QTextOption::NoWrap
        : byWord             ? QTextOption::WrapAtWordBoundaryOrAnywhere
                             : QTextOption::WrapAnywhere;
    for (double stop : m_currentStyle.tabStops)
        inputs.tabs.append(QTextOption::Tab(stop, QTextOption::LeftTab));
    inputs.tabStopDistance
        = m_currentStyle.defaultTabInterval > 0 ? m_currentStyle.defaultTabInterval : DefaultTabInterval;
    // Alignment needs a line width to align in: without wrapping lines are as wide as they like.
    if (wraps)
        inputs.alignment = m_currentStyle.qtAlignment();
    inputs.firstLineWidth = lineWidth(partAfterAnother ? style.headIndent : style.firstLineHeadIndent);
    inputs.lineWidth = lineWidth(style.headIndent);

    // Laid out before and only unlaid since (its attributes were reported changed, say, and the ones
    // layout reads came out the same): its lines are kept.
    const std::shared_ptr<detail::ShapedParagraph> unlaid
        = lm->takeUnlaidShape(lm->m_paragraphs.at(lm->m_typesetPosition).id);
    const bool reused = unlaid && unlaid->inputs == inputs && unlaid->charToDisplay == shaped->charToDisplay
        && unlaid->displayToChar == shaped->displayToChar && unlaid->unshapedAscii == shaped->unshapedAscii;
    std::shared_ptr<detail::ShapedParagraph> result = reused ? unlaid : std::move(shaped);
    QTextLayout& layout = result->layout;
    if (reused) {
        ++lm->m_keptShapingCount;
        // The caret xs and cursors it remembers depend on the lines' positions, which are set again below.
        result->forgetLinePositions();
    } else {
        layout.setText(display);
        layout.setFont(layoutFont);
        layout.setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(inputs.wrapMode);
        if (!inputs.tabs.isEmpty())
            option.setTabs(inputs.tabs);
        option.setTabStopDistance(inputs.tabStopDistance);
        if (wraps)
            option.setAlignment(inputs.alignment);
        layout.setTextOption(option);
        layout.setFormats(formats);
        layout.beginLayout();
    }

    double y = top;
    for (int lineNumber = 0;; ++lineNumber) {
        QTextLine line = !reused ? layout.createLine()
            : lineNumber < layout.lineCount() ? layout.lineAt(lineNumber)
                                               : QTextLine();
        if (!line.isValid())
            break;
        const bool firstLine = lineNumber == 0;
        const bool paragraphsFirstLine = firstLine && !partAfterAnother;
        const double indent = paragraphsFirstLine ? style.firstLineHeadIndent : style.headIndent;
        if (!reused)
            line.setLineWidth(firstLine ? inputs.firstLineWidth : inputs.lineWidth);
        const bool lastLine = line.textStart() + line.textLength() >= display.size();

        double ascent = line.ascent();
        double height = line.ascent() + line.descent() + (lm->usesFontLeading() ? line.leading() : 0);
        if (tallestCell > height) {
            ascent += tallestCell - height;
            height = tallestCell;
        }
        height += style.lineSpacing;
        if (style.minimumLineHeight > 0)
            height = std::max(height, style.minimumLineHeight);
        if (style.maximumLineHeight > 0)
            height = std::min(height, style.maximumLineHeight);
        double baseline = ascent;
        if (paragraphsFirstLine && style.paragraphSpacingBefore > 0) {
            height += style.paragraphSpacingBefore;
            baseline += style.paragraphSpacingBefore;
        }
        if (lastLine && !partBeforeAnother)
            height += style.paragraphSpacing;

        const int displayStart = line.textStart();
        const int displayEnd = line.textStart() + line.textLength();
        const Index charStart = firstLine ? 0 : result->displayToChar[std::size_t(displayStart)];
        const Index charEnd = lastLine ? length : result->displayToChar[std::size_t(displayEnd)];
        // A line ends before its terminator units (the paragraph's, left out, or a line separator).
        Index contentsEnd = lastLine ? terminatorStart : charEnd;
        for (int d = displayEnd - 1; d >= displayStart; --d) {
            const char16_t shown = display.at(d).unicode();
            if (shown != ZeroWidthSpace && shown != LineSeparator)
                break;
            contentsEnd = result->displayToChar[std::size_t(d)];
        }

        QRectF rect(0, y, containerWidth, height);
        QRectF used(indent, y, padding + line.naturalTextWidth() + padding, height);
        const Range glyphRange { start + charStart, charEnd - charStart };
        if (LayoutManagerDelegate* delegate = lm->delegate())
            delegate->layoutManagerShouldSetLineFragmentRect(lm, &rect, &used, &baseline, container, glyphRange);
        line.setPosition(QPointF(padding + indent, rect.y() - top + baseline - line.ascent()));
        lm->m_typesetBaseline = baseline;
        lm->m_typesetContentsEnd = contentsEnd;
        lm->m_typesetLine = lineNumber;
        lm->setLineFragmentRect(rect, glyphRange, used);
        y = rect.bottom();
    }
    if (!reused)
        layout.endLayout();
    // A part that continues ends at a row's natural end when the text after it would not have fitted on
    // its last row: the next word (or, inside a word too long for a row, the next character).
    lm->m_typesetEndsAtRow = false;
    if (wraps && partBeforeAnother && layout.lineCount() > 0 && start + length < storage.length()) {
        const QTextLine last = layout.lineAt(layout.lineCount() - 1);
        const bool afterBlank = length > 0 && (text.back() == u' ' || text.back() == u'\t');
        constexpr Index WordReach = 256;
        const QString after = storage.string().substringWithRange(
            { start + length, std::min(WordReach, storage.length() - start - length) });
        qsizetype wordLength = 1;
        if (afterBlank) {
            wordLength = 0;
            while (wordLength < after.size() && after.at(wordLength) != u' ' && after.at(wordLength) != u'\t')
                ++wordLength;
        }
        const double room = layout.lineCount() == 1 ? inputs.firstLineWidth : inputs.lineWidth;
        lm->m_typesetEndsAtRow
            = last.naturalTextWidth() + QFontMetricsF(layoutFont).horizontalAdvance(after.left(wordLength)) > room;
    }
    m_attributeRuns = std::move(attributeRuns);
    m_runShapes = std::move(runShapes);
    lm->finishParagraphLayout(std::move(result), y - top);
}

} // namespace qv
