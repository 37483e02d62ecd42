#include "app/tests/e2e/e2e_program.h"
#include "app/tests/e2e/language_linters.h"

#include "documents/document.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/view/editor.h"

#include <QDir>
#include <QMainWindow>

#include <sys/stat.h>

namespace qv::e2e {
namespace {

// The file's bytes and its modification time to the nanosecond.
struct FileState {
    QByteArray bytes;
    qint64 modifiedNs = 0;
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const QString& path)
{
    FileState state;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        state.bytes = file.readAll();
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

// Linting while typing reads the unsaved text, never the user's file: the file keeps its bytes and its
// modification time and the document stays edited, while the error in the unsaved text is reported at its
// line. For Python's shipped linter and for a command linter of C.
class LintUnsaved : public E2ETest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { ASSERT_TRUE(c.hasLanguage()); }

    // The user's own command linter for C; it names the file it read in its messages, as compilers do.
    LanguageLinters c { QStringLiteral("c"),
        QVariantList { QVariantMap { { "uuid", "E2E-CC-SYNTAX" }, { "Name", "cc" }, { "Type", 1 },
            { "Command", "cc -fsyntax-only \"$QV_FILE\"" }, { "UpdateMode", 1 }, { "OutputMode", 0 } } } };
};

TEST_P(LintUnsaved, TypingLintsTheUnsavedTextAndLeavesTheFileAlone)
{
    const bool isC = QByteArray(GetParam()) == "c";
    const QString path = isC ? writeFile(QStringLiteral("main.c"), "int main(void) {\n    return 0;\n}\n")
                             : writeFile(QStringLiteral("main.py"), "x = 1\n");
    const FileState before = stateOf(path);
    open(path);
    press(QStringLiteral("Ctrl+End"));
    // A second of pauses longer than the lint delay after each key, for ten seconds: one lint after another.
    const QString typed = isC ? QStringLiteral("int f(void) { return 1 }\n") : QStringLiteral("def f(:\n    pass\n");
    const int pause = int(10000 / typed.size());
    for (const QChar key : typed) {
        type(QString(key));
        processEvents(pause);
    }
    const int errorLine = isC ? 4 : 2;
    const auto errorAnnotation = [&]() -> EditorAnnotationPtr {
        for (const EditorAnnotationPtr& annotation : editor().annotations()) {
            if (annotation->type() == EditorAnnotationType::Error
                && editor().lineIndexForCharacterIndex(annotation->range().location) + 1 == errorLine)
                return annotation;
        }
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return errorAnnotation() != nullptr; }, 20000))
        << "annotations: " << editor().annotations().size();
    // What the tool said of its copy it says of the file: no private path shows.
    EXPECT_FALSE(errorAnnotation()->plainString().contains(QDir::tempPath())) << errorAnnotation()->plainString().toStdString();

    EXPECT_EQ(stateOf(path), before);
    EXPECT_TRUE(program().document()->isDocumentEdited());
    EXPECT_TRUE(window()->isWindowModified());
    // The user's Save writes the text, as it always did.
    press(QStringLiteral("Ctrl+S"));
    const QByteArray shown = text().toUtf8();
    EXPECT_TRUE(shown.startsWith(before.bytes));
    EXPECT_TRUE(waitUntil([&] { return stateOf(path).bytes == shown; }));
}

INSTANTIATE_TEST_SUITE_P(Languages, LintUnsaved, ::testing::Values("python", "c"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace qv::e2e
