#include "app/tests/e2e/e2e_program.h"

#include "app/app_delegate.h"
#include "app/app_services.h"
#include "app/file_type_associations_dialog.h"
#include "documents/document.h"
#include "documents/windows/language_pop_up_button_controller.h"
#include "documents/windows/tab_bar_cell.h"
#include "editor/view/editor.h"
#include "platform/action_registry.h"
#include "platform/user_defaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <cstdlib>
#include <utility>

#include <algorithm>

namespace qv::e2e {
namespace {

using Chrome = E2ETest;

SyntaxPopUpButton* languagePopUp(QMainWindow* window)
{
    return window ? window->findChild<SyntaxPopUpButton*>(QStringLiteral("language")) : nullptr;
}

// The language item of the pop-up's menu (or of a group of languages) with that title; the grammars of
// "Syntax Mode" are not languages.
QAction* itemTitled(QMenu* menu, const QString& title)
{
    for (QAction* item : menu->actions()) {
        if (item->text() == title)
            return item;
        if (item->menu() && item->text() != QStringLiteral("Syntax Mode")) {
            if (QAction* inner = itemTitled(item->menu(), title))
                return inner;
        }
    }
    return nullptr;
}

// Whether any scope that colours the character is named with the prefix.
bool hasScope(Editor& editor, Index location, const QByteArray& prefix)
{
    for (const ScopeDescriptor& scope : editor.colorScopesForRange(Range(location, 1))) {
        if (scope.selectorString().contains(prefix))
            return true;
    }
    return false;
}

TEST_F(Chrome, TheLanguagePopUpNamesTheLanguageListsTheLanguagesAndSwitchesThem)
{
    Editor& editor = open(writeFile(QStringLiteral("script.py"), "def f():\n    return 1\n"));
    ASSERT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.python"); }));
    SyntaxPopUpButton* popUp = languagePopUp(window());
    ASSERT_TRUE(popUp);
    EXPECT_TRUE(popUp->isVisible());
    EXPECT_TRUE(waitUntil([&] { return popUp->text() == QStringLiteral("Python"); })) << popUp->text().toStdString();

    popUp->popUp(true);
    QMenu* menu = popUp->popUpMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    for (const char* title : { "Plain Text", "Syntax Mode", "Python", "C", "Ruby", "Edit Languages..." })
        EXPECT_TRUE(itemTitled(menu, QString::fromLatin1(title))) << title;
    const auto plainTextItems = std::count_if(menu->actions().cbegin(), menu->actions().cend(),
        [](const QAction* item) { return item->text() == QStringLiteral("Plain Text"); });
    EXPECT_EQ(plainTextItems, 1);
    QAction* ruby = itemTitled(menu, QStringLiteral("Ruby"));
    ASSERT_TRUE(ruby);
    ruby->trigger();
    menu->hide();
    EXPECT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.ruby"); }))
        << editor.grammar().toStdString();
    EXPECT_TRUE(waitUntil([&] { return popUp->text() == QStringLiteral("Ruby"); })) << popUp->text().toStdString();
    // "def" is a Ruby keyword too; "return" as well: the text was parsed again in the new grammar.
    EXPECT_TRUE(waitUntil([&] { return hasScope(editor, 0, "source.ruby"); }));

    // A grammar chosen by hand under "Syntax Mode" colours the text; the pop-up still names the language.
    popUp->popUp(true);
    QAction* syntaxMode = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == QStringLiteral("Syntax Mode"))
            syntaxMode = item;
    }
    ASSERT_TRUE(syntaxMode && syntaxMode->menu());
    EXPECT_TRUE(syntaxMode->isEnabled());
    syntaxMode->menu()->popup(QPoint(0, 0));
    QAction* pythonGrammar = nullptr;
    for (QAction* item : syntaxMode->menu()->actions()) {
        if (item->data().toString() == QStringLiteral("source.python"))
            pythonGrammar = item;
    }
    ASSERT_TRUE(pythonGrammar);
    syntaxMode->menu()->hide();
    menu->hide();
    // The closed menu gives the focus back to the editor (which the offscreen platform does not do).
    window()->activateWindow();
    editor.setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &editor; }));
    pythonGrammar->trigger();
    EXPECT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.python"); }))
        << editor.grammar().toStdString();
    processEvents(50);
    EXPECT_EQ(popUp->text(), QStringLiteral("Ruby"));
}

// Chooses the item with that title in the window's language pop-up, as a click on it would.
void chooseInLanguagePopUp(SyntaxPopUpButton* popUp, const QString& title)
{
    popUp->popUp(true);
    QAction* item = itemTitled(popUp->popUpMenu(), title);
    ASSERT_TRUE(item) << title.toStdString();
    // As a click on an item: the menu closes, the window is active again, then the item acts.
    popUp->popUpMenu()->hide();
    popUp->window()->activateWindow();
    item->trigger();
}

TEST_F(Chrome, AnUntitledDocumentTakesTheLanguageChosenInThePopUpAndCanRun)
{
    Editor& editor = newDocument();
    // In place of whatever template the new document's language gave it.
    press(QStringLiteral("Ctrl+A"));
    type(QStringLiteral("print(1)"));
    ASSERT_EQ(editor.string().toQString(), QStringLiteral("print(1)"));
    SyntaxPopUpButton* popUp = languagePopUp(window());
    ASSERT_TRUE(popUp);
    chooseInLanguagePopUp(popUp, QStringLiteral("Plain Text"));
    EXPECT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("text.plain"); }));
    EXPECT_TRUE(waitUntil([&] { return popUp->text() == QStringLiteral("Plain Text"); })) << popUp->text().toStdString();
    EXPECT_FALSE(menuItemEnabled(QStringLiteral("Run/Run")));

    chooseInLanguagePopUp(popUp, QStringLiteral("Python"));
    EXPECT_TRUE(waitUntil([&] { return editor.grammar() == QStringLiteral("source.python"); }));
    EXPECT_TRUE(waitUntil([&] { return popUp->text() == QStringLiteral("Python"); })) << popUp->text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return hasScope(editor, 0, "support.function"); }));
    EXPECT_TRUE(menuItemEnabled(QStringLiteral("Run/Run")));
}

// The pixels of the widget's picture that differ clearly from its top-left corner (its background).
int drawnPixels(QWidget* widget)
{
    const QImage picture = widget->grab().toImage();
    const QColor background = picture.pixelColor(0, 0);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                    + std::abs(c.blue() - background.blue())
                > 60)
                ++count;
        }
    }
    return count;
}

TEST_F(Chrome, EveryToolbarButtonShowsAnImageOrAText)
{
    open(writeFile(QStringLiteral("tool.py"), "print(1)\n"));
    auto* toolbar = window()->findChild<QToolBar*>(QStringLiteral("toolbar"));
    ASSERT_TRUE(toolbar);
    processEvents(50);
    int buttons = 0;
    for (QAbstractButton* button : toolbar->findChildren<QAbstractButton*>()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        const QString name = button->objectName().isEmpty() ? button->toolTip() : button->objectName();
        EXPECT_GT(button->width(), 0) << name.toStdString();
        EXPECT_GE(drawnPixels(button), 12) << name.toStdString();
    }
    // Back, forward, run, stop, the run settings and the language pop-up.
    EXPECT_GE(buttons, 6);
}

TEST_F(Chrome, AnEditedDocumentMarksItsTabAndTitleUntilSaved)
{
    const QString path = writeFile(QStringLiteral("marked.txt"), "abc\n");
    open(path);
    Document* document = program().document();
    TabBarCell* cell = nullptr;
    for (TabBarCell* candidate : window()->findChildren<TabBarCell*>()) {
        if (candidate->document() == document)
            cell = candidate;
    }
    ASSERT_TRUE(cell);
    const QImage unedited = cell->grab().toImage();
    EXPECT_FALSE(window()->isWindowModified());
    EXPECT_FALSE(cell->showsEditedMark());

    type(QStringLiteral("x"));
    EXPECT_TRUE(waitUntil([&] { return window()->isWindowModified(); }));
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("marked.txt")));
    EXPECT_TRUE(cell->showsEditedMark());
    const QImage edited = cell->grab().toImage();
    EXPECT_NE(edited, unedited);

    press(QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path) == "xabc\n"; }));
    EXPECT_TRUE(waitUntil([&] { return !window()->isWindowModified(); }));
    EXPECT_FALSE(cell->showsEditedMark());
    // The mark is gone from the drawn cell. (Compared with the edited look: under a heavily loaded test
    // run the bar may lay the cell out again between the first grab and this one.)
    EXPECT_TRUE(waitUntil([&] { return cell->grab().toImage() != edited; }, 2000));
}

TEST_F(Chrome, AltAndAMenuTitlesUnderlinedLetterOpensThatMenuAndTypesNothing)
{
    open(writeFile(QStringLiteral("mnemonic.txt"), "abc\n"));
    const QList<QAction*> titles = window()->menuBar()->actions();
    const auto menuTitled = [&](const QString& title) -> QMenu* {
        for (QAction* item : titles) {
            if (item->text() == title)
                return item->menu();
        }
        return nullptr;
    };
    for (const auto& [keys, title] : { std::pair { "Alt+F", "&File" }, std::pair { "Alt+E", "&Edit" } }) {
        SCOPED_TRACE(keys);
        QMenu* menu = menuTitled(QString::fromLatin1(title));
        ASSERT_TRUE(menu);
        press(QString::fromLatin1(keys));
        EXPECT_TRUE(waitUntil([&] { return menu->isVisible(); }, 2000));
        menu->hide();
        window()->activateWindow();
        editor().setFocus();
        processEvents(20);
        EXPECT_EQ(text(), QStringLiteral("abc\n"));
    }
}

// The default-editor prompt (which the third start schedules once a document window has shown) shows
// over the window; answered "Don't Set", it is not offered again.
TEST_F(Chrome, TheDefaultEditorPromptShowsOnceOverTheWindow)
{
    open(writeFile(QStringLiteral("front.txt"), "text\n"));
    UserDefaults& defaults = UserDefaults::standard();
    int prompts = 0;
    bool overTheWindow = false;
    QTimer answer;
    answer.setInterval(50);
    // The prompt is modal: it is answered from inside its own event loop.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<FileTypeAssociationsDialog*>(top);
            if (!dialog || !dialog->isVisible())
                continue;
            ++prompts;
            overTheWindow = dialog->parentWidget() == window();
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Don't Set"))
                    button->click();
            }
        }
    });
    answer.start();
    AppDelegate& delegate = program().services().delegate;
    const auto prompt = [&] {
        ASSERT_TRUE(ActionRegistry::shared().perform(&delegate, QStringLiteral("displayDefaultEditorPrompt:"), nullptr));
        processEvents(200);
    };
    prompt();
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(overTheWindow);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("SetAsDefaultEditorSuppressed")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("SetAsDefaultEditor")));

    // Asked again (a later start), it does not show.
    prompt();
    EXPECT_EQ(prompts, 1);
}

} // namespace
} // namespace qv::e2e
