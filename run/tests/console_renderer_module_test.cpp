/*
 * Checks how a console shows HTML and PDF output through a renderer module that is installed as a
 * factory and loaded lazily. One test uses the default module and expects real web and PDF
 * widgets; the other passes unusable paths and expects a label giving the reason, with the text
 * console still working. The factory is static state shared by every Console, so each installation
 * is paired with a FactoryReset.
 */
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_renderer_module.h"
#include "testsupport/wait_until.h"

#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class QuietRunner : public ConsoleRunnerLink {
public:
    void sendInput(const QString&) override { }
};

class PageDocument : public ConsoleDocument {
public:
    QString filePath() const override { return path; }
    QString path;
};

// A console with a run's output, as a document window makes it.
struct OutputConsole {
    OutputConsole()
    {
        document.path = folder.filePath(QStringLiteral("page.html"));
        console.setRunner(&runner);
        console.setDocument(&document);
        console.setDefaults(&defaults);
        console.resize(600, 400);
        console.appendString(
            QStringLiteral("<title>made by the run</title><p>hello</p>"), { QStringLiteral("console.stdout") });
    }
    // The widget the console shows in its content area.
    QWidget* shown() const
    {
        auto* layout = qobject_cast<QStackedLayout*>(console.consoleView()->layout());
        return layout ? layout->currentWidget() : nullptr;
    }

    // The order of the members matters: defaults needs the folder's path when it is built, and
    // console comes last so that it is destroyed before the runner, document and defaults it was
    // given pointers to.
    QTemporaryDir folder;
    UserDefaults defaults { folder.filePath(QStringLiteral("defaults.plist")) };
    QuietRunner runner;
    PageDocument document;
    Console console;
};

// Works from a destructor so that the factory is also cleared when a failed ASSERT returns early.
// Declared ahead of the console, it runs after the console is gone.
struct FactoryReset {
    ~FactoryReset() { Console::setRendererFactory({}); }
};

TEST(ConsoleRendererModule, TheModuleOfTheBuildTreeRendersTheOutputAsAPageAndAsPDF)
{
    FactoryReset reset;
    ConsoleRendererModule::installLazily();
    OutputConsole output;
    output.console.setConsoleType(ConsoleTypeHTML);
    ASSERT_NE(output.shown(), nullptr);
    QWidget* page = nullptr;
    for (QWidget* widget : output.shown()->findChildren<QWidget*>()) {
        // Matching by class name spares the test from including the web engine's headers.
        if (widget->inherits("QWebEngineView"))
            page = widget;
    }
    ASSERT_NE(page, nullptr) << qPrintable(ConsoleRendererModule::defaultPath()) << " shows no web view";
    // The page loads asynchronously, so its title appears after the event loop has run for a
    // while.
    EXPECT_TRUE(waitInEventLoop([&] { return page->property("title").toString() == u"made by the run"; }));

    const QString pdf = output.folder.filePath(QStringLiteral("made.pdf"));
    {
        // The inner block ends the painter and then the writer, which completes the file before
        // the console opens it.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("hello"));
    }
    // For PDF the output is the path of the file, so the earlier HTML has to be cleared first.
    output.console.clear();
    output.console.appendString(pdf, { QStringLiteral("console.stdout") });
    output.console.setConsoleType(ConsoleTypePDF);
    ASSERT_NE(output.shown(), nullptr);
    EXPECT_TRUE(output.shown()->inherits("QPdfView")) << output.shown()->metaObject()->className();
}

TEST(ConsoleRendererModule, WithoutAUsableModuleTheRenderedTypesSayWhyAndTheTextStays)
{
    QTemporaryDir folder;
    const QString notALibrary = folder.filePath(QStringLiteral("quorvel-rendered-output.so"));
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library\n");
    file.close();
    // Three ways to fail: no file at all, a file that cannot be loaded, and a Qt plugin that is
    // not a renderer.
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        { "missing", folder.filePath(QStringLiteral("missing/quorvel-rendered-output.so")) },
        { "not a library", notALibrary },
        { "a plugin of another kind",
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats/libqgif.so") },
    };
    for (const auto& c : cases) {
        FactoryReset reset;
        ConsoleRendererModule::installLazily(c.path);
        OutputConsole output;
        for (const int type : { ConsoleTypeHTML, ConsoleTypePDF }) {
            output.console.setConsoleType(type);
            auto* label = qobject_cast<QLabel*>(output.shown());
            ASSERT_NE(label, nullptr) << c.name;
            EXPECT_TRUE(label->text().startsWith(
                type == ConsoleTypePDF ? u"PDF output is not available: " : u"Rendered output is not available: "))
                << c.name << " " << qPrintable(label->text());
            // The prefixes are 29 and 34 characters long, so more than 40 means that a reason
            // follows.
            EXPECT_GT(label->text().size(), 40) << c.name << ": the reason is missing";
        }
        output.console.setConsoleType(ConsoleTypeText);
        // The console is never shown here, so isVisible would be false; isVisibleTo asks whether
        // the view would appear along with the console.
        EXPECT_TRUE(output.console.textView()->isVisibleTo(&output.console)) << c.name;
        output.console.appendString(QStringLiteral("\nmore"), { QStringLiteral("console.stdout") });
        EXPECT_EQ(output.console.string(), QStringLiteral("<title>made by the run</title><p>hello</p>\nmore"))
            << c.name;
    }
}

} // namespace
} // namespace qv
