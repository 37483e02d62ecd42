#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "diagnostics/linter.h"
#include "documents/document.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"

#include <QElapsedTimer>
#include <QWidget>
#include <QTimer>

namespace qv::e2e {
namespace {

// A linter of the test's own, counting its starts and answering as the test says.
struct Probe {
    enum class Answer { Records, Never, FailToStart };
    int starts = 0;
    Answer answer = Answer::Records;
    QVariantList records;
    Linter::CompletionHandler pending; // kept by the linter that never answers
};
Probe& probe()
{
    static Probe instance;
    return instance;
}

class ProbeLinter : public Linter {
public:
    void lintDocument(LintableDocument&, CompletionHandler completion) override
    {
        Probe& p = probe();
        ++p.starts;
        switch (p.answer) {
        case Probe::Answer::Records:
            QTimer::singleShot(10, [completion, records = p.records] { completion(records); });
            break;
        case Probe::Answer::Never:
            p.pending = completion;
            break;
        case Probe::Answer::FailToStart:
            QTimer::singleShot(0, [completion] { completion(QVariant()); });
            break;
        }
    }
};

constexpr int ProbeType = 990;

// Python files are checked by the probe, on edit and on run, and its errors hold a run back.
class Diagnostics : public E2ETest {
protected:
    void SetUp() override
    {
        probe() = Probe();
        registerLinterForTesting(ProbeType, QStringLiteral("Probe"), [] { return std::make_shared<ProbeLinter>(); });
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.5, QStringLiteral("DiagnosticsDelay"));
        LanguageController& languages = LanguageController::shared();
        python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
        ASSERT_TRUE(python);
        saved = python->value(QStringLiteral("Diagnostics"));
        python->setValue(QStringLiteral("Diagnostics"),
            QVariantList { QVariantMap { { "uuid", "E2E-PROBE" }, { "Name", "Probe" }, { "Type", ProbeType },
                { "UpdateMode", 3 }, { "Options", 4 } } });
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        if (python)
            python->setValue(QStringLiteral("Diagnostics"), saved);
        probe().pending = nullptr;
    }

    // Opens a Python file and lets the pass that follows its opening go by.
    Editor& openChecked(const QByteArray& text)
    {
        Editor& editor = open(writeFile(QStringLiteral("checked.py"), text));
        if (UserDefaults::standard().boolForKey(QStringLiteral("DiagnosticsWhileTyping")))
            waitUntil([] { return probe().starts > 0; }, 30000);
        processEvents(100);
        probe().starts = 0;
        return editor;
    }

    QString consoleText() const
    {
        Console* console = program().document()->existingConsole();
        return console && console->textView() ? console->textView()->string().toQString() : QString();
    }

    // Runs by the menu; the milliseconds the run waited for the lint pass (-1: it never ended), once the
    // program's output shows that it ran.
    qint64 runAndTimeTheWait()
    {
        const qsizetype ranBefore = consoleText().count(QStringLiteral("ran here"));
        QElapsedTimer clock;
        clock.start();
        menu(QStringLiteral("Run/Run"));
        Document* document = program().document();
        if (!waitUntil([&] { return !document->isWaitingForLinter(); }, 60000))
            return -1;
        const qint64 waited = clock.elapsed();
        if (!waitUntil([&] { return consoleText().count(QStringLiteral("ran here")) > ranBefore; }, 30000))
            return -1;
        return waited;
    }

    LanguageRef python;
    QVariant saved;
};

// Fifty characters typed ten a second, with half a second's delay: one lint, after the last key. A round in
// which the machine held the test back past the delay between two keys proves nothing and is typed again.
TEST_F(Diagnostics, SteadyTypingStartsOneLintAfterTheDelay)
{
    openChecked("");
    QString typed;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer sinceLastKey;
        qint64 longestGap = 0;
        for (int i = 0; i < 50; ++i) {
            if (i > 0)
                longestGap = std::max(longestGap, sinceLastKey.elapsed());
            type(QStringLiteral("x"));
            typed += u'x';
            sinceLastKey.start();
            processEvents(100);
        }
        const int startsAfterTheKeys = probe().starts;
        longestGap = std::max(longestGap, sinceLastKey.elapsed());
        ASSERT_TRUE(waitUntil([] { return probe().starts > 0; }, 30000));
        const qint64 firstStart = sinceLastKey.elapsed();
        processEvents(700);
        if (longestGap >= 400) {
            probe().starts = 0;
            continue;
        }
        EXPECT_EQ(startsAfterTheKeys, 0);
        EXPECT_GE(firstStart, 450); // a coarse timer may fire up to 5 % early
        EXPECT_EQ(probe().starts, 1);
        EXPECT_EQ(text(), typed);
        return;
    }
    GTEST_SKIP() << "the machine never let fifty keys through at ten a second";
}

// What the linter finds shows in the editor as annotations, under the line they name, and goes when
// the next pass finds nothing.
TEST_F(Diagnostics, FindingsBecomeAnnotationsInTheEditor)
{
    Editor& editor = openChecked("import os\nprint(x)\n");
    probe().records = { QVariantMap { { "message", "undefined name 'x'" }, { "type", 5 },
        { "location", QVariantMap { { "line", 2 }, { "column", 7 }, { "endColumn", 8 } } } } };
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] { return !editor.annotations().isEmpty(); }, 30000));
    const QList<EditorAnnotationPtr> annotations = editor.annotations();
    ASSERT_EQ(annotations.size(), 1);
    EXPECT_EQ(annotations.first()->plainString(), QStringLiteral("Undefined name 'x'")); // capitalised as an English word
    EXPECT_EQ(annotations.first()->range(), Range(16, 1));
    EXPECT_EQ(annotations.first()->type(), EditorAnnotationType::Error);
    ASSERT_TRUE(waitUntil([&] {
        const auto views = editor.annotationViews();
        return std::any_of(views.cbegin(), views.cend(), [](EditorAnnotationView* view) { return view->isVisible(); });
    }));

    probe().records.clear();
    type(QStringLiteral("y"));
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = editor.annotations();
        return std::none_of(
            shown.cbegin(), shown.cend(), [](const EditorAnnotationPtr& a) { return !a->isMarkedForRemoval(); });
    }, 3000));
}

// Run Diagnostics in the Run menu runs the document's linters at once.
TEST_F(Diagnostics, RunDiagnosticsRunsTheLinters)
{
    openChecked("print(1)\n");
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Run/Run Diagnostics")));
    menu(QStringLiteral("Run/Run Diagnostics"));
    EXPECT_EQ(probe().starts, 1);
}

// With typing checks off, an edited document is linted when its tab becomes active again, once (tabs of
// one window).
TEST_F(Diagnostics, SwitchingTabsLintsTheNewlyActiveDocumentOnce)
{
    UserDefaults::standard().setBool(false, QStringLiteral("DiagnosticsWhileTyping"));
    open(writeFile(QStringLiteral("first.py"), "a = 1\n"));
    Document* first = program().document();
    open(writeFile(QStringLiteral("second.py"), "b = 2\n"));
    Document* second = program().document();
    ASSERT_NE(first, second);
    menu(QStringLiteral("Window/Merge All Windows"));
    ASSERT_TRUE(waitUntil([&] { return first->editor()->widget()->window() == second->editor()->widget()->window(); }));
    second->showWindows();
    ASSERT_TRUE(waitUntil([&] { return program().document() == second; }));
    // Passes asked for before this point (the typing timer of the openings) are over.
    processEvents(800);
    type(QStringLiteral("c"));
    processEvents(200);
    probe().starts = 0;
    first->showWindows();
    ASSERT_TRUE(waitUntil([&] { return program().document() == first; }));
    processEvents(100);
    const int afterFirst = probe().starts; // the first document waits for its first pass
    second->showWindows();
    ASSERT_TRUE(waitUntil([&] { return program().document() == second; }));
    ASSERT_TRUE(waitUntil([&] { return probe().starts == afterFirst + 1; }, 30000));
    first->showWindows();
    processEvents(100);
    second->showWindows();
    processEvents(300);
    EXPECT_EQ(probe().starts, afterFirst + 1);
}

// A run after an edit waits for the pass, but a linter that never answers holds it two seconds at most;
// one that fails to start does not hold it at all. A run without an edit first shows that nothing waits
// then, and takes the first run's start-up out of the measured one.
TEST_F(Diagnostics, ARunWaitsForThePassTwoSecondsAtMost)
{
    struct Case {
        const char* name;
        Probe::Answer answer;
        qint64 atLeast;
        qint64 atMost;
    };
    // Measured against the two seconds themselves, not against how fast the machine is: held to them (and
    // ended by them, well before the wait's own bound), or not held to them.
    const Case cases[] = {
        { "never answers", Probe::Answer::Never, 1900, 30000 },
        { "fails to start", Probe::Answer::FailToStart, 0, 1900 },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        UserDefaults::standard().setBool(false, QStringLiteral("DiagnosticsWhileTyping"));
        openChecked("print('ran here')\n");
        const qint64 plain = runAndTimeTheWait();
        ASSERT_GE(plain, 0) << consoleText().toStdString();
        EXPECT_EQ(probe().starts, 0);
        ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 10000));

        program().document()->console().clear();
        probe().answer = row.answer;
        // The console may hold the keys after the first run: a click puts them in the editor.
        click(0);
        press(QStringLiteral("Ctrl+End"));
        type(QStringLiteral("\n"));
        ASSERT_EQ(text(), QStringLiteral("print('ran here')\n\n"));
        const qint64 waited = runAndTimeTheWait();
        EXPECT_GE(probe().starts, 1);
        ASSERT_GE(waited, 0) << consoleText().toStdString();
        EXPECT_GE(waited, row.atLeast);
        EXPECT_LE(waited, row.atMost);
        waitUntil([&] { return !program().document()->isProcessing(); }, 10000);
        program().closeAllWindows();
        probe() = Probe();
    }
}

} // namespace
} // namespace qv::e2e
