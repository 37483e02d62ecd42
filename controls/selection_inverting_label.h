#pragma once

#include <QLabel>
#include <QPointer>

class QAbstractItemView;

namespace qv {

// A label placed in a row of a list or table that inverts its grey text while the row is selected
// (white becomes black, a grey of 0.3 becomes 0.7; other colours stay). Drawn dark, it inverts only
// with alsoInvertDarkMode. It finds its view when it draws and lets go of it when it moves.
class SelectionInvertingLabel : public QLabel {
    Q_OBJECT
public:
    explicit SelectionInvertingLabel(QWidget* parent = nullptr);

    bool alsoInvertDarkMode() const { return m_alsoInvertDarkMode; }
    void setAlsoInvertDarkMode(bool invert) { m_alsoInvertDarkMode = invert; }
    bool isSelected() const { return m_selected; }
    // The colour drawn for color while selected.
    static QColor invertedColor(const QColor& color);

    void updateTableViewAndSelectedState();
    void updateSelectedState();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void reset();

    bool m_alsoInvertDarkMode = false;
    bool m_selected = false;
    QPointer<QAbstractItemView> m_tableView;
    QMetaObject::Connection m_selectionConnection;
};

} // namespace qv
