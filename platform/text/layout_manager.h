#pragma once

#include "platform/range.h"
#include "platform/text/detail/laid_out_band.h"
#include "platform/text/detail/paragraph_table.h"
#include "platform/text/detail/run_array.h"
#include "platform/text/glyph_generator.h"
#include "platform/text/layout_manager_delegate.h"
#include "platform/text/run_styles.h"
#include "platform/text/text_attributes.h"
#include "platform/text/typesetter.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <array>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

class QPainter;
class QGlyphRun;

namespace qv {

class TextAttachmentCell;
class TextContainer;
class TextStorage;
class TextString;
class TextView;
namespace detail {
struct ShapedParagraph;
}

enum class GlyphProperty { None = 0, Null = 1, ControlCharacter = 2, NonBaseCharacter = 4 };

// Turns a text storage into line fragments, answers geometry and draws.
//
// The text is kept as a table of layout paragraphs (a paragraph ends after a character whose control
// action is ParagraphBreak). Only paragraphs that a query needs are laid out; the others carry
// estimated heights. Glyph index = character index (UTF-16). Rects are in container coordinates, y
// downwards. A storage owns its layout managers; a layout manager owns its container and typesetter.
// GUI thread only.
class LayoutManager : public GlyphStorage {
public:
    LayoutManager();
    ~LayoutManager() override;
    LayoutManager(const LayoutManager&) = delete;
    LayoutManager& operator=(const LayoutManager&) = delete;

    // Objects and settings.
    TextStorage* textStorage() const { return m_textStorage; }
    void replaceTextStorage(TextStorage* storage);
    virtual void addTextContainer(TextContainer* container); // takes ownership; one container
    void releaseTextContainer(TextContainer* container); // gives ownership back
    QList<TextContainer*> textContainers() const;
    TextView* firstTextView() const;
    virtual GlyphGenerator& glyphGenerator() const;
    // A new generator or typesetter may hide or break text differently: both re-scan the whole text.
    void setGlyphGenerator(GlyphGenerator* generator);
    Typesetter& typesetter() const { return *m_typesetter; }
    void setTypesetter(std::unique_ptr<Typesetter> typesetter);
    LayoutManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(LayoutManagerDelegate* delegate)
    {
        m_delegate = delegate;
        forgetDrawingRuns();
    }
    bool allowsNonContiguousLayout() const { return m_allowsNonContiguousLayout; }
    void setAllowsNonContiguousLayout(bool allows) { m_allowsNonContiguousLayout = allows; }
    // True whenever non-contiguous layout is allowed: the layout may then have holes.
    bool hasNonContiguousLayout() const;
    bool usesFontLeading() const { return m_usesFontLeading; }
    void setUsesFontLeading(bool uses);
    // Estimates for paragraphs not laid out yet: offsetPerLine x max(1, ceil(length / glyphsPerLine))
    // when wrapping, offsetPerLine when not.
    void setGlyphsPerLineEstimate(Index glyphsPerLine, double offsetPerLineEstimate);
    virtual double defaultLineHeightForFont(const QFont& font) const;
    virtual double defaultBaselineOffsetForFont(const QFont& font) const;
    // The font of text without a font attribute.
    static QFont defaultFont();

    // Edits and invalidation.
    virtual void processEditingForTextStorage(
        TextStorage* storage, int editMask, Range newCharRange, Index delta, Range invalidatedCharRange);
    void invalidateGlyphsForCharacterRange(Range range, Index changeInLength, Range* actualCharacterRange);
    void invalidateLayoutForCharacterRange(Range range, Range* actualCharacterRange);
    virtual void invalidateDisplayForCharacterRange(Range range);
    void invalidateDisplayForGlyphRange(Range range) { invalidateDisplayForCharacterRange(range); }
    void textContainerChangedGeometry(TextContainer* container);
    void ensureLayoutForCharacterRange(Range range);
    void ensureLayoutForGlyphRange(Range range) { ensureLayoutForCharacterRange(range); }
    void ensureLayoutForBoundingRect(QRectF rect, TextContainer* container);
    void ensureLayoutForTextContainer(TextContainer* container);

    // Glyphs.
    Index numberOfGlyphs() const;
    bool isValidGlyphIndex(Index glyphIndex) const { return glyphIndex >= 0 && glyphIndex < numberOfGlyphs(); }
    Glyph glyphAtIndex(Index glyphIndex, bool* isValid = nullptr) const;
    GlyphProperty propertyForGlyphAtIndex(Index glyphIndex) const;
    Index glyphIndexForCharacterAtIndex(Index characterIndex) const { return characterIndex; }
    Index characterIndexForGlyphAtIndex(Index glyphIndex) const { return glyphIndex; }
    Range glyphRangeForCharacterRange(Range range, Range* actualCharacterRange) const;
    Range characterRangeForGlyphRange(Range range, Range* actualGlyphRange) const;

    // GlyphStorage.
    void insertGlyphs(const Glyph* glyphs, Index length, Index glyphIndex, Index characterIndex) override;
    const AttributedString& attributedString() const override;

    // Line fragments. The typesetter sets them; override to observe or adjust.
    virtual void setLineFragmentRect(QRectF fragmentRect, Range glyphRange, QRectF usedRect);
    virtual void setExtraLineFragmentRect(QRectF fragmentRect, QRectF usedRect, TextContainer* container);
    QRectF lineFragmentRectForGlyphAtIndex(
        Index glyphIndex, Range* effectiveGlyphRange, bool withoutAdditionalLayout = false);
    QRectF lineFragmentUsedRectForGlyphAtIndex(
        Index glyphIndex, Range* effectiveGlyphRange, bool withoutAdditionalLayout = false);
    TextContainer* textContainerForGlyphAtIndex(
        Index glyphIndex, Range* effectiveGlyphRange, bool withoutAdditionalLayout = false);
    // The glyph's position relative to its line fragment's origin, y at the baseline.
    QPointF locationForGlyphAtIndex(Index glyphIndex);
    QRectF extraLineFragmentRect() const;
    QRectF extraLineFragmentUsedRect() const;
    TextContainer* extraLineFragmentTextContainer() const;
    QRectF usedRectForTextContainer(TextContainer* container);
    Range glyphRangeForTextContainer(TextContainer* container);
    Range glyphRangeForBoundingRect(QRectF rect, TextContainer* container);
    Range glyphRangeForBoundingRectWithoutAdditionalLayout(QRectF rect, TextContainer* container);
    // Calls fn for each line fragment meeting glyphRange (the one holding its location when empty).
    void enumerateLineFragmentsForGlyphRange(Range glyphRange,
        const std::function<void(QRectF rect, QRectF usedRect, TextContainer*, Range, bool* stop)>& fn);
    // Calls fn for every line fragment already laid out, in text order, never laying anything out.
    void enumerateLaidOutLineFragments(
        const std::function<void(QRectF rect, QRectF usedRect, Range glyphRange, bool* stop)>& fn) const;
    // The laid-out line fragment whose used rect reaches furthest right (the first of equals), found
    // without walking every line; false when nothing is laid out.
    bool widestLaidOutLineFragment(QRectF* usedRect, Range* glyphRange) const;
    // Baseline offset of glyph's fragment from the fragment's top.
    double baselineOffsetForGlyphAtIndex(Index glyphIndex);

    // Rects and hit testing.
    virtual QRectF boundingRectForGlyphRange(Range glyphRange, TextContainer* container);
    virtual QVector<QRectF> rectArrayForCharacterRange(
        Range characterRange, Range withinSelectedCharacterRange, TextContainer* container);
    virtual QVector<QRectF> rectArrayForGlyphRange(
        Range glyphRange, Range withinSelectedGlyphRange, TextContainer* container);
    virtual Index glyphIndexForPoint(
        QPointF point, TextContainer* container, double* fractionOfDistanceThroughGlyph = nullptr);
    virtual double fractionOfDistanceThroughGlyphForPoint(QPointF point, TextContainer* container);
    virtual Index characterIndexForPoint(
        QPointF point, TextContainer* container, double* fractionOfDistanceBetweenInsertionPoints = nullptr);
    // Caret positions (container x) of the line fragment holding characterIndex, in logical order;
    // returns their number. Display order and alternate positions are not distinguished.
    Index getLineFragmentInsertionPointsForCharacterAtIndex(Index characterIndex, bool alternatePositions,
        bool inDisplayOrder, QVector<double>* positions, QVector<Index>* characterIndexes);

    // Temporary attributes: display-only attributes kept here, never in the storage. Foreground,
    // background, underline style and underline colour are drawn. Changing them only redraws.
    void addTemporaryAttribute(const QString& name, const QVariant& value, Range range);
    void addTemporaryAttributes(const Attributes& attributes, Range range);
    void setTemporaryAttributes(const Attributes& attributes, Range range);
    void removeTemporaryAttribute(const QString& name, Range range);
    Attributes temporaryAttributesAtCharacterIndex(Index index, Range* effectiveRange) const;
    QVariant temporaryAttribute(const QString& name, Index index, Range* effectiveRange) const;

    // Drawing; containerOrigin is where the container's origin lies in the painter's coordinates.
    virtual void drawBackgroundForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin);
    virtual void drawGlyphsForGlyphRange(QPainter& painter, Range glyphRange, QPointF containerOrigin);
    // The font glyphs that draw a range of characters, as shaping chose them (the range is laid out).
    QList<QGlyphRun> glyphRunsForCharacterRange(Range range);
    virtual void drawUnderlineForGlyphRange(QPainter& painter, Range glyphRange, int underlineType,
        double baselineOffset, QRectF lineFragmentRect, Range lineFragmentGlyphRange, QPointF containerOrigin);
    void showAttachmentCell(QPainter& painter, TextAttachmentCell* cell, QRectF rect, Index characterIndex);
    // The attributes drawing uses at index: storage < temporary < the delegate's answer.
    Attributes attributesForDrawingAtIndex(Index index, Range* effectiveRange, bool toScreen = true);
    // While one lives, the answers drawing to the screen gets from attributesForDrawingAtIndex() are kept:
    // the passes of one display (background, then glyphs) ask for the same runs. Changes of the text or
    // of temporary attributes drop them.
    class DrawingPasses {
    public:
        explicit DrawingPasses(LayoutManager& layoutManager);
        ~DrawingPasses();
        DrawingPasses(const DrawingPasses&) = delete;
        DrawingPasses& operator=(const DrawingPasses&) = delete;

    private:
        LayoutManager& m_layoutManager;
    };

    // The paragraph, or part of a long one, the typesetter is laying out now; NotFound between layouts. A
    // part that took a row from the one before it reaches past the range the typesetter was asked for.
    Range typesettingRange() const { return m_typesettingRange; }
    // How many paragraphs have been shaped since creation; a cheap way to observe layout work.
    quint64 paragraphLayoutCount() const { return m_paragraphLayoutCount; }
    // Of those, the layouts that kept the lines of the paragraph's earlier layout (nothing they are made
    // from had changed).
    quint64 keptShapingCount() const { return m_keptShapingCount; }
    // How many layout paragraphs have been made by scanning text for breaks.
    quint64 segmentedParagraphCount() const { return m_segmentedParagraphCount; }
    // A paragraph longer than this is laid out in parts of about this many characters, each begun on a
    // row of its own: what laying out, editing or extending such a line costs stays that of one part.
    // With wrapping, a part laid out hands its last row to the next part, so that each part begins where
    // a layout of the whole paragraph begins a row.
    static constexpr Index LongParagraphPartLength = 4096;
    static_assert(LongParagraphPartLength * 2 < detail::Paragraph::MaxLength);
    // Paragraph layouts kept shaped (least recently used are dropped beyond this).
    static constexpr int ShapedParagraphCacheSize = 2000;
    // Whether answers to glyph-range-for-rect questions are kept until the layout changes (on by
    // default); tests turn it off to compare kept answers with ones worked out afresh.
    static void setKeepsRectAnswersForTesting(bool keeps);

protected:
    // For subclasses and tests: the number of layout paragraphs and whether the one holding index is
    // laid out.
    qsizetype paragraphCount() const { return m_paragraphs.count(); }
    QList<Index> paragraphLengths() const;
    bool isParagraphLaidOut(Index characterIndex) const;
    // What drawing reads of the attribute dictionaries met, kept from frame to frame.
    RunStyles& runStyles() { return m_runStyles; }

private:
    friend class TextStorage;
    friend class Typesetter;
    using Position = detail::ParagraphTable::Position;

    void setTextStorage(TextStorage* storage);
    void rebuildAll();
    void resegment(Range oldRange, Index delta);
    std::vector<detail::Paragraph> segment(Range range, bool* endsWithBreak);
    // Where a part of a long paragraph that began at start may end, at most at limit: after a space near
    // the limit, else at the limit moved back out of a surrogate pair, a CR LF or before combining marks.
    static Index partEnd(const TextString& string, Index start, Index limit);
    // The layout paragraphs (parts of long ones included) meeting range, from the table.
    Range laidOutParagraphRangeForRange(Range range) const;
    double estimatedHeight(Index length) const;
    bool isNullGlyph(Index index) const;
    void updateExtraLineFragment();
    double containerWidth() const;
    bool wraps() const;

    // Layout of paragraphs (layout_manager.cpp).
    void fillHoles();
    void layoutParagraphAt(const Position& position);
    void finishParagraphLayout(std::shared_ptr<detail::ShapedParagraph> shaped, double height);
    // Hands the last row of the part just laid out at position to the part after it, when the part's
    // end may cut a row short: true when it did; the part, now shorter, stays laid out.
    bool endPartAtItsLastRow(const Position& position);
    Position ensureParagraph(Index index, bool withoutAdditionalLayout);
    void ensureLaidOutBetween(double top, double bottom);
    // Lays out the paragraph at p (not laid out) and those after it that are not laid out and lie
    // `within`; p is left at the last paragraph laid out.
    void layOutRunAt(Position& p, const std::function<bool(const Position&)>& within);
    // The paragraph's shaped layout, shaped again when it was dropped from the cache; null when
    // it cannot be laid out. The caller's reference keeps it alive whatever the cache does.
    std::shared_ptr<detail::ShapedParagraph> shaped(const Position& position);
    void storeShaped(detail::ParagraphId id, std::shared_ptr<detail::ShapedParagraph> shaped);
    void dropShaped(detail::ParagraphId id);
    void forgetShapes();
    // The shaped layout of a paragraph unlaid since (null when there is none), for the typesetter to
    // keep when the paragraph's inputs come out the same.
    std::shared_ptr<detail::ShapedParagraph> takeUnlaidShape(detail::ParagraphId id);
    void unlayParagraph(const Position& position);
    // Anything that can change what the paragraph table or the shaped layouts answer.
    void layoutChanged() { ++m_layoutGeneration; }

    // A paragraph as queries see it: where it is and its line fragments, held by value. Laying
    // the paragraph out again replaces the table's fragments, never these, so a query keeps a
    // consistent set across any call that may lay out.
    struct Lines {
        Position position;
        detail::LineFragments fragments; // never null; empty when the paragraph is not laid out
        Index start() const { return position.start; }
        // The fragment holding index (the first or last one for indexes outside them).
        std::optional<detail::LineFragment> fragmentAt(Index index) const;
        QRectF absolute(QRectF rect) const { return rect.translated(0, position.top); }
        Range glyphRange(const detail::LineFragment& fragment) const
        {
            return { position.start + fragment.glyphRange.location, fragment.glyphRange.length };
        }
    };
    Lines linesOf(const Position& position) const;
    // The paragraph holding index (clamped to the text), laid out first unless withoutAdditionalLayout.
    Lines linesAt(Index index, bool withoutAdditionalLayout);
    // The container x of the caret before index on a fragment of lines (0 when it cannot be shaped).
    double xForIndex(const Lines& lines, const detail::LineFragment& fragment, Index index);
    static QFont fontIn(const Attributes& attributes);

    // Hit testing (layout_manager_hit_testing.cpp).
    struct Hit {
        Lines lines;
        detail::LineFragment fragment;
        Index index = 0; // from the shaper, not yet clamped to the fragment
        Index fragmentStart = 0, fragmentEnd = 0, contentsEnd = 0;
    };
    std::optional<Hit> hitTest(QPointF point, bool betweenCharacters);
    // glyphRangeForBoundingRectWithoutAdditionalLayout() worked out, never kept.
    Range rangeInRect(QRectF rect, TextContainer* container);
    // The fragment holding the glyph (none where nothing is laid out) with its paragraph; effective
    // gets its glyph range, or the paragraph's when it is not laid out.
    std::optional<Hit> fragmentForGlyph(Index glyphIndex, Range* effective, bool withoutAdditionalLayout);
    // The glyph under x on a fragment (after: the end of that glyph's cluster), from the shaped
    // layout if it is still kept, else the fragment's start or end.
    Index glyphAtX(const Lines& lines, const detail::LineFragment& fragment, double x, bool after) const;
    // One rect per fragment of range: its glyph boxes, run to the fragment's right edge when the
    // range goes on past the line and toEdge is set.
    QVector<QRectF> glyphRects(Range range, bool toEdge);

    TextStorage* m_textStorage = nullptr;
    std::unique_ptr<TextContainer> m_container;
    GlyphGenerator* m_glyphGenerator = nullptr;
    std::unique_ptr<Typesetter> m_typesetter;
    LayoutManagerDelegate* m_delegate = nullptr;
    bool m_allowsNonContiguousLayout = false;
    bool m_usesFontLeading = true;
    Index m_glyphsPerLine = 64;
    double m_offsetPerLine = 0;

    detail::ParagraphTable m_paragraphs;
    detail::LaidOutBand m_laidOutBand;
    detail::RunArray<Glyph> m_glyphKinds;
    detail::RunArray<Attributes> m_temporaryAttributes;
    RunStyles m_runStyles;
    // The answers kept while drawing passes last, in order of their runs; m_drawingRunCursor: the last one
    // handed out.
    struct DrawingRun {
        Range run;
        Attributes attributes;
    };
    int m_drawingPasses = 0;
    std::vector<DrawingRun> m_drawingRuns;
    std::size_t m_drawingRunCursor = 0;
    void forgetDrawingRuns() { m_drawingRuns.clear(); }
    quint64 m_paragraphLayoutCount = 0;
    quint64 m_keptShapingCount = 0;
    quint64 m_segmentedParagraphCount = 0;
    Index m_lastResegmentedStart = 0;
    // Counts the changes of layout; answers computed under one generation hold while it lasts.
    quint64 m_layoutGeneration = 0;
    // The glyph ranges lately found for rects (one key or frame asks about the same few rects many
    // times): each holds while the layout's generation and the text's length are those it was
    // found under.
    struct RectAnswer {
        double x = 0, y = 0, width = 0, height = 0;
        quint64 generation = 0;
        Index length = -1;
        Range range;
    };
    std::array<RectAnswer, 4> m_rectAnswers;
    std::size_t m_nextRectAnswer = 0;
    double m_widestUsedWidth = 0;

    // Extra fragment, relative to the bottom of the paragraphs.
    QRectF m_extraRect;
    QRectF m_extraUsedRect;

    // The paragraph being typeset.
    Position m_typesetPosition;
    Range m_typesettingRange { NotFound, 0 };
    std::vector<detail::LineFragment> m_typesetFragments;
    double m_typesetBaseline = 0;
    Index m_typesetContentsEnd = 0;
    // Whether the part just typeset ends where its row would break if the text after it followed.
    bool m_typesetEndsAtRow = false;
    int m_typesetLine = 0;

    QHash<detail::ParagraphId, std::list<detail::ParagraphId>::iterator> m_shapedIndex;
    QHash<detail::ParagraphId, std::shared_ptr<detail::ShapedParagraph>> m_shaped;
    std::list<detail::ParagraphId> m_shapedOrder; // most recent first
    // Shaped layouts of paragraphs unlaid lately, oldest first: a band's worth (a few screens of parts).
    static constexpr std::size_t UnlaidShapesKept = 128;
    std::deque<std::pair<detail::ParagraphId, std::shared_ptr<detail::ShapedParagraph>>> m_unlaidShapes;
};

} // namespace qv
