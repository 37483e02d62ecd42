/*
 * Shows a main window, lets the event loop run once, and checks its title and that grabbing it
 * gives an image with a real size.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(MainWindow, ShowsTitledWindowThatPaints)
{
    MainWindow window;
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvel"));
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    EXPECT_GT(image.height(), 0);
}

} // namespace
} // namespace qv
