#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "diagnostics/linter.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace qv::e2e {
namespace {

// A C linter of the test's own: two warnings and an error, each on its line.
class ThreeFindings : public Linter {
public:
    void lintDocument(LintableDocument&, CompletionHandler completion) override
    {
        const auto at = [](const char* message, int type, int line, int column, int length) {
            return QVariantMap { { "message", message }, { "type", type },
                { "location", QVariantMap { { "line", line }, { "column", column }, { "endColumn", column + length } } } };
        };
        QTimer::singleShot(10, [completion, at] {
            completion(QVariantList { at("unused variable 'a'", 6, 2, 9, 1), at("implicit conversion", 6, 3, 5, 1),
                at("expected ';'", 5, 4, 13, 1) });
        });
    }
};

constexpr int FindingsType = 991;
const QString FindingsUUID = QStringLiteral("E2E-THREE-FINDINGS");

class DiagnosticsMenu : public E2ETest {
protected:
    void SetUp() override
    {
        registerLinterForTesting(FindingsType, QStringLiteral("Findings"), [] { return std::make_shared<ThreeFindings>(); });
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.2, QStringLiteral("DiagnosticsDelay"));
        LanguageController& languages = LanguageController::shared();
        c = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("c")));
        ASSERT_TRUE(c);
        saved = c->value(QStringLiteral("Diagnostics"));
        c->setValue(QStringLiteral("Diagnostics"),
            QVariantList { QVariantMap { { "uuid", FindingsUUID }, { "Name", "Findings" }, { "Type", FindingsType },
                { "UpdateMode", 1 } } });
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        if (c)
            c->setValue(QStringLiteral("Diagnostics"), saved);
    }

    // Opens a C file and waits for the three findings (the first pass follows an edit).
    void openLinted()
    {
        open(writeFile(QStringLiteral("main.c"), Source));
        press(QStringLiteral("Ctrl+End"));
        type(QStringLiteral("\n"));
        ASSERT_TRUE(waitUntil([&] { return editor().annotations().size() == 3; }, 15000));
        processEvents(200);
    }

    Index caret() { return editor().latestSelectedRange().location; }
    Index lineStart(int line) const
    {
        Index at = 0;
        for (int i = 1; i < line; ++i)
            at = Source.indexOf('\n', at) + 1;
        return at;
    }

    const QByteArray Source = "int main(void) {\n    int a;\n    a = 1.5;\n    return 0 }\n";
    LanguageRef c;
    QVariant saved;
};

// F8 and Ctrl+F8: Next Error goes to the error, Next Diagnostic visits all three in order and wraps.
TEST_F(DiagnosticsMenu, NextErrorAndNextDiagnosticMoveThroughTheFindings)
{
    openLinted();
    press(QStringLiteral("Ctrl+Home"));
    press(QStringLiteral("Ctrl+F8"));
    EXPECT_EQ(caret(), lineStart(4) + 12);
    press(QStringLiteral("Ctrl+Home"));
    QList<Index> visited;
    for (int i = 0; i < 4; ++i) {
        press(QStringLiteral("F8"));
        processEvents(50);
        visited.append(caret());
    }
    EXPECT_EQ(visited, (QList<Index> { lineStart(2) + 8, lineStart(3) + 4, lineStart(4) + 12, lineStart(2) + 8 }));
    // Backwards through the menu.
    menu(QStringLiteral("Diagnostics/Previous Diagnostic"));
    EXPECT_EQ(caret(), lineStart(4) + 12);
    EXPECT_EQ(text(), QString::fromUtf8(Source + "\n"));
}

// The menu lists the language's linter with its switches; they change what the document shows.
TEST_F(DiagnosticsMenu, TheLanguagesLintersAndTheirSwitches)
{
    openLinted();
    QAction* findings = menuItem(QStringLiteral("Diagnostics/Findings"));
    ASSERT_TRUE(findings && findings->menu());
    // Opening it twice lists the linter once.
    menuItem(QStringLiteral("Diagnostics/Findings"));
    QAction* diagnosticsMenu = menuItem(QStringLiteral("Diagnostics"));
    ASSERT_TRUE(diagnosticsMenu && diagnosticsMenu->menu());
    int count = 0;
    for (QAction* item : diagnosticsMenu->menu()->actions())
        count += item->text() == QLatin1String("Findings");
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(menuItem(QStringLiteral("Diagnostics/Findings/Update On Edit"))->isChecked()
        || (menuItemEnabled(QStringLiteral("Diagnostics/Findings/Update On Edit")),
            menuItem(QStringLiteral("Diagnostics/Findings/Update On Edit"))->isChecked()));

    // Switched off for the document: its findings go; on again: they come back.
    menu(QStringLiteral("Diagnostics/Findings/Disable For Document \"main.c\""));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = editor().annotations();
        return std::all_of(shown.cbegin(), shown.cend(), [](const EditorAnnotationPtr& a) { return a->isMarkedForRemoval(); });
    }, 15000));
    menu(QStringLiteral("Diagnostics/Findings/Disable For Document \"main.c\""));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = editor().annotations();
        return std::count_if(shown.cbegin(), shown.cend(), [](const EditorAnnotationPtr& a) { return !a->isMarkedForRemoval(); }) == 3;
    }, 15000));

    // Clear Diagnostics empties the editor and then has nothing to clear.
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Diagnostics/Clear Diagnostics")));
    press(QStringLiteral("Ctrl+Alt+K"));
    processEvents(100);
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Diagnostics/Clear Diagnostics")));
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Diagnostics/Next Diagnostic")));
    // Run Diagnostics brings them back.
    menu(QStringLiteral("Diagnostics/Run Diagnostics"));
    ASSERT_TRUE(waitUntil([&] { return menuItemEnabled(QStringLiteral("Diagnostics/Next Diagnostic")); }, 15000));
}

// A conflict block in a file: Apply Next Fix keeps the first side, as the file shows after saving.
TEST_F(DiagnosticsMenu, ApplyNextFixChoosesTheFirstSideOfAConflict)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "top\n<<<<<<< ours\nred\n=======\nblue\n>>>>>>> theirs\nend\n");
    open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("x"));
    ASSERT_TRUE(waitUntil([&] { return menuItemEnabled(QStringLiteral("Diagnostics/Apply Next Fix")); }, 15000));
    QString asked; // whether to apply it automatically from now on: no
    answerNextMessageBox(&asked, 1);
    menu(QStringLiteral("Diagnostics/Apply Next Fix"));
    processEvents(50);
    EXPECT_EQ(text(), QStringLiteral("top\nred\nend\nx"));
    menu(QStringLiteral("File/Save"));
    ASSERT_TRUE(waitUntil([&] { return fileBytes(path) == "top\nred\nend\nx"; }, 15000));
}

// "Ignore ... In Document" from a finding's context menu hides it at once and in later passes; the
// document's list is offered for editing in the Diagnostics menu.
TEST_F(DiagnosticsMenu, IgnoredMessagesStayHidden)
{
    openLinted();
    const EditorAnnotationPtr first = editor().annotations().first();
    ASSERT_TRUE(first);
    const QString message = first->plainString();
    EditorAnnotationViewServices::shared().ignoreAnnotationForDocument(first, &editor());
    const auto live = [&] {
        QStringList messages;
        for (const EditorAnnotationPtr& a : editor().annotations())
            if (!a->isMarkedForRemoval())
                messages.append(a->plainString());
        return messages;
    };
    ASSERT_TRUE(waitUntil([&] { return live().size() == 2; }, 15000));
    EXPECT_FALSE(live().contains(message));
    type(QStringLiteral("x"));
    processEvents(1500);
    EXPECT_EQ(live().size(), 2);
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Diagnostics/Ignored Messages For \"main.c\"...")));
}

} // namespace
} // namespace qv::e2e
