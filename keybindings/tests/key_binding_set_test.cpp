/*
 * Checks how a key binding set is stored, loaded, copied and edited. A binding turns itself into a
 * dictionary, or into nothing when it should not be kept, and the set's dictionary leaves such
 * bindings out, so reading a file and writing it back drops what is redundant. The later tests
 * cover which files of a directory are taken as sets and where a new binding lands in the list.
 */
#include "keybindings/key_binding_set.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Gives a braced list the type QVariantMap, so that it can stand as one element of a QVariantList.
QVariantMap binding(const QVariantMap& fields)
{
    return fields;
}

TEST(KeyBindingSetTest, StoredFormLeavesOutFalseFlagsKeylessDuplicatesAndTransientFields)
{
    KeyBinding plain;
    plain.setKeyEquivalent(QStringLiteral("@s"));
    plain.setCommand(QStringLiteral("MainMenu/File/Save"));
    plain.setParentCompoundBinding(&plain);
    QObject cell;
    plain.setCell(&cell);
    const QVariantMap stored = *plain.storedDictionary();
    EXPECT_EQ(stored, (QVariantMap { { "keyEquivalent", "@s" }, { "command", "MainMenu/File/Save" } }));

    KeyBinding duplicate;
    duplicate.setDuplicate(true);
    // A duplicate is stored once it has a key; no key and an empty key both give no dictionary.
    EXPECT_FALSE(duplicate.storedDictionary());
    duplicate.setKeyEquivalent(QStringLiteral(""));
    EXPECT_FALSE(duplicate.storedDictionary());
    duplicate.setKeyEquivalent(QStringLiteral("~x"));
    EXPECT_EQ(duplicate.storedDictionary()->value("isDuplicate"), QVariant(true));
}

TEST(KeyBindingSetTest, FileReadAndWrittenBackKeepsItsDictionary)
{
    QTemporaryDir dir;
    const QVariantMap compound { { "@a", QVariantList { "selectAll", QVariantMap { { "x", 1 } } } } };
    const QVariantMap original { { "title", "Mine" }, { "readOnly", true }, { "defaultSetTitle", "Default" },
        { "keyBindings",
            QVariantList {
                binding({ { "title", "Load" }, { "compoundCommandArray", QVariantList { "noop:", "x", 3, true } } }),
                binding({ { "keyEquivalent", "@k" }, { "compoundCommandDictionary", compound }, { "disabled", true } }),
                binding({ { "keyEquivalent", "@s" }, { "command", "save" }, { "disabled", false } }),
                binding({ { "command", "save" }, { "isDuplicate", true } }),
                binding({ { "identifier", "ID" }, { "compoundCommandCode", "[\"a\"] // c" } }) } } };
    const QString path = dir.filePath("Mine.qvBindings");
    ASSERT_TRUE(PropertyList::writeFile(original, path));

    KeyBindingSet set;
    ASSERT_TRUE(set.loadFromFile(path));
    // The keyless duplicate is loaded as well and counts among the five; it is left out when the
    // dictionary is made.
    ASSERT_EQ(set.keyBindings().size(), 5);
    QVariantMap expected = original;
    QVariantList bindings = expected.value("keyBindings").toList();
    // Index 2 is replaced before index 3 is removed: the first loses its false disabled flag, the
    // second is the keyless duplicate.
    bindings[2] = binding({ { "keyEquivalent", "@s" }, { "command", "save" } });
    bindings.removeAt(3);
    expected.insert("keyBindings", bindings);
    EXPECT_EQ(set.dictionaryRepresentation(), expected);

    auto copy = set.copy();
    EXPECT_EQ(copy->dictionaryRepresentation(), expected);
    // The copy has its own binding objects and no file path, so it is not tied to the file of the
    // set it came from.
    EXPECT_NE(copy->keyBindings()[0].get(), set.keyBindings()[0].get());
    EXPECT_TRUE(copy->filePath().isEmpty());
}

TEST(KeyBindingSetTest, OnlyFilesWithTheSetExtensionInAnyCaseAreLoaded)
{
    QTemporaryDir dir;
    for (const char* name : { "A.QVBINDINGS", "B.qvBindings", "C.plist" })
        ASSERT_TRUE(
            PropertyList::writeFile(QVariantMap { { "title", QString::fromLatin1(name) } }, dir.filePath(name)));
    // Right extension, unreadable contents: the file is skipped and the two good ones still load.
    QFile bad(dir.filePath("D.qvBindings"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a property list");
    bad.close();
    auto sets
        = PersistentModelObject::objectsWithContentsOfDirectory<KeyBindingSet>(dir.path(), KeyBindingSet::Extension);
    QStringList titles;
    for (const auto& set : sets)
        titles.append(set->title());
    titles.sort();
    EXPECT_EQ(titles, (QStringList { "A.QVBINDINGS", "B.qvBindings" }));
}

TEST(KeyBindingSetTest, AddingPlacesBindingsNextToTheirCommand)
{
    KeyBindingSet set;
    auto make = [](const char* command) {
        auto b = std::make_shared<KeyBinding>();
        b->setCommand(QString::fromLatin1(command));
        return b;
    };
    auto a = make("a"), b = make("b"), a2 = make("a"), c = make("c"), d = make("d");
    // The list grows as a; a b; a a b; c a a b; c a a d b.
    set.addKeyBinding(a, nullptr); // empty: front
    set.addKeyBindingAfter(b, nullptr); // no "b" yet: end
    set.addKeyBindingAfter(a2, nullptr); // after the last "a"
    set.addKeyBinding(c, nullptr); // no "c": front
    set.addKeyBinding(d, b); // before the reference
    QStringList order;
    for (const auto& each : set.keyBindings())
        order.append(each->command());
    EXPECT_EQ(order, (QStringList { "c", "a", "a", "d", "b" }));
    // Adding gives a binding an identifier, and two with the same command get different ones.
    EXPECT_FALSE(a->identifier().isEmpty());
    EXPECT_NE(a->identifier(), a2->identifier());
    // Removal goes by object, not by command, so the other a stays at index 1.
    set.removeKeyBinding(a2.get());
    EXPECT_EQ(set.keyBindings().size(), 4);
    EXPECT_EQ(set.keyBindings()[1], a);
}

} // namespace
} // namespace qv
