/*
 * Drives the text fields with real focus changes, clicks and key presses, and counts the signals
 * that come out. The focus tests show and activate a window first, because a widget only gets the
 * focus inside an active window. The label and filter tests work on fields that are never shown.
 */
#include "controls/text_fields.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(FirstResponderTextField, FocusAnnouncesOnceAndAVetoRefuses)
{
    QWidget window;
    auto* field = new FirstResponderTextField(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QApplication::setActiveWindow(&window);
    other->setFocus();
    QSignalSpy announced(field, &FirstResponderTextField::willBecomeFirstResponder);
    field->setFocus();
    field->setFocus(); // already editing: nothing more
    EXPECT_EQ(announced.count(), 1);

    other->setFocus();
    field->setShouldBeginEditing([] { return false; });
    field->setFocus();
    EXPECT_FALSE(field->hasFocus());
    // The count stays at 1 because a veto returns before the signal is emitted.
    EXPECT_EQ(announced.count(), 1);
}

TEST(ResignFirstResponderOnClickOutsideTextField, ClickOutsideEndsEditingWithoutEatingTheClick)
{
    QWidget window;
    window.resize(200, 100);
    auto* field = new ResignFirstResponderOnClickOutsideTextField(&window);
    field->setGeometry(0, 0, 100, 24);
    auto* button = new QPushButton(QStringLiteral("Other"), &window);
    button->setGeometry(0, 50, 80, 30);
    // Without a focus policy the button cannot take the focus itself, so only the field's own
    // click watcher can end the editing.
    button->setFocusPolicy(Qt::NoFocus);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setText(QStringLiteral("abc"));
    field->setFocus();
    // The watcher is installed by a zero timer after the focus arrives, so events must run before
    // isMonitoring() turns true.
    QApplication::processEvents();
    EXPECT_TRUE(field->isMonitoring());
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_FALSE(field->isMonitoring());
    EXPECT_FALSE(field->hasSelectedText());
}

TEST(LabeledSearchField, TwoLineLabelsAndBlankLabels)
{
    LabeledSearchField field;
    field.resize(300, 24);
    field.setLabel(QStringLiteral("  12 matches\n  in 3 files  "));
    EXPECT_EQ(field.label(), QStringLiteral("12 matches"));
    ASSERT_NE(field.labelView(), nullptr);
    EXPECT_EQ(field.labelView()->toolTip(), QStringLiteral("in 3 files"));
    EXPECT_GT(field.textMargins().right(), 0);
    // The label may take at most half of the field, here 150 of 300.
    EXPECT_LE(field.textMargins().right(), 150);
    field.setLabel(QStringLiteral("   "));
    // isHidden() reads the label's own flag; isVisible() would be false anyway, as the field is
    // not shown.
    EXPECT_TRUE(field.labelView()->isHidden());
}

TEST(FilterField, NewValuesNotifyLikeTypingAndTheSameValueDoesNot)
{
    FilterField field;
    QSignalSpy changes(&field, &FilterField::controlTextDidChange);
    field.setStringValue(QStringLiteral("abc"));
    field.setStringValue(QStringLiteral("abc"));
    EXPECT_EQ(changes.count(), 1);
    // Key presses reach the signal through textEdited, a different path from setStringValue().
    QTest::keyClicks(&field, QStringLiteral("d"));
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
} // namespace qv
