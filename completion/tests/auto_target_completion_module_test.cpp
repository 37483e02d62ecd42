/*
 * Checks that completion items of several words are split into groups offered after their leading
 * words, and that the text before the caret then picks one of those groups. Both suites start from
 * processedEntry(), which runs raw items through the module. The splitting table flattens the
 * groups into strings and compares them whole, while the finding table parses a shell line and
 * asks the module for the target at the caret.
 */
#include "completion/controller/completion_controller.h"
#include "completion/modules/auto_target_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"

namespace qv::test {
namespace {

// Empty arguments leave their keys out altogether, so the module sees a missing insertion and not
// an empty one. Each item starts with a preceding pattern, which gives the splitting test
// something to see removed from the copies.
QVariantMap item(const QString& string, const QString& insertion = {}, const QString& description = {})
{
    QVariantMap map { { "string", string }, { "precedingRegex", "^" } };
    if (!insertion.isEmpty())
        map.insert("insertion", insertion);
    if (!description.isEmpty())
        map.insert("description", description);
    return map;
}

// The entry as the language's completions hold it, processed as the gathering processes it.
CompletionEntryPtr processedEntry(const QVariantList& items)
{
    const CompletionEntryPtr entry = CompletionEntry::fromDictionary({
        { "processWithModule", "autoTarget" },
        { "array", QVariantList { QVariantMap { { "items", items } } } },
    });
    AutoTargetCompletionModule module;
    // The module edits the dictionary in place through the reference; the name passed beside it is
    // ignored.
    entry->processIfNeeded([&](const QString&, QVariantMap& dictionary) { module.processCompletionsAfterLoad(dictionary); });
    return entry;
}

// target -> "string|display|insertion|description" of each item.
QMap<QString, QStringList> groupsOf(const CompletionEntry& entry)
{
    QMap<QString, QStringList> groups;
    for (const CompletionEntryGroup& group : entry.groups()) {
        // operator[] makes the key even for a group without items, which is how the ls -l case can
        // expect an empty list under the empty target.
        QStringList& list = groups[group.targetText()];
        for (const CompletionPtr& c : group.items)
            list.append(QStringList { c->string, c->display, c->insertion, c->description.toString() }.join(u'|'));
    }
    return groups;
}

TEST(AutoTargetSplitting, MultiWordItemsBecomeTargetedGroups)
{
    const struct {
        QVariantList items;
        QMap<QString, QStringList> groups;
    } cases[] = {
        // The item stays; its second word is offered after the first.
        { { item("git commit") }, { { "", { "git commit|||" } }, { "git", { "commit|commit||" } } } },
        // An option leaves the top level.
        { { item("ls -l") }, { { "", {} }, { "ls", { "-l|-l||" } } } },
        // Only the last word keeps the insertion and the description, and shows the insertion.
        { { item("git remote add", " <#name#>", "Adds a remote") },
            { { "", { "git remote add|| <#name#>|Adds a remote" } }, { "git", { "remote|remote||" } },
                { "git remote", { "add|add <#name#>| <#name#>|Adds a remote" } } } },
        // A word already offered under a target is not offered twice.
        { { item("git push"), item("git push --force") },
            { { "", { "git push|||" } }, { "git", { "push|push||" } }, { "git push", { "--force|--force||" } } } },
        // Blank insertions do not show.
        { { item("make all", "  ") }, { { "", { "make all||  |" } }, { "make", { "all|all|  |" } } } },
    };
    for (const auto& c : cases) {
        const CompletionEntryPtr entry = processedEntry(c.items);
        // QMap sorts its keys, so the order of the groups does not matter, while the order of the
        // items inside a group does.
        EXPECT_EQ(groupsOf(*entry), c.groups);
        for (const CompletionEntryGroup& group : entry->groups()) {
            for (const CompletionPtr& copy : group.items) {
                if (group.target)
                    EXPECT_TRUE(copy->precedingRegex.isEmpty()) << "copies lose their preceding pattern";
            }
        }
    }
}

class AutoTargetFinding : public ShippedGrammarScopes {
protected:
    // The target while `typed` is typed after the line.
    std::optional<QString> targetFor(const QString& line, const QString& typed, CompletionTargetState& state)
    {
        CompletionContext context;
        context.object().completions = { processedEntry({ item("git remote add"), item("git status"), item("ls -l") }) };
        CompletionController controller;
        // The whole text is parsed, but the position handed over is the end of line: for "git "
        // plus "sta" the module is asked at 4, before the partial word.
        const auto scopes = parsed(line + typed, "source.shell");
        return AutoTargetCompletionModule().completionTarget(line.size(), *scopes, controller, state, context);
    }
};

TEST_F(AutoTargetFinding, TheLongestWordRunBeforeTheCaretWithAGroupIsTheTarget)
{
    // "git remote" must win over the shorter "git", while "remote" alone gives nothing because it
    // is known just below "git". Words before a semicolon or a line break do not count towards the
    // run.
    const struct {
        const char* line;
        const char* typed;
        std::optional<QString> target;
    } cases[] = {
        { "git ", "", "git" },
        { "git ", "sta", "git" },
        { "git remote ", "", "git remote" },
        { "git remote ", "a", "git remote" },
        { "echo x; git ", "", "git" },
        { "ls ", "-", "ls" },
        { "cd ", "", std::nullopt },
        { "", "git", std::nullopt },
        { "", "", std::nullopt },
        { "git status\nls ", "", "ls" },
        { "remote ", "", std::nullopt },
    };
    for (const auto& c : cases) {
        CompletionTargetState state;
        EXPECT_EQ(targetFor(QString::fromLatin1(c.line), QString::fromLatin1(c.typed), state), c.target) << c.line;
        EXPECT_EQ(state.requiresTarget, c.target.has_value()) << c.line;
    }
}

} // namespace
} // namespace qv::test
