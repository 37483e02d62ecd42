#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qv {

// Keeps the keyboard focus from moving into a guarded widget (a web view that loads, say) other than by
// a mouse click, whenever a rule refuses the hand-over from the widget that had the focus: the focus goes
// back to that widget. A click always focuses. Owned by the guarded widget.
class FocusGuard : public QObject {
    Q_OBJECT
public:
    // Answers whether the focus may not move from `previous` to `next` (inside the guarded widget).
    using Rule = std::function<bool(QWidget* previous, QWidget* next)>;
    FocusGuard(QWidget* guarded, Rule refuses);

private:
    void focusChanged(QWidget* previous, QWidget* next);

    QPointer<QWidget> m_guarded;
    Rule m_refuses;
};

} // namespace qv
