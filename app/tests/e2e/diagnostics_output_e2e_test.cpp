#include "app/app_services.h"
#include "app/tests/e2e/e2e_program.h"
#include "diagnostics/lint_info.h"
#include "diagnostics/linter.h"
#include "documents/document.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/annotations/editor_annotation_view.h"
#include "controls/prompt_window.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/freestanding_editor.h"
#include "foundation/shell_task.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"
#include "testsupport/process_alive.h"

#include <QDir>
#include <QFile>
#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>

namespace qv::e2e {
namespace {

// A linter that runs a real script on the document's file and answers what the script prints, to be read
// by the lint info's output mode.
class ScriptLinter : public Linter {
public:
    static QString& script()
    {
        static QString path;
        return path;
    }
    void lintDocument(LintableDocument& document, CompletionHandler completion) override
    {
        ShellTask::executeTask(QStringLiteral("/bin/sh"), { script(), document.filePath() }, std::nullopt, {}, nullptr,
            10, ShellTask::Option::Asynchronous | ShellTask::Option::MainQueue,
            [completion](const ShellTaskResult& result) { completion(result.output); });
    }
};

constexpr int ScriptLinterType = 991;
const QString LintUUID = QStringLiteral("6C0E7A52-3D41-4E8B-9F27-1B2A3C4D5E6F");

// Shell scripts are checked by a script linter whose output mode each test chooses.
class DiagnosticsOutput : public E2ETest {
protected:
    void SetUp() override
    {
        registerLinterForTesting(ScriptLinterType, QStringLiteral("Script"), [] { return std::make_shared<ScriptLinter>(); });
        UserDefaults::standard().setBool(false, QStringLiteral("DiagnosticsWhileTyping"));
        LanguageController& languages = LanguageController::shared();
        shell = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("sh")));
        ASSERT_TRUE(shell);
        saved = shell->value(QStringLiteral("Diagnostics"));
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        if (shell)
            shell->setValue(QStringLiteral("Diagnostics"), saved);
    }

    void useLinter(int outputMode, const QByteArray& script)
    {
        ScriptLinter::script() = writeFile(QStringLiteral("linter.sh"), script);
        shell->setValue(QStringLiteral("Diagnostics"),
            QVariantList { QVariantMap { { "uuid", LintUUID }, { "Name", "Script" }, { "Type", ScriptLinterType },
                { "UpdateMode", 3 }, { "OutputMode", outputMode } } });
    }

    // The language's parser script for the linter: Python with json and sys imported, then `body`.
    void useParserScript(const QByteArray& body)
    {
        const QString parser = LanguageController::shared().diagnosticsScriptPathForLanguage(shell, LintUUID, true);
        ASSERT_FALSE(parser.isEmpty());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(parser).absolutePath()));
        QFile file(parser);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/usr/bin/env python3\nimport json, sys\n" + body);
    }

    // Run > Run Diagnostics, then what the editor shows: each annotation's message, "@" and where it is
    // (the text it marks, or its line when it marks none).
    QStringList runDiagnostics(qsizetype expected)
    {
        EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Run Diagnostics")));
        menu(QStringLiteral("Run/Run Diagnostics"));
        Editor& shown = editor();
        EXPECT_TRUE(waitUntil([&] { return shown.annotations().size() >= expected; }, 8000));
        EXPECT_TRUE(waitUntil([&] {
            const auto views = shown.annotationViews();
            return std::any_of(views.cbegin(), views.cend(), [](EditorAnnotationView* view) { return view->isVisible(); });
        }));
        QStringList result;
        for (const EditorAnnotationPtr& annotation : shown.annotations()) {
            const Range range = annotation->range();
            const QString place = range.length > 0 ? text().mid(range.location, range.length)
                                                   : QStringLiteral("line %1").arg(text().left(range.location).count('\n') + 1);
            result.append(annotation->plainString() + QStringLiteral(" @ ") + place);
        }
        if (const QByteArray shot = qgetenv("QV_E2E_SHOT"); !shot.isEmpty() && (processEvents(800), true))
            window()->grab().save(QString::fromLocal8Bit(shot) + QLatin1Char('/')
                + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".png");
        return result;
    }

    LanguageRef shell;
    QVariant saved;
};

const QByteArray Scan = "#!/bin/sh\nfor f in $(ls *.txt); do\n  echo $f\ndone\ncd /nowhere\n";

// A linter printing compiler-style lines: each becomes an annotation at its line and column, the caret
// line under the echoed source narrowing it.
TEST_F(DiagnosticsOutput, UnixStyleLinesBecomeAnnotationsAtTheirPlaces)
{
    useLinter(0,
        "echo \"$1:2:10: error: Iterating over ls output is fragile.\"\n"
        "echo 'for f in $(ls *.txt); do'\n"
        "echo '         ^~~~~~~~~~~'\n"
        "echo \"$(basename \"$1\"):5:1: warning: Use 'cd ... || exit' in case cd fails.\"\n");
    open(writeFile(QStringLiteral("scan.sh"), Scan));
    const auto shown = runDiagnostics(2);
    EXPECT_EQ(shown,
        (QStringList { "Iterating over ls output is fragile. @ $(ls *.txt)",
            "Use 'cd ... || exit' in case cd fails. @ line 5" }));
    EXPECT_EQ(editor().annotations().value(1)->type(), EditorAnnotationType::Warning);
}

// CheckStyle XML: findings in file order, columns in characters.
TEST_F(DiagnosticsOutput, CheckStyleFindingsBecomeAnnotations)
{
    useLinter(3,
        "cat <<EOF\n<?xml version='1.0' encoding='UTF-8'?>\n<checkstyle version='4.3'>\n<file name='$1' >\n"
        "<error line='3' column='8' severity='info' message='Double quote to prevent globbing.' source='SC2086' />\n"
        "<error line='5' column='1' severity='warning' message='Use cd ... || exit.' source='SC2164' />\n"
        "</file>\n</checkstyle>\nEOF\n");
    open(writeFile(QStringLiteral("scan.sh"), Scan));
    const auto shown = runDiagnostics(2);
    EXPECT_EQ(shown, (QStringList { "Double quote to prevent globbing. @ line 3", "Use cd ... || exit. @ line 5" }));
    ASSERT_EQ(editor().annotations().size(), 2);
    EXPECT_EQ(editor().annotations().at(0)->range().location, text().indexOf("$f"));
    EXPECT_EQ(editor().annotations().at(0)->type(), EditorAnnotationType::Notice);
    EXPECT_EQ(editor().annotations().at(1)->range().location, text().indexOf("cd /nowhere"));
}

// The language's parser script reads the linter's output and answers JSON, fixes included.
TEST_F(DiagnosticsOutput, AParserScriptAnswersJSON)
{
    useLinter(2, "echo \"scan.sh 5 cd-may-fail\"\n");
    useParserScript("name, line, code = sys.stdin.read().split()\n"
                    "print(json.dumps([{'message': 'may fail here', 'type': 'warning', 'messageID': code,\n"
                    "  'location': {'line': int(line), 'column': 1, 'endColumn': 3},\n"
                    "  'fixes': [{'location': {'line': int(line), 'column': 12}, 'replacement': ' || exit'}]}]))\n");
    open(writeFile(QStringLiteral("scan.sh"), Scan));
    const auto shown = runDiagnostics(1);
    EXPECT_EQ(shown, (QStringList { "May fail here @ cd" }));
    const QList<EditorAnnotationActionPtr> fixes = editor().annotations().first()->fixes();
    ASSERT_EQ(fixes.size(), 1);
    EXPECT_EQ(fixes.first()->plainInformativeString(), "Insert ' || exit'");
}

const QString ToolLintUUID = QStringLiteral("8D3F1C2A-5B6E-4F70-9A81-2C3D4E5F6A7B");

// Lint commands that are real programs in the test's folder, run for shell scripts as a user's own linter.
class DiagnosticsTools : public DiagnosticsOutput {
protected:
    void useTool(const QString& name, const QByteArray& script)
    {
        const QString tool = writeFile(name, script);
        QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
        shell->setValue(QStringLiteral("Diagnostics"),
            QVariantList { QVariantMap { { "uuid", ToolLintUUID }, { "Name", name }, { "Type", 1 },
                { "Command", QStringLiteral("'%1' \"$QV_FILE\"").arg(tool) }, { "UpdateMode", 3 }, { "OutputMode", 0 } } });
    }

    // The messages the editor shows.
    QStringList shownMessages() const
    {
        QStringList messages;
        for (const EditorAnnotationPtr& annotation : editor().annotations()) {
            if (!annotation->isMarkedForRemoval())
                messages.append(annotation->plainString());
        }
        return messages;
    }

    // The editor bar's "Linting" item, when it is shown.
    StatusIconEditorBarItem* shownLintingItem() const
    {
        auto* item = window()->findChild<StatusIconEditorBarItem*>(QStringLiteral("lintingItem"));
        return item && item->isVisible() && item->width() > 0 ? item : nullptr;
    }
};

// A linter printing 100 MB: the first 50,000 characters are read and their finding shown once, with a
// notice that the rest was not read.
TEST_F(DiagnosticsTools, AFloodingLinterIsReadToItsCapAndSaysSo)
{
    useTool(QStringLiteral("flood"), "#!/bin/sh\nyes \"$1:2:1: error: flooded\" | head -c 100000000\n");
    open(writeFile(QStringLiteral("script.sh"), "echo one\necho two\n"));
    menu(QStringLiteral("Run/Run Diagnostics"));
    ASSERT_TRUE(waitUntil([&] { return shownMessages().size() >= 2; }, 30000)) << shownMessages().join('|').toStdString();
    const QStringList messages = shownMessages();
    EXPECT_EQ(messages.count(QStringLiteral("Flooded")), 1) << messages.join('|').toStdString();
    const QRegularExpression notice(QStringLiteral(
        "^Quorvel: \"flood\" printed more than 50,000 characters: the [0-9,]+ lines after them were not read, so "
        "their results are not shown\\.$"));
    EXPECT_EQ(messages.filter(notice).size(), 1) << messages.join('|').toStdString();
}

// A linter killed by a signal: what it printed before is shown, with a notice that it crashed, so that a file
// it could not check does not look clean.
TEST_F(DiagnosticsTools, ACrashedLinterSaysSoBesideWhatItPrinted)
{
    struct Case {
        const char* script;
        QStringList expected;
    };
    const Case cases[] = {
        { "#!/bin/sh\necho \"$1:2:1: error: half done\"\nkill -SEGV $$\n",
            { "Quorvel: The linter \"crasher\" crashed (Segmentation fault), so its results are missing or "
              "incomplete.",
                "Half done" } },
        { "#!/bin/sh\nkill -ABRT $$\n",
            { "Quorvel: The linter \"crasher\" crashed (Aborted), so its results are missing or incomplete." } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        useTool(QStringLiteral("crasher"), c.script);
        open(writeFile(QStringLiteral("script.sh"), "echo one\necho two\n"));
        menu(QStringLiteral("Run/Run Diagnostics"));
        EXPECT_TRUE(waitUntil([&] { return shownMessages() == c.expected; }, 15000))
            << shownMessages().join('|').toStdString();
        program().closeAllWindows();
    }
}

// A linter that sleeps for ever: the editor bar says that linting goes on; after the time limit the tool
// and its child are ended and a notice says so.
TEST_F(DiagnosticsTools, AHungLinterIsStoppedAfterItsLimitWithANotice)
{
    const QString pids = folder.filePath(QStringLiteral("pids"));
    useTool(QStringLiteral("sleeper"),
        QStringLiteral("#!/bin/sh\nsleep 1000 &\necho $$ $! > '%1'\nwait\n").arg(pids).toUtf8());
    open(writeFile(QStringLiteral("script.sh"), "echo one\n"));
    menu(QStringLiteral("Run/Run Diagnostics"));
    ASSERT_TRUE(waitUntil([&] { return shownLintingItem() != nullptr; }, 8000));
    EXPECT_EQ(shownLintingItem()->string(), QStringLiteral("Linting"));
    ASSERT_TRUE(waitUntil([&] { return QFile(pids).size() > 0; }));
    QFile list(pids);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList started = QString::fromUtf8(list.readAll()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    ASSERT_EQ(started.size(), 2);

    ASSERT_TRUE(waitUntil([&] { return !shownMessages().isEmpty(); }, 40000));
    EXPECT_EQ(shownMessages(), QStringList { QStringLiteral(
                                   "Quorvel: The linter \"sleeper\" did not finish within 10 seconds and was stopped.") });
    for (const QString& pid : started)
        EXPECT_TRUE(waitUntil([&pid] { return !processIsAlive(pid.toLongLong()); })) << pid.toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownLintingItem() == nullptr; }));
}

// A new Python file in a folder that does not exist yet: its linter cannot start there, says why, and
// stays automatic (the tool is installed).
TEST_F(DiagnosticsTools, ALinterThatCannotStartNamesTheCauseAndStaysAutomatic)
{
    const QString missing = folder.filePath(QStringLiteral("no-such-folder"));
    open(missing + QStringLiteral("/x.py"));
    type(QStringLiteral("print(1)\n"));
    menu(QStringLiteral("Run/Run Diagnostics"));
    ASSERT_TRUE(waitUntil([&] { return !shownMessages().isEmpty(); }, 15000));
    EXPECT_EQ(shownMessages(),
        QStringList { QStringLiteral("Quorvel: The linter \"Python Syntax\" could not start: the folder \"%1\" does not exist.")
                          .arg(missing) });
    LanguageController& languages = LanguageController::shared();
    const LanguageRef python = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("py")));
    ASSERT_TRUE(python);
    for (const QVariant& entry : python->arrayValue(QStringLiteral("Diagnostics"))) {
        if (entry.toMap().value(LintInfoKey::Name) == QLatin1String("Python Syntax"))
            EXPECT_EQ(entry.toMap().value(LintInfoKey::UpdateMode).toInt(), 3);
    }
    EXPECT_TRUE(UserDefaults::standard().dictionaryForKey(QStringLiteral("DiagnosticsInstallationInfo")).isEmpty());
}

// The shot of a window for a look at it, when the run asks for shots (QV_E2E_SHOT names their folder).
void saveShot(QWidget* window, const QString& name)
{
    if (const QByteArray folder = qgetenv("QV_E2E_SHOT"); !folder.isEmpty())
        window->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Applying a fix asks whether to apply such fixes automatically, naming the diagnostics in plain words:
// the message as the linter wrote it, not the escaped pattern the rule is stored as.
TEST_F(DiagnosticsOutput, TheAutomaticFixQuestionNamesTheMessageInPlainWords)
{
    useLinter(2, "echo \"scan.sh 5\"\n");
    useParserScript("name, line = sys.stdin.read().split()\n"
                    "print(json.dumps([{'message': \"expected ';' before '}' token\", 'type': 'error',\n"
                    "  'location': {'line': int(line), 'column': 1, 'endColumn': 3},\n"
                    "  'fixes': [{'location': {'line': int(line), 'column': 12}, 'replacement': ';'}]}]))\n");
    open(writeFile(QStringLiteral("scan.sh"), Scan));
    ASSERT_EQ(runDiagnostics(1).size(), 1);

    QString texts;
    auto* poll = new QTimer(window());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        saveShot(box, QStringLiteral("fix-question"));
        texts = box->text() + u'\n' + box->informativeText();
        box->reject();
    });
    poll->start(50);
    menu(QStringLiteral("Diagnostics/Apply Next Fix"));
    ASSERT_TRUE(waitUntil([&] { return !texts.isEmpty(); })) << text().toStdString();
    delete poll;
    EXPECT_TRUE(texts.startsWith(QStringLiteral("Would you like to apply this fix automatically on run?")))
        << texts.toStdString();
    EXPECT_TRUE(texts.endsWith(
        QStringLiteral("The fix will apply to diagnostics with the message \u201Cexpected ';' before '}' token\u201D.")))
        << texts.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("\\x"))) << texts.toStdString();
}

// The ignore sheet's list: the editor's code field across the sheet, room for more than five lines, in
// the theme's colours, and what is typed there is kept.
TEST_F(DiagnosticsOutput, TheIgnoreSheetListSpansTheSheetAndShowsFiveLines)
{
    open(writeFile(QStringLiteral("scan.sh"), Scan));
    const QString before = UserDefaults::standard().stringForKey(QStringLiteral("IgnoredDiagnostics"));
    menu(QStringLiteral("Diagnostics/Globally Ignored Messages..."));
    PromptWindow* sheet = prompt();
    ASSERT_TRUE(sheet);
    auto* list = sheet->findChild<FreestandingEditor*>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->hasFocus(); }));
    auto* field = sheet->findChild<EditorContainerView*>();
    ASSERT_TRUE(field);
    EXPECT_GE(field->width(), sheet->width() - 60) << field->width() << " of " << sheet->width();
    type(QStringLiteral("^one\n^two\n^three\n^four\n^five"), sheet->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return list->string().toQString().endsWith(QStringLiteral("^five")); }));
    processEvents(300);
    // The fifth line is on the screen, below the first.
    const QRectF fifth = list->firstRectForCharacterRange({ list->textLength() - 1, 1 }, nullptr);
    const QPoint inList = list->mapFromGlobal(fifth.center().toPoint());
    EXPECT_TRUE(list->rect().contains(inList)) << inList.x() << "," << inList.y() << " in " << list->height();
    // Its text stands out from its background as the theme's text does.
    const QImage shown = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            ++counts[shown.pixel(x, y)];
    const QRgb background = std::max_element(counts.cbegin(), counts.cend()).key();
    int strongest = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        strongest = std::max(strongest, std::abs(qGray(it.key()) - qGray(background)));
    EXPECT_GE(strongest, 128) << "the text is faint";
    saveShot(sheet, QStringLiteral("ignore-sheet"));

    sheet->findChild<QPushButton*>()->click();
    EXPECT_TRUE(waitUntil([&] {
        return UserDefaults::standard().stringForKey(QStringLiteral("IgnoredDiagnostics")).endsWith(QStringLiteral("^five"));
    }));
    UserDefaults::standard().setObject(before, QStringLiteral("IgnoredDiagnostics"));
}

} // namespace
} // namespace qv::e2e
