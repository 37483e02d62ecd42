#include "app/tests/e2e/e2e_program.h"

#include "editor/document/document_editor.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/symbols/symbol_menu_item.h"

#include <QAction>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>

namespace qv::e2e {
namespace {

using SymbolPopUp = E2ETest;

QStringList enabledTitles(const QMenu& menu)
{
    QStringList titles;
    for (const QAction* action : menu.actions())
        if (!action->isSeparator() && action->isEnabled())
            titles << action->text();
    return titles;
}

// The pop-up names the symbol at the caret, opens on the file's symbols and jumps to the one chosen.
TEST_F(SymbolPopUp, NamesTheSymbolAtTheCaretListsTheSymbolsAndJumps)
{
    const QString path = writeFile(QStringLiteral("shapes.c"),
        "int alpha(void)\n{\n    return 1;\n}\n\nint beta(void)\n{\n    return 2;\n}\n");
    auto* editor = dynamic_cast<DocumentEditor*>(&open(path));
    ASSERT_TRUE(editor);
    PopUpButtonEditorBarItem* item = editor->symbolPopUpItem();
    ASSERT_TRUE(item);
    EditorBarPopUpButton* button = item->button();

    press(QStringLiteral("Ctrl+End"));
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("beta")); }))
        << button->title().toStdString();
    click(text().indexOf(QStringLiteral("return 1")));
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("alpha")); }))
        << button->title().toStdString();
    press(QStringLiteral("Ctrl+Home")); // before the first symbol
    EXPECT_TRUE(waitUntil([&] { return button->title() == QStringLiteral("Symbol"); }))
        << button->title().toStdString();

    press(QStringLiteral("Ctrl+End"));
    ASSERT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("beta")); }));
    clickWidget(button);
    QMenu* menu = button->menu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    const QStringList titles = enabledTitles(*menu);
    ASSERT_EQ(titles.size(), 2) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles[0].contains(QStringLiteral("alpha")));
    EXPECT_TRUE(titles[1].contains(QStringLiteral("beta")));
    EXPECT_EQ(button->selectedItem(), menu->actions().at(1)) << "the menu opens at the caret's symbol";

    menu->actions().at(0)->trigger();
    menu->hide();
    EXPECT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().location < 16; }));
    click(text().indexOf(QStringLiteral("return 1"))); // a jump selects alpha's line; inside it names alpha
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("alpha")); }))
        << button->title().toStdString();
}

// The shipped languages list their classes with the methods indented under them, and the functions
// outside any class at the left.
TEST_F(SymbolPopUp, ClassesListTheirMethodsIndentedUnderThem)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList expected; // title: indentation level
    };
    const Case cases[] = {
        { "greeter.py",
            "class Greeter:\n    def __init__(self, name):\n        self.name = name\n\n"
            "    def greet(self):\n        if self.name:\n            print(self.name)\n\n"
            "def run():\n    Greeter('a').greet()\n",
            { "Greeter:0", "__init__:1", "greet:1", "run:0" } },
        { "Greeter.java",
            "class Greeter {\n    String name;\n    Greeter(String n) { name = n; }\n"
            "    void greet() {\n        System.out.println(name);\n    }\n}\n",
            { "Greeter:0", "Greeter:1", "greet:1" } },
        { "greeter.js",
            "class Greeter {\n  constructor(name) {\n    this.name = name;\n  }\n  greet() {\n    return this.name;\n  }\n}\n"
            "function run() {\n  return new Greeter('a').greet();\n}\n",
            { "Greeter:0", "greet:1", "run:0" } },
        { "greeter.cpp",
            "class Greeter {\npublic:\n    void greet() {\n        hello();\n    }\n};\n\nint run() {\n    return 0;\n}\n",
            { "Greeter:0", "greet:1", "run:0" } },
        { "greeter.c", "static int helper(int x)\n{\n    return x;\n}\n\nint main(void)\n{\n    return helper(1);\n}\n",
            { "helper:0", "main:0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = dynamic_cast<DocumentEditor*>(&open(writeFile(QString::fromLatin1(c.name), c.text)));
        ASSERT_TRUE(editor);
        PopUpButtonEditorBarItem* item = editor->symbolPopUpItem();
        ASSERT_TRUE(item);
        EditorBarPopUpButton* button = item->button();
        // As a user reads it: the menu opened.
        const auto shown = [&] {
            QStringList rows;
            clickWidget(button);
            QMenu* menu = button->menu();
            if (!menu || !waitUntil([&] { return menu->isVisible(); }, 1000))
                return rows;
            for (const QAction* action : menu->actions()) {
                if (action->isSeparator() || !action->isEnabled())
                    continue;
                // The title may carry the parameters after the name.
                QString title = action->text().trimmed();
                title = title.left(title.indexOf(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]"))) < 0
                        ? title.size()
                        : title.indexOf(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]"))));
                rows << title + u':' + QString::number(action->property(SymbolMenuIndentationLevelProperty).toInt());
            }
            menu->hide();
            processEvents();
            return rows;
        };
        EXPECT_TRUE(waitUntil([&] { return shown() == c.expected; }, 10000)) << shown().join(u' ').toStdString();
        program().closeAllWindows();
    }
}

// Where a row's title begins as drawn: the first run of ink after the one of its badge (the menu's frame
// at the row's edges left out).
int titleStart(const QImage& row)
{
    const QRgb background = commonestColor(row);
    QList<int> inked;
    for (int x = 3; x < row.width() - 3; ++x) {
        for (int y = 3; y < row.height() - 3; ++y) {
            if (std::abs(QColor(row.pixel(x, y)).lightness() - QColor(background).lightness()) > 60) {
                inked.append(x);
                break;
            }
        }
    }
    for (int i = 1; i < inked.size(); ++i) {
        if (inked[i] - inked[i - 1] > 2)
            return inked[i];
    }
    return -1;
}

// The levels are drawn: a method's title begins further right than its class's, a function outside the
// class where the class's does.
TEST_F(SymbolPopUp, TheMenuDrawsMethodsIndentedUnderTheirClass)
{
    auto* editor = dynamic_cast<DocumentEditor*>(&open(writeFile(QStringLiteral("greeter.py"),
        "class Greeter:\n    def greet(self):\n        return 1\n\ndef run():\n    return 2\n")));
    ASSERT_TRUE(editor);
    EditorBarPopUpButton* button = editor->symbolPopUpItem()->button();
    QMenu* menu = nullptr;
    QHash<QString, QAction*> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (menu)
                menu->hide();
            processEvents();
            clickWidget(button);
            menu = button->menu();
            if (!menu || !waitUntil([&] { return menu->isVisible(); }, 1000))
                return false;
            rows.clear();
            for (QAction* action : menu->actions()) {
                for (const char* name : { "Greeter", "greet", "run" }) {
                    if (action->text().startsWith(QString::fromLatin1(name) + u'(') || action->text() == QString::fromLatin1(name))
                        rows.insert(QString::fromLatin1(name), action);
                }
            }
            return rows.size() == 3;
        },
        10000));
    // Each row read while another is highlighted.
    QHash<QString, int> starts;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        menu->setActiveAction(rows.value(it.key() == QStringLiteral("run") ? QStringLiteral("Greeter") : QStringLiteral("run")));
        processEvents(100);
        starts.insert(it.key(), titleStart(shownPicture(menu, menu->actionGeometry(it.value()))));
    }
    menu->hide();
    EXPECT_GT(starts.value(QStringLiteral("Greeter")), 0);
    EXPECT_GE(starts.value(QStringLiteral("greet")), starts.value(QStringLiteral("Greeter")) + 8)
        << starts.value(QStringLiteral("greet")) << " against " << starts.value(QStringLiteral("Greeter"));
    EXPECT_LE(std::abs(starts.value(QStringLiteral("run")) - starts.value(QStringLiteral("Greeter"))), 2)
        << starts.value(QStringLiteral("run")) << " against " << starts.value(QStringLiteral("Greeter"));
}

} // namespace
} // namespace qv::e2e
