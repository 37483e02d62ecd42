// The generator of the HTML and CSS completion lists, over a small sample of the browsers' data: what is
// listed, under which target, and what is left out.
#include "platform/property_list.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The lists the generator writes for `kind` from the sample data; an empty list when it failed.
QVariantList generated(const QString& kind)
{
    // The folder is deleted on return, so the list has to be read into memory before that.
    QTemporaryDir folder;
    const QString output = folder.filePath(kind + QStringLiteral(".completions.plist"));
    QProcess generator;
    generator.start(QStringLiteral(QV_PYTHON3), { QStringLiteral(QV_GENERATOR), kind,
        QStringLiteral(QV_TEST_DATA_DIR "/browsers.%1-data.json").arg(kind), output });
    // Also false when the interpreter could not be started or ran longer than a minute. The
    // failure recorded here does not end the test; the empty list returned does, through the
    // ASSERT_EQ on the size in each test, before lists.at(0) is reached.
    if (!generator.waitForFinished(60000) || generator.exitCode() != 0) {
        ADD_FAILURE() << generator.readAllStandardError().constData();
        return {};
    }
    const qv::Result<QVariant> lists = qv::PropertyList::readFile(output);
    EXPECT_TRUE(lists);
    return lists ? lists->toMap().value(QStringLiteral("completions")).toList() : QVariantList();
}

// A group without a target reads as an empty string, so passing {} finds the first such group. The
// result is an empty map when no group matches, which the tests use to check that a group is
// absent.
QVariantMap groupWithTarget(const QVariantMap& entry, const QString& target)
{
    for (const QVariant& group : entry.value(QStringLiteral("array")).toList())
        if (group.toMap().value(QStringLiteral("target")).toString() == target)
            return group.toMap();
    return {};
}

// The items of a group by their strings.
QMap<QString, QVariantMap> items(const QVariantMap& group)
{
    // A QMap keeps its keys sorted, so the comparisons with keys() do not depend on the order in
    // the file. Of two items with the same string the later one stays, so a duplicate would go
    // unnoticed here.
    QMap<QString, QVariantMap> found;
    for (const QVariant& item : group.value(QStringLiteral("items")).toList())
        found.insert(item.toMap().value(QStringLiteral("string")).toString(), item.toMap());
    return found;
}

TEST(CompletionListsGenerator, HtmlElementsCloseUnlessVoidAndCarryTheirOwnAttributes)
{
    const QVariantList lists = generated(QStringLiteral("html"));
    ASSERT_EQ(lists.size(), 2);
    const QVariantMap elementsEntry = lists.at(0).toMap();
    EXPECT_EQ(elementsEntry.value(QStringLiteral("scope")).toString(), QStringLiteral("text.html - source - string - comment"));
    // The group without a target holds the element names themselves; the groups with a target hold
    // the attributes of the element named there.
    const QMap<QString, QVariantMap> elements = items(groupWithTarget(elementsEntry, {}));
    EXPECT_EQ(elements.keys(), (QStringList { "a", "br", "span" }));
    EXPECT_TRUE(elements["span"].value("_closeTag").toBool());
    // The key itself must be missing: a value of false would fail here, though toBool() could not
    // tell the two apart.
    EXPECT_FALSE(elements["br"].contains("_closeTag")) << "a void element has no closing tag";
    EXPECT_EQ(elements["span"].value("precedingRegex").toString(), "<");
    EXPECT_EQ(elements["span"].value("kind").toString(), "tag");
    // The first paragraph, its links and code marks as plain text.
    EXPECT_EQ(elements["span"].value("description").toString(), "A phrasing element with no meaning.");

    const QMap<QString, QVariantMap> anchor = items(groupWithTarget(elementsEntry, "a"));
    EXPECT_EQ(anchor.keys(), (QStringList { "href", "target" }));
    EXPECT_EQ(anchor["href"].value("insertion").toString(), "=\"<##>\"");
    EXPECT_EQ(anchor["href"].value("description").toString(), "The link's &lt;target&gt;.") << "escaped for the pane";
    EXPECT_TRUE(groupWithTarget(elementsEntry, "span").isEmpty()) << "no group for an element without attributes";

    // The attributes common to all elements come as a second entry, with a scope inside the tag,
    // and so are not repeated in the groups of single elements: the anchor's keys above have
    // neither class nor id.
    const QVariantMap globalEntry = lists.at(1).toMap();
    EXPECT_EQ(globalEntry.value(QStringLiteral("scope")).toString(), QStringLiteral("text.html meta.tag - string"));
    EXPECT_EQ(items(groupWithTarget(globalEntry, {})).keys(), (QStringList { "class", "id" }));
}

TEST(CompletionListsGenerator, CssPropertiesAndTheirKeywordsLeaveOutVendorObsoleteAndAtRuleNames)
{
    const QVariantList lists = generated(QStringLiteral("css"));
    ASSERT_EQ(lists.size(), 1);
    const QVariantMap entry = lists.at(0).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("scope")).toString(), QStringLiteral("source.css meta.property-list.css - comment"));
    const QMap<QString, QVariantMap> properties = items(groupWithTarget(entry, {}));
    // An exact comparison, so any further name from the sample that slips through fails the test,
    // not just the loss of an expected one.
    EXPECT_EQ(properties.keys(), (QStringList { "background", "display" }));
    EXPECT_EQ(properties["display"].value("insertion").toString(), ": <#value#>;");
    EXPECT_EQ(properties["display"].value("kind").toString(), "property");
    const QMap<QString, QVariantMap> values = items(groupWithTarget(entry, "display"));
    EXPECT_EQ(values.keys(), (QStringList { "block", "inline" })) << "no vendor keyword, obsolete keyword or syntax term";
    EXPECT_EQ(values["block"].value("kind").toString(), "constant");
    // The property is listed above but has no group of values: a property can be offered without
    // any keywords to go with it.
    EXPECT_TRUE(groupWithTarget(entry, "background").isEmpty());
}

} // namespace
