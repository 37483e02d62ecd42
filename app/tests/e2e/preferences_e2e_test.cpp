#include "app/app_delegate.h"
#include "app/app_services.h"
#include "app/font_panel.h"
#include "app/preferences_panes.h"
#include "app/tests/e2e/e2e_program.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "languages/ui/languages_preferences_view_controller.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/preferences_window.h"
#include "preferences/settings_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>

namespace qv::e2e {
namespace {

using Preferences = E2ETest;

PreferencesPanelWindow* preferencesWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<PreferencesPanelWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// Opens the preferences on the pane with this toolbar label and answers its window.
PreferencesPanelWindow* showPane(Program& program, const QString& label)
{
    program.menu(QStringLiteral("Edit/Preferences…"));
    if (!program.waitUntil([] { return preferencesWindow() != nullptr; }))
        return nullptr;
    PreferencesPanelWindow* window = preferencesWindow();
    QToolBar* toolbar = window->findChild<QToolBar*>();
    for (QAction* pane : toolbar ? toolbar->actions() : QList<QAction*>()) {
        if (pane->text() == label) {
            pane->trigger();
            // The pane takes the window's place at the end of the window's resize.
            const QString title = QStringLiteral("Preferences \u2013 ") + label;
            return program.waitUntil([&] { return window->windowTitle() == title; }) ? window : nullptr;
        }
    }
    return nullptr;
}

// The form of the pane shown.
SettingsView* shownForm(PreferencesPanelWindow* window)
{
    for (SettingsView* form : window->centralWidget()->findChildren<SettingsView*>()) {
        if (form->isVisibleTo(window))
            return form;
    }
    return nullptr;
}

// Opens the Languages pane on Go's Templates tab.
void showTemplatesOfGo(Program& program, PreferencesPanelWindow*& window, LanguagesPreferencesViewController*& pane)
{
    window = showPane(program, QStringLiteral("Languages"));
    ASSERT_TRUE(window);
    auto* preferences = dynamic_cast<ProgramPreferencesWindow*>(program.services().delegate.preferencesWindow());
    ASSERT_TRUE(preferences && preferences->languagesPane());
    pane = preferences->languagesPane();
    const QList<QListWidgetItem*> go = pane->languageList()->findItems(QStringLiteral("Go"), Qt::MatchExactly);
    ASSERT_EQ(go.size(), 1);
    pane->languageList()->setCurrentItem(go.first());
    for (int tab = 0; tab < pane->tabs()->count(); ++tab) {
        if (pane->tabs()->tabText(tab) == QStringLiteral("Templates"))
            pane->tabs()->setCurrentIndex(tab);
    }
    program.processEvents(100);
}

// Every pane fits the screen it is on; a form taller than the screen scrolls, so that its last control can
// be brought into view and used.
TEST_F(Preferences, EveryPaneFitsTheScreenAndItsLastControlCanBeUsed)
{
    newDocument();
    menu(QStringLiteral("Edit/Preferences…"));
    ASSERT_TRUE(waitUntil([] { return preferencesWindow() != nullptr; }));
    PreferencesPanelWindow* window = preferencesWindow();
    const QRect screen = window->screen()->availableGeometry();
    QToolBar* toolbar = window->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    int formsUsed = 0;
    for (QAction* pane : toolbar->actions()) {
        SCOPED_TRACE(pane->text().toStdString());
        pane->trigger();
        processEvents(200);
        const QRect frame = window->frameGeometry();
        EXPECT_LE(frame.height(), screen.height()) << frame.height() << " on a screen of " << screen.height();
        EXPECT_LE(frame.width(), screen.width()) << frame.width() << " on a screen of " << screen.width();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y();

        // The settings panes' forms are the long ones.
        auto* form = window->centralWidget()->findChild<SettingsView*>();
        if (!form || !form->isVisibleTo(window))
            continue;
        QList<QCheckBox*> boxes;
        for (QCheckBox* box : form->findChildren<QCheckBox*>()) {
            if (box->isVisibleTo(window) && box->isEnabled())
                boxes.append(box);
        }
        if (boxes.isEmpty())
            continue;
        QCheckBox* last = boxes.last();
        for (QWidget* at = last->parentWidget(); at; at = at->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(at))
                area->ensureWidgetVisible(last);
        }
        processEvents(50);
        ASSERT_FALSE(last->visibleRegion().isEmpty()) << last->text().toStdString();
        const bool before = last->isChecked();
        QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
        EXPECT_NE(last->isChecked(), before) << last->text().toStdString();
        ++formsUsed;
        QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
    }
    EXPECT_GE(formsUsed, 2); // General and Text Editing at least
    window->close();
}

// A taller line height pushes the lines down; every line that is then in view is painted at once, with no
// click or key to wake the editor.
TEST_F(Preferences, AfterALineHeightChangeEveryVisibleLineIsPainted)
{
    QByteArray lines;
    QList<Index> starts;
    for (int i = 0; i < 40; ++i) {
        starts.append(lines.size());
        lines += "IIIIIIII HHHHHHHH " + QByteArray::number(i) + "\n";
    }
    Editor& shown = open(writeFile(QStringLiteral("lines.txt"), lines));
    processEvents(200);
    UserDefaults& defaults = program().services().delegate.userDefaults();
    defaults.setObject(1.8, QStringLiteral("LineHeight"));
    processEvents(400);
    QWidget* clip = shown.parentWidget();
    int checked = 0;
    QStringList blank;
    for (int i = 0; i < 40; ++i) {
        const QRect global = shown.firstRectForCharacterRange({ starts[i], 17 }, nullptr).toAlignedRect();
        const QRect line(clip->mapFromGlobal(global.topLeft()), global.size());
        if (!clip->rect().contains(line))
            continue;
        ++checked;
        if (inkPixels(shownPicture(clip, line)) < 40)
            blank.append(QString::number(i + 1));
    }
    defaults.setObject(1.0, QStringLiteral("LineHeight"));
    processEvents(200);
    EXPECT_GT(checked, 5);
    EXPECT_TRUE(blank.isEmpty()) << "blank lines: " << blank.join(", ").toStdString();
}

// The Text Editing pane reads as sentences, not as keys: every shipped setting has a written title, the
// settings with a few choices offer them by name, and the font has a row of its own that opens the font
// panel. The Advanced pane has settings to show.
TEST_F(Preferences, TextEditingSettingsHaveTitlesNamedChoicesAndAFontRow)
{
    std::function<void(const QVariantList&, QStringList&)> untitled = [&](const QVariantList& items, QStringList& out) {
        for (const QVariant& value : items) {
            const QVariantMap item = value.toMap();
            const QString identifier = item.value("identifier").toString();
            if ((identifier.startsWith("text/") || identifier.startsWith("advanced/"))
                && item.value("title").toString().isEmpty())
                out.append(identifier);
            untitled(item.value("children").toList(), out);
        }
    };
    QStringList missing;
    untitled(program().services().delegate.defaults(), missing);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();

    newDocument();
    PreferencesPanelWindow* window = showPane(program(), QStringLiteral("Text Editing"));
    ASSERT_TRUE(window);
    SettingsView* form = shownForm(window);
    ASSERT_TRUE(form);

    // No title made from a key ("Spaces indentation single unit") and no bare number for a choice.
    QStringList shown;
    for (QAbstractButton* box : form->findChildren<QCheckBox*>())
        shown.append(box->text());
    for (QLabel* label : form->findChildren<QLabel*>())
        shown.append(label->text());
    for (const char* madeFromKey : { "Spaces indentation single unit", "Invisibles Mode:", "Font ligatures",
             "Include variable chars in word selection granularity", "N S Text Kill Ring Size:" })
        EXPECT_FALSE(shown.contains(QString::fromLatin1(madeFromKey))) << madeFromKey;

    SettingsPopUpButton* marks = nullptr;
    for (SettingsPopUpButton* popUp : form->findChildren<SettingsPopUpButton*>()) {
        if (popUp->comboBox()->findText(QStringLiteral("Only in the selection")) >= 0)
            marks = popUp;
    }
    ASSERT_TRUE(marks) << "no named choices of invisibles";
    UserDefaults& defaults = program().services().delegate.userDefaults();
    QComboBox* combo = marks->comboBox();
    combo->setCurrentIndex(combo->findText(QStringLiteral("Only in the selection")));
    Q_EMIT combo->activated(combo->currentIndex());
    processEvents(50);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("InvisiblesMode")), 4);
    defaults.setObject(0, QStringLiteral("InvisiblesMode"));
    processEvents(50);
    EXPECT_EQ(combo->currentText(), QStringLiteral("All of them")) << "the pop-up follows the setting";

    QPushButton* chooseFont = nullptr;
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        if (button->text().startsWith(QStringLiteral("Choose Font")))
            chooseFont = button;
    }
    ASSERT_TRUE(chooseFont) << "no font row";
    chooseFont->click();
    FontPanel* panel = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<FontPanel*>(widget); found && found->isVisible())
                panel = found;
        }
        return panel != nullptr;
    }));
    if (panel)
        panel->close();

    window = showPane(program(), QStringLiteral("Advanced"));
    ASSERT_TRUE(window);
    form = shownForm(window);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->findChildren<QCheckBox*>().isEmpty()) << "the Advanced pane is empty";
    window->close();
}

// The file browser's order of folders and files has its switch in the Advanced pane.
TEST_F(Preferences, TheAdvancedPaneSortsFoldersOnTop)
{
    newDocument();
    UserDefaults& defaults = program().services().delegate.userDefaults();
    const QString key = QStringLiteral("SortFoldersOnTop");
    EXPECT_FALSE(defaults.boolForKey(key));
    PreferencesPanelWindow* window = showPane(program(), QStringLiteral("Advanced"));
    ASSERT_TRUE(window);
    SettingsView* form = shownForm(window);
    ASSERT_TRUE(form);
    QCheckBox* box = nullptr;
    for (QCheckBox* candidate : form->findChildren<QCheckBox*>()) {
        if (candidate->text() == QStringLiteral("Sort folders above files in the file browser and Open Quickly"))
            box = candidate;
    }
    ASSERT_TRUE(box) << "no switch for folders on top";
    EXPECT_FALSE(box->isChecked());
    clickWidget(box);
    EXPECT_TRUE(waitUntil([&] { return defaults.boolForKey(key); }));
    clickWidget(box);
    EXPECT_TRUE(waitUntil([&] { return !defaults.boolForKey(key); }));
    window->close();
}

// In the Templates tab a click into the template's editor, also below its text, puts the typing there:
// the template's text changes and its name stays as it was.
TEST_F(Preferences, TypingAfterAClickInTheTemplateEditorChangesTheTemplateNotItsName)
{
    newDocument();
    PreferencesPanelWindow* window = nullptr;
    LanguagesPreferencesViewController* languages = nullptr;
    ASSERT_NO_FATAL_FAILURE(showTemplatesOfGo(program(), window, languages));
    LanguagesPreferencesViewController& pane = *languages;
    QTableWidget* table = pane.templateTable();
    ASSERT_TRUE(table->isVisible());
    ASSERT_GT(table->rowCount(), 0);
    clickWidget(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(table->currentRow(), 0);
    const QString name = table->item(0, 0)->text();
    const QString before = pane.templateEditor()->text();

    // Low in the editor, below the template's few lines.
    QWidget* editorArea = pane.templateEditor()->widget();
    ASSERT_GT(editorArea->height(), 60);
    clickWidget(editorArea, QPoint(editorArea->width() / 2, editorArea->height() - 30));
    type(QStringLiteral("zq"), window->windowHandle());
    processEvents(100);

    EXPECT_EQ(table->item(0, 0)->text(), name);
    for (QLineEdit* nameEditor : table->viewport()->findChildren<QLineEdit*>())
        EXPECT_FALSE(nameEditor->isVisible()) << "the name is being edited";
    EXPECT_EQ(pane.templateEditor()->text().size(), before.size() + 2);
    EXPECT_TRUE(pane.templateEditor()->text().contains(QStringLiteral("zq")));
    window->close();
}

// The run command is one line: its field shows no scroll bar, and a command longer than the field scrolls
// sideways with the caret, as a line edit does.
TEST_F(Preferences, TheOneLineRunCommandFieldShowsNoScrollBarsAndFollowsItsCaret)
{
    newDocument();
    PreferencesPanelWindow* window = showPane(program(), QStringLiteral("Languages"));
    ASSERT_TRUE(window);
    auto* preferences = dynamic_cast<ProgramPreferencesWindow*>(program().services().delegate.preferencesWindow());
    ASSERT_TRUE(preferences && preferences->languagesPane());
    LanguagesPreferencesViewController& pane = *preferences->languagesPane();
    const QList<QListWidgetItem*> python = pane.languageList()->findItems(QStringLiteral("Python"), Qt::MatchExactly);
    ASSERT_EQ(python.size(), 1);
    pane.languageList()->setCurrentItem(python.first());
    pane.tabs()->setCurrentIndex(0);
    ASSERT_EQ(pane.tabs()->tabText(0), QStringLiteral("Settings"));
    QWidget* field = pane.runCommandField()->widget();
    ASSERT_TRUE(waitUntil([&] { return field->isVisible(); }));
    processEvents(200);
    auto* scroll = field->findChild<EditorScrollView*>();
    ASSERT_TRUE(scroll);
    auto* editor = qobject_cast<Editor*>(pane.runCommandField()->focusWidget());
    ASSERT_TRUE(editor);

    clickWidget(field, QPoint(field->width() / 2, field->height() / 2));
    press(QStringLiteral("End"), window->windowHandle());
    const QString longer = QStringLiteral(" --an-option-long-enough-to-carry-the-command-past-the-field");
    type(longer + longer, window->windowHandle());
    ASSERT_TRUE(waitUntil([&] { return pane.runCommandField()->text().endsWith(longer + longer); }));
    processEvents(200);

    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The text has scrolled sideways to the caret: the command's end is in view, its start is not.
    const QRect shown(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    const Index length = Index(editor->text().size());
    const QRect last = editor->firstRectForCharacterRange(Range { length - 1, 1 }, nullptr).toRect();
    const QRect first = editor->firstRectForCharacterRange(Range { 0, 1 }, nullptr).toRect();
    EXPECT_TRUE(shown.intersects(last)) << last.x() << " outside " << shown.x() << ".." << shown.right();
    EXPECT_FALSE(shown.intersects(first)) << first.x() << " inside " << shown.x() << ".." << shown.right();
    window->close();
}

// A template that asks for its file's name writes the file in the encoding of the "FileEncoding" setting:
// Latin-1 bytes for a Latin-1 setting. The name is typed as a whole path, as a file dialog allows.
TEST_F(Preferences, ATemplateNamedOnCreationWritesTheFileInTheFileEncodingSetting)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QVariant encodingBefore = defaults.objectForKey(QStringLiteral("FileEncoding"));
    defaults.setInteger(5, QStringLiteral("FileEncoding")); // Latin-1
    newDocument();
    PreferencesPanelWindow* window = nullptr;
    LanguagesPreferencesViewController* languages = nullptr;
    ASSERT_NO_FATAL_FAILURE(showTemplatesOfGo(program(), window, languages));
    LanguagesPreferencesViewController& pane = *languages;
    QTableWidget* table = pane.templateTable();
    ASSERT_GT(table->rowCount(), 0);
    clickWidget(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    const QString name = table->item(0, 0)->text();
    // The template asks for a name (its check box), and its text gets a character beyond ASCII.
    QTableWidgetItem* ask = table->item(0, 2);
    ASSERT_TRUE(ask && (ask->flags() & Qt::ItemIsUserCheckable));
    ask->setCheckState(Qt::Checked);
    processEvents(100);
    QWidget* editorArea = pane.templateEditor()->widget();
    clickWidget(editorArea, QPoint(editorArea->width() / 2, editorArea->height() - 30));
    press(QStringLiteral("Ctrl+End"), window->windowHandle());
    type(QStringLiteral("// caf\u00e9\n"), window->windowHandle());
    processEvents(100);
    ASSERT_TRUE(pane.templateEditor()->text().contains(QStringLiteral("caf\u00e9")));
    window->close();
    processEvents(100);

    const QString path = writeFile(QStringLiteral("placeholder"), "") + QStringLiteral("-latin1.go");
    answerNextFileDialog(path);
    menu(QStringLiteral("File/New from Template/Go/") + name + QStringLiteral("...")); // it asks for a name
    EXPECT_TRUE(waitUntil([&] { return fileBytes(path).contains("caf"); }, 10000));
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.contains("// caf\xe9\n")) << bytes.toStdString();
    EXPECT_FALSE(bytes.contains("\xc3\xa9"));
    defaults.setObject(encodingBefore, QStringLiteral("FileEncoding"));
}

} // namespace
} // namespace qv::e2e

namespace qv::e2e {
namespace {

// On a laptop's 1366 x 768 screen, with window frames.
constexpr const char* SmallScreenSuite = "PreferencesOnALaptopScreen";
const bool onLaptopScreen = onScreenOfSuite(QString::fromLatin1(SmallScreenSuite), QSize(1366, 768));

class PreferencesOnALaptopScreen : public E2ETest {
protected:
    void SetUp() override
    {
        if (!launchPreparedFor(QString::fromLatin1(SmallScreenSuite)))
            GTEST_SKIP() << "runs on a screen of its own: select this suite's tests alone";
    }
};

// Whether the widget's whole width can be seen in its window: inside every scroll area around it.
bool wholeWidthShown(QWidget* widget, QWidget* window)
{
    const QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget* at = widget->parentWidget(); at && at != window; at = at->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
            const QRect viewport(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
            if (shown.left() < viewport.left() || shown.right() > viewport.right())
                return false;
        }
    }
    return shown.left() >= 0 && shown.right() < window->width();
}

// Each pane shows its frame on the screen, its controls whole across without a horizontal scroll bar, and a
// drawn icon on its toolbar item; the three form panes keep their own widths, the others stay within them.
TEST_F(PreferencesOnALaptopScreen, EveryPaneFitsWithItsFrameOnTheScreenAndHasAnIcon)
{
    newDocument();
    menu(QStringLiteral("Edit/Preferences…"));
    ASSERT_TRUE(waitUntil([] { return preferencesWindow() != nullptr; }));
    PreferencesPanelWindow* window = preferencesWindow();
    const QRect screen = window->screen()->availableGeometry();
    ASSERT_EQ(screen.size(), QSize(1366, 768));
    QToolBar* toolbar = window->findChild<QToolBar*>();
    ASSERT_TRUE(toolbar);
    ASSERT_EQ(toolbar->actions().size(), 7);
    for (QAction* pane : toolbar->actions()) {
        SCOPED_TRACE(pane->text().toStdString());
        pane->trigger();
        ASSERT_TRUE(waitUntil([&] { return window->windowTitle().endsWith(pane->text()); }));
        processEvents(100);
        const QRect frame = window->frameGeometry();
        EXPECT_GT(window->geometry().top(), frame.top()) << "no frame to judge by";
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        // Each pane has a size of its own (the widest 760): none takes the screen's width.
        EXPECT_LE(frame.width(), 800);
        if (const QByteArray folder = qgetenv("QV_E2E_SHOT"); !folder.isEmpty())
            window->grab().save(QString::fromLocal8Bit(folder) + u'/' + pane->text() + QStringLiteral(".png"));

        QStringList cut;
        for (QWidget* control : window->centralWidget()->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(window) || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QLabel*>(control)
                    || qobject_cast<QComboBox*>(control) || qobject_cast<QLineEdit*>(control)))
                continue;
            // A title drawn in fewer lines than it needs, or wider than its control, is cut too.
            const bool wraps = control->hasHeightForWidth();
            const QString title = control->property("text").toString();
            const bool titleFits = wraps ? control->heightForWidth(control->width()) <= control->height()
                                         : !qobject_cast<QLabel*>(control)
                    || control->fontMetrics().horizontalAdvance(title) <= control->contentsRect().width();
            if (!wholeWidthShown(control, window) || !titleFits)
                cut.append(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(control->metaObject()->className()),
                    control->property("text").toString()));
        }
        EXPECT_TRUE(cut.isEmpty()) << cut.join(u'\n').toStdString();
        // (A code field's own scroller scrolls its text, not the pane.)
        for (QAbstractScrollArea* area : window->centralWidget()->findChildren<QAbstractScrollArea*>()) {
            if (qobject_cast<EditorScrollView*>(area))
                continue;
            if (area->isVisibleTo(window))
                EXPECT_FALSE(area->horizontalScrollBar()->isVisibleTo(window)) << area->metaObject()->className();
        }

        // The icon as the toolbar draws it: the middle of the button above its label has ink of its own.
        QWidget* button = toolbar->widgetForAction(pane);
        ASSERT_TRUE(button);
        const QSize icon = toolbar->iconSize();
        const QRect iconArea((button->width() - icon.width()) / 2, 3, icon.width(), icon.height());
        EXPECT_GT(inkPixels(shownPicture(button, iconArea)), icon.width()) << "no icon drawn";
    }
    window->close();
}

} // namespace
} // namespace qv::e2e
