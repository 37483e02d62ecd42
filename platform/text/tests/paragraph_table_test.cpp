#include "platform/text/detail/paragraph_table.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace qv::detail {
namespace {

struct Model {
    std::vector<Paragraph> items;

    // The paragraph a fresh walk finds: the first whose end lies past the question; the last one past
    // the end of the text (or the bottom).
    template <typename Value, typename Extent> std::size_t find(Value value, Extent extent) const
    {
        Value start = 0;
        for (std::size_t i = 0; i + 1 < items.size(); ++i) {
            if (value < start + extent(items[i]))
                return i;
            start += extent(items[i]);
        }
        return items.size() - 1;
    }
    Index startOf(std::size_t i) const
    {
        Index start = 0;
        for (std::size_t k = 0; k < i; ++k)
            start += items[k].length;
        return start;
    }
    double topOf(std::size_t i) const
    {
        double top = 0;
        for (std::size_t k = 0; k < i; ++k)
            top += items[k].height;
        return top;
    }
};

// Questions by index and by y come back to the same paragraphs (as a keystroke's do) between height
// changes, paragraph replacements and block splits; every answer is the paragraph a fresh walk finds,
// with its start and top. Paragraphs of no height (hidden lines) are among them.
TEST(ParagraphTable, AnswersByIndexAndByYFollowHeightChangesAndReplacements)
{
    QRandomGenerator random(32);
    quint64 nextId = 1;
    const auto makeParagraph = [&] {
        Paragraph p;
        p.length = 1 + random.bounded(60);
        p.height = random.bounded(5) == 0 ? 0 : 10 + random.bounded(3) * 5;
        p.id = nextId++;
        return p;
    };
    ParagraphTable table;
    Model model;
    std::vector<Paragraph> initial;
    for (int i = 0; i < 3000; ++i)
        initial.push_back(makeParagraph());
    model.items = initial;
    table.replace(table.begin(), 0, initial);

    const auto checkIndex = [&](Index index, int step) {
        const auto p = table.findByIndex(index);
        const std::size_t expected = model.find(index, [](const Paragraph& x) { return x.length; });
        ASSERT_EQ(table.at(p).id, model.items[expected].id) << "step " << step << " index " << index;
        ASSERT_EQ(p.start, model.startOf(expected)) << "step " << step;
        ASSERT_DOUBLE_EQ(p.top, model.topOf(expected)) << "step " << step;
    };
    const auto checkY = [&](double y, int step) {
        const auto p = table.findByY(y);
        const std::size_t expected = model.find(y, [](const Paragraph& x) { return x.height; });
        ASSERT_EQ(table.at(p).id, model.items[expected].id) << "step " << step << " y " << y;
        ASSERT_EQ(p.start, model.startOf(expected)) << "step " << step;
        ASSERT_DOUBLE_EQ(p.top, model.topOf(expected)) << "step " << step;
    };
    for (int step = 0; step < 600; ++step) {
        // Where this step changes the table, found before the questions it must not disturb.
        const std::size_t at = random.bounded(int(model.items.size()));
        const auto changed = table.findByIndex(model.startOf(at));
        // The caret's paragraph and the view's top, asked before and after the change.
        const Index caret = table.length() / 2 + step % 3;
        const double top = table.height() / 3 + step % 5;
        checkIndex(caret, step);
        checkY(top, step);
        const int kind = int(random.bounded(10));
        if (kind < 6) {
            // Laying a paragraph out changes its height.
            const double height = random.bounded(4) * 7.5;
            table.setHeight(changed, height);
            model.items[at].height = height;
        } else {
            // An edit: paragraphs replaced by others (a block may split or empty).
            const std::size_t count = std::min<std::size_t>(
                model.items.size() - at - (at + 1 == model.items.size() ? 0 : 1), random.bounded(kind == 9 ? 1200 : 3));
            std::vector<Paragraph> items;
            for (int k = 0, n = int(random.bounded(kind == 8 ? 1500 : 4)); k < n; ++k)
                items.push_back(makeParagraph());
            if (model.items.size() - count + items.size() == 0)
                items.push_back(makeParagraph());
            table.replace(changed, qsizetype(count), items);
            model.items.erase(model.items.begin() + qsizetype(at), model.items.begin() + qsizetype(at + count));
            model.items.insert(model.items.begin() + qsizetype(at), items.begin(), items.end());
        }
        checkIndex(caret, step);
        checkY(top, step);
        checkIndex(caret + 1, step);
        checkIndex(Index(random.bounded(int(table.length() + 2))), step);
        checkY(random.bounded(table.height() + 20), step);
    }
}

// Layouts are kept beside the paragraphs by id. When the ids run out, the laid-out paragraphs are numbered
// again and keep their layouts; the others lose their ids; a replaced paragraph takes its layout along.
TEST(ParagraphTable, LayoutsFollowTheirParagraphsWhenTheIdsRunOut)
{
    ParagraphTable table(3);
    std::vector<Paragraph> items(6);
    for (Paragraph& p : items) {
        p.length = 10;
        p.height = 12;
    }
    table.replace(table.begin(), 0, items);
    const auto positionOf = [&](int i) { return table.findByIndex(Index(i) * 10); };
    const auto lay = [&](int i, double width) {
        auto fragments = std::make_shared<const std::vector<LineFragment>>(1, LineFragment { .line = i });
        return table.setLayout(positionOf(i), std::move(fragments), width);
    };
    EXPECT_EQ(lay(0, 50), ParagraphTable::Ids::Kept);
    EXPECT_EQ(lay(1, 90), ParagraphTable::Ids::Kept);
    EXPECT_EQ(lay(2, 70), ParagraphTable::Ids::Kept);
    table.clearLayout(positionOf(2));
    EXPECT_EQ(table.at(positionOf(2)).id, 3u) << "an unlaid paragraph keeps its id";
    EXPECT_EQ(lay(2, 70), ParagraphTable::Ids::Kept) << "laid out again, it needs no new one";
    table.clearLayout(positionOf(1));
    EXPECT_EQ(table.widest(), positionOf(2));

    EXPECT_EQ(lay(4, 60), ParagraphTable::Ids::Renumbered);
    const std::vector<ParagraphId> expectedIds { 1, 0, 2, 0, 3, 0 };
    const std::vector<double> expectedWidths { 50, 0, 70, 0, 60, 0 };
    for (int i = 0; i < 6; ++i) {
        const auto p = positionOf(i);
        EXPECT_EQ(table.at(p).id, expectedIds[std::size_t(i)]) << i;
        EXPECT_EQ(table.width(p), expectedWidths[std::size_t(i)]) << i;
        EXPECT_EQ(bool(table.at(p).laidOut), expectedWidths[std::size_t(i)] > 0) << i;
        if (table.at(p).laidOut)
            EXPECT_EQ(table.fragments(p)->front().line, i);
        else
            EXPECT_FALSE(table.fragments(p));
    }
    EXPECT_EQ(table.widest(), positionOf(2));

    // Replacing the widest drops its layout: the next widest answers.
    table.replace(positionOf(2), 1, { items[0] });
    EXPECT_EQ(table.widest(), positionOf(4));
    EXPECT_EQ(lay(5, 10), ParagraphTable::Ids::Renumbered);
    EXPECT_EQ(table.at(positionOf(0)).id, 1u);
    EXPECT_EQ(table.at(positionOf(4)).id, 2u);
    EXPECT_EQ(table.at(positionOf(5)).id, 3u);
    EXPECT_EQ(table.fragments(positionOf(4))->front().line, 4);
}

} // namespace
} // namespace qv::detail
