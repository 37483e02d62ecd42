#pragma once

#include <QMainWindow>

namespace qv {

// The program's window until documents and their window controllers take its place.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Quits the application once the window has painted for the first time (start-up measurements).
    void quitAfterFirstPaint();

protected:
    bool event(QEvent* event) override;

private:
    bool m_quitAfterFirstPaint = false;
};

} // namespace qv
