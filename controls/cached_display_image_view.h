#pragma once

#include <QLabel>

namespace qv {

// Shows a frozen snapshot of its parent (see cacheDisplay()) and unfreezes the parent when it is
// resized, or when the mouse enters it and the parent allows that. The first entry is ignored when
// the mouse already rested over it when it appeared.
class CachedDisplayImageView : public QLabel {
    Q_OBJECT
public:
    explicit CachedDisplayImageView(QWidget* parent = nullptr);

protected:
    void enterEvent(QEnterEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_suppressMouseEntered = false;
    bool m_sized = false;
};

} // namespace qv
