// Java completion in the assembled program: a member access offers the members of the library class the
// variable is declared with, a chosen library class brings its import as an undo step of its own, and the
// file written compiles; classes of a neighbouring file of the same package complete too.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_panel_window.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace qv::e2e {
namespace {

// Drives the editor with keystrokes and judges completion by its effects: the names offered, the
// text inserted, undo, the saved bytes and the exit code of a real javac. Each test opens a source
// with the caret position marked in it, then checks the offered names as well as the controller's
// completion objects. The first test is one chain in which later steps edit the text left by
// earlier ones, so its order matters. The path stored on opening serves the save check and the
// compiler.
class CompletionJavaE2E : public CompletionPanelE2ETest {
protected:
    // Presses Down until the selected row matches both name and kind. The search starts at the
    // current row and relies on Down wrapping after the last row to reach those above. A miss
    // fails the test but returns only from this helper, so the caller still sends its next key.
    void select(const QString& string, const QString& kind)
    {
        for (int row = 0; row < panel()->rowCount(); ++row) {
            const CompletionPtr selected = panel()->selectedCompletion();
            if (selected && selected->string == string && selected->kind == kind)
                return;
            press(QStringLiteral("Down"));
        }
        FAIL() << "no row " << string.toStdString();
    }
    // The first | marks the caret and is removed before the file is written: "a.|b" opens as "a.b"
    // with the caret at 2. The text must hold a marker, and no Java | operator may come before it.
    Editor& openWithCaretAt(const QString& name, QString text)
    {
        const qsizetype caret = text.indexOf(u'|');
        text.remove(caret, 1);
        path = writeFile(name, text.toUtf8());
        Editor& opened = open(path);
        opened.setSelectedRanges({ Range(caret, 0) });
        processEvents();
        return opened;
    }
    QString path;
};

TEST_F(CompletionJavaE2E, MembersOfTheDeclaredTypeAndAnImportAsItsOwnUndoStep)
{
    openWithCaretAt(QStringLiteral("Main.java"),
        QStringLiteral("import java.util.List;\nimport java.util.ArrayList;\n\npublic class Main {\n"
                       "    public static void main(String[] args) {\n        |\n    }\n}\n"));
    type(QStringLiteral("List<String> xs = new ArrayList<>(); xs."));
    const QStringList members = requestAfterTyping();
    for (const char* wanted : { "add", "size", "stream" })
        EXPECT_TRUE(members.contains(QLatin1String(wanted))) << wanted << ": " << members.join(u' ').toStdString();
    EXPECT_FALSE(members.contains(QStringLiteral("Main"))) << "only the list's members after the dot";
    const CompletionPtr size = find(controller().completions(), QStringLiteral("size"));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->target, QStringLiteral("java.util.List")) << "inherited through ArrayList's list";
    controller().setMode(CompletionModeIdle);

    type(QStringLiteral("size();"));
    // Idle before Return, because with a list open that key would insert the selected row instead
    // of starting a new line.
    controller().setMode(CompletionModeIdle);
    press(QStringLiteral("Return"));
    type(QStringLiteral("Ma"));
    const QStringList names = requestAfterTyping();
    ASSERT_TRUE(names.contains(QStringLiteral("Map"))) << names.join(u' ').toStdString();
    select(QStringLiteral("Map"), QStringLiteral("interface"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return text().contains(QStringLiteral("import java.util.*;")); }))
        << text().toStdString();
    EXPECT_TRUE(text().startsWith(QStringLiteral("import java.util.List;\nimport java.util.ArrayList;\nimport java.util.*;\n\n")))
        << "after the last import, a package import: " << text().toStdString();

    // The import goes on its own; the class name stays.
    menu(QStringLiteral("Edit/Undo"));
    EXPECT_FALSE(text().contains(QStringLiteral("import java.util.*;")));
    EXPECT_TRUE(text().contains(QStringLiteral("Map")));
    menu(QStringLiteral("Edit/Redo"));
    ASSERT_TRUE(text().contains(QStringLiteral("import java.util.*;")));

    // The placeholders of the inserted template are filled and the file is saved and compiled.
    QString written = text();
    // Nothing earlier in the source contains "Map<", so the first match is the inserted template.
    // Selecting from there to the line's end lets the typed statement replace it, placeholders
    // included.
    const qsizetype template_ = written.indexOf(QStringLiteral("Map<"));
    ASSERT_GE(template_, 0) << written.toStdString();
    const qsizetype templateEnd = written.indexOf(u'\n', template_);
    editor().setSelectedRanges({ Range(template_, templateEnd - template_) });
    // Neither Map nor HashMap is imported by name, so the compile below depends on java.util.*.
    type(QStringLiteral("Map<String, Integer> counts = new HashMap<>(); counts.put(\"a\", xs.size());"));
    controller().setMode(CompletionModeIdle);
    menu(QStringLiteral("File/Save"));
    // javac reads the file from disk, so the new text has to arrive there before the compiler
    // starts.
    ASSERT_TRUE(waitUntil([&] { return fileBytes(path).contains("counts.put"); }));
    const QString javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (javac.isEmpty())
        GTEST_SKIP() << "javac is not installed";
    QProcess compiler;
    compiler.setWorkingDirectory(QFileInfo(path).path());
    compiler.start(javac, { QStringLiteral("-d"), QFileInfo(path).path() + QStringLiteral("/classes"), path });
    ASSERT_TRUE(compiler.waitForFinished(120000));
    EXPECT_EQ(compiler.exitCode(), 0) << compiler.readAllStandardError().toStdString() << "\n"
                                      << fileBytes(path).toStdString();
}

TEST_F(CompletionJavaE2E, ClassesOfTheSamePackageFolderComplete)
{
    // Item is on disk before Main opens, and Main does not import it: only the shared package
    // connects them.
    writeFile(QStringLiteral("src/app/model/Item.java"),
        "package app.model;\n\npublic class Item {\n    public int weight() { return 1; }\n    private int secret() { return 2; }\n}\n");
    openWithCaretAt(QStringLiteral("src/app/model/Main.java"),
        QStringLiteral("package app.model;\n\npublic class Main {\n    void run(Item item) {\n        item.|\n    }\n}\n"));
    const QStringList members = requestAfterTyping();
    EXPECT_TRUE(members.contains(QStringLiteral("weight"))) << members.join(u' ').toStdString();
    EXPECT_FALSE(members.contains(QStringLiteral("secret"))) << "private to Item";
    const CompletionPtr weight = find(controller().completions(), QStringLiteral("weight"));
    ASSERT_TRUE(weight);
    EXPECT_EQ(weight->target, QStringLiteral("app.model.Item"));
}

} // namespace
} // namespace qv::e2e
