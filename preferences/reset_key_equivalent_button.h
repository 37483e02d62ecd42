#pragma once

#include <QAbstractButton>

namespace qv {

// The small outlined button of the key-binding editor's rows: a rounded outline in the text colour at
// half strength (white on an emphasized row), filled lightly while pressed, the title centred at full
// strength.
class ResetKeyEquivalentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ResetKeyEquivalentButton(QWidget* parent = nullptr);

    // Drawn over an emphasized (selected) row.
    bool isEmphasized() const { return m_emphasized; }
    void setEmphasized(bool emphasized);
    QSize sizeHint() const override;
    // The colour and the alpha of the outline as drawn now.
    QColor outlineColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_emphasized = false;
};

} // namespace qv
