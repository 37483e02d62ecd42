/*
 * Sets up a titled window that can end the program after its first paint.
 */
#include "app/main_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace qv {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));
    resize(900, 640);
}

} // namespace qv

namespace qv {

void MainWindow::quitAfterFirstPaint()
{
    m_quitAfterFirstPaint = true;
}

bool MainWindow::event(QEvent* event)
{
    const bool result = QMainWindow::event(event);
    // The exchange clears the flag, so one paint quits once; the zero timer lets this event finish
    // first.
    if (event->type() == QEvent::Paint && std::exchange(m_quitAfterFirstPaint, false))
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    return result;
}

} // namespace qv
