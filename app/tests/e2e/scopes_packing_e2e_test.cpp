// A large file's scopes are packed once the program sits idle, and typing afterwards works on them: the
// keys reach the packed scopes through the window, the text changes and the colours follow.
#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"

#include <QColor>

namespace qv::e2e {
namespace {

using ScopesPackingE2E = E2ETest;

QColor foregroundAt(Editor& editor, Index index)
{
    return editor.scopedTextStorage()->attribute(ForegroundColorAttributeName, index, nullptr).value<QColor>();
}

std::size_t packedChunks(const ScopedTextStorage& storage)
{
    std::size_t packed = 0;
    for (const QString& key : storage.scopesKeys())
        if (const ScopesInfoPtr info = storage.scopesInfoForKey(key))
            packed += info->scopes().packedChunkCount();
    return packed;
}

TEST_F(ScopesPackingE2E, AnIdleLargeFilePacksItsScopesAndAKeyAfterwardsRecoloursTheRest)
{
    QByteArray source;
    for (int i = 0; i < 60000; ++i)
        source += "int value" + QByteArray::number(i) + " = " + QByteArray::number(i % 977) + ";\n";
    ASSERT_GT(source.size(), 1 << 20) << "packing is for large texts";
    Editor& editor = open(writeFile(QStringLiteral("large.c"), source));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.c"); }));
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    ASSERT_TRUE(waitUntil([&] { return storage.firstHoleLocation() == NotFound; }, 120000));

    ColorController& colors = ColorController::shared();
    const QColor comment
        = colors.attributesForScopeString(QStringLiteral("source.c comment.block.c"), editor.font()).foreground;
    const Index last = Index(source.size()) - 4; // the last number
    ASSERT_NE(foregroundAt(editor, last).rgb(), comment.rgb());

    ASSERT_TRUE(waitUntil([&] { return packedChunks(storage) > 0; }, 60000)) << "nothing was packed in the pause";

    // "/*" in the middle makes the rest one comment: the parse and the patch reach the packed scopes.
    const Index middle = Index(source.indexOf('\n', source.size() / 2)) + 1;
    editor.setSelectedRanges({ Range(middle, 0) });
    type(QStringLiteral("/*"));
    EXPECT_EQ(text().mid(middle, 3), QStringLiteral("/*i"));
    EXPECT_TRUE(waitUntil([&] { return foregroundAt(editor, last + 2).rgb() == comment.rgb(); }, 60000))
        << foregroundAt(editor, last + 2).name().toStdString();

    // Deleting it brings the old colours back.
    press(QStringLiteral("Backspace"));
    press(QStringLiteral("Backspace"));
    EXPECT_EQ(text().toUtf8(), source);
    EXPECT_TRUE(waitUntil([&] { return foregroundAt(editor, last).rgb() != comment.rgb(); }, 60000));
}

} // namespace
} // namespace qv::e2e
