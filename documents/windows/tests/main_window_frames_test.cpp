#include "documents/windows/main_window_frames.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MainWindowFrames, TheSecondWindowCascadesRightAndDownAndStaysOnTheScreen)
{
    const QRect visible(0, 0, 2560, 1440);
    EXPECT_EQ(MainWindowFrames::cascadedFrame(QRect(0, 0, 800, 600), QRect(100, 80, 1000, 700), visible, false),
        QRect(121, 103, 800, 600));
    EXPECT_EQ(MainWindowFrames::cascadedFrame(QRect(0, 0, 800, 600), QRect(100, 80, 1000, 700), visible, true),
        QRect(121, 103, 1000, 700));
    // Past the right edge: wraps to the left part of the screen; past the bottom: raised.
    const QRect wrapped
        = MainWindowFrames::cascadedFrame(QRect(0, 0, 800, 600), QRect(1750, 850, 800, 600), visible, false);
    EXPECT_EQ(wrapped, QRect(1771 - (2560 - 800), 873 - (1440 - 600), 800, 600));
    EXPECT_GE(wrapped.left(), 0);
    EXPECT_GE(wrapped.top(), 0);
}

TEST(MainWindowFrames, TheFirstLaunchFrameIsInsetCappedAndCentred)
{
    // Inset to 2048 x 1152 at (256, 144), then narrowed and lowered around the centre.
    EXPECT_EQ(MainWindowFrames::firstLaunchFrame(QRect(0, 0, 2560, 1440)), QRect(524, 248, 1512, 945));
    EXPECT_EQ(MainWindowFrames::firstLaunchFrame(QRect(0, 0, 1280, 800)), QRect(128, 80, 1024, 640));

    EXPECT_EQ(
        MainWindowFrames::frameForNewWindow(QRect(0, 0, 10, 10), std::nullopt, QRect(0, 0, 1280, 800), false, false),
        std::nullopt);
    EXPECT_EQ(MainWindowFrames::frameForNewWindow(
                  QRect(0, 0, 10, 10), QRect(0, 0, 10, 10), QRect(0, 0, 1280, 800), true, false),
        QRect(21, 23, 10, 10));
}

} // namespace
} // namespace qv
