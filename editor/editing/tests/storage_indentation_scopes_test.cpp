/*
 * Checks that indentation scopes held in a scoped text storage can be read back through
 * StorageIndentationScopes and drive the indentation engine. The test places manual scopes under
 * one key, queries them by name and range, then copies the answers into a fake editor and compares
 * the level found for each line.
 */
#include "editor/editing/storage_indentation_scopes.h"
#include "editor/editing/tests/fake_editing_editor.h"
#include "syntax/scoped_text_storage.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(StorageIndentationScopes, ReadsTheStoragesScopesForTheEngine)
{
    const QString text = QStringLiteral("f {\na;\n}\n");
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, text);
    storage.addScopesForKey(QStringLiteral("indentation"), std::nullopt, {}, 0, {});
    // The text has 9 units: {3, 5} runs from the first line break through the brace at 7, so the
    // end scope at {7, 1} has to take the brace's line back out.
    storage.addManualScope(
        Scope::manualScopeWithName(u"indentation.level.1", { 3, 5 }, 0), QStringLiteral("indentation"));
    storage.addManualScope(Scope::manualScopeWithName(u"indentation.end", { 7, 1 }, 0), QStringLiteral("indentation"));
    // Shares the key but neither queried name, so the size check below fails if the name is
    // ignored.
    storage.addManualScope(Scope::manualScopeWithName(u"meta.other", { 0, 2 }, 0), QStringLiteral("indentation"));
    const StorageIndentationScopes scopes(storage);

    const QList<IndentationScope> levels = scopes.scopes("indentation", "indentation.level", { 0, text.size() });
    ASSERT_EQ(levels.size(), 1);
    EXPECT_EQ(levels.first().range, Range(3, 5));
    EXPECT_EQ(levels.first().name, QStringLiteral("indentation.level.1"));
    EXPECT_TRUE(scopes.scopes("indentation", "indentation.end", { 8, 0 }).isEmpty()); // ends there: not held
    EXPECT_EQ(scopes.scopes("indentation", "indentation.end", { 7, 0 }).size(), 1);

    // The engine over the storage: the block's line is indented, the closing brace is not.
    test::FakeEditingEditor editor(text);
    editor.fakeScopes.entries.clear();
    for (const char* name : { "indentation.level", "indentation.end" })
        for (const IndentationScope& s : scopes.scopes("indentation", name, { 0, text.size() }))
            editor.fakeScopes.add("indentation", s.name, s.range, s.depth);
    QList<Index> levelsOfLines;
    for (const LineIndentation& line : editor.indentation.indentationInfo({ 0, text.size() }, true)->lines())
        levelsOfLines.append(line.autoLevelOrZero());
    EXPECT_EQ(levelsOfLines, QList<Index>({ 0, 1, 0, 0 }));
}
