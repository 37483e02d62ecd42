/*
 * Finds the window that application commands act on, and registers commands that look it up afresh
 * at each call.
 */
#include "app/front_window_actions.h"

#include "app/app_delegate.h"
#include "documents/windows/window_controller.h"
#include "documents/windows/window_registry.h"
#include "platform/action_registry.h"

#include <QApplication>
#include <QMainWindow>

namespace qv {

WindowController* frontWindowController(WindowRegistry& registry)
{
    // This is null while another application is active, and a dialog matches no controller; both
    // cases fall through to the registry.
    const QWidget* active = QApplication::activeWindow();
    for (WindowController* controller : registry.windowControllers()) {
        if (controller->mainWindow() == active)
            return controller;
    }
    return registry.currentWindowController(false);
}

void registerFrontWindowAction(WindowRegistry& registry, const char* selector, void (WindowController::*method)())
{
    // The action keeps a reference to the registry, which must outlive it.
    ActionRegistry::shared().registerAction(
        &AppDelegate::staticMetaObject, QString::fromLatin1(selector), [&registry, method](QObject*, QObject*) {
            if (WindowController* controller = frontWindowController(registry))
                (controller->*method)();
            else
                QApplication::beep();
        });
}

} // namespace qv
