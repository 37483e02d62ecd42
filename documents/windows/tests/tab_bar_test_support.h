#pragma once

#include "documents/document.h"
#include "documents/windows/tab_bar.h"
#include "documents/windows/tab_view.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMouseEvent>

#include <functional>
#include <memory>
#include <vector>

namespace qv::testing {

// Answers the bar as a window would: a moved tab leaves whichever of views holds it and is selected
// where it lands; a tab moved to a new window leaves its view for a plain window made here.
class RecordingDelegate : public TabBarDelegate {
public:
    void tabBarShouldAddNewTab() override { ++added; }
    void tabBarShouldCloseTab(Document* document) override { closed.append(document); }
    void tabBarShouldCloseAllTabsExcept(Document* document) override { kept.append(document); }
    void tabBarShouldMoveTab(Document* document, TabView* destination, int index) override
    {
        moves.append(index);
        TabView* holder = holderOf(document);
        if (!holder)
            holder = destination;
        const int from = holder->indexOfDocument(document);
        const QString label = holder->labelAt(from);
        QWidget* view = holder->removeItem(from);
        destination->insertItem(index, document, label, view);
        destination->selectItem(destination->indexOfDocument(document));
    }
    QWidget* tabBarNewWindowForMovedTab(Document* document, bool display) override
    {
        if (TabView* holder = holderOf(document))
            holder->removeItem(holder->indexOfDocument(document));
        auto window = std::make_unique<QWidget>();
        window->resize(400, 300);
        if (!display)
            window->setWindowOpacity(0);
        newWindows.push_back(std::move(window));
        displays.append(display);
        return newWindows.back().get();
    }
    TabView* holderOf(const Document* document) const
    {
        for (TabView* view : views) {
            if (view->indexOfDocument(document) >= 0)
                return view;
        }
        return nullptr;
    }

    QList<TabView*> views;
    int added = 0;
    QList<Document*> closed;
    QList<Document*> kept;
    QList<int> moves;
    std::vector<std::unique_ptr<QWidget>> newWindows;
    QList<bool> displays;
};

inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapTo(widget->window(), position), widget->mapToGlobal(position),
        Qt::LeftButton, buttons, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

// A tab bar whose drags run a script instead of the platform's drag, which needs a real pointer.
class ScriptedDragTabBar : public TabBar {
public:
    using Script = std::function<DragOutcome(QDrag&)>;

    Script script;
    int drags = 0;
    double windowOpacityDuringDrag = -1;
    QSize dragImageSize;

protected:
    DragOutcome runDrag(QDrag& drag) override
    {
        ++drags;
        windowOpacityDuringDrag = window()->windowOpacity();
        dragImageSize = drag.pixmap().deviceIndependentSize().toSize();
        return script ? script(drag) : DragOutcome {};
    }
};

// Delivers a drag over bar along path (in the bar's coordinates) and drops it at the last point. Returns
// the action the bar answered, Qt::IgnoreAction when it refused the drag.
inline Qt::DropAction dragOver(TabBar* bar, const QMimeData* data, const QList<QPointF>& path, bool drop = true,
    const std::function<void(int)>& afterStep = {})
{
    QDragEnterEvent enter(path.first().toPoint(), Qt::MoveAction, data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(bar, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    for (int i = 0; i < path.size(); ++i) {
        QDragMoveEvent move(path.at(i).toPoint(), Qt::MoveAction, data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(bar, &move);
        if (afterStep)
            afterStep(i);
    }
    if (!drop) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(bar, &leave);
        return Qt::IgnoreAction;
    }
    QDropEvent dropEvent(path.last(), Qt::MoveAction, data, Qt::NoButton, {});
    QCoreApplication::sendEvent(bar, &dropEvent);
    return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
}

} // namespace qv::testing
