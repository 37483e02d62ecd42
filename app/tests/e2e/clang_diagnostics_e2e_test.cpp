#include "app/tests/e2e/e2e_program.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"
#include "platform/extended_attributes.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace qv::e2e {
namespace {

// C and C++ files are checked by libclang while the user types, with the flags of the project's
// compilation database, of the system compiler, of the settings ("-Wall" by default) and of the file.
class ClangDiagnostics : public E2ETest {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
        UserDefaults::standard().setDouble(0.3, QStringLiteral("DiagnosticsDelay"));
    }

    static QList<EditorAnnotationPtr> shown(Editor& editor)
    {
        QList<EditorAnnotationPtr> live;
        for (const EditorAnnotationPtr& annotation : editor.annotations())
            if (!annotation->isMarkedForRemoval())
                live.append(annotation);
        return live;
    }
    static QStringList shownMessages(Editor& editor)
    {
        QStringList messages;
        for (const EditorAnnotationPtr& annotation : shown(editor))
            messages.append(annotation->plainString());
        return messages;
    }
    // Waits until an annotation's message contains the text.
    bool waitForMessage(Editor& editor, const QString& part, int ms = 30000)
    {
        return waitUntil([&] { return shownMessages(editor).join(u'\n').contains(part); }, ms);
    }
    static EditorAnnotationPtr annotationWith(Editor& editor, const QString& part)
    {
        for (const EditorAnnotationPtr& annotation : shown(editor))
            if (annotation->plainString().contains(part))
                return annotation;
        return nullptr;
    }
};

// A project with its compilation database in build/: the file's include folder and macro come from it,
// so the only findings are the unused variables, the one typed included; undoing the line takes its
// warning away.
TEST_F(ClangDiagnostics, ATypedUnusedVariableIsFlaggedWithTheProjectsFlags)
{
    const QString project = folder.path();
    writeFile(QStringLiteral("lib/include/shapes.h"), "#pragma once\nint perimeter(int side, int sides);\n");
    const QString main = writeFile(QStringLiteral("app/main.c"),
        "#include \"shapes.h\"\n\nint main(void)\n{\n    int unused = 0;\n    return perimeter(2, SHAPES_SIDES);\n}\n");
    writeFile(QStringLiteral("build/compile_commands.json"),
        QStringLiteral("[{\"directory\": \"%1/build\", \"file\": \"%2\", \"command\": \"/usr/bin/cc "
                       "-I%1/lib/include -DSHAPES_SIDES=4 -o CMakeFiles/app.dir/app/main.c.o -c %2\"}]")
            .arg(project, main)
            .toUtf8());

    Editor& editor = open(main);
    click(text().indexOf(QLatin1String("    return")));
    type(QStringLiteral("    int fresh = 1;\n"));
    ASSERT_TRUE(waitForMessage(editor, QStringLiteral("variable 'fresh'"))) << shownMessages(editor).join(u'\n').toStdString();

    const QStringList messages = shownMessages(editor);
    EXPECT_EQ(messages.size(), 2) << messages.join(u'\n').toStdString();
    for (const EditorAnnotationPtr& annotation : shown(editor)) {
        EXPECT_TRUE(annotation->plainString().contains(QLatin1String("nused variable")));
        EXPECT_TRUE(annotation->userInfoValue(QStringLiteral("originalMessage")).toString().endsWith(
            QLatin1String(" [-Wunused-variable]")));
    }
    const EditorAnnotationPtr fresh = annotationWith(editor, QStringLiteral("'fresh'"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->type(), EditorAnnotationType::Warning);
    EXPECT_EQ(fresh->range().location, text().indexOf(QLatin1String("fresh")));

    // The typed line goes again.
    const qsizetype line = text().indexOf(QLatin1String("    int fresh"));
    click(line);
    press(QStringLiteral("Shift+Down"));
    press(QStringLiteral("Backspace"));
    ASSERT_FALSE(text().contains(QLatin1String("fresh")));
    ASSERT_TRUE(waitUntil([&] { return !annotationWith(editor, QStringLiteral("'fresh'")); }, 30000));
    EXPECT_TRUE(annotationWith(editor, QStringLiteral("'unused'")));
}

// Apply All Fixes takes libclang's own fix-its (a missing semicolon, "." for "->", a misspelt name with
// its suggestion) one after the other from the top, each its own undo step, as the saved file shows.
TEST_F(ClangDiagnostics, ApplyAllFixesAppliesLibclangsFixItsOneUndoStepEach)
{
    const QString path = writeFile(QStringLiteral("fixes.c"),
        "struct point { int x; };\n\nint main(void)\n{\n    struct point p = { 1 };\n    struct point *q = &p;\n"
        "    int counter = q.x;\n    counter = countr + 1;\n    counter = counter + 2\n    return counter;\n}\n");
    Editor& editor = open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitUntil([&] {
        int withFixes = 0;
        for (const EditorAnnotationPtr& annotation : shown(editor))
            withFixes += annotation->fixes().isEmpty() ? 0 : 1;
        return withFixes >= 3;
    }, 30000)) << shownMessages(editor).join(u'\n').toStdString();

    // Each fix may ask whether to apply it by itself from now on: no.
    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        QList<QAbstractButton*> buttons = box->buttons();
        std::stable_sort(buttons.begin(), buttons.end(),
            [box](QAbstractButton* a, QAbstractButton* b) { return box->buttonRole(a) < box->buttonRole(b); });
        if (QAbstractButton* no = buttons.value(1, buttons.value(0)))
            no->click();
    });
    answers.start(20);
    ASSERT_TRUE(menuItemEnabled(QStringLiteral("Diagnostics/Apply All Fixes")));
    press(QStringLiteral("Alt+Shift+F8"));
    ASSERT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }));
    // The questions' windows have gone; the editor has the focus again.
    editor.window()->activateWindow();
    editor.setFocus();
    processEvents(300);
    const QString fixed = QStringLiteral("struct point { int x; };\n\nint main(void)\n{\n    struct point p = { 1 };\n"
                                         "    struct point *q = &p;\n    int counter = q->x;\n    counter = counter + 1;\n"
                                         "    counter = counter + 2;\n    return counter;\n}\n\n");
    EXPECT_EQ(text().toStdString(), fixed.toStdString());

    // One undo takes back one fix: the last one applied.
    press(QStringLiteral("Ctrl+Z"));
    const QString undone = text();
    EXPECT_NE(undone, fixed);
    int differences = 0;
    for (const QString& change : { QStringLiteral("q->x"), QStringLiteral("= counter + 1"), QStringLiteral("+ 2;") })
        differences += undone.contains(change) ? 0 : 1;
    EXPECT_EQ(differences, 1) << undone.toStdString();
    press(QStringLiteral("Ctrl+Shift+Z"));
    EXPECT_EQ(text().toStdString(), fixed.toStdString());
    answers.stop();

    menu(QStringLiteral("File/Save"));
    ASSERT_TRUE(waitUntil([&] { return fileBytes(path) == fixed.toUtf8(); }, 5000)) << fileBytes(path).toStdString();
}

// Compile flags kept in a file's attributes reach libclang only through the allow-list: the macro does,
// the plugin load does not, and the library (which would write a marker file) never runs.
TEST_F(ClangDiagnostics, AFilesOwnFlagsCannotLoadAPlugin)
{
    const QString marker = folder.filePath(QStringLiteral("plugin-was-loaded"));
    qputenv("QV_CLANG_PLUGIN_MARKER", marker.toLocal8Bit());
    const QString plugin = QStringLiteral(QV_CLANG_MARKER_PLUGIN);
    const QString path = writeFile(QStringLiteral("attributes.c"),
        "int values[X];\n\nint main(void)\n{\n    int spare = 0;\n    return values[0];\n}\n");
    const Result<void> set = setExtendedAttribute(QStringLiteral("Quorvel:CompilerFlags"),
        QStringLiteral("-Xclang -load -Xclang %1 -fplugin=%1 -DX=1").arg(plugin).toUtf8(), path);
    if (!set && isUnsupportedAttribute(set.error()))
        GTEST_SKIP() << "the temporary folder keeps no extended attributes";
    ASSERT_TRUE(set);

    Editor& editor = open(path);
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    ASSERT_TRUE(waitForMessage(editor, QStringLiteral("variable 'spare'"))) << shownMessages(editor).join(u'\n').toStdString();
    EXPECT_EQ(shownMessages(editor).size(), 1) << shownMessages(editor).join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// A C++ file outside any project: the system compiler's search folders find the standard headers.
TEST_F(ClangDiagnostics, ACppFileFindsTheStandardHeaders)
{
    const QString path = writeFile(QStringLiteral("alone.cpp"),
        "#include <map>\n#include <vector>\n\nint main()\n{\n    std::vector<int> v;\n    std::map<int, int> m;\n"
        "    return int(v.size() + m.size());\n}\n");
    Editor& editor = open(path);
    click(text().indexOf(QLatin1String("    return")));
    type(QStringLiteral("    int lonely = 0;\n"));
    ASSERT_TRUE(waitForMessage(editor, QStringLiteral("variable 'lonely'"), 60000))
        << shownMessages(editor).join(u'\n').toStdString();
    EXPECT_EQ(shownMessages(editor).size(), 1) << shownMessages(editor).join(u'\n').toStdString();
}

} // namespace
} // namespace qv::e2e
