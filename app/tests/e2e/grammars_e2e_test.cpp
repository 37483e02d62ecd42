// Grammars as a user meets them: a grammar of their own in the grammar folder, the import of a grammar
// file from a document's grammar menu, and windows closed while their text is being parsed.

#include "app/tests/e2e/e2e_program.h"

#include "editor/view/editor.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "syntax/scope_name.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes.h"
#include "syntax/scopes_info.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace qv::e2e {
namespace {

QVariantMap keywordGrammar(const QString& scopeName, const QString& extension, const QString& keyword)
{
    return { { "scopeName", scopeName }, { "name", scopeName }, { "fileTypes", QStringList { extension } },
        { "patterns",
            QVariantList { QVariantMap { { "match", QStringLiteral("\\b%1\\b").arg(keyword) },
                { "name", QStringLiteral("keyword.control.%1").arg(keyword) } } } } };
}

// The user's grammar folder holds a grammar, and a file that is none, before the program starts.
const bool userGrammarsInstalled = beforeLaunch([] {
    const QString folder = Paths::supportFolderPath() + QStringLiteral("/Grammars");
    QDir().mkpath(folder);
    (void)PropertyList::writeFile(keywordGrammar("source.greeting", "greet", "hello"), folder + "/Greeting.plist");
    QFile junk(folder + QStringLiteral("/junk.plist"));
    if (junk.open(QIODevice::WriteOnly))
        junk.write("this is no property list");
});

// The names of the syntax scopes over [start, end) of the front editor's text, once parsed.
QStringList syntaxScopesCovering(Editor& editor, Index start, Index end)
{
    ScopedTextStorage* storage = editor.scopedTextStorage();
    if (!storage)
        return {};
    storage->resolveHolesForKey(QStringLiteral("syntax"), { 0, storage->length() });
    const ScopesInfoPtr info = storage->scopesInfoForKey(QStringLiteral("syntax"));
    QStringList names;
    if (!info)
        return names;
    for (const auto& scope : info->scopes().scopes())
        if (scope->range().location <= start && scope->range().end() >= end)
            names << scope->name()->text();
    return names;
}

class GrammarsE2ETest : public E2ETest { };

TEST_F(GrammarsE2ETest, AUserGrammarColoursAFileOfItsTypeFromTheFirstOpening)
{
    ASSERT_TRUE(userGrammarsInstalled);
    Editor& editor = open(writeFile(QStringLiteral("welcome.greet"), "say hello\n"));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.greeting"); }))
        << editor.grammar().toStdString();
    EXPECT_TRUE(syntaxScopesCovering(editor, 4, 9).contains(QStringLiteral("keyword.control.hello")))
        << syntaxScopesCovering(editor, 4, 9).join(" ").toStdString();
}

// The pop-up menu on screen whose items include one with that title, with that item; nulls when none.
std::pair<QMenu*, QAction*> shownMenuItem(const QString& title)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (!menu || !menu->isVisible())
            continue;
        for (QAction* item : menu->actions())
            if (item->text() == title)
                return { menu, item };
    }
    return { nullptr, nullptr };
}

// A click on a shown menu's item, through the window system of the menu's window.
void clickMenuItem(QMenu* menu, QAction* item)
{
    const QPoint at = menu->actionGeometry(item).center();
    QTest::mouseMove(menu->windowHandle(), at);
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(GrammarsE2ETest, ImportSyntaxFileOfTheLanguagePopUpImportsAndOffersTheGrammar)
{
    Editor& editor = open(writeFile(QStringLiteral("notes.txt"), "goodbye for now\n"));
    const QString grammarPath = writeFile(QStringLiteral("Farewell.tmLanguage"), QByteArray());
    ASSERT_TRUE(PropertyList::writeFile(keywordGrammar("source.farewell", "bye", "goodbye"), grammarPath));
    auto* popUp = window()->findChild<QPushButton*>(QStringLiteral("language"));
    ASSERT_TRUE(popUp);

    // As a user: a click on the pop-up, then on "Syntax Mode", then on the import item of its submenu.
    const auto openSyntaxMode = [&] {
        clickWidget(popUp);
        std::pair<QMenu*, QAction*> syntaxMode;
        if (!waitUntil([&] { return (syntaxMode = shownMenuItem(QStringLiteral("Syntax Mode"))).first; }))
            return false;
        clickMenuItem(syntaxMode.first, syntaxMode.second);
        return waitUntil([&] { return shownMenuItem(QStringLiteral("Import Syntax File...")).first; });
    };
    ASSERT_TRUE(openSyntaxMode()) << "the pop-up showed no Syntax Mode submenu";
    const auto [grammars, import] = shownMenuItem(QStringLiteral("Import Syntax File..."));
    EXPECT_TRUE(import->isEnabled());
    answerNextFileDialog(grammarPath);
    clickMenuItem(grammars, import);

    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.farewell"); }))
        << editor.grammar().toStdString();
    EXPECT_TRUE(syntaxScopesCovering(editor, 0, 7).contains(QStringLiteral("keyword.control.goodbye")));
    EXPECT_TRUE(QFile::exists(Paths::supportFolderPath() + QStringLiteral("/Grammars/source.farewell.plist")));

    // The pop-up, opened again, offers the imported grammar under "Syntax Mode".
    ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(openSyntaxMode()) << "the pop-up did not open again";
    EXPECT_TRUE(shownMenuItem(QStringLiteral("source.farewell")).first);
    while (QWidget* shown = QApplication::activePopupWidget())
        shown->close();
}

// Keys typed on the first line of a fenced block: the line is parsed again from its start, inside the
// block's language, which opened at the end of the fence's line.
TEST_F(GrammarsE2ETest, TypingOnTheFirstLineOfAFencedBlockKeepsTheBlocksLanguage)
{
    const QString text = QStringLiteral("Some text.\n\n```python\ndef f():\n    return 1\n```\n");
    Editor& editor = open(writeFile(QStringLiteral("notes.md"), text.toUtf8()));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("text.html.markdown"); }))
        << editor.grammar().toStdString();
    const Index def = text.indexOf(QStringLiteral("def"));
    const auto namesAtDef = [&] { return syntaxScopesCovering(editor, def, def + 3); };
    ASSERT_TRUE(namesAtDef().contains(QStringLiteral("storage.type.function.python"))) << namesAtDef().join(" ").toStdString();

    click(text.indexOf(QStringLiteral("():")) + 3);
    type(QStringLiteral(" pass"));
    ASSERT_TRUE(waitUntil([&] { return editor.string().toQString().contains(QStringLiteral("def f(): pass\n")); }))
        << editor.string().toQString().toStdString();
    EXPECT_TRUE(namesAtDef().contains(QStringLiteral("storage.type.function.python"))) << namesAtDef().join(" ").toStdString();
    EXPECT_TRUE(namesAtDef().contains(QStringLiteral("meta.embedded.block.python"))) << namesAtDef().join(" ").toStdString();
}

// Large files are parsed on background threads while their windows close: nothing calls into an editor
// that has gone (run under the thread sanitizer build, a finding fails the test).
TEST_F(GrammarsE2ETest, ClosingWindowsWhileTheirTextIsParsedIsSafe)
{
    QByteArray source;
    for (int i = 0; i < 20000; ++i)
        source += "int f" + QByteArray::number(i) + "(int x) { return x * " + QByteArray::number(i) + "; } // done\n";
    for (int round = 0; round < 4; ++round) {
        for (int file = 0; file < 3; ++file)
            open(writeFile(QStringLiteral("big%1_%2.c").arg(round).arg(file), source));
        processEvents(round * 20);
        program().closeAllWindows();
    }
    Editor& editor = open(writeFile(QStringLiteral("after.c"), "int main(void) { return 0; }\n"));
    EXPECT_TRUE(syntaxScopesCovering(editor, 0, 3).join(" ").contains(QStringLiteral("storage.type")));
}

// A grammar of the user's whose only rule holds nothing but an include of the grammar itself: the
// program starts with it in the folder, and a file of its type opens and colours its own words.
constexpr const char* RingSuite = "GrammarRings";
const bool ringGrammarInstalled = beforeLaunchOfSuite(QString::fromLatin1(RingSuite), [] {
    const QString folder = Paths::supportFolderPath() + QStringLiteral("/Grammars");
    QDir().mkpath(folder);
    QVariantMap ring = keywordGrammar("source.ring", "ring", "loop");
    ring.insert("patterns",
        QVariantList { QVariantMap { { "patterns", QVariantList { QVariantMap { { "include", "$self" } } } } },
            QVariantMap { { "include", "#self" } }, ring.value("patterns").toList().first() });
    ring.insert("repository",
        QVariantMap { { "self", QVariantMap { { "patterns", QVariantList { QVariantMap { { "include", "#self" } } } } } } });
    (void)PropertyList::writeFile(ring, folder + "/Ring.plist");
});

class GrammarRings : public E2ETest {
protected:
    void SetUp() override
    {
        if (!launchPreparedFor(QString::fromLatin1(RingSuite)))
            GTEST_SKIP() << "needs its grammar in place before the launch: run with --gtest_filter=GrammarRings.*";
    }
};

TEST_F(GrammarRings, AGrammarIncludingItselfThroughEmptyRulesLetsTheProgramStart)
{
    ASSERT_TRUE(ringGrammarInstalled);
    Editor& editor = open(writeFile(QStringLiteral("round.ring"), "loop the loop\n"));
    EXPECT_TRUE(editor.isVisible());
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.ring"); }))
        << editor.grammar().toStdString();
    EXPECT_TRUE(syntaxScopesCovering(editor, 9, 13).contains(QStringLiteral("keyword.control.loop")))
        << syntaxScopesCovering(editor, 9, 13).join(" ").toStdString();
}

} // namespace
} // namespace qv::e2e
