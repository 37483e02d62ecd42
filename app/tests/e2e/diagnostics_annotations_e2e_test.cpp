#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "languages/language_controller.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"
#include "run/console_scopes.h"
#include "run/run_environment.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace qv::e2e {
namespace {

constexpr double LintDelaySeconds = 0.5;

class DiagnosticsAnnotations : public E2ETest {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standard();
        typing = defaults.objectForKey(QStringLiteral("DiagnosticsWhileTyping"));
        delay = defaults.objectForKey(QStringLiteral("DiagnosticsDelay"));
        defaults.setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        defaults.setDouble(LintDelaySeconds, QStringLiteral("DiagnosticsDelay"));
    }
    void TearDown() override
    {
        E2ETest::TearDown();
        UserDefaults& defaults = UserDefaults::standard();
        for (const auto& [key, value] : { std::pair { QStringLiteral("DiagnosticsWhileTyping"), typing },
                 std::pair { QStringLiteral("DiagnosticsDelay"), delay } }) {
            if (value.isValid())
                defaults.setObject(value, key);
            else
                defaults.removeObjectForKey(key);
        }
    }
    QVariant typing;
    QVariant delay;

    // The console's manual scope names over an index.
    static QStringList consoleScopesAt(ScopedTextStorage& storage, Index index)
    {
        QStringList names;
        const ScopesInfoPtr info = storage.scopesInfoForKey(ConsoleScopesKey);
        for (Index i = 0; info && i < info->scopes().count(); ++i) {
            const ScopePtr scope = info->scopes().scopeAt(i);
            if (scope->range().contains(index))
                names << QString::fromUtf8(scope->selectorString()).section(QLatin1Char(' '), -1);
        }
        return names;
    }
};

// The shipped Python linter checks a saved file as the user types: the syntax error shows as an error
// annotation on its line.
TEST_F(DiagnosticsAnnotations, TheShippedPythonLinterMarksASyntaxError)
{
    const QString path = writeFile(QStringLiteral("broken.py"), "x = 1\ndef f(:\n    return x\n");
    Editor& shown = open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    press(QStringLiteral("Ctrl+S"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isDocumentEdited(); }));
    type(QStringLiteral("y = 2"));
    const auto errorOnLine = [&](int line) {
        for (const EditorAnnotationPtr& annotation : shown.annotations()) {
            if (annotation->type() == EditorAnnotationType::Error
                && text().left(annotation->range().location).count(QLatin1Char('\n')) + 1 == line)
                return true;
        }
        return false;
    };
    // With no further key or save (how soon is the lint benchmarks' to measure).
    ASSERT_TRUE(waitUntil([&] { return errorOnLine(2); }, 60000));
    const auto annotations = shown.annotations();
    EXPECT_EQ(annotations.size(), 1);
    EXPECT_TRUE(annotations.first()->plainString().contains(QStringLiteral("syntax"), Qt::CaseInsensitive))
        << annotations.first()->plainString().toStdString();

    // Mended: the annotation goes at the next lint.
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("x = 1\n"));
    EXPECT_TRUE(waitUntil([&] { return shown.annotations().isEmpty(); }, 60000));
}

// A program whose output names file and line: the console colours the diagnostic's line and links its
// place, the annotation appears in the file, and a click on the link takes the user there.
TEST_F(DiagnosticsAnnotations, RunOutputIsColouredAndLinkedInTheConsole)
{
    const QString path = writeFile(QStringLiteral("report.py"),
        "import sys\nprint('checking')\nprint('%s:3:1: error: the third line is wrong' % __file__)\nvalue = 3\n");
    Editor& shown = open(path);
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
    ::qv::Console& console = program().document()->console();
    ScopedTextStorage* storage = console.textStorage();
    ASSERT_TRUE(storage);
    ASSERT_TRUE(waitUntil([&] { return storage->string().toQString().contains(QStringLiteral("is wrong")); }));
    const QString output = storage->string().toQString();
    const Index line = output.indexOf(path + QStringLiteral(":3:1"));
    ASSERT_GE(line, 0) << output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !consoleScopesAt(*storage, line).isEmpty(); }));
    EXPECT_TRUE(consoleScopesAt(*storage, line).contains(QStringLiteral("console.error.unix-style.diagnostics")));
    EXPECT_TRUE(consoleScopesAt(*storage, line).contains(QStringLiteral("console.link.diagnostics")));
    const Index lineEnd = output.indexOf(QLatin1Char('\n'), line);
    EXPECT_TRUE(consoleScopesAt(*storage, lineEnd).contains(QStringLiteral("console.error.unix-style.diagnostics")))
        << "the line break is coloured with its line";
    EXPECT_FALSE(consoleScopesAt(*storage, 0).contains(QStringLiteral("console.error.unix-style.diagnostics")));
    const QUrl link = storage->attribute(LinkAttributeName, line + 2, nullptr).toUrl();
    EXPECT_EQ(link.scheme(), QStringLiteral("quorvel"));
    EXPECT_FALSE(storage->attribute(LinkAttributeName, lineEnd - 2, nullptr).isValid());

    // The annotation of run output stands in the file on the third line.
    ASSERT_TRUE(waitUntil([&] {
        const auto annotations = shown.annotations();
        return std::any_of(annotations.cbegin(), annotations.cend(), [&](const EditorAnnotationPtr& annotation) {
            return text().left(annotation->range().location).count(QLatin1Char('\n')) == 2;
        });
    }));

    // A click on the link selects the place in the file.
    ConsoleEditor* view = console.textView();
    processEvents(200);
    shown.setSelectedRange(Range(0, 0));
    const QRectF rect = view->firstRectForCharacterRange({ line + 2, 1 }, nullptr);
    const QPoint point = view->mapFromGlobal(rect.center().toPoint());
    clickWidget(view, point);
    const Index thirdLine = text().indexOf(QStringLiteral("print('%s"));
    ASSERT_TRUE(waitUntil([&] { return shown.selectedRange().location == thirdLine; }))
        << shown.selectedRange().location << " " << thirdLine;
}

// A Python script that raises: each frame of the traceback is coloured and linked, the raising line
// carries a runtime-error annotation with the exception, and a click on a frame goes to its line.
TEST_F(DiagnosticsAnnotations, APythonTracebackIsLinkedAndMarksTheRaisingLine)
{
    const QString path = writeFile(QStringLiteral("raises.py"), "def divide(a, b):\n    return a / b\n\nprint(divide(1, 0))\n");
    Editor& shown = open(path);
    menu(QStringLiteral("Run/Run"));
    ::qv::Console& console = program().document()->console();
    ScopedTextStorage* storage = console.textStorage();
    ASSERT_TRUE(storage);
    ASSERT_TRUE(waitUntil([&] { return storage->string().toQString().contains(QStringLiteral("ZeroDivisionError")); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
    const QString output = storage->string().toQString();
    const Index outer = output.indexOf(QStringLiteral("File \""));
    const Index inner = output.indexOf(QStringLiteral("File \""), outer + 1);
    ASSERT_GT(inner, outer) << output.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !consoleScopesAt(*storage, inner).isEmpty(); }));
    EXPECT_TRUE(consoleScopesAt(*storage, outer).contains(QStringLiteral("console.error.diagnostics")))
        << consoleScopesAt(*storage, outer).join(' ').toStdString();
    EXPECT_TRUE(consoleScopesAt(*storage, outer + 7).contains(QStringLiteral("console.link.diagnostics")));
    EXPECT_TRUE(consoleScopesAt(*storage, inner).contains(QStringLiteral("console.error.runtime.diagnostics")))
        << consoleScopesAt(*storage, inner).join(' ').toStdString();
    EXPECT_TRUE(consoleScopesAt(*storage, inner + 7).contains(QStringLiteral("console.link.diagnostics")));
    const Index exception = output.indexOf(QStringLiteral("ZeroDivisionError"));
    EXPECT_TRUE(consoleScopesAt(*storage, exception).contains(QStringLiteral("console.error.runtime.diagnostics")));

    // The raising line, not the caller's, carries the exception.
    ASSERT_TRUE(waitUntil([&] { return !shown.annotations().isEmpty(); }));
    const QList<EditorAnnotationPtr> annotations = shown.annotations();
    ASSERT_EQ(annotations.size(), 1);
    EXPECT_EQ(annotations.first()->type(), EditorAnnotationType::RuntimeError);
    EXPECT_EQ(annotations.first()->plainString(), QStringLiteral("ZeroDivisionError: division by zero"));
    EXPECT_EQ(text().left(annotations.first()->range().location).count(QLatin1Char('\n')), 1);

    if (const QByteArray folder = qgetenv("QV_E2E_SHOT"); !folder.isEmpty() && (processEvents(500), true))
        window()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/traceback.png"));

    // A click on the outer frame selects the calling line (the part the traceback marks under it).
    ConsoleEditor* view = console.textView();
    processEvents(200);
    shown.setSelectedRange(Range(0, 0));
    const QRectF rect = view->firstRectForCharacterRange({ outer + 8, 1 }, nullptr);
    clickWidget(view, view->mapFromGlobal(rect.center().toPoint()));
    const Index callingLine = text().indexOf(QStringLiteral("print(divide"));
    ASSERT_TRUE(waitUntil([&] {
        const Range selected = shown.selectedRange();
        return selected.location >= callingLine && selected.end() <= text().indexOf(QLatin1Char('\n'), callingLine);
    })) << shown.selectedRange().location << " " << callingLine;
}

// An uncaught exception in Node marks the line that threw with the exception, whatever was thrown and
// whether the file is a CommonJS script or a module (whose place Node names by a file URL); the place
// Node names in the console is coloured as a runtime error and linked.
TEST_F(DiagnosticsAnnotations, ANodeExceptionMarksTheLineThatThrew)
{
    struct Case {
        const char* file;
        QByteArray source;
        int line;
        QString message;
    };
    const Case cases[] = {
        { "throws.js", "const x = 1;\nfunction f() {\n  throw new TypeError('boom here');\n}\nf();\n", 3,
            QStringLiteral("TypeError: boom here") },
        // What was thrown is the message, its first letter raised as every message's is.
        { "plain.js", "let y = 2;\nthrow 'plain';\n", 2, QStringLiteral("Plain") },
        { "module.mjs", "const z = 3;\nawait Promise.reject(new Error('from a module'));\n", 2,
            QStringLiteral("Error: from a module") },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        const QString path = writeFile(QString::fromLatin1(row.file), row.source);
        Editor& shown = open(path);
        menu(QStringLiteral("Run/Run"));
        ::qv::Console& console = program().document()->console();
        ScopedTextStorage* storage = console.textStorage();
        ASSERT_TRUE(storage);
        // The run may not have begun when the document is first asked whether it is processing (a loaded
        // machine holds the start back): the mark itself is what is waited for.
        ASSERT_TRUE(waitUntil([&] { return !shown.annotations().isEmpty(); }, 120000))
            << storage->string().toQString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
        const QList<EditorAnnotationPtr> annotations = shown.annotations();
        ASSERT_EQ(annotations.size(), 1);
        EXPECT_EQ(annotations.first()->type(), EditorAnnotationType::RuntimeError);
        EXPECT_EQ(annotations.first()->plainString(), row.message);
        EXPECT_EQ(text().left(annotations.first()->range().location).count(QLatin1Char('\n')) + 1, row.line);
        const QString output = storage->string().toQString();
        const Index place = output.indexOf(QStringLiteral("%1:%2\n").arg(QString::fromLatin1(row.file)).arg(row.line));
        ASSERT_GE(place, 0) << output.toStdString();
        EXPECT_TRUE(consoleScopesAt(*storage, place).contains(QStringLiteral("console.error.runtime.diagnostics")))
            << consoleScopesAt(*storage, place).join(' ').toStdString();
        EXPECT_TRUE(consoleScopesAt(*storage, place).contains(QStringLiteral("console.link.diagnostics")));
        program().closeAllWindows();
    }
}

// One compiler error, reported by the run's compile and by a compile-script lint (on the run and on the
// next edit), is shown once on its line: the reports may quote with typographic or ASCII quotes.
TEST_F(DiagnosticsAnnotations, OneCompilerErrorIsShownOnceAfterARunAndALint)
{
    LanguageController& languages = LanguageController::shared();
    const LanguageRef c = languages.languageWithUUID(languages.languageUUIDForFileExtension(QStringLiteral("c")));
    ASSERT_TRUE(c);
    const QVariant saved = c->value(QStringLiteral("Diagnostics"));
    c->setValue(QStringLiteral("Diagnostics"),
        QVariantList { QVariantMap { { "uuid", "5B2D7C10-8E4F-4A3B-9C6D-7E8F9A0B1C2D" }, { "Name", "Compile Script" },
            { "Type", 0 }, { "UpdateMode", 3 }, { "Options", 4 }, { "OutputMode", 0 } } });
    const QString path = writeFile(QStringLiteral("bad.c"), "int main(void)\n{\n    int x = 1\n    return x;\n}\n");
    Editor& shown = open(path);
    // The annotations of the compiler's error on the fourth line, by the name of the lint info of each.
    const auto fromTheCompiler = [&] {
        QStringList found;
        for (const EditorAnnotationPtr& annotation : shown.annotations()) {
            if (annotation->isMarkedForRemoval() || text().left(annotation->range().location).count(QLatin1Char('\n')) != 3
                || !annotation->plainString().contains(QRegularExpression(QStringLiteral("before .return.$"))))
                continue;
            found.append(annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap().value(QStringLiteral("Name")).toString());
        }
        return found;
    };
    menu(QStringLiteral("Run/Run"));
    // The run's output and the lint that the run starts too answer in either order: whichever comes
    // second is the duplicate.
    ASSERT_TRUE(waitUntil([&] { return !fromTheCompiler().isEmpty(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 30000));
    open(path); // back in the editor, which the run left for the console
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] { return fromTheCompiler().contains(QStringLiteral("Compile Script")); }, 30000))
        << fromTheCompiler().join('|').toStdString();
    processEvents(1000);
    EXPECT_EQ(fromTheCompiler(), QStringList { QStringLiteral("Compile Script") });
    c->setValue(QStringLiteral("Diagnostics"), saved);
}

} // namespace
} // namespace qv::e2e
