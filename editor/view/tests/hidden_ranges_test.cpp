/*
 * Tests which parts of a text the editor hides and how placeholder tokens are drawn in their
 * place. Text can be hidden by a line filter, by a scope selector, or because a token is shown as
 * a cell. A small wrapper sets up the editor and offers two views of the result, the ranges the
 * editor keeps and the ranges computed afresh, which must agree after edits and scope changes.
 */
#include "editor/view/editor_placeholder_cell.h"
#include "editor/view/tests/editor_test_support.h"
#include "foundation/x_advancement.h"
#include "syntax/scope.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace qv {
namespace {

struct HiddenEditor {
    Editor editor;
    HiddenEditor(const QString& text)
    {
        // Large both ways, so that lines do not wrap and pills are not capped by the container;
        // the pill test shrinks it to see the cap.
        editor.textContainer()->setSize(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
        editor.setFont(testEditorFont());
        editor.setString(text);
        editor.endEditorEventGrouping();
    }
    QList<Range> hidden() const { return editor.hiddenRanges().ranges().ranges(); }
    // What computing over the whole text from scratch gives.
    QList<Range> fromScratch()
    {
        RangeArray ranges;
        QList<PlaceholderCellPointer> cells;
        // ranges and cells run in parallel: the cell at i is null for a plain hidden range.
        editor.getHiddenRanges(&ranges, &cells, { 0, editor.scopedTextStorage()->length() });
        // Neighbouring plain ranges count as one.
        QList<Range> merged;
        for (qsizetype i = 0; i < ranges.count(); ++i) {
            // Two neighbours are joined when neither has a cell: {0, 6} and {6, 5} give {0, 11}. A
            // placeholder keeps a range of its own even when it touches another, because its cell
            // stands for one token.
            if (!merged.isEmpty() && !cells.at(i) && merged.last().end() == ranges.at(i).location
                && !editor.hiddenRangesAttachmentCellAtCharacterIndex(merged.last().location))
                merged.last().length += ranges.at(i).length;
            else
                merged.append(ranges.at(i));
        }
        return merged;
    }
};

TEST(HiddenRanges, TheLineFilterHidesWholeNonMatchingLinesCaseInsensitively)
{
    HiddenEditor h(QStringLiteral("keep Foo\ndrop\nalso drop\nFOO again\nlast"));
    h.editor.setLineFilter(QStringLiteral("foo"));
    // The two dropped lines form one range, terminators included; so does the last line.
    EXPECT_EQ(h.hidden(), QList<Range>({ { 9, 15 }, { 34, 4 } }));
    h.editor.setLineFilter(QString());
    EXPECT_TRUE(h.hidden().isEmpty());
    h.editor.setLineFilter(QStringLiteral("nowhere"));
    EXPECT_EQ(h.hidden(), QList<Range>({ { 0, 38 } }));

    // Filtered lines take no space.
    h.editor.setLineFilter(QStringLiteral("foo"));
    LayoutManager* lm = h.editor.layoutManager();
    lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    EXPECT_DOUBLE_EQ(
        lm->usedRectForTextContainer(h.editor.textContainer()).height(), 2 * h.editor.lineHeightInPoints());
    // A click anywhere on the hidden run lands on its edge, never inside it.
    for (double x : { 0.0, 30.0, 300.0 }) {
        // Half-way down the second visible line, which is "FOO again"; the hidden run from 9 to 24
        // lies just before it.
        const Index index
            = lm->characterIndexForPoint(QPointF(x, 1.5 * h.editor.lineHeightInPoints()), h.editor.textContainer());
        // The edges 9 and 24 are valid answers, 10 to 23 are not.
        EXPECT_FALSE(index > 9 && index < 24) << index;
    }
}

TEST(HiddenRanges, PlaceholdersBecomeOneCellAndEmptyTokensStayText)
{
    HiddenEditor h(QStringLiteral("f(<#first#>, <##>, <#x#>)\n<#two\nlines#>"));
    // The first token is 2 + 5 + 2 = 9 characters at index 2, and the last on that line is 5 at
    // index 19. The empty token at 13 and the one broken by a newline stay text.
    EXPECT_EQ(h.hidden(), QList<Range>({ { 2, 9 }, { 19, 5 } }));
    EditorPlaceholderCell* cell = h.editor.hiddenRangesAttachmentCellAtCharacterIndex(2);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->string(), QStringLiteral("first"));
    EXPECT_EQ(cell->rangeInset(), (EditorPlaceholderCell::RangeInset { 2, 2 }));
    // A cell is found here from the token's first character and not from its second; the enclosing
    // lookup below takes an index inside the token and gives both range and cell.
    EXPECT_FALSE(h.editor.hiddenRangesAttachmentCellAtCharacterIndex(3));
    EditorPlaceholderCell* found = nullptr;
    EXPECT_EQ(h.editor.hiddenRangeEnclosingCharacterIndex(5, &found), Range(2, 9));
    EXPECT_EQ(found, cell);
    EXPECT_FALSE(h.editor.hiddenRangeEnclosingCharacterIndex(0).isValid());
    // A visible character gives an invalid range, but the index just past the end throws.
    EXPECT_THROW(h.editor.hiddenRangeEnclosingCharacterIndex(h.editor.scopedTextStorage()->length()), RangeException);
    // Equal strings make equal cells, whatever else differs.
    EditorPlaceholderCell other(QStringLiteral("first"));
    other.setAutoSelect(false);
    EXPECT_TRUE(cell->isEqual(other));
    EXPECT_EQ(cell->hash(), other.hash());

    // The token takes exactly its cell's width: the text after it starts there.
    LayoutManager* lm = h.editor.layoutManager();
    const double cellWidth = cell->cellFrameForTextContainer(h.editor.textContainer(), {}, {}, 2).width();
    const double start = lm->boundingRectForGlyphRange({ 2, 0 }, h.editor.textContainer()).x();
    const double after = lm->boundingRectForGlyphRange({ 11, 0 }, h.editor.textContainer()).x();
    EXPECT_NEAR(after - start, cellWidth, 0.05);

    // A filtered-out line gets no cell.
    h.editor.setLineFilter(QStringLiteral("lines"));
    EXPECT_FALSE(h.editor.hiddenRangesAttachmentCellAtCharacterIndex(2));
}

TEST(HiddenRanges, EditsGiveWhatComputingFromScratchGives)
{
    QRandomGenerator random(32);
    // The loose # and < can make or break a token together with the text around them, and the key
    // pieces can make a line start to match the filter.
    const QStringList pieces { QStringLiteral("\n"), QStringLiteral("abc"), QStringLiteral("<#p#>"),
        QStringLiteral("<##>"), QStringLiteral("key "), QStringLiteral("#"), QStringLiteral("<"),
        QStringLiteral("KEY\n") };
    // With a line filter, and with placeholders alone (which start from a text hiding nothing).
    for (const QString& filter : { QStringLiteral("key"), QString() }) {
        HiddenEditor h(filter.isEmpty() ? QStringLiteral("key one\nother\n<# key\nplain\n")
                                        : QStringLiteral("key one\nother\n<#a#> key\nplain\n"));
        h.editor.setLineFilter(filter);
        for (int step = 0; step < 300; ++step) {
            const Index length = h.editor.scopedTextStorage()->length();
            const Index location = random.bounded(int(length + 1));
            // Up to 5 characters go, cut at the text's end. About one step in three inserts
            // nothing, so some steps just delete or change nothing.
            const Index removed = std::min<Index>(length - location, random.bounded(6));
            const QString inserted
                = random.bounded(3) == 0 ? QString() : pieces.at(random.bounded(int(pieces.size())));
            h.editor.performTextChangeInRange({ location, removed }, inserted);
            h.editor.endEditorEventGrouping();
            ASSERT_EQ(h.hidden(), h.fromScratch()) << step << " " << h.editor.text().toStdString();
        }
    }
}

TEST(HiddenRanges, TheFilterScopeSelectorKeepsOnlyMatchedTextAndFollowsNewScopes)
{
    const QString key = QStringLiteral("marks");
    HiddenEditor h(QStringLiteral("alpha\nbeta\ngamma\ndelta\n"));
    ScopedTextStorage& storage = *h.editor.scopedTextStorage();
    storage.addScopesForKey(key, std::nullopt, {}, 2, {});
    storage.addManualScope(Scope::manualScopeWithName(u"mark.keep", { 6, 5 }, 0), key);

    // Nothing but the marked line stays; the selector's text outside any scope of its key is hidden.
    h.editor.setFilterScopeSelector(ScopeSelector::compile(QStringLiteral("mark.keep"), key));
    EXPECT_EQ(h.hidden(), QList<Range>({ { 0, 6 }, { 11, 12 } }));

    // Scopes added later show their text at once, without touching the filter.
    storage.addManualScope(Scope::manualScopeWithName(u"mark.keep", { 17, 6 }, 0), key);
    EXPECT_EQ(h.hidden(), QList<Range>({ { 0, 6 }, { 11, 6 } }));
    EXPECT_EQ(h.hidden(), h.fromScratch());

    // With a line filter what either hides is hidden; unfilterable ranges never are.
    h.editor.setLineFilter(QStringLiteral("BETA"), h.editor.filterScopeSelector(), { Range(0, 2) });
    // delta still has its scope but fails the line filter, so it is hidden again. The first two
    // characters of alpha stay because they are listed as unfilterable.
    EXPECT_EQ(h.hidden(), QList<Range>({ { 2, 4 }, { 11, 12 } }));

    // A selector that matches nothing hides everything.
    h.editor.setLineFilter(QString(), ScopeSelector::compile(QStringLiteral("mark.none"), key), {});
    // The unfilterable list is empty now, so the first two characters go as well.
    EXPECT_EQ(h.hidden(), QList<Range>({ { 0, 23 } }));
    h.editor.setFilterScopeSelector(nullptr);
    EXPECT_TRUE(h.hidden().isEmpty());
}

TEST(HiddenRanges, APillIsAHalfEmPaddedAroundItsTextAndCappedByTheContainer)
{
    // Half of 13 is 6.5, rounded to 7 on either side of the text: 14 for an empty one.
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::pillWidth(13, 0, 1000, 0), 14);
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::pillWidth(13, 20.2, 1000, 0), 14 + 21);
    // Too wide a pill is cut to what the container leaves: 300 less 5 less 40 is 255.
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::pillWidth(13, 500, 300, 40), 300 - 5 - 40);
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::selectedFillBrightness(0.1, true), 0.75);
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::selectedFillBrightness(0.3, true), 0.85);
    EXPECT_DOUBLE_EQ(EditorPlaceholderCell::selectedFillBrightness(0.9, false), 0.6);

    HiddenEditor h(QStringLiteral("<##>x <#long placeholder text#>\n<#z#>"));
    EditorPlaceholderCell* cell = h.editor.hiddenRangesAttachmentCellAtCharacterIndex(6);
    ASSERT_TRUE(cell);
    // The placeholder's text has 21 characters, taken to be of equal width.
    const double text = xAdvancement(h.editor.font()).width() * 21;
    const QRectF frame = cell->cellFrameForTextContainer(h.editor.textContainer(), {}, {}, 6);
    EXPECT_NEAR(frame.width(), 2 * std::round(13 * 0.5) + std::ceil(text), 1.0);
    h.editor.textContainer()->setSize(QSizeF(100, TextContainer::LargeDimension));
    EXPECT_DOUBLE_EQ(cell->cellFrameForTextContainer(h.editor.textContainer(), {}, {}, 6).width(), 95);
    // Shapes: round(1.15 x font height) high and centred on the font's box in a taller line.
    const QRectF shape
        = EditorPlaceholderCell::verticallyPlacedShape(QRectF(0, 0, 50, 40), 1, 4, 20, QRectF(0, 0, 50, 40), 10);
    EXPECT_DOUBLE_EQ(shape.height(), 23);
    // The font's box ends at 40 - 10 + 4 = 34 and is 20 high, so its middle is at 24.
    EXPECT_NEAR(shape.center().y(), 40 - 10 + 4 - 10, 0.5);
    EXPECT_EQ(EditorPlaceholderCell::verticallyPlacedShape(QRectF(0, 0, 50, 22), 1, 4, 20, QRectF(0, 0, 50, 22), 4),
        QRectF(0, 0, 50, 22));
}

} // namespace
} // namespace qv
