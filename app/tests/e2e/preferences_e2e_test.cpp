#include "app/tests/e2e/e2e_program.h"
#include "preferences/preferences_window.h"
#include "preferences/settings_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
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

} // namespace
} // namespace qv::e2e
