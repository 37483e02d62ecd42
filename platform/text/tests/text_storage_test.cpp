/*
 * Follows edits through a text storage to its layout manager by writing each stage into one log:
 * the notification before processing, the one after it, then the call to the layout manager.
 * Comparing whole logs checks order, count and arguments at once. The tests cover nested and
 * single edits, how several edits merge into one record, misuse, and who deletes the layout
 * managers.
 */
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_storage.h"

#include <QColor>
#include <gtest/gtest.h>

namespace qv {
namespace {

class RecordingLayoutManager : public LayoutManager {
public:
    explicit RecordingLayoutManager(QStringList* log)
        : m_log(log)
    {
    }
    void processEditingForTextStorage(
        TextStorage* storage, int mask, Range range, Index delta, Range invalidated) override
    {
        // Logged before the base class runs, so the entry shows the arguments as they arrived.
        m_log->append(QStringLiteral("lm mask=%1 range=%2 delta=%3").arg(mask).arg(range.toString()).arg(delta));
        LayoutManager::processEditingForTextStorage(storage, mask, range, delta, invalidated);
    }

private:
    QStringList* m_log;
};

struct StorageFixture : ::testing::Test {
    StorageFixture()
        : storage(QString(100, QChar('x')))
    {
        // Attached after the text is set, so the log holds only what a test does. The storage owns
        // the manager from here on.
        storage.addLayoutManager(new RecordingLayoutManager(&log));
        NotificationCenter& center = NotificationCenter::defaultCenter();
        willToken = center.addObserver(TextStorageWillProcessEditingNotification, static_cast<QObject*>(&storage),
            [this](const Notification&) { log.append("will " + storage.editedRange().toString()); });
        didToken = center.addObserver(TextStorageDidProcessEditingNotification, static_cast<QObject*>(&storage),
            [this](const Notification&) { log.append("did"); });
    }
    TextStorage storage;
    QStringList log;
    // Declared last and so destroyed first, before the log and the storage that the observers use.
    ObserverToken willToken, didToken;
};

TEST_F(StorageFixture, OneGroupIsProcessedOnceWithTheMergedRecord)
{
    storage.beginEditing();
    // Two units inserted at 10 give {10, 2}. Deleting three at 2 moves that to {7, 2}, and the
    // union with the deletion point is {2, 7}; the length changes by 2 - 3 = -1.
    storage.replaceCharactersInRange({ 10, 0 }, "ab");
    storage.beginEditing();
    storage.deleteCharactersInRange({ 2, 3 });
    // This closes only the inner group, so nothing is processed yet, but the merged record can
    // already be read.
    storage.endEditing();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(storage.editedRange(), Range(2, 7));
    EXPECT_EQ(storage.changeInLength(), -1);
    storage.endEditing();
    EXPECT_EQ(log, QStringList({ "will {2, 7}", "did", "lm mask=3 range={2, 7} delta=-1" }));
    // Processing clears the record, so the next group starts afresh.
    EXPECT_EQ(storage.editedMask(), 0);
    EXPECT_FALSE(storage.editedRange().isValid());
}

TEST_F(StorageFixture, EditsOutsideAGroupAreProcessedAtOnce)
{
    // An attribute change alone reports mask 1 and no delta; the character replacement after it
    // reports mask 3.
    storage.addAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 5, 3 });
    storage.replaceCharactersInRange({ 0, 1 }, "yy");
    EXPECT_EQ(log,
        QStringList({ "will {5, 3}", "did", "lm mask=1 range={5, 3} delta=0", "will {0, 2}", "did",
            "lm mask=3 range={0, 2} delta=1" }));
}

TEST_F(StorageFixture, AttributeRecordFollowsLaterCharacterEdits)
{
    storage.beginEditing();
    storage.addAttribute("k", 1, { 50, 5 });
    storage.replaceCharactersInRange({ 10, 4 }, ""); // before the attribute edit: moves it to 46
    storage.replaceCharactersInRange({ 90, 0 }, "z"); // after it
    storage.endEditing();
    // The character record runs from the deletion at 10 to the insertion at 90 of the old text
    // ({10, 84}), which is {10, 81} after the change of -3, and holds the moved attribute edit.
    ASSERT_EQ(log.size(), 3);
    // The third entry is the layout manager's. The attribute edit, now at 46 to 51, lies within 10
    // to 91 and does not widen the range.
    EXPECT_EQ(log[2], "lm mask=3 range={10, 81} delta=-3");
}

TEST_F(StorageFixture, EndWithoutBeginIsMisuse)
{
    EXPECT_THROW(storage.endEditing(), std::logic_error);
    // The text has 100 units and this range ends at 101.
    EXPECT_THROW(storage.replaceCharactersInRange({ 99, 2 }, "x"), RangeException);
}

TEST(TextStorage, OwnsItsLayoutManagers)
{
    auto* storage = new TextStorage("abc");
    auto* layoutManager = new LayoutManager;
    storage->addLayoutManager(layoutManager);
    EXPECT_EQ(layoutManager->textStorage(), storage);
    // Removal clears the link but does not delete the manager: the test goes on using it and adds
    // it again.
    storage->removeLayoutManager(layoutManager);
    EXPECT_EQ(layoutManager->textStorage(), nullptr);
    storage->addLayoutManager(layoutManager);
    delete storage; // deletes the layout manager too (checked under the address sanitizer)
}

} // namespace
} // namespace qv
