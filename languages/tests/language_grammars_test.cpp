/*
 * Puts the registry used by languages on top of a real GrammarController, so that imports and
 * lookups go through files in a temporary folder.
 */
#include "languages/language_grammars.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(LanguageGrammars, TheStoreImportsAndFindsGrammarsThroughTheRegistry)
{
    QTemporaryDir dir;
    const QString user = dir.filePath("user");
    QDir().mkpath(user);
    // Of the five paths only the third, the user folder, is given; imports land there.
    GrammarController grammars({ QString(), QString(), user, QString(), QString() });
    GrammarControllerLanguageRegistry registry(grammars);

    const QString source = dir.filePath("mine.plist");
    ASSERT_TRUE(PropertyList::writeFile(
        QVariantMap { { "scopeName", "source.mine" }, { "name", "Mine" }, { "patterns", QVariantList() } }, source));
    EXPECT_TRUE(registry.importGrammarFileAtPath(source));
    // The stored file is named after the grammar's name, "Mine", and not after the source file
    // "mine.plist".
    EXPECT_EQ(registry.grammarPathForScopeName("source.mine"), user + "/Mine.plist");
    EXPECT_TRUE(registry.grammarPathForScopeName("source.other").isEmpty());

    // A grammar without a scopeName cannot be looked up by scope, so the import must fail.
    const QString broken = dir.filePath("broken.plist");
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap { { "name", "No scope" } }, broken));
    EXPECT_FALSE(registry.importGrammarFileAtPath(broken));
}

} // namespace
} // namespace qv
