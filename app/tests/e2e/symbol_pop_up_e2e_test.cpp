#include "app/tests/e2e/e2e_program.h"

#include "editor/document/document_editor.h"
#include "editor/document/pop_up_button_editor_bar_item.h"
#include "editor/symbols/symbol_list.h"
#include "editor/symbols/symbol_pop_up_list.h"

#include <QHash>
#include <QImage>
#include <QRegularExpression>

namespace qv::e2e {
namespace {

// The pop-up the button opens; null when the button has none.
SymbolPopUpList* popUpListOf(EditorBarPopUpButton* button)
{
    return qobject_cast<SymbolPopUpList*>(button->popUpList());
}

class SymbolPopUp : public E2ETest {
protected:
    // As a user reads it: the pop-up opened with a click, each row it shows as `row` writes it (rows it
    // writes empty are left out), closed again.
    QStringList readRows(EditorBarPopUpButton* button, const std::function<QString(const SymbolMenuItem&)>& row)
    {
        QStringList rows;
        clickWidget(button);
        SymbolPopUpList* list = popUpListOf(button);
        if (!list || !waitUntil([&] { return list->isVisible(); }, 1000))
            return rows;
        for (int shown = 0; shown < list->shownCount(); ++shown) {
            const QString written = row(list->itemAt(list->entryAtShownRow(shown)));
            if (!written.isEmpty())
                rows << written;
        }
        list->hide();
        processEvents();
        return rows;
    }

    struct ListedCase {
        const char* name;
        const char* text;
        QStringList expected; // title: indentation level
    };

    // Each case's file, opened, lists in its pop-up the expected rows, written as `title` gives an item's title.
    void expectListed(const std::vector<ListedCase>& cases, const std::function<QString(const QString&)>& title)
    {
        for (const ListedCase& c : cases) {
            SCOPED_TRACE(c.name);
            auto* editor = dynamic_cast<DocumentEditor*>(&open(writeFile(QString::fromLatin1(c.name), c.text)));
            ASSERT_TRUE(editor);
            EditorBarPopUpButton* button = editor->symbolPopUpItem()->button();
            const auto shown = [&] {
                return readRows(button, [&](const SymbolMenuItem& item) -> QString {
                    // A finding of the file's linter, which may land meanwhile, is listed grey and italic.
                    if (item.separator || !item.enabled || (item.italic && item.gray))
                        return QString();
                    return title(item.title.trimmed()) + u':' + QString::number(item.indentationLevel);
                });
            };
            EXPECT_TRUE(waitUntil([&] { return shown() == c.expected; }, 10000)) << shown().join(u' ').toStdString();
            program().closeAllWindows();
        }
    }
};

// The titles of the rows shown that can be chosen, top to bottom.
QStringList enabledTitles(const SymbolPopUpList& list)
{
    QStringList titles;
    for (int row = 0; row < list.shownCount(); ++row) {
        const SymbolMenuItem item = list.itemAt(list.entryAtShownRow(row));
        if (!item.separator && item.enabled)
            titles << item.title;
    }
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
    SymbolPopUpList* list = popUpListOf(button);
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    const QStringList titles = enabledTitles(*list);
    ASSERT_EQ(titles.size(), 2) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles[0].contains(QStringLiteral("alpha")));
    EXPECT_TRUE(titles[1].contains(QStringLiteral("beta")));
    EXPECT_EQ(list->highlightedEntry(), 1) << "the pop-up opens at the caret's symbol";
    // A second click on the button closes it, as a menu's does; a third opens it again.
    clickWidget(button);
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
    processEvents(100);
    EXPECT_FALSE(list->isVisible());
    clickWidget(button);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));

    // Up and Return choose the one above, and the list closes.
    press(QStringLiteral("Up"), list->windowHandle());
    EXPECT_EQ(list->highlightedEntry(), 0);
    press(QStringLiteral("Return"), list->windowHandle());
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !selections().isEmpty() && selections().first().location < 16; }));
    click(text().indexOf(QStringLiteral("return 1"))); // a jump selects alpha's line; inside it names alpha
    EXPECT_TRUE(waitUntil([&] { return button->title().contains(QStringLiteral("alpha")); }))
        << button->title().toStdString();
}

// The shipped languages list their classes with the methods indented under them, and the functions
// outside any class at the left.
TEST_F(SymbolPopUp, ClassesListTheirMethodsIndentedUnderThem)
{
    expectListed({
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
        },
        [](const QString& title) {
            // The title may carry the parameters after the name.
            const qsizetype end = title.indexOf(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")));
            return end < 0 ? title : title.left(end);
        });
}

// The other shipped languages list what a file declares, functions and types by their names, and never the
// calls made in it; a C file lists its named structures, unions, enumerations and type definitions as well,
// C++ its namespaces with what they hold, and TypeScript its interfaces, type aliases, enumerations,
// namespaces and functions kept in constants.
TEST_F(SymbolPopUp, DeclarationsAreListedByNameAndCallsAreNot)
{
    expectListed({
        { "shapes.go",
            "package main\n\nimport \"fmt\"\n\ntype Shape interface {\n\tArea() float64\n}\n\n"
            "type Point struct{ X, Y int }\n\nfunc (p *Point) Move(dx int) { p.X += dx }\n\n"
            "func main() {\n\tp := Point{}\n\tp.Move(1)\n\tfmt.Println(p)\n}\n",
            { "Shape:0", "Point:0", "Move:0", "main:0" } },
        { "counter.rs",
            "mod util {\n    pub fn helper() {}\n}\nstruct Counter { n: u32 }\nenum Color { Red, Green }\n"
            "trait Shape { fn area(&self) -> f64; }\nimpl Counter {\n    fn new() -> Self { Counter { n: 0 } }\n}\n"
            "type Alias = u32;\nfn main() {\n    let c = Counter::new();\n    util::helper();\n    println!(\"{}\", c.n);\n}\n",
            { "util:0", "helper:0", "Counter:0", "Color:0", "Shape:0", "area:0", "impl Counter:0", "new:0", "Alias:0",
                "main:0" } },
        { "stack.rb",
            "module Tools\n  class Stack\n    def push(x)\n      @items.push(x)\n    end\n\n    def empty?\n"
            "      @items.empty?\n    end\n  end\nend\nTools::Stack.new.push(1)\nputs 'done'\n",
            { "Tools:0", "Stack:0", "push:0", "empty?:0" } },
        { "shop.php",
            "<?php\nnamespace App;\ninterface Priced { public function price(); }\n"
            "class Shop implements Priced {\n    public function price() { return array_sum([1]); }\n}\n"
            "function helper($a) { return strlen($a); }\necho helper('x');\n",
            { "App:0", "Priced:0", "price:0", "Shop:0", "price:0", "helper:0" } },
        { "cart.pl", "package Shop::Cart;\nsub total {\n    return scalar(@_);\n}\nprint total(1, 2);\n",
            { "Shop::Cart:0", "total:0" } },
        { "mod.lua",
            "local M = {}\nfunction M.add(a, b)\n  return a + b\nend\nfunction M:name() return 'm' end\n"
            "local function helper() return string.format('%d', 1) end\nprint(M.add(1, 2))\nreturn M\n",
            { "M.add:0", "M:name:0", "helper:0" } },
        { "deploy.sh", "#!/bin/bash\ngreet() {\n  echo hi\n}\nfunction build {\n  make all\n}\ngreet\nbuild\nls -l\n",
            { "greet:0", "build:0" } },
        { "notes.md", "# Notes\n\nSome text.\n\n## Setup\n\n```sh\nmake\n```\n\n### Details\n\n## Use\n",
            { "Notes:0", "Setup:1", "Details:2", "Use:1" } },
        { "shapes.ts",
            "interface Shape { area(): number; }\ntype ID = string;\nenum Color { Red, Green }\n"
            "const helper = (a: number) => a * 2;\nclass Box implements Shape {\n  area(): number { return helper(1); }\n}\n"
            "namespace Util { export function f() {} }\nconsole.log(new Box().area());\n",
            { "Shape:0", "area:1", "ID:0", "Color:0", "helper:0", "Box:0", "area:1", "Util:0", "f:1" } },
        { "handlers.js", "const onClick = (event) => {\n  event.stopPropagation();\n};\nlet later = function () {};\n",
            { "onClick:0", "later:0" } },
        { "geo.cpp",
            "namespace geo {\nenum class Kind { Circle, Square };\nunion Value { int i; };\nstruct Point {\n    double x;\n};\n"
            "double distance(const Point& a)\n{\n    return a.x;\n}\n}\n\nint main()\n{\n    return geo::distance({});\n}\n",
            { "geo:0", "Kind:1", "Value:1", "Point:1", "distance:1", "main:0" } },
        { "shapes.c",
            "typedef struct point {\n    double x, y;\n} Point;\n\nstruct rect {\n    Point origin;\n};\n\n"
            "enum color { RED, GREEN };\n\nunion value\n{\n    int i;\n};\n\ntypedef unsigned long size;\n"
            "typedef int (*compare_fn)(const void *, const void *);\n\n"
            "double area(const struct rect *r)\n{\n    struct rect copy = *r;\n    return copy.origin.x;\n}\n",
            { "point:0", "rect:0", "color:0", "value:0", "size:0", "compare_fn:0", "area:0" } },
        },
        [](const QString& title) { return title; });
}

// A C structure without a name of its own is listed by the name its type definition gives it, over lines or
// on one; a variable of such a structure is no type and lists nothing.
TEST_F(SymbolPopUp, AnAnonymousCStructureIsListedByItsTypedefNameAndItsVariableIsNot)
{
    expectListed({ { "anonymous.c",
                       "typedef struct {\n    int x;\n} Name;\n\nstruct {\n    int a;\n} settings;\n\n"
                       "typedef union { int i; float f; } Number;\n\nstruct { int b; } flags, *current;\n\n"
                       "typedef enum\n{\n    LOW,\n    HIGH\n} Level, Levels[2];\n\nstruct point { int x; } origin;\n\n"
                       "int main(void)\n{\n    return settings.a;\n}\n",
                       { "Name:0", "Number:0", "Level:0", "point:0", "main:0" } } },
        [](const QString& title) { return title; });
}

// Where a row's title begins as drawn: the first run of ink after the one of its badge (the pop-up's frame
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
    SymbolPopUpList* list = popUpListOf(button);
    ASSERT_TRUE(list);
    QHash<QString, int> rows;
    ASSERT_TRUE(waitUntil(
        [&] {
            list->hide();
            processEvents();
            clickWidget(button);
            if (!waitUntil([&] { return list->isVisible(); }, 1000))
                return false;
            rows.clear();
            for (int entry = 0; entry < list->count(); ++entry) {
                const QString title = list->titleAt(entry);
                for (const char* name : { "Greeter", "greet", "run" }) {
                    if (title.startsWith(QString::fromLatin1(name) + u'(') || title == QString::fromLatin1(name))
                        rows.insert(QString::fromLatin1(name), entry);
                }
            }
            // The grammar's symbols, each with its kind's badge (a first build may precede the grammar).
            return rows.size() == 3
                && std::all_of(rows.cbegin(), rows.cend(),
                    [&](int entry) { return !symbolMenuItemIcon(list->itemAt(entry)).isNull(); });
        },
        10000));
    // Each row read while another is highlighted.
    QHash<QString, int> starts;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const QString other = it.key() == QStringLiteral("run") ? QStringLiteral("Greeter") : QStringLiteral("run");
        press(rows.value(other) < it.value() ? QStringLiteral("Home") : QStringLiteral("End"), list->windowHandle());
        // Read once the window shows the other row highlighted, and so this one as it is drawn after the key.
        int start = -1;
        waitUntil([&] {
            if (list->highlightedEntry() != rows.value(other) || list->rowRectOfEntry(it.value()).isEmpty())
                return false;
            const QImage row = shownPicture(list, list->rowRectOfEntry(it.value()));
            if (commonestColor(row) == commonestColor(shownPicture(list, list->rowRectOfEntry(rows.value(other)))))
                return false;
            start = titleStart(row);
            return start > 0;
        });
        starts.insert(it.key(), start);
    }
    list->hide();
    EXPECT_GT(starts.value(QStringLiteral("Greeter")), 0);
    EXPECT_GE(starts.value(QStringLiteral("greet")), starts.value(QStringLiteral("Greeter")) + 8)
        << starts.value(QStringLiteral("greet")) << " against " << starts.value(QStringLiteral("Greeter"));
    EXPECT_LE(std::abs(starts.value(QStringLiteral("run")) - starts.value(QStringLiteral("Greeter"))), 2)
        << starts.value(QStringLiteral("run")) << " against " << starts.value(QStringLiteral("Greeter"));
}

// The marks written in comments are listed where they stand, bold, with their kind's badge, titled by what
// follows the mark; a mark word outside a comment is no mark.
TEST_F(SymbolPopUp, CommentMarksAreListedInTextOrder)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList expected; // the titles of the rows shown, a mark's in brackets
    };
    const Case cases[] = {
        { "marks.c",
            "// TODO: handle the empty case\nstatic int helper(int x)\n{\n    return x; // FIXME overflow\n}\n\n"
            "/* CHANGED: takes a count now */\nint main(void)\n{\n    int TODO = 1;\n    return helper(TODO);\n}\n",
            { "[handle the empty case]", "helper", "[overflow]", "[takes a count now */]", "main" } },
        { "marks.py", "def run():\n    # TODO: read the settings\n    return 1\n",
            { "run", "[read the settings]" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = dynamic_cast<DocumentEditor*>(&open(writeFile(QString::fromLatin1(c.name), c.text)));
        ASSERT_TRUE(editor);
        EditorBarPopUpButton* button = editor->symbolPopUpItem()->button();
        const auto shown = [&] {
            return readRows(button, [](const SymbolMenuItem& item) -> QString {
                const bool mark = item.bold && !symbolMenuItemIcon(item).isNull();
                const QString title = item.title.section(u'(', 0, 0);
                return mark ? u'[' + title + u']' : title;
            });
        };
        EXPECT_TRUE(waitUntil([&] { return shown() == c.expected; }, 10000)) << shown().join(u'|').toStdString();
        program().closeAllWindows();
    }
}

// A file of twenty thousand functions: the pop-up opens at the caret's symbol, the arrows move through
// it, and a typed name picks its function from all of them; Return jumps there.
TEST_F(SymbolPopUp, ALargeFilesPopUpPicksASymbolByKeys)
{
    constexpr int Functions = 20000;
    QByteArray source;
    for (int i = 0; i < Functions; ++i)
        source += QStringLiteral("int function_%1(int value) { return value + %1; }\n").arg(i).toUtf8();
    auto* editor = dynamic_cast<DocumentEditor*>(&open(writeFile(QStringLiteral("many.c"), source)));
    ASSERT_TRUE(editor);
    const auto built = [&] {
        const auto& symbols = editor->symbolList()->symbols();
        return symbols && symbols->size() == Functions && !editor->symbolList()->isInvalid();
    };
    ASSERT_TRUE(waitUntil(built, 120000)) << (editor->symbolList()->symbols() ? editor->symbolList()->symbols()->size() : -1);
    press(QStringLiteral("Ctrl+End"));
    EditorBarPopUpButton* button = editor->symbolPopUpItem()->button();
    ASSERT_TRUE(waitUntil([&] { return button->title().section(u'(', 0, 0) == QStringLiteral("function_19999"); }))
        << button->title().toStdString();

    clickWidget(button);
    SymbolPopUpList* list = popUpListOf(button);
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    EXPECT_EQ(list->highlightedEntry(), Functions - 1);
    EXPECT_FALSE(list->rowRectOfEntry(Functions - 1).isEmpty()) << "the caret's symbol is in view";
    // Three rows up, then Home and End reach the ends of the whole list.
    for (int i = 0; i < 3; ++i)
        press(QStringLiteral("Up"), list->windowHandle());
    // A title may carry the parameters after the name.
    const auto nameOf = [](const QString& title) { return title.section(u'(', 0, 0); };
    EXPECT_EQ(nameOf(list->titleAt(list->highlightedEntry())), QStringLiteral("function_19996"));
    press(QStringLiteral("Home"), list->windowHandle());
    EXPECT_EQ(list->highlightedEntry(), 0);
    EXPECT_FALSE(list->rowRectOfEntry(0).isEmpty());
    press(QStringLiteral("End"), list->windowHandle());
    EXPECT_EQ(list->highlightedEntry(), Functions - 1);

    // A name typed: the rows left all match it, the function of that name is highlighted.
    const QString name = QStringLiteral("function_12345");
    type(name, list->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return list->query() == name && !list->isFiltering(); }, 30000)) << list->query().toStdString();
    EXPECT_LT(list->shownCount(), Functions);
    EXPECT_EQ(nameOf(list->titleAt(list->highlightedEntry())), name);
    // A letter no title holds is dropped, and the rows stay.
    type(QStringLiteral("z"), list->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return list->query() == name && !list->isFiltering(); }, 30000)) << list->query().toStdString();
    press(QStringLiteral("Return"), list->windowHandle());
    EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }));
    const QString line = QStringLiteral("int function_12345(int value) { return value + 12345; }\n");
    ASSERT_TRUE(waitUntil([&] {
        const QList<Range> shown = selections();
        return !shown.isEmpty() && text().mid(shown.first().location, shown.first().length) == line;
    })) << (selections().isEmpty() ? -1 : selections().first().location);
    EXPECT_TRUE(waitUntil([&] { return nameOf(button->title()) == name; })) << button->title().toStdString();
}

} // namespace
} // namespace qv::e2e
