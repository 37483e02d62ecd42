#pragma once

#include <QMainWindow>

namespace qv {

// The program's window until documents and their window controllers take its place.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace qv
