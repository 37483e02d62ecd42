#include "editor/view/tests/editor_test_support.h"
#include "platform/event.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tokenizers/token.h"

#include <QDateTime>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

// "foo bar foo baz": foo twice (one identifier), bar and baz once.
const QString Text = QStringLiteral("foo bar foo baz");

void addTokens(Editor& editor)
{
    const auto token = [](Index at, const char* id) {
        return Token { TokenTypeLocalVariable, std::nullopt, QString::fromUtf8(id), Range(at, 3) };
    };
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    storage.replaceManualScopesForKey(QStringLiteral("token"),
        scopesForTokens({ token(0, "foo"), token(4, "bar"), token(8, "foo"), token(12, "baz") }, storage.string()),
        QVariant(1));
}

class EditorHighlightedRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        Editor::setKeyEquivalentLookup([](const QString& selector, int tag) {
            return selector == QLatin1String("performTextFinderAction:") && tag == 1003 ? QStringLiteral("Ctrl+E")
                                                                                        : QString();
        });
        fixture.editor->preferences()->setPreference(QStringLiteral("highlightTokens"), true, true);
        fixture.editor->setGrammar(QStringLiteral("source.fake"));
        fixture.settle();
        addTokens(*fixture.editor);
        fixture.settle();
    }
    void TearDown() override { Editor::setKeyEquivalentLookup({}); }

    void select(Range range)
    {
        editor().setSelectedRange(range);
        editor().setHighlightedRangesFromSelection();
    }
    Editor& editor() { return *fixture.editor; }

    EditorInContainer fixture { QSize(400, 200), Text };
};

TEST_F(EditorHighlightedRanges, TwoOccurrencesAreHighlightedAndOneIsNot)
{
    EXPECT_EQ(editor().tokensAtIndex(1), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().tokensAtIndex(3), (QList<Range> { Range(0, 3), Range(8, 3) })); // at the token's end

    select({ 5, 0 });
    EXPECT_FALSE(editor().highlightedRanges());
    select({ 9, 0 });
    EXPECT_EQ(editor().highlightedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().editableHighlightedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().highlightedRangeLayers().size(), 2u);

    // A whole occurrence selected still highlights; part of one does not.
    select({ 8, 3 });
    EXPECT_TRUE(editor().highlightedRanges());
    select({ 8, 2 });
    EXPECT_FALSE(editor().highlightedRanges());
}

TEST_F(EditorHighlightedRanges, SettingTheSameRangesAgainKeepsTheLayersAndTheirFade)
{
    select({ 1, 0 });
    ASSERT_EQ(editor().highlightedRangeLayers().size(), 2u);
    const FadingLayer before = editor().highlightedRangeLayers().begin()->second;
    EXPECT_EQ(before.targetOpacity(), 1.0);
    select({ 9, 0 });
    const FadingLayer after = editor().highlightedRangeLayers().begin()->second;
    const qint64 now = FadingLayer::fadeClock();
    EXPECT_EQ(after.opacityAt(now), before.opacityAt(now));

    // Text changes clear everything at once.
    editor().performTextChangeInRange({ 15, 0 }, QStringLiteral(" "));
    EXPECT_FALSE(editor().highlightedRanges());
    EXPECT_TRUE(editor().highlightedRangeLayers().empty());
}

TEST_F(EditorHighlightedRanges, ClickingAnEditableWordSelectsEveryOccurrence)
{
    select({ 1, 0 });
    const auto& rects = editor().editableHighlightedRangesClickableRects();
    ASSERT_EQ(rects.size(), 2);
    const QPointF point = rects[1].second.center();
    EXPECT_EQ(editor().toolTipForEditableHighlightedRangeAtPoint(point), QStringLiteral("Edit \"foo\" (Ctrl+E)"));
    QString key;
    EXPECT_EQ(editor().editHighlightedRangeWordLabelStringForWord(QStringLiteral("foo"), &key),
        QStringLiteral("Edit \"foo\""));
    EXPECT_EQ(key, QStringLiteral("Ctrl+E"));

    const QPointF widgetPoint = point - QPointF(editor().bandOrigin());
    QMouseEvent press(QEvent::MouseButtonPress, widgetPoint, editor().mapToGlobal(widgetPoint), Qt::LeftButton,
        Qt::LeftButton, Qt::NoModifier);
    // A press of an earlier test at the same place with the same (zero) time would make this a double click.
    press.setTimestamp(quint64(QDateTime::currentMSecsSinceEpoch()));
    const Event event = Event::fromQEvent(&press, &editor());
    ASSERT_EQ(event.clickCount(), 1);
    ASSERT_TRUE(editor().selectEditableHighlightedRangesWithMouseEvent(event));
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_EQ(editor().blueFindRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));
    EXPECT_FALSE(editor().highlightedRanges());

    // The blue ranges last until the selection differs from them.
    fixture.settle();
    EXPECT_TRUE(editor().blueFindRanges());
    editor().setSelectedRange({ 2, 0 });
    fixture.settle();
    EXPECT_FALSE(editor().blueFindRanges());
}

TEST_F(EditorHighlightedRanges, AfterEditingEveryOccurrenceNothingIsHighlighted)
{
    editor().setSelectedRanges({ Range(3, 0), Range(11, 0) });
    EXPECT_FALSE(editor().highlightedRangesFromSelectionByTokens());
    editor().setSelectedRanges({ Range(1, 0), Range(9, 0) });
    EXPECT_TRUE(editor().highlightedRangesFromSelectionByTokens());
}

TEST_F(EditorHighlightedRanges, WithTheBoxesOffClickingStillEditsEveryOccurrence)
{
    editor().preferences()->setPreference(QStringLiteral("highlightTokens"), false, true);
    editor().performTextChangeInRange({ 15, 0 }, QStringLiteral(" ")); // drops the boxes shown so far
    fixture.settle();
    select({ 1, 0 });
    EXPECT_TRUE(editor().highlightedRangeLayers().empty());
    EXPECT_TRUE(editor().editHighlightedRangeWordAndAllowingSingleWord(false));
    EXPECT_EQ(editor().selectedRanges(), (QList<Range> { Range(0, 3), Range(8, 3) }));

    // The edit command takes a single word too.
    select({ 5, 0 });
    fixture.settle(); // the selection no longer equals the blue ranges
    EXPECT_FALSE(editor().editHighlightedRangeWordAndAllowingSingleWord(false));
    EXPECT_TRUE(editor().editSelectedHighlightedRangeWord());
    EXPECT_EQ(editor().selectedRanges(), QList<Range> { Range(4, 3) });
}

} // namespace
} // namespace qv
