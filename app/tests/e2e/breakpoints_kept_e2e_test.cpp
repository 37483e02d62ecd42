#include "app/tests/e2e/debugger_e2e_fixture.h"

#include "app/app_services.h"
#include "app/document_layer.h"
#include "documents/document.h"
#include "documents/windows/window_registry.h"
#include "documents/windows/window_closer.h"
#include "platform/extended_attributes.h"

namespace qv::e2e {
namespace {

// Breakpoints set in the gutter are stored with the file when they are set and stay there: closing the
// tab and a quit followed by a new start bring the markers back.
class BreakpointsKept : public DebuggerE2ETest {
protected:
    QByteArray storedBreakpoints(const QString& path) const
    {
        return extendedAttribute(Document::BreakpointsAttribute, path).valueOr(QByteArray());
    }
};

TEST_F(BreakpointsKept, BreakpointsSurviveClosingTheTabAndAQuit)
{
    QByteArray source;
    for (int line = 1; line <= 30; ++line)
        source += "int line" + QByteArray::number(line) + " = " + QByteArray::number(line) + ";\n";
    const QString path = writeFile(QStringLiteral("kept.c"), source);
    const Result<void> probe = setExtendedAttribute(QStringLiteral("Quorvel:Probe"), "1", path);
    if (!probe && isUnsupportedAttribute(probe.error()))
        GTEST_SKIP() << "the test folder keeps no extended attributes";
    static_cast<void>(removeExtendedAttribute(QStringLiteral("Quorvel:Probe"), path));

    open(path);
    clickGutter(12);
    clickGutter(24);
    ASSERT_EQ(breakpointLines(), (QList<quint64> { 12, 24 }));
    const QByteArray stored = storedBreakpoints(path);
    EXPECT_FALSE(stored.isEmpty()) << "stored when set";

    // The tab closes (the close command Ctrl+W gives, on the document's own window), the file opens again.
    DocumentLayer& layer = *program().services().documents;
    WindowController* window = layer.registry().windowControllerForDocument(program().document(), false);
    ASSERT_TRUE(window);
    layer.closer().closeSelectedTab(*window);
    ASSERT_TRUE(waitUntil([&] {
        const QList<Document*> open = layer.registry().allDocuments();
        return std::none_of(open.cbegin(), open.cend(), [&](const Document* document) { return document->filePath() == path; });
    }));
    EXPECT_EQ(storedBreakpoints(path), stored);
    open(path);
    EXPECT_TRUE(waitUntil([&] { return breakpointLines() == QList<quint64> { 12, 24 }; }))
        << breakpointLines().size();

    // A quit closes every window as the program does when it ends; the next start opens the file again.
    program().closeAllWindows();
    EXPECT_EQ(storedBreakpoints(path), stored);
    open(path);
    EXPECT_TRUE(waitUntil([&] { return breakpointLines() == QList<quint64> { 12, 24 }; }))
        << breakpointLines().size();
}

// Storing a breakpoint with the file changes the file's attributes, not its text: a save after it is no
// save over another program's change, and asks nothing.
TEST_F(BreakpointsKept, ABreakpointStoredWithTheFileIsNoChangeOfAnotherProgram)
{
    const QString path = writeFile(QStringLiteral("stored.c"), "int a = 1;\nint b = 2;\nint c = 3;\n");
    const Result<void> probe = setExtendedAttribute(QStringLiteral("Quorvel:Probe"), "1", path);
    if (!probe && isUnsupportedAttribute(probe.error()))
        GTEST_SKIP() << "the test folder keeps no extended attributes";
    static_cast<void>(removeExtendedAttribute(QStringLiteral("Quorvel:Probe"), path));

    open(path);
    clickGutter(2);
    ASSERT_EQ(breakpointLines(), QList<quint64> { 2 });
    ASSERT_FALSE(storedBreakpoints(path).isEmpty());
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("int d;"));
    ModalDialogWatch dialogs;
    window()->activateWindow();
    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "int a = 1;\nint b = 2;\nint c = 3;\nint d;"; }))
        << fileBytes(path).toStdString();
    EXPECT_TRUE(dialogs.seen().isEmpty()) << dialogs.seen().join(u'\n').toStdString();
}

} // namespace
} // namespace qv::e2e
