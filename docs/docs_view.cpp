#include "docs/docs_view.h"

#include "platform/appearance.h"

#include <QApplication>
#include <QKeyEvent>

namespace qv {

DocsView::DocsView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("docsView"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // The keys reach the view before the shortcut map sees them: the main menu's zoom items share them.
    qApp->installEventFilter(this);
}

DocsView::~DocsView()
{
    qApp->removeEventFilter(this);
}

DocsView::Zoom DocsView::zoomOfKey(const QKeyEvent& event)
{
    // Of Ctrl, Alt and Meta exactly Ctrl; Shift does not matter ("+" is Shift+= on most layouts).
    const Qt::KeyboardModifiers modifiers = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (modifiers != Qt::ControlModifier)
        return Zoom::None;
    switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        return Zoom::In;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return Zoom::Out;
    default:
        return Zoom::None;
    }
}

bool DocsView::holdsFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

bool DocsView::performKeyEquivalent(const QKeyEvent& event)
{
    const Zoom zoom = zoomOfKey(event);
    if (zoom == Zoom::None || !holdsFocus() || !m_controller)
        return false;
    if (zoom == Zoom::In)
        m_controller->zoomIn();
    else
        m_controller->zoomOut();
    return true;
}

bool DocsView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (zoomOfKey(*key) == Zoom::None || !holdsFocus())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so that the press comes as a key event instead of triggering a menu item.
        event->accept();
        return true;
    }
    // A press is seen once, at the widget it is sent to first.
    if (watched != QApplication::focusWidget())
        return false;
    return performKeyEquivalent(*key);
}

bool DocsView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        checkAppearance();
        break;
    default:
        break;
    }
    return handled;
}

void DocsView::checkAppearance()
{
    // Only inside a window: a view taken out of the window waits until it is put back.
    if (window() == this || !m_controller)
        return;
    const bool dark = Appearance::darkMode(this);
    if (m_lastEffectiveAppearance == dark)
        return;
    m_lastEffectiveAppearance = dark;
    m_controller->effectiveAppearanceDidChange();
}

} // namespace qv
