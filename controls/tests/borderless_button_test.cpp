/*
 * Checks the opacity and tint rules of borderless buttons, a pop-up that fits its width to the
 * chosen title, and helpers that copy or act on another button's state. The colour rules are
 * static functions tested as a table, while the tinted image is checked by rendering a real button
 * and probing its centre pixel.
 */
#include "controls/borderless_button.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(BorderlessButton, TitleOpacityTable)
{
    QWidget light;
    // Full strength is 0.75. Not being pressed multiplies it by 0.75 (0.5625), being disabled
    // halves it (0.375), and both together give 0.28125. The tolerance leaves room for alpha
    // rounded to steps of 1/255.
    struct Case {
        bool enabled, pressed;
        double alpha;
    } const cases[]
        = { { true, true, 0.75 }, { true, false, 0.5625 }, { false, true, 0.375 }, { false, false, 0.28125 } };
    for (const Case& row : cases) {
        const QColor colour = BorderlessButton::textColorForControlView(&light, row.pressed, row.enabled);
        EXPECT_NEAR(colour.alphaF(), row.alpha, 0.002);
        EXPECT_EQ(colour.rgb(), QColor(Qt::black).rgb());
    }
    QWidget dark;
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 20, 20));
    dark.setPalette(palette);
    EXPECT_EQ(BorderlessButton::textColorForControlView(&dark, true, true).rgb(), QColor(Qt::white).rgb());
    EXPECT_DOUBLE_EQ(BorderlessButton::imageOpacity(true, 1.0, false, false), 0.375);
    EXPECT_DOUBLE_EQ(BorderlessButton::imageOpacity(false, 1.0, false, false), 0.5);
}

TEST(BorderlessButton, TemplateImageIsTintedForTheAppearance)
{
    registerCodeDrawnImages();
    BorderlessButton button;
    button.setImage(imageNamed(QStringLiteral("addTemplate")));
    button.resize(11, 11);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(20, 20, 20));
    button.setPalette(palette);
    const QImage image = button.grab().toImage();
    const QColor centre = image.pixelColor(5, 5);
    // 20 + 0.5625 × (255 - 20) is about 152, just over the limit.
    EXPECT_GT(centre.red(), 150); // white at 0.75 × 0.75 (applied twice) over the dark background
}

TEST(AutoresizingPopUpButton, WidensForALongerTitleAndKeepsItsHeight)
{
    AutoresizingPopUpButton popUp;
    popUp.addItems({ QStringLiteral("C"), QStringLiteral("A much longer language name") });
    popUp.resize(10, 26);
    popUp.setCurrentIndex(0);
    popUp.resizeWithCell();
    const int narrow = popUp.width();
    // No resizeWithCell() follows here: changing the index must widen the pop-up by itself.
    popUp.setCurrentIndex(1);
    EXPECT_GT(popUp.width(), narrow);
    EXPECT_EQ(popUp.height(), 26);
}

TEST(ButtonStates, ToolTipsAndStateOperations)
{
    AutoToolTipButton button(QStringLiteral("Wrap"));
    button.setChecked(true);
    EXPECT_EQ(button.currentToolTip(), QStringLiteral("Wrap Enabled"));
    button.setChecked(false);
    EXPECT_EQ(button.currentToolTip(), QStringLiteral("Wrap Disabled"));

    QCheckBox mixed;
    mixed.setTristate(true);
    mixed.setCheckState(Qt::PartiallyChecked);
    QCheckBox receiver;
    // Qt's isChecked() is true for a partially checked box, so a plain negation would give off.
    // The expected result is on, because mixed counts as not on.
    takeNegatedStateFrom(&receiver, &mixed);
    EXPECT_TRUE(receiver.isChecked());
    takeStateFrom(&receiver, &button);
    EXPECT_FALSE(receiver.isChecked());
    // clicked comes from a click and not from setChecked(), so the count shows which helper really
    // clicked.
    QSignalSpy clicks(&receiver, &QCheckBox::clicked);
    performClickIfSenderOn(&receiver, &mixed); // mixed is not on
    performClickIfOff(&receiver);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(receiver.isChecked());
}

} // namespace
} // namespace qv
