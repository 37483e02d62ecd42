#include "app/document_windows.h"
#include "app/tests/document_layer_fixture.h"
#include "app/url_handler.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/file_browser_pane.h"
#include "documents/windows/sidebar_view_controller.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "testsupport/qt_printers.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An annotation view that counts the calls for attention.
class CountingAnnotationView : public EditorAnnotationView {
public:
    explicit CountingAnnotationView(Editor& editor)
        : EditorAnnotationView(&editor)
    {
    }
    QSizeF sizeWithMaxWidth(double maxWidth, bool) override { return { std::min(maxWidth, 80.0), lineHeight() }; }
    void flash(Editor*) override { ++flashes; }

    inline static int flashes = 0;
};

// Links handled by the program's own document windows and editors (offscreen), the way the running
// program handles them.
struct UrlPlaces : DocumentLayerFixture {
    UrlHandler handler { delegate.documentWindows() };
    int beeps = 0;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        handler.setBeep([this] { ++beeps; });
        handler.setExtensionClaim([](const QString& extension, const QString&) { return extension == "py"; });
        // Documents open as tabs of one window.
        UserDefaults::standard().setBool(true, QStringLiteral("PreferTabs"));
    }
    void TearDown() override { UserDefaults::standard().removeObjectForKey(QStringLiteral("PreferTabs")); }

    static QString link(const QString& target, const QString& fragment = {})
    {
        QString url = QStringLiteral("quorvel://") + QString::fromLatin1(QUrl::toPercentEncoding(target, "/"));
        return fragment.isEmpty() ? url : url + QLatin1Char('#') + fragment;
    }
    void open(const QString& target, const QString& fragment = {})
    {
        handler.handle(link(target, fragment), UrlHandler::Source::Outside);
    }
    // The first window, shown at the size a user's would have.
    WindowController* shownWindow()
    {
        const QList<WindowController*>& windows = layer.registry().windowControllers();
        if (windows.isEmpty())
            return nullptr;
        WindowController* window = windows.first();
        window->mainWindow()->resize(900, 640);
        window->mainWindow()->show();
        return window;
    }
    static Editor& editorOf(const Document* document) { return *qobject_cast<Editor*>(document->editor()->widget()->focusProxy()); }
    static Range selection(const Document* document)
    {
        const RangeArray ranges = document->editor()->selectedRanges();
        return ranges.isEmpty() ? Range(-1, 0) : ranges.at(0);
    }
    // "line 001 text\n" ...: 14 characters a line.
    QString numberedFile(const QString& name, int lines)
    {
        QString text;
        for (int line = 1; line <= lines; ++line)
            text += QStringLiteral("line %1 text\n").arg(line, 3, 10, QLatin1Char('0'));
        return writeFile(name, text.toUtf8());
    }
};

TEST_F(UrlPlaces, ALinkOpensTheFileWithTheCaretCentredAtItsPlaceAndNoBackStepOntoIt)
{
    const QString before = writeFile(QStringLiteral("before.py"), "x = 1\n");
    layer.openPaths({ before });
    WindowController* window = shownWindow();
    ASSERT_NE(window, nullptr);
    const Document* shownBefore = window->document();
    const QString path = numberedFile(QStringLiteral("a.py"), 200);

    open(path, QStringLiteral("100:5!"));
    EXPECT_EQ(beeps, 0);
    Document* document = window->document();
    ASSERT_NE(document, nullptr);
    ASSERT_EQ(document->filePath(), path);
    EXPECT_EQ(selection(document), Range(99 * 14 + 4, 0));
    // Centred: the editor's scroll position is anchored at the middle of the view, on the caret.
    const EditorScrollPosition scroll = editorOf(document).scrollPosition();
    EXPECT_EQ(scroll.characterIndex, 99 * 14 + 4);
    EXPECT_EQ(scroll.anchor, 0);

    // Back leads to the document shown before, not onto the place in the new one.
    for (const NavigationItemPtr& item : window->navigationBackStack())
        EXPECT_NE(item->documentIdentifier(), document->identifier());
    ASSERT_TRUE(window->canGoBack());
    EXPECT_EQ(window->navigationBackStack().last()->documentIdentifier(), shownBefore->identifier());

    // Within a file already open the place left stays as the back step.
    open(path, QStringLiteral("3"));
    EXPECT_EQ(selection(document), Range(2 * 14, 14));
    ASSERT_TRUE(window->canGoBack());
    EXPECT_EQ(window->navigationBackStack().last()->documentIdentifier(), document->identifier());
    window->navigateBack();
    EXPECT_EQ(selection(document), Range(99 * 14 + 4, 0));
}

TEST_F(UrlPlaces, AnExclamationMarkFlashesTheAnnotationsOfTheLineJumpedTo)
{
    EditorAnnotationView::setFactory([](Editor& editor) { return new CountingAnnotationView(editor); });
    CountingAnnotationView::flashes = 0;
    const QString path = numberedFile(QStringLiteral("a.py"), 200);
    layer.openPaths({ path });
    WindowController* window = shownWindow();
    ASSERT_NE(window, nullptr);
    Document* document = window->document();
    Editor& editor = editorOf(document);
    // Far below what the window shows: its line has not been laid out yet.
    editor.addAnnotation(EditorAnnotation::annotationWithString(QStringLiteral("unused"), EditorAnnotationType::Error),
        Range(149 * 14, 4));
    editor.grab();

    open(path, QStringLiteral("150:1"));
    EXPECT_EQ(CountingAnnotationView::flashes, 0);
    open(path, QStringLiteral("150:1!"));
    EXPECT_EQ(CountingAnnotationView::flashes, 1);
    open(path, QStringLiteral("20!")); // a line without annotations
    EXPECT_EQ(CountingAnnotationView::flashes, 1);
    EditorAnnotationView::setFactory({});
}

TEST_F(UrlPlaces, FragmentsSelectTheirPlacesInTheOpenedDocument)
{
    // "é" and "ü" take two bytes in UTF-8, in which the file is read.
    const QString text = QStringLiteral("l1\nl2\n\u00e9\u00fcxyz\nline 4\nline 5\n");
    const QString path = writeFile(QStringLiteral("t.py"), text.toUtf8());
    struct Case {
        const char* fragment;
        Range expected;
    };
    const Case cases[] = {
        { "1", { 0, 3 } }, // line 1 with its terminator
        { "0", { 0, 0 } }, // the start of the text
        { "5:0", { 19, 0 } },
        { "5:1", { 19, 0 } },
        { "4-2", { 12, 0 } }, // end before start: line 4's start
        { "3:5", { 10, 0 } },
        { "@3:5", { 8, 0 } }, // byte 4 of line 3 follows "éü", two characters
        { "(10,4)", { 10, 4 } },
        { "@(10,4)", { 8, 4 } }, // bytes 10 to 14 are "xyz\n"
        { "2:2!", { 4, 0 } },
        { "99", { 26, 0 } },
    };
    for (const Case& c : cases) {
        open(path, QString::fromLatin1(c.fragment));
        const QList<WindowController*>& windows = layer.registry().windowControllers();
        ASSERT_EQ(windows.size(), 1) << c.fragment;
        Document* document = windows.first()->document();
        ASSERT_EQ(document->filePath(), path);
        EXPECT_EQ(selection(document), c.expected) << c.fragment;
    }
    // A fragment not of the form leaves the selection where it is.
    open(path, QStringLiteral("line 3"));
    EXPECT_EQ(selection(layer.registry().windowControllers().first()->document()), Range(26, 0));
    EXPECT_EQ(beeps, 0);
}

TEST_F(UrlPlaces, FoldersAndUnclaimedFilesAreShownInTheFileBrowser)
{
    // Without a window, one is made.
    open(folder.path());
    ASSERT_EQ(layer.registry().windowControllers().size(), 1);
    WindowController* window = layer.registry().windowControllers().first();
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_EQ(window->sidebarViewController()->selectedViewController(), window->fileViewController());
    EXPECT_EQ(window->fileViewController()->rootPath(), folder.path());

    window->setSidebarVisible(false, false);
    const QString data = writeFile(QStringLiteral("data.xyz"), "one\ntwo\n");
    const int documentsBefore = int(layer.registry().allDocuments().size());
    open(data);
    EXPECT_TRUE(window->isSidebarVisible());
    EXPECT_EQ(window->fileViewController()->rootPath(), QFileInfo(data).absolutePath());
    EXPECT_EQ(layer.registry().allDocuments().size(), documentsBefore);

    // With a place it opens.
    open(data, QStringLiteral("2"));
    Document* document = layer.registry().windowControllers().first()->document();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->filePath(), data);
    EXPECT_EQ(selection(document), Range(4, 4));
    EXPECT_EQ(beeps, 0);
}

TEST_F(UrlPlaces, UntitledDocumentsAreFoundByTheirFullDisplayName)
{
    Result<Document*> first = layer.documentController().newDocument(0);
    ASSERT_TRUE(first && *first);
    (*first)->editor()->setString(QStringLiteral("1\n2\n3\n4\n"), false);
    Result<Document*> second = layer.documentController().newDocument(1);
    ASSERT_TRUE(second && *second);
    (*second)->editor()->setString(QStringLiteral("a\nb\n"), false);
    const QString name = (*first)->fullDisplayName();
    ASSERT_NE(name, (*second)->fullDisplayName());
    WindowController* window = layer.registry().windowControllerForDocument(*first, false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->document(), *second);

    open(name, QStringLiteral("3"));
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(window->document(), *first);
    EXPECT_EQ(selection(*first), Range(4, 2));

    // Names are compared exactly; a document of another name beeps.
    open(name.toUpper(), QStringLiteral("1"));
    open(QStringLiteral("Nothing Open.py"), QStringLiteral("1"));
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(selection(*first), Range(4, 2));
}

} // namespace
} // namespace qv
