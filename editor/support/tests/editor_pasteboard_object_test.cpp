/*
 * Checks how a list of clips, each with a string and a context dictionary, travels over the
 * pasteboard. Writing puts out joined plain text plus line counts and contexts, and reading cuts
 * the text up again by those counts. The tests fill an object by index, pass it through a
 * Pasteboard and compare the entries read back. Others hand in bare QMimeData, or data built by
 * forged() under the editor's types, to pin down what reading does with text it did not write
 * itself.
 */
#include "editor/support/editor_pasteboard_object.h"
#include "platform/pasteboard.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(EditorPasteboardObject, ThreeClipsRoundTripWithTheirLineCountsAndContexts)
{
    EditorPasteboardObject object;
    object.setString(QStringLiteral("one"), 0);
    object.setString(QStringLiteral("two"), 1);
    object.setString(QStringLiteral("three\nfour"), 2);
    // A context is set for the last clip alone, yet contexts() below still has one map per clip,
    // the unset ones being empty.
    object.setContextInfo({ { EditorPasteboardGrammarScopeKey, QStringLiteral("source.c") } }, 2);
    EXPECT_EQ(object.plainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    // The counts add up to the four lines of the joined text, which is how "three\nfour" can come
    // back as one clip and not two.
    EXPECT_EQ(object.lineCounts(), QList<qint64>({ 1, 1, 2 }));
    EXPECT_EQ(object.contexts().size(), 3);

    auto pasteboard = Pasteboard::withMimeData(nullptr);
    ASSERT_TRUE(object.writeToPasteboard(*pasteboard));
    const std::optional<EditorPasteboardObject> read = EditorPasteboardObject::readFromPasteboard(*pasteboard);
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count(), 3);
    EXPECT_EQ(read->stringAtIndex(0), QStringLiteral("one"));
    EXPECT_EQ(read->stringAtIndex(1), QStringLiteral("two"));
    EXPECT_EQ(read->stringAtIndex(2), QStringLiteral("three\nfour"));
    EXPECT_EQ(
        read->contextInfoAtIndex(2).value(EditorPasteboardGrammarScopeKey).toString(), QStringLiteral("source.c"));
    EXPECT_TRUE(read->contextInfoAtIndex(0).isEmpty());
}

// Text without line counts is not split at its newlines, and its trailing newline survives.
TEST(EditorPasteboardObject, TextFromAnotherProgramIsOneEntryAndAFileURLGivesItsPath)
{
    QMimeData plain;
    plain.setText(QStringLiteral("a\nb\n"));
    std::optional<EditorPasteboardObject> read
        = EditorPasteboardObject::readFromPasteboard(*Pasteboard::withMimeData(&plain));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->count(), 1);
    EXPECT_EQ(read->stringAtIndex(0), QStringLiteral("a\nb\n"));
    EXPECT_TRUE(read->contextInfoAtIndex(0).isEmpty());
    // Readable text is not enough here: reading accepts it, but it does not count as the editor's
    // own clips.
    EXPECT_FALSE(EditorPasteboardObject::pasteboardHoldsEditorClips(*Pasteboard::withMimeData(&plain)));

    QMimeData file;
    // The space in the name shows that the entry is a decoded local path, not a percent-encoded
    // URL.
    file.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/some file.txt")) });
    read = EditorPasteboardObject::readFromPasteboard(*Pasteboard::withMimeData(&file));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->stringAtIndex(0), QStringLiteral("/tmp/some file.txt"));

    // With no formats at all the result is no object, rather than an object with one empty entry.
    QMimeData nothing;
    EXPECT_FALSE(EditorPasteboardObject::readFromPasteboard(*Pasteboard::withMimeData(&nothing)));
}

// plainText() leaves the missing indentation out, while stringAtIndex() puts it before the first
// line alone: "x = 1" gains two spaces and the second line keeps its four.
TEST(EditorPasteboardObject, MissingIndentationIsPrependedOnPasteOnly)
{
    EditorPasteboardObject object;
    object.setString(QStringLiteral("x = 1\n    y = 2"), 0);
    object.setContextInfo({ { EditorPasteboardMissingIndentationKey, QStringLiteral("  ") } }, 0);
    EXPECT_EQ(object.plainText(), QStringLiteral("x = 1\n    y = 2"));
    EXPECT_EQ(object.stringAtIndex(0), QStringLiteral("  x = 1\n    y = 2"));
}

TEST(EditorPasteboardObject, EntriesRepeatAndTrailingDefaultsDoNotCount)
{
    EditorPasteboardObject empty;
    // A fresh object already counts one default entry with an empty context, so the count does not
    // start from zero.
    EXPECT_EQ(empty.count(), 1);
    EXPECT_EQ(empty.contexts(), QVariantList({ QVariantMap() }));
    EditorPasteboardObject object;
    object.setString(QStringLiteral("a"), 0);
    object.setString(QStringLiteral("b"), 1);
    object.setString(QStringLiteral("c"), 2);
    // Indexes wrap round the count: with three clips, index 3 gives 0 and index 4 gives 1.
    const QList<qsizetype> expected { 0, 1, 2, 0, 1 };
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(object.repeatingIndexForIndex(i), expected[i]);
    // A null string without a context equals a default entry, so storing it at index 3 does not
    // raise the count to four.
    object.setString(QString(), 3);
    EXPECT_EQ(object.count(), 3);
}

// What another program may put on the clipboard under the editor's types.
std::unique_ptr<Pasteboard> forged(const QString& text, const QByteArray& counts, const QByteArray& contexts)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(Pasteboard::mimeTypeForType(EditorPasteboardMultipleTextSelectionType), counts);
    data->setData(Pasteboard::mimeTypeForType(EditorPasteboardType), contexts);
    // The pasteboard is handed a raw pointer, as with the stack objects above, so this list owns
    // the data and keeps it alive until the program ends.
    static std::vector<std::unique_ptr<QMimeData>> keep;
    keep.emplace_back(data);
    return Pasteboard::withMimeData(data);
}

TEST(EditorPasteboardObject, ClipboardDataIsCheckedAndCountsAreCut)
{
    // The text has three lines. For [1, 100, 5] the first count takes "a", the second is cut to
    // the two lines left, and the third finds nothing and adds no entry. In ["x", 2] the string
    // takes no lines, so the 2 still starts at "a".
    struct Case {
        const char* name;
        QByteArray counts;
        QByteArray contexts;
        QStringList entries;
    } cases[] = {
        { "counts past the text are cut", "[1, 100, 5]", "[]", { "a", "b\nc" } },
        { "a huge array of counts", "[1" + QByteArray(",1").repeated(100000) + "]", "[]", { "a", "b", "c" } },
        { "counts that are no numbers are skipped", "[\"x\", 2]", "[]", { "a\nb\nc", "a\nb" } },
        { "not JSON at all", "%%%", "{{", { "a\nb\nc" } },
    };
    for (const Case& c : cases) {
        const auto pasteboard = forged(QStringLiteral("a\nb\nc"), c.counts, c.contexts);
        const std::optional<EditorPasteboardObject> read = EditorPasteboardObject::readFromPasteboard(*pasteboard);
        ASSERT_TRUE(read) << c.name;
        QStringList entries;
        for (qsizetype i = 0; i < read->count(); ++i)
            entries.append(read->stringAtIndex(i));
        EXPECT_EQ(entries, c.entries) << c.name;
    }

    const auto pasteboard = forged(QStringLiteral("a"), "[1]",
        R"([{"EditorPasteboardTabMode": {"usesSpaces": true, "width": 100000}, "EditorPasteboardGrammarScope": 7,
            "EditorPasteboardMissingIndentation": "  ", "Other": "x"}])");
    // The map is copied out because the object read is a temporary that ends with this statement.
    const QVariantMap context = EditorPasteboardObject::readFromPasteboard(*pasteboard)->contextInfoAtIndex(0);
    // The width of 100000 comes back as 16: an outsized number is brought into range, while a
    // scope of the wrong type and an unknown key are dropped.
    EXPECT_EQ(context.value(EditorPasteboardTabModeKey).toMap().value(QStringLiteral("width")).toLongLong(), 16);
    EXPECT_FALSE(context.contains(EditorPasteboardGrammarScopeKey));
    EXPECT_FALSE(context.contains(QStringLiteral("Other")));
    EXPECT_EQ(context.value(EditorPasteboardMissingIndentationKey).toString(), QStringLiteral("  "));
}

} // namespace
} // namespace qv
