#include "app/main_window.h"

namespace qv {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Quorvel"));
    resize(900, 640);
}

} // namespace qv
