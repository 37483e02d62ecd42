#include "controls/focus_guard.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A window with a text field that has the focus and a guarded pane with a field of its own.
struct GuardedWindow {
    QWidget window;
    QLineEdit* text = new QLineEdit(&window);
    QWidget* pane = new QWidget(&window);
    QLineEdit* inPane = new QLineEdit(pane);
    bool refuse = true;

    GuardedWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(text);
        layout->addWidget(pane);
        new QVBoxLayout(pane);
        pane->layout()->addWidget(inPane);
        new FocusGuard(pane, [this](QWidget* previous, QWidget*) { return refuse && previous == text; });
        window.show();
        window.activateWindow();
        text->setFocus();
    }
    bool focusSettles(QWidget* widget)
    {
        return QTest::qWaitFor([&] { return QApplication::focusWidget() == widget; }, 2000);
    }
};

TEST(FocusGuard, TheGuardedPaneTakesTheFocusFromTheTextOnlyByAClickOrWhenTheRuleAllows)
{
    GuardedWindow w;
    ASSERT_TRUE(w.focusSettles(w.text));

    // A page that focuses itself while it loads: the focus goes back to the text.
    w.inPane->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(w.focusSettles(w.text));

    // A click focuses.
    QTest::mouseClick(w.inPane, Qt::LeftButton);
    EXPECT_TRUE(w.focusSettles(w.inPane));

    // Leaving the pane is never refused.
    w.text->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(w.focusSettles(w.text));

    // Where the rule allows the hand-over, the focus stays.
    w.refuse = false;
    w.inPane->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(w.focusSettles(w.inPane));
}

} // namespace
} // namespace qv
