/*
 * Checks how a controller keeps its set of documents: one for each file, numbered untitled ones,
 * the review before quitting, and reopening from autosave files. The fixture registers a factory
 * for plain text whose documents take their close answers from a list in the fixture. A test fills
 * that list before it starts a review, and the documents use it up in the order they are asked.
 * Files are read from a temporary folder, while the type lookups work on names alone.
 */
#include "platform/document/document_controller_base.h"
#include "platform/document/tests/document_test_support.h"

#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace qv::test;

// A document that answers the close review from a shared script and counts the questions.
class ReviewedDocument : public TextDocument {
public:
    // Keeps only the pointer, so the list must outlive the document.
    explicit ReviewedDocument(QList<CloseChoice>* script)
        : m_script(script)
    {
    }
    CloseChoice reviewUnsavedChanges() override
    {
        ++questions;
        // An empty script answers Cancel, so a document asked unexpectedly stops the quit and
        // shows up in the result.
        return m_script->isEmpty() ? CloseChoice::Cancel : m_script->takeFirst();
    }
    int questions = 0;

private:
    QList<CloseChoice>* m_script;
};

class DocumentControllerBaseTest : public ::testing::Test {
protected:
    DocumentControllerBaseTest()
    {
        controller.registerDocumentType(
            QStringLiteral("text/plain"), [this] { return std::make_unique<ReviewedDocument>(&script); });
    }
    QTemporaryDir folder = diskFolder();
    // Declared before the controller and so destroyed after it: documents the controller still
    // holds at the end never point to a list that is gone.
    QList<DocumentBase::CloseChoice> script;
    DocumentControllerBase controller;
};

TEST_F(DocumentControllerBaseTest, OneDocumentPerFileWhateverPathNamesIt)
{
    QDir(folder.path()).mkdir(QStringLiteral("real"));
    const QString path = folder.filePath(QStringLiteral("real/notes.txt"));
    const QString link = folder.filePath(QStringLiteral("link.txt"));
    writeAll(path, "text");
    ASSERT_TRUE(QFile::link(path, link));

    auto first = controller.openDocument(path);
    ASSERT_TRUE(first);
    // The link resolves to the file already open, so the same document comes back and the recent
    // list keeps a single entry under the real path.
    auto second = controller.openDocument(link);
    ASSERT_TRUE(second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(controller.documentForPath(folder.filePath(QStringLiteral("real/../link.txt"))), *first);
    // The cast holds because the fixture's factory makes only documents derived from TextDocument.
    EXPECT_EQ(static_cast<TextDocument*>(*first)->text, "text");
    EXPECT_FALSE((*first)->isDocumentEdited());
    EXPECT_EQ(controller.recentDocumentPaths(), QStringList { path });

    // A file that cannot be read is an error, and no document.
    EXPECT_FALSE(controller.openDocument(folder.filePath(QStringLiteral("missing.txt"))));
    EXPECT_EQ(controller.documents().size(), 1);
}

TEST_F(DocumentControllerBaseTest, UntitledDocumentsTakeTheLowestFreeNumber)
{
    DocumentBase* first = controller.openUntitledDocument();
    DocumentBase* second = controller.openUntitledDocument();
    DocumentBase* third = controller.openUntitledDocument();
    EXPECT_EQ(first->displayName(), QStringLiteral("Untitled"));
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(third->displayName(), QStringLiteral("Untitled 3"));
    second->close();
    EXPECT_EQ(controller.documents().size(), 2);
    // After the close, "Untitled" and "Untitled 3" are taken, so the gap at 2 is filled before 4
    // is used.
    EXPECT_EQ(controller.openUntitledDocument()->displayName(), QStringLiteral("Untitled 2"));
}

TEST_F(DocumentControllerBaseTest, QuitReviewAsksEachEditedDocumentAndCancelKeepsThem)
{
    auto makeEdited = [this] {
        DocumentBase* document = controller.openUntitledDocument();
        document->updateChangeCount(DocumentBase::ChangeDone);
        return static_cast<ReviewedDocument*>(document);
    };
    ReviewedDocument* first = makeEdited();
    ReviewedDocument* second = makeEdited();
    controller.openUntitledDocument(); // unedited: never asked

    // Documents are asked in the order they were opened: the first is dropped, the second stops
    // the quit. Two remain, the second and the unedited one.
    script = { DocumentBase::CloseChoice::DontSave, DocumentBase::CloseChoice::Cancel };
    // An optional, so that a review that never answers is not mistaken for a refusal.
    std::optional<bool> quit;
    controller.reviewUnsavedDocuments([&](bool mayQuit) { quit = mayQuit; });
    ASSERT_TRUE(quit.has_value());
    EXPECT_FALSE(*quit);
    EXPECT_EQ(first->questions, 1);
    EXPECT_EQ(second->questions, 1);
    EXPECT_EQ(controller.documents().size(), 2); // the first closed; the cancelled one stays
    EXPECT_TRUE(controller.documents().contains(second));

    // One answer is enough for the one edited document left. Had the unedited one been asked too,
    // the empty script would have cancelled the quit.
    script = { DocumentBase::CloseChoice::DontSave };
    controller.reviewUnsavedDocuments([&](bool mayQuit) { quit = mayQuit; });
    EXPECT_TRUE(*quit);
    EXPECT_EQ(second->questions, 2);
}

TEST_F(DocumentControllerBaseTest, ReopenedDocumentsComeBackEditedFromTheirAutosaveFiles)
{
    const QString path = folder.filePath(QStringLiteral("a.txt"));
    const QString autosaved = folder.filePath(QStringLiteral("a (Autosaved).txt"));
    const QString untitled = folder.filePath(QStringLiteral("Untitled 2.txt"));
    writeAll(path, "saved");
    writeAll(autosaved, "unsaved");
    writeAll(untitled, "scratch");

    // The text comes from the autosave file but the path stays that of the saved file. The
    // document is therefore edited, yet has nothing unautosaved, as its text is already on disk.
    auto saved = controller.reopenDocument(path, autosaved, QStringLiteral("text/plain"));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)->filePath(), path);
    EXPECT_EQ(static_cast<TextDocument*>(*saved)->text, "unsaved");
    EXPECT_TRUE((*saved)->isDocumentEdited());
    EXPECT_FALSE((*saved)->hasUnautosavedChanges());

    auto scratch = controller.reopenDocument(QString(), untitled, QStringLiteral("text/plain"));
    ASSERT_TRUE(scratch);
    // With no saved path, the name comes from the autosave file without its suffix, and later
    // autosaves have that same file to go to.
    EXPECT_EQ((*scratch)->displayName(), QStringLiteral("Untitled 2"));
    EXPECT_EQ((*scratch)->autosavedContentsPath(), untitled);
    EXPECT_TRUE((*scratch)->isDocumentEdited());
}

TEST_F(DocumentControllerBaseTest, TypesComeFromTheFileAndFallBackToWhatTheyInherit)
{
    controller.registerDocumentType(QStringLiteral("application/xml"), [] { return std::make_unique<TextDocument>(); });
    // XML is itself a kind of plain text in the MIME database; the exact type wins over the
    // inherited one once it is registered.
    EXPECT_EQ(controller.typeForPath(QStringLiteral("/x/a.xml")), QStringLiteral("application/xml"));
    // Python source is not registered but inherits plain text, so that type is used.
    EXPECT_EQ(controller.typeForPath(QStringLiteral("/x/a.py")), QStringLiteral("text/plain"));
    // An image inherits neither registered type and still gets plain text, the type the fixture
    // registered first.
    EXPECT_EQ(controller.typeForPath(QStringLiteral("/x/a.png")), QStringLiteral("text/plain"));
}

} // namespace
} // namespace qv
