#pragma once

#include <QDialog>

class QCheckBox;
class QFontComboBox;
class QDoubleSpinBox;

namespace qv {

class UserDefaults;

// The editor font's panel: family and size, and the rendering settings that go with the font
// (ligatures, antialiasing, smoothing), which take effect at once. Choosing a font sends fontChosen.
class FontPanel : public QDialog {
    Q_OBJECT
public:
    explicit FontPanel(UserDefaults& defaults, QWidget* parent = nullptr);

    void setPanelFont(const QFont& font);
    QFont panelFont() const;

Q_SIGNALS:
    void fontChosen(const QFont& font);

private:
    QFontComboBox* m_family;
    QDoubleSpinBox* m_size;
};

} // namespace qv
