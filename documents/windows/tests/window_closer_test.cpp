/*
 * Checks what WindowCloser does with unsaved changes when it closes a tab, a window or all
 * documents but one. The tests open one window of documents whose save question is scripted
 * through static lists, start a close, then run the event loop with settle, because questions may
 * come after the call has returned. They then compare the names asked, the alerts shown and the
 * tabs left. The lists belong to the class and outlive a test, so SetUp empties them before
 * anything is opened.
 */
#include "documents/windows/tests/window_test_support.h"
#include "documents/windows/window_closer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace qv::testing {
namespace {

// A document whose save question answers as the test says, counting the questions.
class AskedDocument : public Document {
public:
    CloseChoice reviewUnsavedChanges() override
    {
        // The name is recorded before an answer is taken, so the list gives the order of the
        // questions across documents. Answers are used up from the front; once none is left the
        // reply is DontSave, so a test scripts answers just up to the last one that matters.
        asked.append(displayName());
        return answers.isEmpty() ? CloseChoice::DontSave : answers.takeFirst();
    }
    // Static, because openWindow makes the documents and hands them back as plain Document
    // pointers: a test can script and read them without reaching the derived type.
    inline static QStringList asked;
    inline static QList<CloseChoice> answers;
};

class WindowCloserTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        AskedDocument::asked.clear();
        AskedDocument::answers.clear();
        // Both callbacks read the fixture's members when they are called, so a test may change
        // modifiers or answer between two closes without setting the callbacks again.
        closer.setKeyboardModifiers([this] { return modifiers; });
        closer.setAlert([this](WindowController&, const QString& message, const QString&) {
            alerts.append(message);
            return answer;
        });
    }

    // Documents a, b, c ... in one window, with files; the edited ones have unsaved changes.
    QList<Document*> openWindow(const QString& names, const QString& edited)
    {
        QList<Document*> opened;
        for (const QChar name : names) {
            auto document = std::make_unique<AskedDocument>();
            document->setFilePath(dir.filePath(QString(name)));
            if (edited.contains(name))
                document->updateChangeCount(DocumentBase::ChangeDone);
            // Ownership goes to the fixture's list first; the moved unique_ptr is null afterwards,
            // so the raw pointer has to come from the list.
            documents.push_back(std::move(document));
            Document* added = documents.back().get();
            // A mode request is used up by one document, so it is repeated for every tab after the
            // first.
            if (!opened.isEmpty())
                registry->setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Tab);
            added->makeWindowControllers();
            added->showWindows();
            opened.append(added);
        }
        return opened;
    }
    static void settle()
    {
        // Handling one event can post another, such as the next question after an answer, so a
        // single pass might stop halfway through a review.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    QStringList openNames(WindowController* window) const
    {
        return window ? names(window->documents()) : QStringList();
    }

    WindowCloser closer;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    // Cancel as the default means that an alert a test did not plan for closes nothing.
    WindowCloser::AlertAnswer answer = WindowCloser::AlertAnswer::Cancel;
    QStringList alerts;
};

TEST_F(WindowCloserTest, OnlyControlAltMetaTogetherCloseATabWithoutTheQuestion)
{
    // The row with Shift added tells an exact match from a mere check that the three keys are
    // among those held: with four keys down the question comes back.
    const struct {
        Qt::KeyboardModifiers modifiers;
        bool asks;
    } cases[] = {
        { Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, false },
        { Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier, true },
        { Qt::ControlModifier | Qt::AltModifier, true },
        { Qt::NoModifier, true },
    };
    for (const auto& example : cases) {
        AskedDocument::asked.clear();
        const QList<Document*> opened = openWindow(QStringLiteral("a"), QStringLiteral("a"));
        WindowController* window = windowOf(opened.first());
        modifiers = example.modifiers;
        closer.closeTab(*window, opened.first());
        settle();
        // No answers are scripted, so a question is answered DontSave and the tab closes in every
        // row; just the number of questions differs.
        EXPECT_EQ(AskedDocument::asked.size(), example.asks ? 1 : 0) << example.modifiers;
        EXPECT_EQ(windowOf(opened.first()), nullptr);
    }
}

TEST_F(WindowCloserTest, ClosingABackgroundSavedTabKeepsTheSelectedTab)
{
    const QList<Document*> opened = openWindow(QStringLiteral("abc"), QString());
    WindowController* window = windowOf(opened.first());
    window->selectTabForDocument(opened.at(2));
    closer.closeTab(*window, opened.at(0));
    settle();
    EXPECT_EQ(openNames(window), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    // The selection is compared by document, since c moves from index 2 to index 1 when a goes.
    EXPECT_EQ(window->document(), opened.at(2));
}

TEST_F(WindowCloserTest, AWindowWithOneEditedDocumentClosesTheSavedOnesAndAsksOnce)
{
    const QList<Document*> opened = openWindow(QStringLiteral("abc"), QStringLiteral("b"));
    WindowController* window = windowOf(opened.first());
    AskedDocument::answers = { DocumentBase::CloseChoice::Cancel };
    closer.closeWindow(*window);
    // Read before settle on purpose: the saved a and c have to be closed by the time closeWindow
    // returns, while b still waits for its question.
    EXPECT_EQ(openNames(window), QStringList { QStringLiteral("b") });
    settle();
    EXPECT_EQ(AskedDocument::asked, QStringList { QStringLiteral("b") });
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(openNames(window), QStringList { QStringLiteral("b") });
}

TEST_F(WindowCloserTest, ThreeEditedDocumentsAlertOnceThenReviewRightmostFirst)
{
    const QList<Document*> opened = openWindow(QStringLiteral("abc"), QStringLiteral("abc"));
    WindowController* window = windowOf(opened.first());
    answer = WindowCloser::AlertAnswer::Review;
    // b's save sheet is cancelled: a and b stay open.
    AskedDocument::answers = { DocumentBase::CloseChoice::DontSave, DocumentBase::CloseChoice::Cancel };
    closer.closeWindow(*window);
    // The alert is raised inside closeWindow, so it is counted before events run. An assertion,
    // because first() needs a list that is not empty.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(
        QStringLiteral("This window has 3 documents with unsaved changes. Would you like to review these changes")));
    settle();
    // c is asked first and closes with DontSave; Cancel at b then ends the review, so a is never
    // asked.
    EXPECT_EQ(AskedDocument::asked, (QStringList { QStringLiteral("c"), QStringLiteral("b") }));
    EXPECT_EQ(openNames(window), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
}

TEST_F(WindowCloserTest, DiscardChangesClosesEveryDocumentWithoutAsking)
{
    const QList<Document*> opened = openWindow(QStringLiteral("abcd"), QStringLiteral("abc"));
    answer = WindowCloser::AlertAnswer::Discard;
    closer.closeWindow(*windowOf(opened.first()));
    settle();
    EXPECT_TRUE(AskedDocument::asked.isEmpty());
    for (Document* document : opened)
        EXPECT_EQ(windowOf(document), nullptr);
    EXPECT_TRUE(registry->windowControllers().isEmpty());
}

TEST_F(WindowCloserTest, CancellingCloseOthersWithThreeEditedClosesNothing)
{
    const QList<Document*> opened = openWindow(QStringLiteral("abcde"), QStringLiteral("bcd"));
    WindowController* window = windowOf(opened.first());
    answer = WindowCloser::AlertAnswer::Cancel;
    closer.closeAllDocumentsExcept(*window, opened.first());
    settle();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("You are about to close 3 documents with unsaved changes.")));
    // Even e, which has no unsaved changes, stays: the alert is answered before any document is
    // closed.
    EXPECT_EQ(window->documents().size(), 5);

    // Review: the saved one goes at once, the edited ones are asked from the right.
    answer = WindowCloser::AlertAnswer::Review;
    closer.closeAllDocumentsExcept(*window, opened.first());
    settle();
    // The list was not cleared after the cancelled attempt, so exactly three names also show that
    // the attempt asked nothing.
    EXPECT_EQ(AskedDocument::asked, (QStringList { QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b") }));
    EXPECT_EQ(openNames(window), QStringList { QStringLiteral("a") });
}

} // namespace
} // namespace qv::testing
