#pragma once

#include <QTimer>
#include <QWidget>

namespace qv {

// The small spinning progress indicator of filter bars, panels, tabs and status items. By default it
// is hidden while stopped. GUI thread only.
class SmallProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int Size = 16;

    explicit SmallProgressIndicator(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    QSize sizeHint() const override { return { Size, Size }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_animating = false;
    bool m_hidesWhenStopped = true;
    int m_step = 0;
    QTimer m_timer;
};

} // namespace qv
