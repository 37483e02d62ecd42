// C-family and Swift completion in the assembled program: typing in real C, C++ and Swift files offers
// libclang's candidates (and the Swift tool's, through a stand-in of the tool) in the real panel, and
// accepting one inserts its template.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/panel/completion_panel_window.h"
#include "diagnostics/clang/clang_helper.h"
#include "platform/user_defaults.h"
#include "run/run_helper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>

namespace qv::e2e {
namespace {

class CompletionClangSwiftE2E : public CompletionPanelE2ETest {
protected:
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
        CompletionPanelE2ETest::TearDown();
    }
    // libclang parses the standard headers first: the panel may take a while.
    bool panelShown() { return CompletionPanelE2ETest::panelShown(30000); }
    // A stand-in for the Swift source tool (and a swiftc beside it) on the login PATH: it prints the
    // answer and records its arguments and its command line as other users see it.
    QString installSwiftTool(const QByteArray& answer)
    {
        const QString bin = QFileInfo(writeFile(QStringLiteral("tool/bin/swiftc"), "#!/bin/sh\nexit 0\n")).path();
        QFile(bin + "/swiftc").setPermissions(QFile(bin + "/swiftc").permissions() | QFileDevice::ExeOwner);
        writeFile(QStringLiteral("tool/answer.json"), answer);
        const QString tool = writeFile(QStringLiteral("tool/bin/sourcekitten"),
            QStringLiteral("#!/bin/sh\ndir='%1'\nprintf '%s\\n' \"$@\" > \"$dir/argv\"\n"
                           "tr '\\000' ' ' < /proc/$$/cmdline > \"$dir/cmdline\"\ncat \"$dir/answer.json\"\n")
                .arg(QFileInfo(bin).path())
                .toUtf8());
        QFile(tool).setPermissions(QFile(tool).permissions() | QFileDevice::ExeOwner);
        UserDefaults::standard().setBool(false, QStringLiteral("AutomaticallyDeterminePATH"));
        UserDefaults::standard().setObject(QString(bin + QStringLiteral(":/usr/bin:/bin")), QStringLiteral("PATH"));
        RunHelper::refreshAutomaticallyDeterminedPathVariable();
        return QFileInfo(bin).path();
    }
};

TEST_F(CompletionClangSwiftE2E, VectorMembersCompleteAndInsertTheirTemplate)
{
    // The multibyte characters before the completion point count as bytes for libclang.
    Editor& e = openAtEnd(QStringLiteral("vec.cpp"),
        "#include <vector>\nint main() {\n    std::vector<int> v; const char* s = \"\xC3\xA9\xF0\x9F\x98\x80\"; v.\n}\n");
    const QString before = text();
    e.setSelectedRanges({ Range(before.indexOf(QStringLiteral("v.\n")) + 2, 0) });
    type(QStringLiteral("pu"));
    ASSERT_TRUE(panelShown()) << "the panel opens by itself";
    ASSERT_TRUE(rows().contains(QStringLiteral("push_back"))) << qPrintable(rows().join(u','));
    EXPECT_FALSE(rows().contains(QStringLiteral("printf")));
    ASSERT_TRUE(selectRow(QStringLiteral("push_back")));
    EXPECT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("vector")); }, 30000))
        << "the member's class describes it: " << qPrintable(panel()->descriptionText());
    press(QStringLiteral("Return"));
    const QString inserted = text();
    EXPECT_TRUE(inserted.contains(QStringLiteral("v.push_back(<#"))) << "the argument is a placeholder: " << qPrintable(inserted);
    ASSERT_TRUE(e.documentFilePath().endsWith(QStringLiteral("/vec.cpp")));
    // libclang answered from its own process: the program maps none of it.
    EXPECT_NE(ClangHelper::shared().processId(), 0);
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libclang")) << "libclang is mapped into the program";
}

// A libclang helper that stops answering is named in the panel once the request's limit has passed; it is
// killed, and the next request starts another that answers.
TEST_F(CompletionClangSwiftE2E, AHungLibclangHelperIsNamedAndTheNextRequestStartsAnother)
{
    openAtEnd(QStringLiteral("hang.c"), "struct point { int xcoord; int ycoord; };\nint main(void) {\n    struct point p;\n    p.");
    type(QStringLiteral("x"));
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(waitUntil([] { return rows().contains(QStringLiteral("xcoord")); }, 30000)) << qPrintable(rows().join(u' '));
    const pid_t hung = ClangHelper::shared().processId();
    ASSERT_NE(hung, 0);
    press(QStringLiteral("Escape"));

    ASSERT_EQ(::kill(hung, SIGSTOP), 0);
    // A new completion point, so that the request reaches the helper.
    type(QStringLiteral(";\n    p.y"));
    pressCompletionKey();
    const int limit = int(std::chrono::milliseconds(ClangHelper::CompletionTimeLimit).count());
    ASSERT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("libclang timed out")); },
        limit + 30000))
        << qPrintable(panel()->descriptionText());
    EXPECT_TRUE(waitUntil([&] { return ::kill(hung, 0) != 0; }, 10000)) << "the hung helper is killed";
    press(QStringLiteral("Escape"));

    type(QStringLiteral(";\n    p.x"));
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("point")); }, 30000))
        << "libclang's row, described by its struct: " << qPrintable(panel()->descriptionText());
    const pid_t fresh = ClangHelper::shared().processId();
    EXPECT_NE(fresh, 0);
    EXPECT_NE(fresh, hung);
}

TEST_F(CompletionClangSwiftE2E, PlainCOffersTheLibraryAndIncludeStringsOfferHeaders)
{
    openAtEnd(QStringLiteral("plain.c"), "int main(void) {\n    ");
    type(QStringLiteral("prin"));
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(rows().contains(QStringLiteral("printf"))) << "no include needed: " << qPrintable(rows().join(u','));
    controller().setMode(CompletionModeIdle);

    writeFile(QStringLiteral("inc/util.h"), "");
    writeFile(QStringLiteral("inc/util.c"), "");
    Editor& include = openAtEnd(QStringLiteral("inc/main.c"), "#include \"\"\n");
    include.setSelectedRanges({ Range(10, 0) });
    type(QStringLiteral("ut"));
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(rows(), QStringList { QStringLiteral("util.h") }) << "headers only";
    press(QStringLiteral("Return"));
    EXPECT_TRUE(text().startsWith(QStringLiteral("#include \"util.h"))) << qPrintable(text());
}

TEST_F(CompletionClangSwiftE2E, SwiftCompletesThroughTheToolAndReplacesATypedDot)
{
    const QString folder = installSwiftTool(R"json([
        {"descriptionKey": "valueFromTool", "sourcetext": "valueFromTool", "kind": "source.lang.swift.decl.var.global",
         "typeName": "Int", "docBrief": "A <i>value</i>"},
        {"descriptionKey": "?.count", "sourcetext": "?.count", "kind": "source.lang.swift.decl.var.instance"}
    ])json");
    openAtEnd(QStringLiteral("main.swift"), "let secretWord = 1\nlet x = secretWord\nx.");
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    EXPECT_TRUE(rows().contains(QStringLiteral("?.count"))) << qPrintable(rows().join(u','));
    ASSERT_TRUE(selectRow(QStringLiteral("?.count")));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(text().endsWith(QStringLiteral("\nx?.count"))) << "the typed dot gives way: " << qPrintable(text());

    QFile argv(folder + QStringLiteral("/argv"));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    const QStringList arguments = QString::fromUtf8(argv.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(arguments.size(), 6);
    EXPECT_EQ(arguments.at(1), QStringLiteral("--file"));
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cmdline.readAll().contains("secretWord")) << "the text is not on the tool's command line";

    // A typed word narrows the tool's candidates; the plain-text description shows as text.
    openAtEnd(QStringLiteral("other.swift"), "let y = valueF");
    pressCompletionKey();
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(selectRow(QStringLiteral("valueFromTool")));
    EXPECT_TRUE(waitUntil([] { return panel()->descriptionText().contains(QStringLiteral("A <i>value</i>")); }, 30000))
        << qPrintable(panel()->descriptionText());
}

} // namespace
} // namespace qv::e2e
