/*
 * Checks how a debugger's JSON reply is merged into a tree of variable records and how the item
 * model shows the result. Each merge test parses a reply, merges it into a list that lives through
 * the whole test, and looks at the returned change and at the records themselves. Several tests
 * merge a second, slightly edited reply into the same list, because what matters is which records
 * survive and how small the reported change is. The model test passes such a change on to the
 * model and counts the signals it emits.
 */
#include "debugger/debugger_variables_merge.h"
#include "debugger/debugger_variables_model.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Malformed JSON fails the test without ending it: the expectation prints the text, and the caller
// goes on with an empty array.
QJsonArray parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    return document.array();
}

// Walks depth first, a parent ahead of its members, so one flat list shows both the identifiers
// and the nesting order, as in s, s/a, s/b.
QStringList identifiers(const DebuggerVariables& variables)
{
    QStringList all;
    for (const DebuggerVariablePtr& variable : variables) {
        all.append(variable->identifier);
        for (const QString& member : identifiers(variable->children()))
            all.append(member);
    }
    return all;
}

// Tests below edit this text with exact replacements such as "value":"4", which occurs once. A
// change of spacing or values here would make those replacements match nothing, and the second
// merge would then see no difference.
const QByteArray Reply = R"([{"name":"x","value":"1","type":"int"},{"name":"x","value":"2"},{"name":"x","value":"3"},
    {"name":"s","type":"struct S","value":[{"name":"a","value":"4"},{"name":"b","value":"5"}]}])";

TEST(DebuggerVariablesMerge, IdentifiersArePathsMadeUniqueWithinTheReply)
{
    DebuggerVariables variables;
    const DebuggerVariablesChange change = mergeDebuggerVariables(parse(Reply), variables, 1);
    EXPECT_TRUE(change.structureChanged);
    EXPECT_EQ(identifiers(variables), (QStringList { "x", "x 2", "x 3", "s", "s/a", "s/b" }));
    // Order counts from zero over the top level only: three records named x take 0 to 2, so s gets
    // 3.
    EXPECT_EQ(variables[3]->order, 3u);
    EXPECT_FALSE(variables[3]->isChild);
    EXPECT_TRUE(variables[3]->children()[0]->isChild);
    EXPECT_EQ(variables[3]->children()[0]->valueText(), QStringLiteral("4"));
}

TEST(DebuggerVariablesMerge, AnIdenticalReplyKeepsEveryRecordAndChangesNothing)
{
    DebuggerVariables variables;
    mergeDebuggerVariables(parse(Reply), variables, 1);
    // The copy holds pointers, so the comparisons below ask whether the same record objects are
    // still in place, not whether their contents are equal.
    const DebuggerVariables before = variables;
    const DebuggerVariablePtr member = variables[3]->children()[1];
    const DebuggerVariablesChange change = mergeDebuggerVariables(parse(Reply), variables, 1);
    EXPECT_FALSE(change.changed());
    ASSERT_EQ(variables.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        EXPECT_EQ(variables[i], before[i]);
    EXPECT_EQ(variables[3]->children()[1], member);
}

// What a reply changes decides what is shown anew: a member's value only its parent, a member fewer its
// container, a variable fewer at the top everything.
TEST(DebuggerVariablesMerge, ChangesNameTheParentsToReloadOrTheWholeTree)
{
    DebuggerVariables variables;
    mergeDebuggerVariables(parse(Reply), variables, 1);
    const DebuggerVariablePtr s = variables[3];
    const DebuggerVariablePtr a = s->children()[0];

    QByteArray changedMember = Reply;
    changedMember.replace(R"("value":"4")", R"("value":"40")");
    DebuggerVariablesChange change = mergeDebuggerVariables(parse(changedMember), variables, 1);
    EXPECT_FALSE(change.structureChanged);
    ASSERT_EQ(change.changedParents.size(), 1);
    EXPECT_EQ(change.changedParents[0], s);
    EXPECT_EQ(variables[3], s);
    EXPECT_EQ(s->children()[0], a); // the changed member keeps its object with the new value
    EXPECT_EQ(a->valueText(), QStringLiteral("40"));

    // Built on the previous edit rather than on Reply, so that the missing b is the only
    // difference from the merged state. Starting from Reply would also turn a back from 40 to 4.
    QByteArray shrunk = changedMember;
    shrunk.replace(R"(,{"name":"b","value":"5"})", "");
    change = mergeDebuggerVariables(parse(shrunk), variables, 1);
    EXPECT_FALSE(change.structureChanged);
    ASSERT_EQ(change.changedParents.size(), 1);
    EXPECT_EQ(change.changedParents[0], s);
    EXPECT_EQ(s->children().size(), 1);

    QByteArray fewer = shrunk;
    fewer.replace(R"({"name":"x","value":"3"},)", "");
    change = mergeDebuggerVariables(parse(fewer), variables, 1);
    EXPECT_TRUE(change.structureChanged);
    EXPECT_EQ(identifiers(variables), (QStringList { "x", "x 2", "s", "s/a" }));
    // s has moved from index 3 to 2 but is still the same object, so records are matched by
    // identifier and not by position.
    EXPECT_EQ(variables[2], s);
}

TEST(DebuggerVariablesMerge, UnlistedMembersBelowTheDepthBecomeAPlaceholder)
{
    const QByteArray reply = R"([{"name":"s","value":[{"name":"...","value":""}]}])";
    DebuggerVariables shallow;
    // With a last argument of 0 the members of s lie below the depth, and the "..." entry turns
    // into a placeholder with its own identifier. With 1, further down, the same entry stays an
    // ordinary member named "...".
    mergeDebuggerVariables(parse(reply), shallow, 0);
    ASSERT_EQ(shallow[0]->children().size(), 1);
    EXPECT_TRUE(shallow[0]->children()[0]->isPlaceholder());
    EXPECT_EQ(shallow[0]->children()[0]->identifier, QStringLiteral("s/Loading..."));

    DebuggerVariables deep;
    mergeDebuggerVariables(parse(reply), deep, 1);
    EXPECT_EQ(deep[0]->children()[0]->name, QStringLiteral("..."));
    EXPECT_FALSE(deep[0]->children()[0]->isPlaceholder());
}

TEST(DebuggerVariablesMerge, UnknownKeysAreKeptAndNamesAreText)
{
    DebuggerVariables variables;
    // The numeric name becomes the text "5", and the array entries 3 and "text" are dropped
    // because they are not objects. With both description and summary present, description
    // supplies the record's summary.
    mergeDebuggerVariables(parse(R"([{"name":5,"value":"v","address":"0x10","_name":"hidden","description":"d",
        "summary":"s","order":"9"}, 3, "text"])"),
        variables, 0);
    ASSERT_EQ(variables.size(), 1);
    const DebuggerVariable& five = *variables[0];
    EXPECT_EQ(five.name, QStringLiteral("5"));
    EXPECT_EQ(five.summary, QStringLiteral("d"));
    EXPECT_EQ(five.order, 0u); // top-level records are numbered in reply order
    EXPECT_EQ(five.extraData.value("address").toString(), QStringLiteral("0x10"));
    EXPECT_FALSE(five.extraData.contains("_name"));
    EXPECT_FALSE(five.extraData.contains("name"));
}

TEST(DebuggerVariablesMerge, SortModesOrderTheTopLevelOnly)
{
    DebuggerVariables variables;
    mergeDebuggerVariables(
        parse(R"([{"name":"b"},{"name":"C"},{"name":"a","value":[{"name":"z"},{"name":"y"}]}])"), variables, 1);
    auto names = [&] {
        QStringList all;
        for (const DebuggerVariablePtr& variable : variables)
            all.append(variable->name);
        return all;
    };
    // Mode 0 compares names by character code, which puts the capital C ahead of a and b.
    sortDebuggerVariables(variables, 0);
    EXPECT_EQ(names(), (QStringList { "C", "a", "b" }));
    // Reply order comes back although the list was just rearranged, so it has to come from
    // something kept in the records and not from their current places.
    sortDebuggerVariables(variables, 1);
    EXPECT_EQ(names(), (QStringList { "b", "C", "a" }));
    // Mode 2 is the reverse of reply order. It is not a sort that ignores case, which would give
    // a, b, C.
    sortDebuggerVariables(variables, 2);
    EXPECT_EQ(names(), (QStringList { "a", "C", "b" }));
    EXPECT_EQ(variables[0]->children()[0]->name, QStringLiteral("z"));
}

// The item model shows a member's change by reloading the members of its parent only.
TEST(DebuggerVariablesModel, AChangedMemberReloadsItsParentsRowsOnly)
{
    DebuggerVariables variables;
    DebuggerVariablesModel model;
    model.apply(variables, mergeDebuggerVariables(parse(Reply), variables, 1));
    ASSERT_EQ(model.rowCount(), 4);
    // A plain QModelIndex is not adjusted when rows move. Using s again after the second apply
    // relies on the top-level rows staying where they are.
    const QModelIndex s = model.index(3, 0);
    EXPECT_EQ(model.rowCount(s), 2);
    EXPECT_EQ(model.index(0, DebuggerVariablesModel::ValueColumn, s).data().toString(), QStringLiteral("4"));
    EXPECT_EQ(model.index(0, DebuggerVariablesModel::TypeColumn).data().toString(), QStringLiteral("int"));

    // The spies are created after the first apply, so the signals of the initial fill are not
    // counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QByteArray changed = Reply;
    changed.replace(R"("value":"4")", R"("value":"40")");
    model.apply(variables, mergeDebuggerVariables(parse(changed), variables, 1));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // The first argument of rowsInserted is the parent index, which shows that the new rows went
    // in under s.
    EXPECT_EQ(inserted[0][0].value<QModelIndex>(), s);
    EXPECT_EQ(model.index(0, DebuggerVariablesModel::ValueColumn, s).data().toString(), QStringLiteral("40"));
}

} // namespace
} // namespace qv
