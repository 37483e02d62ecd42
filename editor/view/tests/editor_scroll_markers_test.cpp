#include "editor/view/tests/editor_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// An editor whose annotations and breakpoints the test sets.
class MarkedEditor : public Editor {
public:
    using Editor::Editor;
    QList<EditorMarkerAnnotation> annotations;
    QList<EditorMarkerBreakpoint> breakpoints;
    QList<EditorMarkerAnnotation> scrollMarkerAnnotations() const override { return annotations; }
    QList<EditorMarkerBreakpoint> scrollMarkerBreakpoints() const override { return breakpoints; }
};

QStringList titles(const std::vector<ScrollMarker>& markers)
{
    QStringList list;
    for (const ScrollMarker& m : markers)
        list.append(m.title);
    return list;
}

// The order of the members matters. The container's constructor runs the function that fills in
// editor, so editor must be declared first: declared later, its nullptr initializer would run
// afterwards and wipe the pointer. The finder pointer only observes, since the editor takes
// ownership of the object.
struct Fixture {
    MarkedEditor* editor = nullptr;
    FakeTextFinder* finder = nullptr;
    EditorInContainer container;
    explicit Fixture(const QString& text)
        : container(QSize(400, 300), text, false, [this](QWidget* parent) {
            editor = new MarkedEditor(QRectF(0, 0, 400, 300), parent);
            return editor;
        })
    {
        auto owned = std::make_unique<FakeTextFinder>();
        finder = owned.get();
        editor->setTextFinder(std::move(owned));
        editor->preferences()->setPreference(QStringLiteral("scrollMarkersEnabled"), true, true);
    }
};

TEST(EditorScrollMarkers, FindMatchesHideEveryOtherKindAndTheSettingHidesAll)
{
    Fixture f(QStringLiteral("one\ntwo\nthree\nfour\n"));
    MarkedEditor& editor = *f.editor;
    // Only the first of the three annotations gets a mark. The second has its first flag set and
    // the third has an invalid colour.
    editor.annotations = { EditorMarkerAnnotation { Range(4, 3), Qt::red, 5, false, false, {} },
        EditorMarkerAnnotation { Range(8, 5), Qt::red, 6, true, false, {} },
        EditorMarkerAnnotation { Range(8, 5), QColor(), 6, false, false, {} } };
    editor.breakpoints = { { 2, std::nullopt }, { 3, QColor(Qt::magenta) }, { 99, std::nullopt } };
    editor.setSelectedRanges({ Range(0, 0), Range(14, 0) });

    std::vector<ScrollMarker> markers = editor.markersForScrollMarkerView(nullptr);
    EXPECT_EQ(titles(markers), (QStringList { "Error", "Breakpoint", "Breakpoint", "Selection", "Selection" }));
    EXPECT_FALSE(markers[0].adjustsColor);
    EXPECT_EQ(markers[1].color, QColor::fromRgbF(0.2, 0.3, 1.0));
    EXPECT_TRUE(markers[1].adjustsColor);
    EXPECT_EQ(markers[2].color, QColor(Qt::magenta));
    EXPECT_FALSE(markers[3].adjustsColor);
    // Positions follow the lines, top to bottom.
    EXPECT_LT(markers[0].position, markers[2].position);
    EXPECT_GT(markers[0].position, 0.0);
    EXPECT_LT(markers[4].position, 1.0);

    // Clicking a selection mark makes it the latest selection.
    markers[3].block();
    EXPECT_EQ(editor.latestSelection(), 0);
    markers[4].block();
    EXPECT_EQ(editor.latestSelection(), 1);

    f.finder->matches = { Range(0, 3), Range(14, 4) };
    // Selects "four", the second match. Annotations and breakpoints are still set, yet only the
    // two matches may be listed.
    editor.setSelectedRange({ 14, 4 });
    markers = editor.markersForScrollMarkerView(nullptr);
    EXPECT_EQ(titles(markers), (QStringList { "Find Result", "Find Result" }));
    EXPECT_NE(markers[0].color, markers[1].color); // the selected match stands out
    markers[0].block();
    EXPECT_EQ(editor.selectedRanges(), QList<Range> { Range(0, 3) });
    EXPECT_TRUE(editor.didDoFindSelectionChange());

    editor.preferences()->setPreference(QStringLiteral("scrollMarkersEnabled"), false, true);
    EXPECT_TRUE(editor.markersForScrollMarkerView(nullptr).empty());
}

TEST(EditorScrollMarkers, OneCaretHasNoSelectionMarkAndAnnotationTitlesFollowTheirType)
{
    Fixture f(QStringLiteral("a\nb\n"));
    MarkedEditor& editor = *f.editor;
    editor.setSelectedRange({ 1, 0 });
    EXPECT_TRUE(editor.markersForScrollMarkerView(nullptr).empty());

    // An annotation's own text wins over the title of its type, so type 1 reads "boom" here and
    // "Debugger Error" without text. The unknown type 42 keeps its mark but has an empty title.
    editor.annotations = { EditorMarkerAnnotation { Range(0, 1), Qt::red, 1, false, true, QStringLiteral("boom") },
        EditorMarkerAnnotation { Range(2, 1), Qt::red, 7, false, false, {} },
        EditorMarkerAnnotation { Range(4, 0), Qt::red, 42, false, false, {} } };
    const std::vector<ScrollMarker> markers = editor.markersForScrollMarkerView(nullptr);
    EXPECT_EQ(titles(markers), (QStringList { "boom", "Notice", "" }));
    // At the very end of a text ending with a line break: the extra line.
    EXPECT_GT(markers[2].position, markers[1].position);
    EXPECT_EQ(scrollMarkerTitleForAnnotationType(2, {}), QStringLiteral("Paused Execution"));
    EXPECT_EQ(scrollMarkerTitleForAnnotationType(1, {}), QStringLiteral("Debugger Error"));
}

TEST(EditorScrollMarkers, LongListsAreThinnedAndKeepTheirFirstItem)
{
    // 1000 matches in 10,000 characters, 10 apart from 3 on: one mark per 25 characters.
    QList<Range> matches;
    for (Index i = 0; i < 1000; ++i)
        matches.append(Range(3 + 10 * i, 2));
    const QList<qsizetype> kept = thinnedScrollMarkerIndexes(matches, 10000);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.first(), 0);
    // The distance counts from the last match kept, not from the neighbour in the list. From 3,
    // the matches at 13 and 23 are 10 and 20 away and are dropped; 33 is 30 away and stays.
    // Measured between neighbours, no gap would reach 25 and only the first match would remain.
    for (qsizetype k = 1; k < kept.size(); ++k)
        EXPECT_GE(matches[kept[k]].location - matches[kept[k - 1]].location, 25);
    EXPECT_EQ(kept.size(), 334); // every third match: 30 characters apart

    // 400 items or fewer: all of them.
    EXPECT_EQ(thinnedScrollMarkerIndexes(matches.mid(0, 400), 10000).size(), 400);
}

} // namespace
} // namespace qv
