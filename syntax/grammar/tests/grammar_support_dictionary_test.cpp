/*
 * Writes an index and its support files into a temporary folder, then checks that index entries
 * answer from the index for as long as they can and read their file only when a declared key is
 * asked for. The order of the queries matters, since the first declared key changes an entry's
 * state for all later ones.
 */
#include "platform/property_list.h"
#include "syntax/grammar/grammar_support_dictionary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Map = QVariantMap;
using List = QVariantList;

TEST(GrammarSupportDictionary, IndexAndLazySupportFiles)
{
    QTemporaryDir dir;
    const QString support = dir.filePath(QStringLiteral("GrammarSupport"));
    QDir().mkpath(support);
    // The three entries cover a file with a module key, a file that is never written and a file
    // without a module key.
    const List index { Map { { "grammars", List { "a.b", "a.c" } }, { "filename", "one.plist" },
                           { "keys", List { "completions", "extra" } }, { "inline", "index" } },
        Map { { "scope", "source.x" }, { "filename", "missing.plist" }, { "keys", List { "k" } } },
        Map { { "scope", "source.y" }, { "filename", "two.plist" }, { "keys", List { "completions" } } } };
    ASSERT_TRUE(PropertyList::writeFile(index, dir.filePath(QStringLiteral("GrammarSupport.plist"))));
    ASSERT_TRUE(PropertyList::writeFile(Map { { "completions", List { Map { { "word", "w" } } } },
                                            { "completionModule", "mod" }, { "inline", "file" }, { "extra", 1 } },
        QDir(support).filePath(QStringLiteral("one.plist"))));
    ASSERT_TRUE(PropertyList::writeFile(Map { { "completions", List { Map { { "word", "v" } } } } },
        QDir(support).filePath(QStringLiteral("two.plist"))));

    const auto entries
        = GrammarSupportDictionary::readIndex(dir.filePath(QStringLiteral("GrammarSupport.plist")), support);
    ASSERT_EQ(entries.size(), 3u);
    const auto& one = entries[0];
    // A list of grammars is turned into one scope selector with the names joined by "|".
    EXPECT_EQ(one->objectForKey(QStringLiteral("scope")).toString(), QStringLiteral("source|text=a.b|a.c"));
    // Only the keys declared under "keys" are listed, not the inline key or the file name.
    EXPECT_EQ(one->allKeys(), QStringList({ QStringLiteral("completions"), QStringLiteral("extra") }));
    // An inline key answers without reading the file; a declared key reads it once.
    EXPECT_EQ(one->objectForKey(QStringLiteral("inline")).toString(), QStringLiteral("index"));
    // Has to be checked before any declared key is requested, because that request loads the file.
    EXPECT_FALSE(one->isLoaded());
    const QVariantList completions = one->objectForKey(QStringLiteral("completions")).toList();
    ASSERT_EQ(completions.size(), 1);
    // The file's single "completionModule" is carried into the completion as a one-element list
    // under the plural key.
    EXPECT_EQ(completions[0].toMap().value(QStringLiteral("completionModules")).toList(), List { "mod" });
    EXPECT_TRUE(one->isLoaded());
    // Once the file is loaded, its value replaces the inline one from the index.
    EXPECT_EQ(one->objectForKey(QStringLiteral("inline")).toString(), QStringLiteral("file"));
    // With the file gone, "extra" can only come from what was kept in memory, which proves that
    // there is no second read.
    QFile::remove(QDir(support).filePath(QStringLiteral("one.plist")));
    EXPECT_EQ(one->objectForKey(QStringLiteral("extra")).toInt(), 1);

    // A missing file leaves the index values and counts as loaded.
    EXPECT_FALSE(entries[1]->objectForKey(QStringLiteral("k")).isValid());
    // Counting a failed read as loaded keeps later queries from trying the file again.
    EXPECT_TRUE(entries[1]->isLoaded());

    // Completions without a module key stay as they are.
    const QVariantList plain = entries[2]->objectForKey(QStringLiteral("completions")).toList();
    ASSERT_EQ(plain.size(), 1);
    EXPECT_FALSE(plain[0].toMap().contains(QStringLiteral("completionModules")));
}

} // namespace
} // namespace qv
