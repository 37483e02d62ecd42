#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QMenu;
class QToolButton;

namespace qv {

// A row of joined buttons, each carrying a tag (a find action number). A click reports the segment
// and the modifier keys held at the click; a segment may carry a menu behind a small arrow. GUI thread
// only.
class FindBarSegmentedControl : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString title;
        int tag = 0;
        QString toolTip;
    };
    explicit FindBarSegmentedControl(const QList<Segment>& segments, QWidget* parent = nullptr);

    int segmentCount() const { return int(m_buttons.size()); }
    int tag(int segment) const;
    QToolButton* button(int segment) const { return m_buttons.value(segment); }
    // The segment clicked last; -1 before any click.
    int selectedSegment() const { return m_selected; }
    void setSegmentEnabled(int segment, bool enabled);
    bool isSegmentEnabled(int segment) const;
    // Not owned; null removes it.
    void setMenu(int segment, QMenu* menu);
    QMenu* menu(int segment) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked(int segment, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QToolButton*> m_buttons;
    QList<int> m_tags;
    int m_selected = -1;
    Qt::KeyboardModifiers m_pressModifiers;
};

} // namespace qv
