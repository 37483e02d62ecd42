#include "controls/focus_guard.h"

#include <QApplication>
#include <QWidget>

namespace qv {

FocusGuard::FocusGuard(QWidget* guarded, Rule refuses)
    : QObject(guarded)
    , m_guarded(guarded)
    , m_refuses(std::move(refuses))
{
    connect(qApp, &QApplication::focusChanged, this, &FocusGuard::focusChanged);
}

void FocusGuard::focusChanged(QWidget* previous, QWidget* next)
{
    // A press gives the focus while its button is down: a click always focuses.
    if (!m_guarded || !previous || !next || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const auto inGuarded = [this](QWidget* widget) { return widget == m_guarded || m_guarded->isAncestorOf(widget); };
    if (!inGuarded(next) || inGuarded(previous) || !m_refuses(previous, next))
        return;
    previous->setFocus(Qt::OtherFocusReason);
}

} // namespace qv
