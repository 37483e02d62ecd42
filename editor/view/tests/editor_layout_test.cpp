/*
 * Tests the geometry of laid out text: line heights, wrapping, indents, mapping between points and
 * indexes, and the size of the document. Most tests build a lone editor or one in a scrolling
 * container, force layout for the range they need and then measure fragments or glyph boxes.
 * Others count work rather than measure it: paragraphs laid out, changes of the frame's height,
 * and processing passes of the text storage. Widths are expressed in multiples of the monospaced
 * font's advance, so expected values follow from character counts.
 */
#include "editor/view/tests/editor_test_support.h"
#include "foundation/x_advancement.h"
#include "platform/notification_center.h"
#include "platform/text/text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A lone editor whose lines do not wrap.
void unwrap(Editor& editor)
{
    editor.textContainer()->setSize(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
}

// Every line fragment of an editor, in order.
QList<QRectF> fragments(Editor& editor)
{
    QList<QRectF> rects;
    LayoutManager* lm = editor.layoutManager();
    // Layout is asked for the whole text first, so that the list also covers lines that nothing
    // has displayed yet.
    lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    lm->enumerateLineFragmentsForGlyphRange(
        { 0, lm->numberOfGlyphs() }, [&](QRectF rect, QRectF, TextContainer*, Range, bool*) { rects.append(rect); });
    return rects;
}

TEST(EditorLayout, LineHeightRoundsToHalfPointsAndEveryLineHasIt)
{
    // 15 * 1.1 is 16.5 already, and 15 * 1.13 = 16.95 goes up to 17.0.
    EXPECT_DOUBLE_EQ(Editor::roundedToHalfPoint(15 * 1.1), 16.5);
    EXPECT_DOUBLE_EQ(Editor::roundedToHalfPoint(15 * 1.13), 17.0);

    for (const double preference : { 1.0, 1.1, 1.5 }) {
        Editor editor;
        unwrap(editor);
        editor.setFont(testEditorFont());
        editor.preferences()->setPreference(QStringLiteral("lineHeight"), preference, true);
        // Tall and short glyphs, an empty line, tabs and a combining mark all share one height.
        editor.setString(QStringLiteral("ÁÉ gjpq\n\n\tx\te\u0301\nplain"));
        const double height = editor.lineHeightInPoints();
        // Twice the height is a whole number exactly when the height is a multiple of half a
        // point.
        EXPECT_EQ(std::fmod(height * 2, 1.0), 0.0);
        const QList<QRectF> rects = fragments(editor);
        // Three line breaks make four lines, the empty second one included. The text does not end
        // in a break, so no extra line follows.
        ASSERT_EQ(rects.size(), 4);
        for (const QRectF& rect : rects)
            EXPECT_DOUBLE_EQ(rect.height(), height) << preference;
        // The multiplier counts relative to a font whose line is 2.11 x-heights tall.
        const double xHeight = QFontMetricsF(editor.font()).tightBoundingRect(QStringLiteral("x")).height();
        // The effective value is a factor on the font's own line height. With an x-height of 7, a
        // default height of 16 and a preference of 1.1 it is 1.1 * 2.11 * 7 / 16, about 1.015.
        const double defaultHeight = editor.layoutManager()->defaultLineHeightForFont(editor.font());
        EXPECT_NEAR(editor.effectiveLineHeight(), preference * 2.11 * xHeight / defaultHeight, 1e-9);
    }
}

TEST(EditorLayout, PointsAndIndexesRoundTripAndTheLastEmptyLineHasAFragment)
{
    // The samples cover plain text, tabs of varying width and combining accents. None ends in a
    // line break, which the check of the extra fragment below relies on.
    const QStringList texts { QStringLiteral("plain ascii text\nsecond line"), QStringLiteral("a\tb\t\tc\n\td"),
        QStringLiteral("cafe\u0301 e\u0301te\u0301\nx") };
    for (const QString& text : texts) {
        Editor editor;
        unwrap(editor);
        editor.setFont(testEditorFont());
        editor.setString(text);
        LayoutManager* lm = editor.layoutManager();
        for (Index i = 0; i < lm->numberOfGlyphs(); ++i) {
            // A combining mark is drawn with its base character, so a point there cannot be
            // expected to lead back to the mark.
            if (lm->propertyForGlyphAtIndex(i) == GlyphProperty::NonBaseCharacter)
                continue;
            const QRectF box = lm->boundingRectForGlyphRange({ i, 1 }, editor.textContainer());
            if (box.width() < 1)
                continue; // terminators have no width
            EXPECT_EQ(lm->glyphIndexForPoint(box.center(), editor.textContainer()), i) << text.toStdString() << i;
        }
        // The extra fragment stands for the empty line after a final line break. It is absent
        // until one is appended, and then as tall as any other line.
        EXPECT_TRUE(lm->extraLineFragmentRect().isNull());
        editor.setString(text + QLatin1Char('\n'));
        const QRectF extra = editor.layoutManager()->extraLineFragmentRect();
        EXPECT_FALSE(extra.isNull());
        EXPECT_DOUBLE_EQ(extra.height(), editor.lineHeightInPoints());
    }
}

TEST(EditorLayout, WrappingGivesTheExpectedLineCountsAndMonospacedSpacesNeverStretch)
{
    Editor editor;
    unwrap(editor);
    editor.setFont(testEditorFont());
    // Every character of the test font is this wide, which lets the test state widths in
    // characters.
    const double advance = xAdvancement(editor.font()).width();
    const QString words = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh");
    editor.setString(words + QStringLiteral("\nshort"));
    EXPECT_EQ(fragments(editor).size(), 2); // no wrapping: one fragment per line
    const double padding = editor.textContainer()->lineFragmentPadding();
    // Room for 12 characters: two words per line.
    editor.textContainer()->setSize(QSizeF(12 * advance + 2 * padding + 0.5, TextContainer::LargeDimension));
    editor.layoutManager()->textContainerChangedGeometry(editor.textContainer());
    // Two words take 9 characters and a third would need 14, more than the 12 that fit. Eight
    // words therefore fill four lines, and "short" adds the fifth.
    EXPECT_EQ(fragments(editor).size(), 4 + 1);

    // Justified monospaced text keeps every space one cell wide.
    ParagraphStyle justified;
    justified.alignment = ParagraphStyle::Alignment::Justified;
    // The first ten characters are "aaaa bbbb " and make up the first wrapped line.
    editor.scopedTextStorage()->addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(justified), { 0, 10 });
    LayoutManager* lm = editor.layoutManager();
    // Index 4 is the only space between the two words of that line. If it were stretched to fill
    // the 12 cells it would be four cells wide instead of one.
    const double a = lm->boundingRectForGlyphRange({ 4, 1 }, editor.textContainer()).width();
    EXPECT_NEAR(a, advance, 0.01);
}

// The bench opens a million lines; a test keeps to fewer so that it stays quick.
TEST(EditorLayout, ManyLinesOpenAndScrollWithLayoutOnlyWhereVisible)
{
    constexpr int Lines = 300000;
    QString text;
    // Only an estimate: with one to three digits a line takes 7 to 9 characters.
    text.reserve(8 * Lines);
    for (int i = 0; i < Lines; ++i)
        text += QStringLiteral("line %1\n").arg(i % 1000);
    EditorInContainer fixture(QSize(600, 400), text);
    Editor& editor = *fixture.editor;
    EditorLayoutManager* lm = fixture.layout();
    // Opening the text lays out some paragraphs too, so only the difference from here on is
    // counted.
    const quint64 before = lm->paragraphLayoutCount();
    const double lineHeight = editor.lineHeightInPoints();
    // Every line has its exact height already: the document is as tall as the text.
    EXPECT_NEAR(lm->usedRectForTextContainer(editor.textContainer()).height(), (Lines + 1) * lineHeight, 1);
    editor.scrollRangeToCenterVertically({ 8 * Lines / 2, 0 });
    editor.rangeInRect(editor.visibleRect(), true);
    const QRectF visible = fixture.clip()->bounds();
    EXPECT_GT(visible.y(), 0.4 * Lines * lineHeight);
    // The limit is tiny beside 300,000 lines: jumping into the middle must not lay out the text
    // above it.
    EXPECT_LT(lm->paragraphLayoutCount() - before, 200u);
}

TEST(EditorLayout, DeletingTheWidestUnwrappedLineShrinksTheDocumentToTheNextWidest)
{
    EditorInContainer fixture(QSize(300, 300),
        QStringLiteral("short\n") + QString(200, QLatin1Char('w')) + QStringLiteral("\n")
            + QString(120, QLatin1Char('m')) + QStringLiteral("\nend"));
    Editor& editor = *fixture.editor;
    EditorLayoutManager* lm = fixture.layout();
    // The widest line is known only once all lines are laid out, so the whole text is laid out
    // before each reading of noWrapMaxX().
    lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    const double advance = xAdvancement(editor.font()).width();
    const double widest = lm->noWrapMaxX();
    EXPECT_NEAR(widest, 200 * advance + 2 * editor.textContainer()->lineFragmentPadding(), 2);
    fixture.settle();
    EXPECT_GE(fixture.manager()->documentSize().width(), widest);

    // "short" and its break take 6 characters. From there 201 characters are the 200 w's and their
    // line break, so the whole line goes.
    editor.performTextChangeInRange({ 6, 201 }, QString());
    // The frame's new size waits for the end of the event, which this brings about.
    editor.endEditorEventGrouping();
    lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    EXPECT_NEAR(lm->noWrapMaxX(), 120 * advance + 2 * editor.textContainer()->lineFragmentPadding(), 2);
    fixture.settle();
    // The next widest line is 80 cells narrower. Asking for 50 leaves room for whatever else adds
    // to the document's width.
    EXPECT_LT(fixture.manager()->documentSize().width(), widest - 50 * advance);
}

TEST(EditorLayout, EstimatesFollowTheTextAndLayoutCountersCount)
{
    // 100000 / 30 would be over 3000, yet the estimate stays at 64. The next case is the plain
    // quotient, 1000 / 40 = 25.
    EXPECT_EQ(EditorLayoutManager::glyphsPerLineEstimateFor(100000, 30), 64);
    EXPECT_EQ(EditorLayoutManager::glyphsPerLineEstimateFor(1000, 40), 25);
    EXPECT_EQ(
        EditorLayoutManager::decodeInvisibleCharacters(QStringLiteral("\\t \\u00a0")), QStringLiteral("\t \u00a0"));
    // Characters that are no escape pass through unchanged, as does a lone backslash at the end.
    EXPECT_EQ(EditorLayoutManager::decodeInvisibleCharacters(QStringLiteral("a\"b")), QStringLiteral("a\"b"));
    EXPECT_EQ(EditorLayoutManager::decodeInvisibleCharacters(QStringLiteral("ab\\")), QStringLiteral("ab\\"));
    EditorLayoutManager lm;
    lm.setProcessing(true, { 2, 3 });
    lm.setProcessing(true, { 10, 1 });
    // The result spans both ranges and the gap between them: from 2 up to 11, a length of 9.
    EXPECT_EQ(lm.processingRange(), Range(2, 9));
    lm.setProcessing(false, { 10, 1 });
    // Every range that was started has now been ended, which leaves no valid range.
    lm.setProcessing(false, { 2, 3 });
    EXPECT_FALSE(lm.processingRange().isValid());
}

TEST(EditorLayout, WrappedLinesAreIndentedByTheirLevelAndSeveralLinesResizeOnce)
{
    const double x = 7;
    // A tab of 4 and two spaces are 6 columns, which is one full level. With the extra level that
    // makes two levels of 4 columns, 56 points.
    EXPECT_DOUBLE_EQ(Editor::wrappedLineHeadIndent(u"\t  code", 4, 1, x), 2 * 4 * x);
    // Minus three levels from level 0 would be negative and stops at 0.
    EXPECT_DOUBLE_EQ(Editor::wrappedLineHeadIndent(u"  code", 4, -3, x), 0);
    // 401 levels of 28 points would be 11228, so the indent is capped at 600.
    EXPECT_DOUBLE_EQ(Editor::wrappedLineHeadIndent(QString(400, QLatin1Char('\t')), 4, 1, x), 600);

    // Applied to the text: the wrapped part of an indented line starts one level further in.
    {
        Editor editor;
        editor.setFont(testEditorFont());
        editor.preferences()->setPreference(QStringLiteral("indentWrappedLines"), true, true);
        editor.preferences()->setPreference(QStringLiteral("indentWrappedLinesLevel"), 1.0, true);
        const double advance = xAdvancement(editor.font()).width();
        editor.textContainer()->setSize(QSizeF(30 * advance, TextContainer::LargeDimension));
        editor.setString(QStringLiteral("        aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii\nx"));
        editor.setTabMode({ true, 4 }); // not the width the text suggests
        // Collects the used rects, whose left edge shows the indent. fragments() returns the full
        // line rects instead.
        const QList<QRectF> used = [&] {
            QList<QRectF> rects;
            LayoutManager* lm = editor.layoutManager();
            lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
            lm->enumerateLineFragmentsForGlyphRange({ 0, lm->numberOfGlyphs() },
                [&](QRectF, QRectF usedRect, TextContainer*, Range, bool*) { rects.append(usedRect); });
            return rects;
        }();
        ASSERT_GE(used.size(), 3);
        EXPECT_DOUBLE_EQ(used.at(0).x(), 0);
        // Eight leading spaces are two levels of the tab width 4, and the preference adds one: 12
        // cells.
        EXPECT_NEAR(used.at(1).x(), (2 + 1) * 4 * advance, 0.01);
    }

    class CountingEditor : public Editor {
    public:
        using Editor::Editor;
        int heightChanges = 0;
        void setFrameSize(QSizeF size) override
        {
            // Compared before the call to the base class, while frame() still holds the old size.
            // Calls that leave the height alone are not counted.
            if (size.height() != frame().height())
                ++heightChanges;
            Editor::setFrameSize(size);
        }
    };
    CountingEditor* counting = nullptr;
    EditorInContainer fixture(QSize(400, 300), QStringLiteral("one"), false, [&](QWidget* parent) {
        counting = new CountingEditor(QRectF(0, 0, 400, 300), parent);
        return counting;
    });
    // Setting up the fixture may have changed the height already.
    counting->heightChanges = 0;
    // Opens the group by hand, so the three insertions and sizeToFit() all belong to one event.
    counting->ensureEditorEventGrouping();
    for (int i = 0; i < 3; ++i)
        counting->performTextChangeInRange({ counting->scopedTextStorage()->length(), 0 }, QStringLiteral("\nmore"));
    counting->layoutManager()->ensureLayoutForCharacterRange({ 0, counting->scopedTextStorage()->length() });
    counting->sizeToFit();
    EXPECT_EQ(counting->heightChanges, 0); // waits for the end of the event
    counting->endEditorEventGrouping();
    // Three added lines cause one resize, made when the group ends.
    EXPECT_EQ(counting->heightChanges, 1);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A letter typed into plain text changes no attribute: the line is laid out for the key, and the keys'
// holes resolved after it (syntax, indentation, tokens) leave that layout standing, as the drawing after
// them shows. The key goes through the event loop as a typed one does.
TEST(EditorLayout, ALetterTypedLaysItsLineOutOnce)
{
    // The storage processes the key once too: the edit and the colours of its parse together.
    QString text;
    for (int line = 0; line < 200; ++line)
        text += QStringLiteral("    value = compute(input, %1);\n").arg(line);
    EditorInContainer fixture(QSize(600, 300), text);
    Editor& editor = *fixture.editor;
    fixture.container->show();
    editor.setFocus();
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    EditorLayoutManager* lm = fixture.layout();
    // Runs the event loop for a bounded number of rounds, so a hole that never resolves fails the
    // test instead of hanging it.
    const auto settled = [&] {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        return storage.firstHoleLocation() == NotFound;
    };
    // The first opening parenthesis past a third of the text. Typing in front of it extends the
    // word "compute".
    const Index middle = text.indexOf(u'(', text.size() / 3);
    editor.setSelectedRange({ middle, 0 });
    editor.scrollRangeToCenterVertically({ middle, 0 });
    // The text has to be free of holes before counting begins, or leftover work would be charged
    // to the first key.
    ASSERT_TRUE(settled());
    int processed = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        TextStorageDidProcessEditingNotification, &storage, [&](const Notification&) { ++processed; });
    for (int key = 0; key < 3; ++key) {
        const quint64 before = lm->paragraphLayoutCount();
        // Both counts start afresh for each key, so that a failure names the key that caused the
        // extra work.
        processed = 0;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QCoreApplication::sendEvent(&editor, &press);
        ASSERT_TRUE(settled());
        EXPECT_EQ(lm->paragraphLayoutCount() - before, 1u) << "key " << key;
        EXPECT_EQ(processed, 1) << "key " << key;
    }
    // The three letters stand in front of the parenthesis, so each key really reached the text.
    EXPECT_EQ(editor.string().toQString().mid(middle, 4), QStringLiteral("aaa("));
}

} // namespace
} // namespace qv
