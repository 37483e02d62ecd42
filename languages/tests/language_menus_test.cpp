/*
 * Checks the menu helpers for tab mode, console and language choice. The tab and console tests
 * need no controller: a definition goes in, and a title, a check state or a set of edits comes
 * out. The language menu test has two stages, first entries from a controller and then a QMenu
 * built from them. The second stage finds its items by index, so it depends on the entry order
 * checked in the first.
 */
#include "languages/language_menus.h"
#include "languages/tests/language_test_support.h"

#include <QMenu>

namespace qv::test {
namespace {

using LanguageMenusTest = LanguageFixture;

TEST(LanguageTabMode, TitlesChecksAndEdits)
{
    struct Case {
        bool custom;
        bool soft;
        int width;
        const char* title;
    };
    // The width 1 row is there for the singular "1 space". In the last row CustomTabMode is off,
    // so the stored width 4 must neither show in the title nor check its item.
    for (const Case& row : { Case { true, true, 4, "4 spaces" }, Case { true, true, 1, "1 space" },
             Case { true, false, 8, "Tabs, 8 wide" }, Case { false, true, 4, "Default" } }) {
        const LanguageDefinition language(
            { { "CustomTabMode", row.custom }, { "SoftTabs", row.soft }, { "TabWidth", row.width } });
        EXPECT_EQ(LanguageMenus::tabModeTitle(language), row.title);
        EXPECT_EQ(LanguageMenus::tabModeItemChecked(language, row.width), row.custom);
        EXPECT_EQ(LanguageMenus::tabModeItemChecked(language, TabModeTag::Default), !row.custom);
    }

    // The stored SoftTabs value is false, yet the edits below hold true: the value comes from the
    // last argument, not from the definition.
    const LanguageDefinition byDefault({ { "SoftTabs", false }, { "TabWidth", 8 } });
    // A width chosen in the default mode turns the custom mode on with the default soft-tab setting.
    EXPECT_EQ(LanguageMenus::tabModeEdits(byDefault, 2, true),
        (LanguageEdits { { "CustomTabMode", true }, { "SoftTabs", true }, { "TabWidth", qint64(2) } }));
    const LanguageDefinition custom({ { "CustomTabMode", true }, { "SoftTabs", true }, { "TabWidth", 4 } });
    // "Default" only turns the custom mode off.
    EXPECT_EQ(LanguageMenus::tabModeEdits(custom, TabModeTag::Default, false),
        (LanguageEdits { { "CustomTabMode", false } }));
    // Hard tabs in custom mode change one key. The stored width 4 stays, because no TabWidth edit
    // is returned.
    EXPECT_EQ(
        LanguageMenus::tabModeEdits(custom, TabModeTag::HardTabs, true), (LanguageEdits { { "SoftTabs", false } }));
    EXPECT_TRUE(LanguageMenus::tabModeEdits(custom, TabModeTag::Heading, true).isEmpty());
}

TEST(LanguageConsoleMenu, TitleAddsThePositionUnlessItIsZero)
{
    const QList<LanguageMenus::ConsoleItem> items { { LanguageMenus::ConsoleItem::Type, 0, "Console" },
        { LanguageMenus::ConsoleItem::Type, 1, "Terminal" }, { LanguageMenus::ConsoleItem::Position, 0, "Below" },
        { LanguageMenus::ConsoleItem::Position, 1, "Right" }, { LanguageMenus::ConsoleItem::Live, 0, "Live" } };
    EXPECT_EQ(LanguageMenus::consoleTitle(LanguageDefinition({ { "ConsoleType", 1 } }), items), "Terminal");
    EXPECT_EQ(
        LanguageMenus::consoleTitle(LanguageDefinition({ { "ConsoleType", 0 }, { "ConsolePosition", 1 } }), items),
        "Console (Right)");
    const LanguageDefinition live({ { "LiveConsole", true } });
    EXPECT_EQ(LanguageMenus::consoleEdits(live, items[4]), (LanguageEdits { { "LiveConsole", false } }));
}

// Flattens entries into strings so that a whole menu compares as one list: a separator becomes
// "-", and a group is its title followed by its members, as in "Lang > Lang 2 > Lang 3".
QStringList describe(const QList<LanguageMenus::LanguageMenuEntry>& entries)
{
    QStringList lines;
    for (const auto& entry : entries) {
        if (entry.separator) {
            lines << "-";
            continue;
        }
        QString line = entry.title;
        for (const auto& member : entry.members)
            line += " > " + member.title;
        lines << line;
    }
    return lines;
}

TEST_F(LanguageMenusTest, PlainTextFirstThenGroupsOfEnabledLanguages)
{
    int n = 0;
    const auto add = [&](const char* name, bool enabled) {
        installLanguage(QStringLiteral("L%1.qvLanguage").arg(++n), { { "Name", name }, { "Enabled", enabled } });
    };
    add("Lang 2", true);
    add("Lang 3", true);
    add("Other (A)", true);
    add("Other (Off)", false);
    add("Other (B)", true);
    add("Single (X)", true);
    add("Zed", false);
    auto store = makeController();

    // The two disabled languages drop out. "Other (A)" shrinks to "A" inside its group, while
    // "Lang 2" keeps its full name. "Single (X)" has no partner and stays a plain item.
    EXPECT_EQ(describe(LanguageMenus::languageMenuEntries(*store, true)),
        (QStringList { "Plain Text", "-", "Lang > Lang 2 > Lang 3", "Other > A > B", "Single (X)" }));
    EXPECT_EQ(describe(LanguageMenus::languageMenuEntries(*store, false)),
        (QStringList { "Plain Text", "-", "Lang 2", "Lang 3", "Other (A)", "Other (B)", "Single (X)" }));

    // Without a document the "Plain Text" item is on; a member's check also checks its group.
    const auto entries = LanguageMenus::languageMenuEntries(*store, true);
    std::unique_ptr<QMenu> none(LanguageMenus::buildLanguageMenu(entries, QString(), false));
    EXPECT_TRUE(none->actions().first()->isChecked());
    // Index 2 is the "Lang" group, after "Plain Text" and the separator. A separator is an action
    // in the QMenu too, so the same index finds the group there.
    const QString lang3 = entries[2].members[1].uuid;
    std::unique_ptr<QMenu> menu(LanguageMenus::buildLanguageMenu(entries, lang3, true));
    EXPECT_FALSE(menu->actions().first()->isChecked());
    QAction* group = menu->actions()[2];
    EXPECT_TRUE(group->isChecked());
    EXPECT_TRUE(group->menu()->actions()[1]->isChecked());
    EXPECT_EQ(group->menu()->actions()[1]->data().toString(), lang3);
}

} // namespace
} // namespace qv::test
