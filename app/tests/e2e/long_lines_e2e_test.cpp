#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"

namespace qv::e2e {
namespace {

using LongLines = E2ETest;

// Whether the front editor's visible area shows the character at index.
bool shows(Editor& editor, Index index)
{
    LayoutManager* lm = editor.layoutManager();
    const QRectF visible = editor.visibleRect().translated(-editor.textContainerOrigin());
    const Range shown = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(visible, editor.textContainer());
    return shown.length > 0 && shown.location <= index && index < shown.end();
}

// A file of one 10 MB line, scrolled to its end, shows its last characters, and does again when it is
// opened once more; its start is not what is shown.
TEST_F(LongLines, TheEndOfATenMegabyteLineShowsAfterReopening)
{
    QByteArray bytes;
    bytes.reserve(10'000'020);
    while (bytes.size() < 10'000'000)
        bytes += "word ";
    bytes += "the end";
    const QString path = writeFile(QStringLiteral("long.txt"), bytes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Editor& editor = open(path);
        ASSERT_EQ(editor.string().length(), bytes.size());
        press(QStringLiteral("Ctrl+End"));
        const Index last = bytes.size() - 1;
        EXPECT_TRUE(waitUntil([&] { return shows(editor, last); })) << "the end is shown";
        EXPECT_FALSE(shows(editor, 0));
        EXPECT_EQ(selections(), QList<Range>({ Range { last + 1, 0 } }));
        type(QStringLiteral("!"));
        EXPECT_TRUE(waitUntil([&] { return editor.string().length() == bytes.size() + 1; }));
        EXPECT_TRUE(shows(editor, last + 1));
        program().closeAllWindows();
    }
}

} // namespace
} // namespace qv::e2e
