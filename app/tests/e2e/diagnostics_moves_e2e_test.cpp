/*
 * Checks that findings from linting one C file can be visited and acted on: by F8 across open
 * files, from a context menu in an unfocused editor, and through to the linter's preferences. Each
 * test registers the linter below, makes it C's diagnostics entry, opens files and types a newline
 * into main.c; that edit starts the pass whose records name main.c, util.c and far.c. The tests
 * wait for the findings to reach the editors before going on. C's setting lives in the shared
 * language controller, so the fixture saves it first and puts it back afterwards.
 */
#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "diagnostics/linter.h"
#include "documents/document.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "languages/ui/lint_view_controller.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace qv::e2e {
namespace {

// An editor's annotations without those marked for removal, which can still be in its list;
// counting them would make a dismissed finding look as if it were still there.
QList<EditorAnnotationPtr> shown(Editor& editor)
{
    QList<EditorAnnotationPtr> live;
    for (const EditorAnnotationPtr& annotation : editor.annotations())
        if (!annotation->isMarkedForRemoval())
            live.append(annotation);
    return live;
}

// A C linter of the test's own: linting main.c finds one thing in it and one in each of two other
// files (util.c beside it, far.c in another folder); the other files find nothing of their own.
class ReachingLinter : public Linter {
public:
    void lintDocument(LintableDocument& document, CompletionHandler completion) override
    {
        const QString path = document.filePath();
        QVariantList records;
        // The slash makes this match the whole file name. Any other file keeps an empty list,
        // which is still answered below, so its own pass ends with no findings.
        if (path.endsWith(QLatin1String("/main.c"))) {
            const QString folder = QFileInfo(path).absolutePath();
            // Columns count from 1 and the end is exclusive: 5 to 9 marks four characters, "retu"
            // in "    return 0;" and "f(vo" in "int f(void)".
            const auto at = [](const QString& file, const char* message, int line) {
                return QVariantMap { { "message", message }, { "type", 6 }, { "file", file },
                    { "location", QVariantMap { { "line", line }, { "column", 5 }, { "endColumn", 9 } } } };
            };
            // far.c comes before util.c here, so the nearest-folder order that the F8 test expects
            // cannot simply be the order of the records.
            records << at(path, "in main", 3) << at(QFileInfo(folder + QStringLiteral("/../far/far.c")).absoluteFilePath(), "in far", 1)
                    << at(folder + QStringLiteral("/util.c"), "in util", 3);
        }
        // The answer comes from the event loop, after this method has returned, so the lambda
        // holds its own copies of the handler and the records and does not touch the document.
        QTimer::singleShot(10, [completion, records] { completion(records); });
    }
};

// Ties the registered factory to the "Type" of the language's entry; the two must be equal for the
// entry to create this linter.
constexpr int ReachingType = 992;
const QString ReachingUUID = QStringLiteral("E2E-REACHING");

class DiagnosticsMoves : public E2ETest {
protected:
    void SetUp() override
    {
        // With checks while typing on and a delay of 0.2 seconds, the newline each test types is
        // enough to start a pass.
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.2, QStringLiteral("DiagnosticsDelay"));
        LanguageController& languages = LanguageController::shared();
        c = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("c")));
        ASSERT_TRUE(c);
        // Has to be read before useLinters() overwrites the value, or TearDown() would put back
        // the test's own entry.
        saved = c->value(QStringLiteral("Diagnostics"));
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        // TearDown() also runs when the assertion in SetUp() failed, and then there is no language
        // to restore.
        if (c)
            c->setValue(QStringLiteral("Diagnostics"), saved);
    }
    // Sets the whole list, so C's usual linters add nothing to the counts of exactly one finding
    // that the tests wait for.
    void useLinters(const QVariantList& infos) { c->setValue(QStringLiteral("Diagnostics"), infos); }

    LanguageRef c;
    QVariant saved;
};

// F8 goes through main.c's own finding, then into what its lint found in the other open files, the
// file in main.c's folder before the one further away, and wraps back to main.c.
TEST_F(DiagnosticsMoves, NextDiagnosticGoesOnIntoOtherFilesNearestFolderFirst)
{
    registerLinterForTesting(ReachingType, QStringLiteral("Reaching"), [] { return std::make_shared<ReachingLinter>(); });
    useLinters({ QVariantMap { { "uuid", ReachingUUID }, { "Name", "Reaching" }, { "Type", ReachingType }, { "UpdateMode", 1 } } });
    const QByteArray body = "int f(void)\n{\n    return 0;\n}\n";
    const QString far = writeFile(QStringLiteral("far/far.c"), body);
    const QString util = writeFile(QStringLiteral("src/util.c"), body);
    const QString main = writeFile(QStringLiteral("src/main.c"), "int main(void)\n{\n    return 0;\n}\n");
    Editor& farEditor = open(far);
    Editor& utilEditor = open(util);
    // main.c is opened last so that the keys that follow go to its editor.
    Editor& mainEditor = open(main);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] {
        return shown(mainEditor).size() == 1 && shown(utilEditor).size() == 1 && shown(farEditor).size() == 1;
    }, 8000)) << shown(mainEditor).size() << shown(utilEditor).size() << shown(farEditor).size();
    processEvents(300);
    press(QStringLiteral("Ctrl+Home"));

    // Where each press leaves the user: the front editor and its selection.
    const auto step = [&] {
        press(QStringLiteral("F8"));
        processEvents(300);
        Editor& front = editor();
        const QString name = &front == &mainEditor ? QStringLiteral("main")
            : &front == &utilEditor                ? QStringLiteral("util")
            : &front == &farEditor                 ? QStringLiteral("far")
                                                   : QStringLiteral("?");
        // Reads four characters from the start of the selection, as many as a record marks. In
        // main.c the first two lines take 15 and 2 characters and the indent 4, so location 21
        // gives "main retu".
        return QStringLiteral("%1 %2").arg(name, front.string().toQString().mid(front.latestSelectedRange().location, 4));
    };
    QStringList visited;
    // Three presses visit the three findings; the fourth shows the wrap back to main.c.
    for (int i = 0; i < 4; ++i)
        visited << step();
    EXPECT_EQ(visited, (QStringList { "main retu", "util retu", "far f(vo", "main retu" }));
}

// A right click on a finding in an editor that does not have the focus offers that editor's menu, and
// its commands act on that document.
TEST_F(DiagnosticsMoves, ARightClickedAnnotationNamesItsOwnDocument)
{
    registerLinterForTesting(ReachingType, QStringLiteral("Reaching"), [] { return std::make_shared<ReachingLinter>(); });
    useLinters({ QVariantMap { { "uuid", ReachingUUID }, { "Name", "Reaching" }, { "Type", ReachingType }, { "UpdateMode", 1 } } });
    const QByteArray body = "int f(void)\n{\n    return 0;\n}\n" + QByteArray(30, '\n');
    // Written but not opened: the linter still names far.c, yet there is no editor of it to wait
    // for.
    writeFile(QStringLiteral("far/far.c"), body);
    const QString util = writeFile(QStringLiteral("src/util.c"), body);
    const QString main = writeFile(QStringLiteral("src/main.c"), "int main(void)\n{\n    return 0;\n}\n" + QByteArray(30, '\n'));
    Editor& utilEditor = open(util);
    Editor& mainEditor = open(main);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] { return shown(mainEditor).size() == 1 && shown(utilEditor).size() == 1; }, 8000));
    processEvents(300);

    // util.c's annotation view, shown in its window while main.c's editor keeps the focus.
    utilEditor.window()->show();
    processEvents(100);
    // Comes after util.c's window is shown, since showing a window may take the activation; the
    // test needs util.c visible and main.c focused.
    mainEditor.window()->activateWindow();
    mainEditor.setFocus();
    processEvents(100);
    ASSERT_TRUE(waitUntil([&] { return !utilEditor.annotationViews().isEmpty(); }));
    EditorAnnotationView* view = utilEditor.annotationViews().first();
    ASSERT_TRUE(view && view->isVisible());
    // If the view had the focus, the test could not tell a menu chosen by the pointer from one
    // chosen by the focus.
    ASSERT_NE(QApplication::focusWidget(), view);

    // The request a right click makes, at a point of the finding.
    const QPoint point(20, view->height() / 2);
    // The event carries the same point twice, in the view's coordinates and in the screen's.
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, view->mapToGlobal(point));
    QApplication::sendEvent(view, &request);
    QMenu* menu = nullptr;
    // The menu is a top-level widget of its own, so it is looked for among those and not among the
    // view's children.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMenu*>(top); candidate && candidate->isVisible())
                menu = candidate;
        }
        return menu != nullptr;
    })) << "no menu for the annotation of the document under the pointer";
    // Both stay null when the menu has no such item, which is how the absence of the second
    // command is checked.
    QAction* dismissAll = nullptr;
    QAction* dismiss = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == QLatin1String("Dismiss Message"))
            dismiss = item;
        if (item->text() == QLatin1String("Dismiss All Messages In Document"))
            dismissAll = item;
    }
    EXPECT_FALSE(dismissAll) << "util.c holds one finding only";
    ASSERT_TRUE(dismiss);
    dismiss->trigger();
    // Triggering an action from code does not close its menu as a click would, so it is closed
    // here.
    menu->close();
    ASSERT_TRUE(waitUntil([&] { return shown(utilEditor).isEmpty(); }));
    // main.c had the focus, so its finding still being there shows that the command acted on
    // util.c.
    EXPECT_EQ(shown(mainEditor).size(), 1);
}

// The "Configure"-like way into the preferences: "Diagnostics Preferences..." in a finding's menu opens
// the Languages pane on that linter.
TEST_F(DiagnosticsMoves, DiagnosticsPreferencesFromAFindingOpenOnItsLinter)
{
    registerLinterForTesting(ReachingType, QStringLiteral("Reaching"), [] { return std::make_shared<ReachingLinter>(); });
    useLinters({ QVariantMap { { "uuid", ReachingUUID }, { "Name", "Reaching" }, { "Type", ReachingType }, { "UpdateMode", 1 } } });
    // util.c and far.c are not created in this test; it relies on main.c's own finding alone.
    const QString main = writeFile(QStringLiteral("src/main.c"), "int main(void)\n{\n    return 0;\n}\n");
    Editor& mainEditor = open(main);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] { return shown(mainEditor).size() == 1 && !mainEditor.annotationViews().isEmpty(); }, 8000));
    processEvents(300);
    EditorAnnotationView* view = mainEditor.annotationViews().first();
    // The menu is asked for directly and never shown; the test owns it and deletes it at the end.
    std::unique_ptr<QMenu> menu(view->menuForPoint(QPointF(20, view->height() / 2.0)));
    ASSERT_TRUE(menu);
    QAction* preferences = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == QLatin1String("Diagnostics Preferences..."))
            preferences = item;
    }
    ASSERT_TRUE(preferences);
    preferences->trigger();
    // The Languages pane shows C's diagnostics with this linter's entry opened.
    LintViewController* opened = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (auto* lint : top->findChildren<LintViewController*>()) {
                // Being visible is not enough: the entry must also be expanded, as a collapsed one
                // would mean that the pane opened without going to the linter.
                if (lint->isVisible() && lint->isExpanded())
                    opened = lint;
            }
        }
        return opened != nullptr;
    })) << "the preferences did not open on the linter";
    // The name field tells which linter the opened entry belongs to; it must match the "Name"
    // given to useLinters() above.
    auto* name = opened->findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Reaching"));
    // The entry is a child widget, so its top-level window is what has to be closed.
    QWidget* pane = opened->window();
    pane->close();
}

} // namespace
} // namespace qv::e2e
