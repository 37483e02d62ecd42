#include "app/tests/e2e/e2e_program.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/document/document_base.h"
#include "platform/document/window_restoration.h"
#include "platform/extended_attributes.h"
#include "platform/property_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QStandardPaths>

namespace qv::e2e {
namespace {

// The windows a start brings back. A restart here is what a quit and the next start leave of the
// program: the stored window states and autosaved texts stay on disk while the windows go, then the
// program opens what a start opens (the last session, then the command line's files).
class Restoration : public E2ETest {
protected:
    // Each test starts without windows (the program's first start shows an untitled document).
    void SetUp() override { program().closeAllWindows(); }
    WindowRegistry& registry() const { return program().services().documents->registry(); }

    // The "filename" of each stored tab, one list per stored window, front to back.
    static QList<QStringList> storedTabNames()
    {
        QList<QStringList> windows;
        WindowRestoration reader(WindowRestoration::defaultFilePath());
        for (const QVariantMap& state : reader.savedWindowStates()) {
            QStringList names;
            for (const QVariant& tab : state.value(QStringLiteral("tabs")).toList())
                names.append(tab.toMap().value(QStringLiteral("filename")).toString());
            windows.append(names);
        }
        return windows;
    }
    bool waitUntilStored(const QList<QStringList>& windows)
    {
        const bool stored = waitUntil([&] { return storedTabNames() == windows; }, 20000);
        EXPECT_TRUE(stored) << storedTabNamesText().toStdString();
        return stored;
    }
    static QString storedTabNamesText()
    {
        QStringList windows;
        for (const QStringList& names : storedTabNames())
            windows.append(u'[' + names.join(u',') + u']');
        return windows.join(u' ');
    }

    void restart(const QStringList& arguments = {})
    {
        QMap<QString, QByteArray> kept;
        const auto keep = [&](const QString& path) { kept.insert(path, fileBytes(path)); };
        keep(WindowRestoration::defaultFilePath());
        const QString autosaveFolder = *DocumentBase::defaultAutosaveDirectory();
        for (const QString& name : QDir(autosaveFolder).entryList(QDir::Files | QDir::Hidden))
            keep(QDir(autosaveFolder).filePath(name));
        program().closeAllWindows();
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            QFile file(it.key());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(it.value());
        }
        openAtLaunch(program().services(), arguments, folder.path());
        processEvents(50);
    }

    // The shown document windows.
    QList<WindowController*> shownWindows() const
    {
        QList<WindowController*> shown;
        for (WindowController* controller : registry().windowControllers()) {
            if (controller->mainWindow()->isVisible())
                shown.append(controller);
        }
        return shown;
    }
    // True when the window's selected tab shows the document's editor (its page holds it, visibly).
    static bool showsEditorOf(const WindowController& window, const Document& document)
    {
        const QWidget* view = document.editor() ? document.editor()->widget() : nullptr;
        return window.document() == &document && view && view->window() == window.mainWindow()
            && view->isVisible();
    }
};

TEST_F(Restoration, ARestoredPythonFileIsPythonAndRunsAndAnUntitledPythonDocumentKeepsItsName)
{
    const QString path = writeFile(QStringLiteral("hello.py"), "print('hello')\n");
    open(path);
    const QString python = program().document()->currentLanguageUUID();
    ASSERT_FALSE(python.isEmpty());
    // An untitled document the user made Python and typed into.
    registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
    newDocument();
    program().document()->languageMenuItemClicked(python);
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("x = 1\n"));
    ASSERT_EQ(text(), QStringLiteral("x = 1\n"));
    const QString name = program().document()->fullDisplayName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("Untitled")) && name.endsWith(QStringLiteral(".py"))) << name.toStdString();
    ASSERT_TRUE(waitUntilStored({ { name }, { QStringLiteral("hello.py") } }));
    const QString autosaved = program().document()->autosavedContentsFileURL();
    ASSERT_TRUE(waitUntil([&] { return fileBytes(autosaved) == "x = 1\n"; }, 30000)) << autosaved.toStdString();

    restart();
    ASSERT_EQ(registry().allDocuments().size(), 2);
    for (Document* document : registry().allDocuments()) {
        SCOPED_TRACE(document->fullDisplayName().toStdString());
        EXPECT_EQ(document->currentLanguageUUID(), python);
        EXPECT_TRUE(waitUntil([&] { return document->editor()->grammar() == QStringLiteral("source.python"); }))
            << document->editor()->grammar().toStdString();
        registry().showDocument(document);
        document->editor()->widget()->setFocus(Qt::OtherFocusReason);
        processEvents();
        EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Run")));
    }
    Document* untitled = program().document();
    ASSERT_TRUE(untitled->filePath().isEmpty());
    EXPECT_EQ(untitled->fullDisplayName(), name);
    EXPECT_TRUE(window()->windowTitle().contains(name)) << window()->windowTitle().toStdString();
    EXPECT_FALSE(window()->windowTitle().contains(QStringLiteral(".txt"))) << window()->windowTitle().toStdString();
    EXPECT_EQ(text(), QStringLiteral("x = 1\n"));
}

TEST_F(Restoration, TwoWindowsComeBackAtTheirOwnPositions)
{
    const QRect frames[] = { QRect(40, 60, 640, 420), QRect(420, 300, 560, 380) };
    const QString names[] = { QStringLiteral("left.txt"), QStringLiteral("right.txt") };
    for (int i = 0; i < 2; ++i) {
        registry().setModeForOpeningNextDocument(WindowRegistry::OpeningMode::Window);
        open(writeFile(names[i], "text\n"));
        window()->setGeometry(frames[i]);
    }
    ASSERT_EQ(shownWindows().size(), 2);
    ASSERT_TRUE(waitUntilStored({ { names[1] }, { names[0] } }));
    processEvents(1200); // the moves are stored too

    restart();
    ASSERT_EQ(shownWindows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const WindowController* holder = nullptr;
        for (WindowController* controller : shownWindows()) {
            if (QFileInfo(controller->document()->filePath()).fileName() == names[i])
                holder = controller;
        }
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->mainWindow()->geometry(), frames[i]);
    }
    EXPECT_EQ(QFileInfo(program().document()->filePath()).fileName(), names[1]); // the front one stays in front
}

// A window left with its project in the sidebar and only a new document (nothing to reopen) comes back as it
// was left, with the new document a start without windows opens, start after start: one window, its frame,
// its sidebar and the project's folder in it.
TEST_F(Restoration, AWindowWithoutATabToReopenComesBackWithItsProjectAndFrame)
{
    const QString project = QFileInfo(writeFile(QStringLiteral("project/src/main.c"), "int main;\n")).absolutePath();
    const QString root = QFileInfo(project).absolutePath();
    newDocument();
    ASSERT_TRUE(program().document()->isNewDocument());
    WindowController* left = registry().windowControllerForDocument(program().document(), false);
    ASSERT_TRUE(left && left->fileViewController());
    left->setSidebarVisible(true, false);
    left->fileViewController()->setRootPath(root);
    const QRect frame(70, 90, 700, 460);
    window()->setGeometry(frame);
    ASSERT_TRUE(waitUntilStored({ {} }));
    processEvents(1200); // the move is stored too

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        restart();
        ASSERT_EQ(shownWindows().size(), 1);
        ASSERT_EQ(registry().allDocuments().size(), 1);
        WindowController* back = shownWindows().first();
        EXPECT_TRUE(back->document()->isNewDocument());
        EXPECT_EQ(back->mainWindow()->geometry(), frame);
        EXPECT_TRUE(back->isSidebarVisible());
        ASSERT_TRUE(back->fileViewController());
        EXPECT_EQ(back->fileViewController()->rootPath(), root);
        waitUntilStored({ {} });
    }
}

// "quorvel a.py" when the last session had a.py: one window, showing a.py in its editor, start after start;
// a file of the command line that the session did not have joins it.
TEST_F(Restoration, AFileOfTheCommandLineThatTheSessionHadOpensInItsRestoredWindowStartAfterStart)
{
    const QString path = writeFile(QStringLiteral("a.py"), "print('a')\n");
    const QString other = writeFile(QStringLiteral("b.txt"), "b\n");
    open(path);
    ASSERT_TRUE(waitUntilStored({ { QStringLiteral("a.py") } }));

    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        restart({ path });
        ASSERT_EQ(registry().windowControllers().size(), 1);
        ASSERT_EQ(shownWindows().size(), 1);
        ASSERT_EQ(registry().allDocuments().size(), 1);
        Document* document = registry().allDocuments().first();
        EXPECT_EQ(document->filePath(), path);
        EXPECT_TRUE(showsEditorOf(*shownWindows().first(), *document));
        EXPECT_EQ(text(), QStringLiteral("print('a')\n"));
        waitUntilStored({ { QStringLiteral("a.py") } });
    }

    restart({ other });
    ASSERT_EQ(registry().allDocuments().size(), 2);
    EXPECT_EQ(program().document()->filePath(), other); // the command line's file is in front
    for (Document* document : registry().allDocuments()) {
        WindowController* holder = registry().windowControllerForDocument(document, false);
        ASSERT_TRUE(holder);
        registry().showDocument(document);
        EXPECT_TRUE(showsEditorOf(*holder, *document)) << document->filePath().toStdString();
    }
}

// A session stored by a start that put one file into several windows brings the file back once.
TEST_F(Restoration, AFileStoredInSeveralWindowsComesBackInOne)
{
    const QString path = writeFile(QStringLiteral("twice.txt"), "twice\n");
    open(path);
    ASSERT_TRUE(waitUntilStored({ { QStringLiteral("twice.txt") } }));
    const QString restorationFile = WindowRestoration::defaultFilePath();
    WindowRestoration reader(restorationFile);
    QVariantMap second = reader.savedWindowStates().first();
    second.insert(QStringLiteral("windowNumber"), second.value(QStringLiteral("windowNumber")).toULongLong() + 7);
    QVariantList windows;
    for (const QVariantMap& state : { reader.savedWindowStates().first(), second })
        windows.append(QVariantMap { { QStringLiteral("windowState"), state } });
    program().closeAllWindows();
    ASSERT_TRUE(PropertyList::writeFile(QVariantMap { { QStringLiteral("windows"), windows } }, restorationFile));

    openAtLaunch(program().services(), {}, folder.path());
    processEvents(50);
    ASSERT_EQ(shownWindows().size(), 1);
    ASSERT_EQ(registry().allDocuments().size(), 1);
    EXPECT_TRUE(showsEditorOf(*shownWindows().first(), *registry().allDocuments().first()));
}

// Autosave files that no stored window names (a crash came first) are not left behind: the text of one
// newer than its file, or of an untitled document, comes back as the edited document; one older than its
// file (the file was saved since) goes to the trash.
TEST_F(Restoration, AutosaveFilesNoWindowNamesComeBackOrGoToTheTrash)
{
    const QString autosaveFolder = *DocumentBase::defaultAutosaveDirectory();
    const auto writeAutosave = [&](const QString& name, const QByteArray& bytes, const QString& original) {
        const QString path = QDir(autosaveFolder).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        if (!original.isEmpty())
            return setExtendedAttribute(DocumentBase::AutosavedFileAttribute, QFile::encodeName(original), path);
        return Result<void>();
    };
    const auto age = [](const QString& path, int seconds) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    const QString edited = writeFile(QStringLiteral("edited.txt"), "saved\n");
    const QString savedSince = writeFile(QStringLiteral("saved since.txt"), "saved again\n");
    const QString gone = folder.filePath(QStringLiteral("gone.txt"));
    const Result<void> marked = writeAutosave(QStringLiteral("edited (Autosaved).txt"), "saved\nunsaved\n", edited);
    if (!marked && isUnsupportedAttribute(marked.error()))
        GTEST_SKIP() << "the state folder keeps no extended attributes";
    ASSERT_TRUE(marked);
    age(edited, 60);
    ASSERT_TRUE(writeAutosave(QStringLiteral("saved since (Autosaved).txt"), "old text\n", savedSince));
    age(savedSince, -3600); // saved after the autosave (which the restart writes anew)
    ASSERT_TRUE(writeAutosave(QStringLiteral("gone (Autosaved).txt"), "text of a deleted file\n", gone));
    ASSERT_TRUE(writeAutosave(QStringLiteral("Untitled 7.txt"), "draft\n", QString()));

    restart();
    QMap<QString, QString> back; // file (or display name) -> text, of the edited documents
    for (Document* document : registry().allDocuments()) {
        if (document->isDocumentEdited())
            back.insert(document->filePath().isEmpty() ? document->displayName() : document->filePath(),
                document->editor()->string());
    }
    EXPECT_EQ(back,
        (QMap<QString, QString> { { edited, QStringLiteral("saved\nunsaved\n") },
            { gone, QStringLiteral("text of a deleted file\n") }, { QStringLiteral("Untitled 7"), QStringLiteral("draft\n") } }));
    EXPECT_EQ(fileBytes(edited), "saved\n");
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(QDir(autosaveFolder).filePath(QStringLiteral("saved since (Autosaved).txt"))));
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    QFile trashed(trash + QStringLiteral("/files/saved since (Autosaved).txt"));
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly)) << trashed.fileName().toStdString();
    EXPECT_EQ(trashed.readAll(), "old text\n");
    EXPECT_EQ(fileBytes(savedSince), "saved again\n");

    // A second start finds nothing more to bring back: the documents own their autosave files now.
    restart();
    EXPECT_EQ(registry().allDocuments().size(), 3);
}

} // namespace
} // namespace qv::e2e
